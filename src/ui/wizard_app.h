// The application object: command line, the system-information object, the
// language file and the current language, the profile, and the main dialog
// run modally (which also carries out a batch build).
#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"

namespace qorv::ui {

// Fixed English texts of the application (not translated).
inline constexpr const char* kAppName = "QORV";
inline constexpr const char* kMainCaption = "Tarvel Deployment Wizard Version " QORV_VERSION;
inline constexpr const char* kMsgLanguageInvalid =
    "The language resource is invalid. Repair or reinstall Tarvel Deployment Wizard.";

// Where the application's files are. Default() gives those of the running
// program; tests point them at their own folders.
struct WizardPaths {
  std::string programFolder;  // ends with '/'
  std::string languageFile;   // qorv.lng
  std::string profileFile;    // QORV.INI
  std::string stubFile;       // Tarvel.exe
  std::string homePage;       // the wizard's help: the link picture and F1
  std::string teamPage;       // the program's README: "Tarvel Team ..."

  static WizardPaths Default();
  // The part every front end shares.
  AppPaths Core() const { return {programFolder, languageFile, profileFile, stubFile}; }
};

class CWizardApp {
 public:
  explicit CWizardApp(WizardPaths paths = WizardPaths::Default());
  ~CWizardApp();
  CWizardApp(const CWizardApp&) = delete;
  CWizardApp& operator=(const CWizardApp&) = delete;

  // The whole start-up; args without the program name. Returns the exit
  // code. Needs a QApplication.
  int InitInstance(const std::vector<std::string>& args);
  // qorv --open PACKAGE: the package window alone, until it is closed.
  // Returns 1 when the package cannot be read.
  int RunPackageWindow(const std::string& package);

  // Steps of the start-up that tests also use on their own.
  void ApplyCommandLine(const std::vector<std::string>& args);
  // Loads the language file; false when it holds no language.
  bool LoadLanguages();
  // The profile as it was at start-up (loaded on first use).
  const CIniProfile& Profile();

  void SelectLanguage(int index);
  int CurrentLanguage() const { return m_context.Languages().CurrentIndex(); }
  const std::vector<std::u16string>& LanguageNames() const { return m_context.Languages().LanguageNames(); }
  CLanguageChoice& Languages() { return m_context.Languages(); }
  // The current language's text for a message name.
  QString Msg(const char* name) const;
  // Msg, or the English text when the language file lacks the name.
  QString MsgOr(const char* name, const char* english) const;

  // Created at start-up; created on first use when a test skips start-up.
  CSysInfo& SysInfo() { return m_context.SysInfo(); }

  const WizardPaths& Paths() const { return m_paths; }
  std::string m_strCmdLineFolder;
  bool m_bBatchBuild = false;

 private:
  WizardPaths m_paths;
  CAppContext m_context;
};

// Shows a fixed message: the application's name as caption, an OK button,
// no icon.
void ShowFixedMessage(QWidget* parent, const QString& text);

}  // namespace qorv::ui
