/*
 * Maps the wizard's settings between the IDE, List, Project and Sign sections of an INI profile
 * and one WizardProfile value. Reading falls back to a default key by key. Writing clears the
 * profile first, and stores some values only when they differ from their defaults. Folder checks
 * go through a FolderTest, so callers can replace the file system test.
 */
#include "ui/profile/wizard_profile.h"

#include <sys/stat.h>

namespace qorv {
namespace {

constexpr const char* kSectionIde = "IDE";
constexpr const char* kSectionList = "List";
constexpr const char* kSectionProject = "Project";
constexpr const char* kSectionSign = "Sign";

// Keys are numbered from zero: Column_0 to Column_3, and item_0, item_1 and so on.
std::string ColumnKey(size_t i) { return "Column_" + std::to_string(i); }
std::string ItemKey(int n) { return "item_" + std::to_string(n); }

}  // namespace

bool IsExistingFolder(const std::string& path) {
  struct stat st{};
  // stat follows symbolic links, so a link to a folder counts; an empty path is refused before any
  // system call.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

WizardProfile ReadWizardProfile(const CIniProfile& ini, int defaultWidth, int defaultHeight,
                                const FolderTest& isFolder) {
  WizardProfile p;
  p.height = ini.GetInt(kSectionIde, "Height", defaultHeight);
  p.width = ini.GetInt(kSectionIde, "Width", defaultWidth);
  for (size_t i = 0; i < p.columns.size(); ++i) p.columns[i] = ini.GetInt(kSectionList, ColumnKey(i), kDefaultColumnWidths[i]);
  for (int n = 0; n < kRecentFolderKeys; ++n) {
    const std::string folder = ini.GetString(kSectionProject, ItemKey(n));
    // An empty value ends the list, so later keys are ignored; a folder that no longer exists is
    // skipped without ending it.
    if (folder.empty()) break;
    if (isFolder(folder)) p.recentFolders.push_back(folder);
  }
  p.language = ini.GetString(kSectionIde, "Language");
  const int jobs = ini.GetInt(kSectionIde, "Jobs", 0);
  // Zero and negative counts both become 0, one worker per online processor.
  p.jobs = jobs > 0 ? unsigned(jobs) : 0;
  // A missing key and any nonzero value keep the cache on.
  p.cache = ini.GetInt(kSectionIde, "Cache", 1) != 0;
  p.cacheUrl = ini.GetString(kSectionIde, "CacheUrl");
  p.signKey = ini.GetString(kSectionSign, "Key");
  p.publicKey = ini.GetString(kSectionSign, "PublicKey");
  return p;
}

Status WriteWizardProfile(const std::string& path, const WizardProfile& profile, const FolderTest& isFolder) {
  CIniProfile ini(path);
  // Clearing first drops keys from older profiles that this function no longer writes.
  ini.Clear();
  ini.SetString(kSectionIde, "Language", profile.language);
  ini.SetInt(kSectionIde, "Width", profile.width);
  ini.SetInt(kSectionIde, "Height", profile.height);
  // Written only when set, so the usual profile stays as it was.
  if (profile.jobs) ini.SetInt(kSectionIde, "Jobs", int(profile.jobs));
  if (!profile.cache) ini.SetInt(kSectionIde, "Cache", 0);
  if (!profile.cacheUrl.empty()) ini.SetString(kSectionIde, "CacheUrl", profile.cacheUrl);
  if (!profile.signKey.empty()) ini.SetString(kSectionSign, "Key", profile.signKey);
  if (!profile.publicKey.empty()) ini.SetString(kSectionSign, "PublicKey", profile.publicKey);
  for (size_t i = 0; i < profile.columns.size(); ++i) ini.SetInt(kSectionList, ColumnKey(i), profile.columns[i]);
  // n counts only stored folders, so a skipped one leaves no gap: if only A and C are kept, they
  // are written as item_0 and item_1.
  int n = 0;
  for (const std::string& folder : profile.recentFolders) {
    // A value the format cannot hold (a line break in a folder name) is
    // dropped like a folder that no longer exists.
    if (isFolder(folder) && ini.SetString(kSectionProject, ItemKey(n), folder)) ++n;
  }
  return ini.Save();
}

}  // namespace qorv
