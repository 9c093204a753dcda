// Paths as messages show them. Linux names are bytes, so a name may hold a
// line break or bytes that are not UTF-8; shown raw they would break the
// log line or the terminal.
#pragma once

#include <string>
#include <string_view>

namespace qorv {

// A path fit for a message: bytes that are not valid UTF-8 and control
// characters are shown as \xNN.
std::string DisplayPath(std::string_view path);

}  // namespace qorv
