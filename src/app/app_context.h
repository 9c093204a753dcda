// What every front end starts from, without Qt: the program's files, the
// Languages collection with the current language, the system-information
// object and the profile. The wizard, qorv-pack and qorv-script each make
// one and use it instead of repeating the set-up.
#pragma once

#include <memory>
#include <string>

#include "objects/languages/language_choice.h"
#include "platform/com/com_ptr.h"
#include "platform/ini_profile.h"
#include "objects/sysinfo/sys_info.h"

namespace qorv {

// The program's version, from the build's project version.
inline constexpr const char* kQorvVersion = QORV_VERSION;

// Where the program's files are. Default() gives those of the running
// program; tests point them at their own folders.
struct AppPaths {
  std::string programFolder;  // ends with '/'
  std::string languageFile;   // qorv.lng
  std::string profileFile;    // QORV.INI
  std::string stubFile;       // Tarvel.exe

  static AppPaths Default();
};

class CAppContext {
 public:
  explicit CAppContext(AppPaths paths = AppPaths::Default());
  CAppContext(const CAppContext&) = delete;
  CAppContext& operator=(const CAppContext&) = delete;

  // Loads the language file into the Languages collection and fixes the
  // language names; false when it holds no language.
  bool LoadLanguages();
  CLanguageChoice& Languages() { return m_languages; }
  const CLanguageChoice& Languages() const { return m_languages; }

  // The system-information object, with "QORV_Version" set. Created on
  // first use, because gathering the facts takes a moment.
  CSysInfo& SysInfo();
  ComPtr<CSysInfo> SysInfoObject();

  // The profile as it was when first asked for.
  const CIniProfile& Profile();

  const AppPaths& Paths() const { return m_paths; }

 private:
  AppPaths m_paths;
  CLanguageChoice m_languages;
  ComPtr<CSysInfo> m_pSysInfo;
  std::unique_ptr<CIniProfile> m_profile;
};

}  // namespace qorv
