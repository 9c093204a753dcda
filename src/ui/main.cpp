// qorv: the Tarvel Deployment Wizard.
#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "ui/display_start.h"
#include "ui/wizard_app.h"

int main(int argc, char** argv) {
  // The arguments as given, as the bytes they are (Linux paths need not be
  // valid UTF-8). The switches that print or end the program are handled
  // before Qt starts, so they need no display.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const auto status = qorv::RunEarlySwitches(qorv::ParseWizardCommandLine(args), std::cout, std::cerr)) {
    return *status;
  }
  // Qt sees only the program name: none of our arguments is one of its options.
  int qtArgc = 1;
  const std::unique_ptr<QApplication> qt = qorv::ui::StartQtOrExplain(qtArgc, argv);
  QApplication::setApplicationName(QStringLiteral("QORV"));
  QApplication::setApplicationVersion(QStringLiteral(QORV_VERSION));
  qorv::ui::CWizardApp app;
  return app.InitInstance(args);
}
