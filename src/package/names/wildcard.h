// The wildcard match of the file-type filter.
#pragma once

#include <string_view>

namespace qorv {

// Matches a name against a pattern byte by byte, folding only A-Z onto a-z.
// '?' stands for one character and '*' for one or more; once the name is
// used up, what is left of the pattern matches when it holds only '*' and
// '?', so these may stand for nothing at the end ("abc?" matches "abc", but
// "*.txt" does not match ".txt"). An empty pattern matches only an empty name.
bool MatchWildcard(std::string_view name, std::string_view pattern);

}  // namespace qorv
