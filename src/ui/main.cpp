// qorv: the Tarvel Deployment Wizard.
#include <QApplication>
#include <string>
#include <vector>

#include "ui/wizard_app.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setApplicationName(QStringLiteral("QORV"));
  // QApplication has taken its own options out of argv; the rest are ours,
  // as the bytes they are (Linux paths need not be valid UTF-8).
  std::vector<std::string> args(argv + 1, argv + argc);
  qorv::ui::CWizardApp app;
  return app.InitInstance(args);
}
