// Characters a name must not carry, or not show raw: control characters
// (C0, DEL and C1) fake lines and send terminal escapes; bidirectional
// overrides and isolates reorder what a terminal shows.
#pragma once

#include <string_view>

namespace qorv {

// U+0000-U+001F, U+007F and U+0080-U+009F.
constexpr bool IsControlCharacter(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The marks and embeddings that change the order text is shown in: U+061C,
// U+200E, U+200F, U+202A-U+202E and U+2066-U+2069.
constexpr bool IsBidiControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// True when the UTF-8 text holds a control character (bytes that are not
// UTF-8 are not characters and do not count).
bool HoldsControlCharacter(std::string_view utf8);

}  // namespace qorv
