#include "ui/common/small_dialog.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace qorv::ui {

void SetSmallDialogFrame(QDialog& dialog) {
  // Without CustomizeWindowHint the window manager picks the buttons and
  // may add maximise, even to a dialog of fixed size.
  dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
}

void CentreSmallDialog(QDialog& dialog) {
  const QWidget* parent = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
  QScreen* screen = parent ? parent->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect avail = screen->availableGeometry();
  const QRect anchor = parent && parent->isVisible() ? parent->frameGeometry() : avail;
  // A message box settles its size only as it is shown; its hint is close.
  dialog.ensurePolished();
  const QSize size = dialog.isVisible() ? dialog.size() : dialog.size().expandedTo(dialog.sizeHint());
  QPoint topLeft = anchor.center() - QPoint(size.width() / 2, size.height() / 2);
  topLeft.setX(std::clamp(topLeft.x(), avail.left(), std::max(avail.left(), avail.right() + 1 - size.width())));
  topLeft.setY(std::clamp(topLeft.y(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - size.height())));
  dialog.move(topLeft);
}

int ExecSmallDialog(QDialog& dialog) {
  SetSmallDialogFrame(dialog);
  CentreSmallDialog(dialog);
  return dialog.exec();
}

}  // namespace qorv::ui
