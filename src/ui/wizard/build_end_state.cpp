/*
 * A hidden strip of icon and bold text. Show fills it, reveals it and raises it over its siblings
 * once a build ends, and End and Text read back what was shown last.
 */
#include "ui/wizard/build_end_state.h"

#include <QHBoxLayout>
#include <QStyle>

#include "ui/common/announce.h"
#include "ui/common/dialog_template.h"

namespace qorv::ui {

CBuildEndState::CBuildEndState(QWidget* parent) : QWidget(parent) {
  SetControlId(this, kBuildEndState);
  // It covers the progress bars, which mean nothing once the build is over.
  setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_icon = new QLabel(this);
  m_text = new QLabel(this);
  QFont bold = m_text->font();
  bold.setBold(true);
  m_text->setFont(bold);
  layout->addWidget(m_icon);
  layout->addWidget(m_text, 1);
  hide();
}

QPixmap CBuildEndState::IconOf(BuildEnd end) const {
  // Indexed by int(end), so the order must match BuildEnd's Done, Failed, Stopped: apply, critical
  // and warning icons.
  const QStyle::StandardPixmap kinds[] = {QStyle::SP_DialogApplyButton, QStyle::SP_MessageBoxCritical,
                                          QStyle::SP_MessageBoxWarning};
  const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
  // Scaling by the device pixel ratio keeps the icon sharp on high-density screens.
  return style()->standardIcon(kinds[int(end)], nullptr, this).pixmap(QSize(size, size), devicePixelRatioF());
}

void CBuildEndState::Show(BuildEnd end, const QString& text, const QString& detail) {
  m_end = end;
  m_icon->setPixmap(IconOf(end));
  m_text->setText(text);
  setToolTip(detail);
  setAccessibleName(text);
  show();
  // raise puts the state above the progress bars it covers.
  raise();
  Announce(this);
}

}  // namespace qorv::ui
