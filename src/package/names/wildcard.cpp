#include "package/names/wildcard.h"

#include <vector>

#include "platform/unicode.h"

namespace qorv {

// The rule read as a recursion: match(i, j) tells whether name[i..] matches
// pattern[j..]. It only ever looks at match(·, j + 1), so the table is filled
// one pattern position at a time, from the end of the pattern backwards. That
// bounds the work by name length x pattern length (and the memory by the name
// length) where the plain recursion grows exponentially with the stars.
bool MatchWildcard(std::string_view name, std::string_view pattern) {
  const size_t n = name.size();
  const size_t m = pattern.size();

  // next[i] = match(i, j + 1) while column j is computed. Column m: an empty
  // pattern matches only the used-up name.
  std::vector<char> next(n + 1, 0);
  std::vector<char> cur(n + 1, 0);
  next[n] = 1;
  // Whether pattern[j..] holds only '*' and '?': what a used-up name needs.
  bool tailIsWild = true;
  for (size_t j = m; j-- > 0;) {
    const char c = pattern[j];
    tailIsWild = tailIsWild && (c == '*' || c == '?');
    cur[n] = tailIsWild;
    if (c == '*') {
      // One or more: any later position of the name that matches the rest.
      bool any = false;
      for (size_t i = n; i-- > 0;) {
        any = any || next[i + 1];
        cur[i] = any;
      }
    } else {
      const char folded = FoldAscii(c);
      for (size_t i = 0; i < n; ++i) cur[i] = next[i + 1] && (c == '?' || FoldAscii(name[i]) == folded);
    }
    next.swap(cur);
  }
  return next[0];
}

}  // namespace qorv
