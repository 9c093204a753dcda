// Expansion of the placeholders in a message text: %1 to %8 insert an
// argument, %0, %s and %S insert the first one, %% gives one percent sign.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace qorv {

inline constexpr size_t kMessageArgumentCount = 8;
using MessageArguments = std::array<std::u16string_view, kMessageArgumentCount>;

// Replaces the placeholders of text with args (a missing argument is empty).
// A '%' before any other character is dropped and that character kept; a
// '%' at the very end is dropped.
std::u16string ExpandMessagePlaceholders(std::u16string_view text, const MessageArguments& args);

}  // namespace qorv
