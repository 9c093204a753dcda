/*
 * Converts dialog units to pixels through a font's average letter width and line height, and tags
 * each control with its numeric id twice: the object name is what FindControl searches, the
 * property is what ControlId reads back.
 */
#include "ui/common/dialog_template.h"

#include <QFontMetrics>
#include <QVariant>

namespace qorv::ui {
namespace {

// Rounds half away from zero in 64-bit arithmetic, so large products cannot overflow; e.g. 7 * 9 /
// 4 is (63 + 2) / 4 = 16.
int MulDivRound(int value, int num, int den) {
  const long long p = static_cast<long long>(value) * num;
  return static_cast<int>(p >= 0 ? (p + den / 2) / den : -((-p + den / 2) / den));
}

}  // namespace

CDialogUnits::CDialogUnits(const QFont& font) {
  const QFontMetrics fm(font);
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // The advance of 52 letters over 26 is twice the average; adding 1 before halving rounds it,
  // e.g. 364 px gives 14, then 7.
  m_avgWidth = std::max(1, (fm.horizontalAdvance(letters) / 26 + 1) / 2);
  m_lineHeight = std::max(1, fm.height());
}

int CDialogUnits::X(int dlu) const { return MulDivRound(dlu, m_avgWidth, 4); }
int CDialogUnits::Y(int dlu) const { return MulDivRound(dlu, m_lineHeight, 8); }

QRect CDialogUnits::Rect(int x, int y, int cx, int cy) const {
  // Ends are converted rather than sizes, so neighbours line up exactly.
  const int left = X(x), top = Y(y);
  return QRect(left, top, std::max(1, X(x + cx) - left), std::max(1, Y(y + cy) - top));
}

void SetControlId(QWidget* control, int id) {
  control->setObjectName(QString::number(id));
  control->setProperty(kControlIdProperty, id);
}

int ControlId(const QWidget* control) {
  const QVariant v = control->property(kControlIdProperty);
  return v.isValid() ? v.toInt() : 0;
}

QWidget* FindControl(const QWidget* dialog, int id) {
  return dialog ? dialog->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace qorv::ui
