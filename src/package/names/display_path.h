// Paths as messages show them. Linux names are bytes, so a name may hold a
// line break or bytes that are not UTF-8; shown raw they would break the
// log line or the terminal.
#pragma once

#include <string>
#include <string_view>

namespace qorv {

// A path fit for a message: bytes that are not valid UTF-8 and the C0
// controls and DEL are shown as \xNN; the C1 controls and the
// bidirectional marks, overrides and isolates as \uNNNN.
std::string DisplayPath(std::string_view path);

// Free text fit for a message, such as a signature's trusted comment: the
// same escaping, except that a tab, which separates its fields, stays.
std::string DisplayText(std::string_view text);

}  // namespace qorv
