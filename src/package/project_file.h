// The project file "tarvel.dwf": lines of text, one setting each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qorv {

// A project file larger than this is refused instead of read.
inline constexpr uint64_t kMaxProjectFileBytes = 16u << 20;

// The lines of a project file, in file order, each trimmed of white space,
// empty ones left out. The content ends at its first zero byte; CR and LF
// both end a line. A missing file gives no lines and no error. A file that
// cannot be read, is not a regular file or is over kMaxProjectFileBytes
// gives no lines and, when error is given, says why in *error.
std::vector<std::string> ReadProjectFile(const std::string& path, std::string* error = nullptr);

// Writes the lines, each ending with CR LF, to a new file beside path and
// renames it over path, so a failed write never leaves half a file. When the
// folder takes no new file but path exists and is writable, path is
// rewritten in place from the content prepared in memory. Returns false with
// the reason in *error (when given). A line holding CR or LF would break the
// file apart and is refused.
bool WriteProjectFile(const std::string& path, const std::vector<std::string>& lines, std::string* error = nullptr);

// White space as the project file trims it: blank, tab, CR, LF, VT, FF.
std::string TrimWhiteSpace(std::string_view text);

}  // namespace qorv
