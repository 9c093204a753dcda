// The "Folder_*" entries: the Linux folder that plays the part of each
// Windows folder. The user's own folders follow the XDG base-directory and
// user-dirs conventions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "objects/sysinfo/system_source.h"

namespace qorv::sysinfo {

// The folder that an XDG_<key>_DIR line of a user-dirs.dirs text names, with
// "$HOME" expanded. Nothing when the key is absent or its value is neither
// "$HOME/..." nor an absolute path.
std::optional<std::string> UserDirFromConfig(std::string_view content, std::string_view key, std::string_view home);

// $HOME, else the home folder of the effective user.
std::optional<std::string> HomeFolder(const SystemSource& source);

// Every Folder_* entry in the order they are made. The entries that live in
// the user's home are left out when there is no home folder.
std::vector<std::pair<std::string, std::string>> FolderEntries(const SystemSource& source);

}  // namespace qorv::sysinfo
