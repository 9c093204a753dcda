// Small text helpers shared by the collectors.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qorv::sysinfo {

std::vector<std::string_view> SplitFields(std::string_view line);
// The value of a shell-style KEY=value assignment (os-release, user-dirs),
// without its single or double quotes; a backslash inside double quotes
// takes the next character literally.
std::string UnquoteShellValue(std::string_view raw);
// Calls visit(key, value) for each KEY=value line of a shell-style file, in
// order, with the key trimmed and the value unquoted; comments and other
// lines are skipped.
void ForEachShellAssignment(std::string_view content,
                            const std::function<void(std::string_view key, const std::string& value)>& visit);
// An indexed entry name: ("IP_", 0) gives "IP_0".
std::string NumberedName(std::string_view prefix, unsigned index);

}  // namespace qorv::sysinfo
