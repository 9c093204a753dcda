#include "ui/wizard_app.h"

#include <QMessageBox>

#include "app/command_line.h"
#include "app/program_folder.h"
#include "platform/unicode.h"
#include "script/script_host.h"
#include "ui/qt_screen_provider.h"
#include "ui/wizard_dlg.h"

namespace qorv::ui {

WizardPaths WizardPaths::Default() {
  const AppPaths core = AppPaths::Default();
  WizardPaths p;
  p.programFolder = core.programFolder;
  p.languageFile = core.languageFile;
  p.profileFile = core.profileFile;
  p.stubFile = core.stubFile;
  p.homePage = FindProgramFile("doc/README.md");
  p.teamPage = FindProgramFile("doc/docs/wizard.md");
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

QString CWizardApp::MsgOr(const char* name, const char* english) const {
  const QString text = Msg(name);
  return text.isEmpty() ? QString::fromUtf8(english) : text;
}

int CWizardApp::InitInstance(const std::vector<std::string>& args) {
  const WizardCommandLine cmd = ParseWizardCommandLine(args);
  // Nothing is registered on Linux; the switches only end the program.
  // (main has already answered them, and --help, --version and usage errors.)
  if (cmd.start != WizardStart::Run) return cmd.start == WizardStart::UsageError ? 2 : 0;
  m_strCmdLineFolder = cmd.folder;
  m_bBatchBuild = cmd.batchBuild;

  // Start-up creates the script engine once and lets it go; a failure
  // changes nothing.
  script::ProbeScriptEngine();

  // The screen facts of the system information come from Qt.
  RegisterQtScreenProvider();
  SysInfo();
  Profile();

  // A batch build tells its caller how it ended; the window alone ends 0.
  if (!LoadLanguages()) {
    ShowFixedMessage(nullptr, QString::fromLatin1(kMsgLanguageInvalid));
    return m_bBatchBuild ? kBatchNotBuilt : 0;
  }
  CWizardDlg dlg(*this);
  dlg.exec();
  return m_bBatchBuild ? dlg.BatchExitCode() : 0;
}

void ShowFixedMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kAppName), text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace qorv::ui
