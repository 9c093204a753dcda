#include "ui/wizard_app.h"

#include <QMessageBox>

#include "app/command_line.h"
#include "app/program_folder.h"
#include "platform/unicode.h"
#include "ui/qt_screen_provider.h"
#include "ui/wizard_dlg.h"

namespace qorv::ui {

WizardPaths WizardPaths::Default() {
  WizardPaths p;
  p.programFolder = ProgramFolder();
  p.languageFile = FindProgramFile("qorv.lng");
  p.profileFile = ProfilePath();
  p.stubFile = FindProgramFile("Tarvel.exe");
  p.homePage = FindProgramFile("doc/README.md");
  p.teamPage = FindProgramFile("doc/wizard.md");
  return p;
}

CWizardApp::CWizardApp(WizardPaths paths) : m_paths(std::move(paths)), m_context(m_paths.Core()) {}

CWizardApp::~CWizardApp() = default;

void CWizardApp::ApplyCommandLine(const std::vector<std::string>& args) {
  const WizardCommandLine cmd = ParseWizardCommandLine(args);
  m_strCmdLineFolder = cmd.folder;
  m_bBatchBuild = cmd.batchBuild;
}

bool CWizardApp::LoadLanguages() { return m_context.LoadLanguages(); }

const CIniProfile& CWizardApp::Profile() { return m_context.Profile(); }

void CWizardApp::SelectLanguage(int index) { m_context.Languages().SelectLanguage(index); }

QString CWizardApp::Msg(const char* name) const {
  return QString::fromStdString(m_context.Languages().LookupMessage(name));
}

int CWizardApp::InitInstance(const std::vector<std::string>& args) {
  const WizardCommandLine cmd = ParseWizardCommandLine(args);
  // Nothing is registered on Linux; the switches only end the program.
  if (cmd.endAtOnce) return 0;
  m_strCmdLineFolder = cmd.folder;
  m_bBatchBuild = cmd.batchBuild;

  // The screen facts of the system information come from Qt.
  RegisterQtScreenProvider();
  SysInfo();
  Profile();

  if (!LoadLanguages()) {
    ShowFixedMessage(nullptr, QString::fromLatin1(kMsgLanguageInvalid));
    return 0;
  }
  CWizardDlg dlg(*this);
  dlg.exec();
  return 0;
}

void ShowFixedMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kAppName), text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace qorv::ui
