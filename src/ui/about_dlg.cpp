/*
 * Builds a fixed-size About dialog laid out in dialog units of the current font. It holds the
 * program icon, three lines of caption and maker text, and a default OK button that accepts the
 * dialog.
 */
#include "ui/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "ui/build_btn.h"
#include "ui/dialog_template.h"
#include "ui/wizard_app.h"

namespace qorv::ui {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About QORV"));
  const CDialogUnits du(font());
  setFixedSize(du.Size(244, 58));
  auto* icon = AddControl<QLabel>(this, du, 0, 11, 13, 21, 20);
  icon->setObjectName(QString());
  icon->setPixmap(ProgramIcon().pixmap(32, 32));
  // Replaces the size in dialog units with 32 pixels, so the label matches the 32×32 pixmap.
  icon->resize(32, 32);
  AddControl<QLabel>(this, du, 1100, 40, 10, 140, 8)->setText(QString::fromLatin1(kMainCaption));
  AddControl<QLabel>(this, du, 1101, 40, 23, 140, 8)->setText(QString::fromLatin1(kMakerNotice));
  AddControl<QLabel>(this, du, 1102, 40, 36, 200, 8)->setText(QString::fromLatin1(kMakerAddress));
  auto* ok = AddControl<QPushButton>(this, du, 1, 187, 7, 50, 16);
  ok->setText(QStringLiteral("OK"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace qorv::ui
