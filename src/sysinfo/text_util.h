// Small text helpers shared by the collectors.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qorv::sysinfo {

std::string_view TrimSpace(std::string_view text);
std::vector<std::string_view> SplitFields(std::string_view line);
// The value of a shell-style KEY=value assignment (os-release, user-dirs),
// without its single or double quotes; a backslash inside double quotes
// takes the next character literally.
std::string UnquoteShellValue(std::string_view raw);
// An indexed entry name: ("IP_", 0) gives "IP_0".
std::string NumberedName(std::string_view prefix, unsigned index);

}  // namespace qorv::sysinfo
