/*
 * Builds the fixed-size About box in dialog units, placing each label by its template id. It then
 * widens the box to fit the documentation path, which can be longer than the label's 200 units.
 */
#include "ui/wizard/about_dlg.h"

#include <QFileInfo>
#include <QLabel>
#include <algorithm>
#include <QPushButton>

#include "ui/common/build_btn.h"
#include "ui/common/dialog_template.h"
#include "ui/wizard_app.h"

namespace qorv::ui {

CAboutDlg::CAboutDlg(const QString& documentation, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About QORV"));
  const CDialogUnits du(font());
  setFixedSize(du.Size(244, 58));
  // The label's object name is cleared, and the label is sized to the 32-pixel icon instead of its
  // dialog-unit box.
  auto* icon = AddControl<QLabel>(this, du, 0, 11, 13, 21, 20);
  icon->setObjectName(QString());
  icon->setPixmap(ProgramIcon().pixmap(32, 32));
  icon->resize(32, 32);
  AddControl<QLabel>(this, du, 1100, 40, 10, 140, 8)->setText(QString::fromLatin1(kMainCaption));
  AddControl<QLabel>(this, du, 1101, 40, 23, 140, 8)->setText(QString::fromLatin1(kMakerNotice));
  // The path as the system resolves it, without "bin/../share".
  const QFileInfo doc(documentation);
  // canonicalFilePath is empty for a path that does not exist, so such a path is shown as an
  // absolute path instead.
  const QString shown = doc.exists() ? doc.canonicalFilePath() : doc.absoluteFilePath();
  auto* address = AddControl<QLabel>(this, du, 1102, 40, 36, 200, 8);
  address->setText(QString::fromLatin1(kMakerAddress) + shown);
  address->setTextInteractionFlags(Qt::TextSelectableByMouse);
  address->adjustSize();
  // The box can only grow, keeping a 7-unit margin right of the path; the height stays as set.
  setFixedSize(std::max(width(), address->geometry().right() + du.X(7)), height());
  auto* ok = AddControl<QPushButton>(this, du, 1, 187, 7, 50, 16);
  ok->setText(QStringLiteral("OK"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace qorv::ui
