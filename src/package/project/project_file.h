// The project file "tarvel.dwf": lines of text, one setting each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/status.h"

namespace qorv {

// A project file larger than this is refused instead of read.
inline constexpr uint64_t kMaxProjectFileBytes = 16u << 20;

// The lines of a project file, in file order, each trimmed of white space,
// empty ones left out. The content ends at its first zero byte; CR and LF
// both end a line. A missing file gives no lines and no error. A file that
// cannot be read, is not a regular file or is over kMaxProjectFileBytes is
// a failure whose message says why.
Result<std::vector<std::string>> ReadProjectFile(const std::string& path);

// Writes the lines, each ending with CR LF, to a new file beside path and
// renames it over path, so a failed write never leaves half a file. When
// that fails but path is an existing regular file, path is rewritten in
// place (ReplacePolicy::RewriteInPlace): a project folder the user may not
// add files to can still hold a project file they may write. A line holding
// CR or LF would break the file apart and is refused.
Status WriteProjectFile(const std::string& path, const std::vector<std::string>& lines);

// White space as the project file trims it: blank, tab, CR, LF, VT, FF.
std::string TrimWhiteSpace(std::string_view text);

}  // namespace qorv
