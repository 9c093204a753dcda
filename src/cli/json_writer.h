// Just enough JSON output for the inspector commands: escaped strings.
#pragma once

#include <string>
#include <string_view>

namespace qorv::cli {

// The text as a JSON string literal, quotes included. Control characters
// are escaped; the text is expected to be UTF-8.
std::string JsonString(std::string_view text);

}  // namespace qorv::cli
