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

CWizardApp::CWizardApp(WizardPaths paths) : m_paths(std::move(paths)) {}

CWizardApp::~CWizardApp() = default;

void CWizardApp::ApplyCommandLine(const std::vector<std::string>& args) {
  const WizardCommandLine cmd = ParseWizardCommandLine(args);
  m_strCmdLineFolder = cmd.folder;
  m_bBatchBuild = cmd.batchBuild;
}

bool CWizardApp::LoadLanguages() {
  m_languages.LoadLanguageFile(m_paths.languageFile);
  return !m_languages.LanguageNames().empty();
}

const CIniProfile& CWizardApp::Profile() {
  if (!m_profile) {
    m_profile = std::make_unique<CIniProfile>(m_paths.profileFile);
    m_profile->Load();
  }
  return *m_profile;
}

void CWizardApp::SelectLanguage(int index) { m_languages.SelectLanguage(index); }

QString CWizardApp::Msg(const char* name) const { return QString::fromStdString(m_languages.LookupMessage(name)); }

CSysInfo& CWizardApp::SysInfo() {
  if (!m_pSysInfo) {
    m_pSysInfo = std::make_shared<CSysInfo>();
    m_pSysInfo->SetValue(u"QORV_Version", u"1.7");
  }
  return *m_pSysInfo;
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
