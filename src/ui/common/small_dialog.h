// Small fixed dialogs (the language choice, messages, About): a title bar
// with a close box and no maximise button, and a place in the middle of
// their window, or of the screen while that window is not shown yet (a
// hidden window sits at the screen's top left).
#pragma once

#include <QDialog>

namespace qorv::ui {

void SetSmallDialogFrame(QDialog& dialog);
// Moves the dialog to the middle of its parent's window when that is shown,
// else of the screen; it stays on the screen.
void CentreSmallDialog(QDialog& dialog);
// Both, then exec().
int ExecSmallDialog(QDialog& dialog);

}  // namespace qorv::ui
