#include "app/app_context.h"

#include "app/program_folder.h"
#include "objects/program_interfaces.h"
#include "objects/streams/file_stream.h"
#include "platform/text_conversion.h"
#include "platform/unicode.h"

namespace qorv {

AppPaths AppPaths::Default() {
  AppPaths p;
  p.programFolder = ProgramFolder();
  p.languageFile = FindProgramFile("qorv.lng");
  p.profileFile = ProfilePath();
  p.stubFile = FindProgramFile("Tarvel.exe");
  return p;
}

CAppContext::CAppContext(AppPaths paths) : m_paths(std::move(paths)) {
  // The objects' interfaces, before any object is made.
  RegisterProgramInterfaces();
  // A stream written inside a VARIANT reads back as a new stream object.
  RegisterStreamClasses();
}

bool CAppContext::LoadLanguages() {
  // A missing or broken file shows as no languages, which the caller reports.
  (void)m_languages.LoadLanguageFile(m_paths.languageFile);
  return !m_languages.LanguageNames().empty();
}

CSysInfo& CAppContext::SysInfo() { return *SysInfoObject(); }

ComPtr<CSysInfo> CAppContext::SysInfoObject() {
  if (!m_pSysInfo) {
    m_pSysInfo = CSysInfo::Create();
    m_pSysInfo->SetValue(u"QORV_Version", ToWide(kQorvVersion));
  }
  return m_pSysInfo;
}

const CIniProfile& CAppContext::Profile() {
  if (!m_profile) {
    m_profile = std::make_unique<CIniProfile>(m_paths.profileFile);
    // A profile that cannot be read counts as empty: every setting has its default.
    (void)m_profile->Load();
  }
  return *m_profile;
}

}  // namespace qorv
