#include "objects/sysinfo/user_folders.h"

#include "platform/unicode.h"
#include "objects/sysinfo/text_util.h"

namespace qorv::sysinfo {
namespace {

// An XDG base folder from the environment; relative values are ignored, as
// the base-directory rules require.
std::string BaseFolder(const SystemSource& source, const char* variable, const std::string& fallback) {
  const auto value = source.GetEnv(variable);
  if (value && !value->empty() && value->front() == '/') return *value;
  return fallback;
}

std::string UserDir(const SystemSource& source, const std::string& home, const std::string& configHome,
                    std::string_view key, std::string_view fallbackName) {
  if (const auto content = source.ReadSmallFile(configHome + "/user-dirs.dirs")) {
    if (auto dir = UserDirFromConfig(*content, key, home)) return *dir;
  }
  return home + "/" + std::string(fallbackName);
}

}  // namespace

std::optional<std::string> UserDirFromConfig(std::string_view content, std::string_view key, std::string_view home) {
  const std::string wanted = "XDG_" + std::string(key) + "_DIR";
  std::optional<std::string> found;
  ForEachShellAssignment(content, [&](std::string_view name, const std::string& value) {
    if (name != wanted) return;
    if (value == "$HOME") {
      found = std::string(home);
    } else if (value.rfind("$HOME/", 0) == 0) {
      found = std::string(home) + value.substr(5);
    } else if (!value.empty() && value.front() == '/') {
      found = value;
    }
  });
  if (found) {
    while (found->size() > 1 && found->back() == '/') found->pop_back();
  }
  return found;
}

std::optional<std::string> HomeFolder(const SystemSource& source) {
  if (auto home = source.GetEnv("HOME"); home && !home->empty() && home->front() == '/') return home;
  return source.EffectiveUserHome();
}

std::vector<std::pair<std::string, std::string>> FolderEntries(const SystemSource& source) {
  std::vector<std::pair<std::string, std::string>> entries;
  // The operating system's own files, and its shared libraries.
  entries.emplace_back("Folder_Windows", "/usr");
  entries.emplace_back("Folder_System", "/usr/lib");
  const std::optional<std::string> home = HomeFolder(source);
  std::string configHome, dataHome;
  if (home) {
    configHome = BaseFolder(source, "XDG_CONFIG_HOME", *home + "/.config");
    dataHome = BaseFolder(source, "XDG_DATA_HOME", *home + "/.local/share");
    entries.emplace_back("Folder_Desktop", UserDir(source, *home, configHome, "DESKTOP", "Desktop"));
  }
  // Linux has no shared favourites folder: browsers keep bookmarks in their
  // own profiles. So "Folder_Favorites" is not made.
  entries.emplace_back("Folder_ProgramFiles", "/opt");
  entries.emplace_back("Folder_ProgramFilesCommon", "/usr/share");
  if (home) {
    // The user's applications menu (desktop entries), and the menu layout
    // that holds it.
    entries.emplace_back("Folder_Programs", dataHome + "/applications");
    entries.emplace_back("Folder_StartMenu", configHome + "/menus");
    entries.emplace_back("Folder_MyDocuments", UserDir(source, *home, configHome, "DOCUMENTS", "Documents"));
  }
  return entries;
}

}  // namespace qorv::sysinfo
