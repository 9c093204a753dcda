// Member-name hash of our own: 32-bit FNV-1a over the UTF-16 code units
// with ASCII letters folded to lower case, so names that differ only in
// ASCII case hash alike. Not the value Windows computes; the hash is only
// ever compared with hashes made by this same function.
#include "platform/com/variant.h"

namespace qorv {

ULONG LHashValOfNameSys(SYSKIND /*kind*/, LCID /*lcid*/, const OLECHAR* name) {
  if (!name) return 0;
  constexpr uint32_t kOffsetBasis = 2166136261u;
  constexpr uint32_t kPrime = 16777619u;
  uint32_t hash = kOffsetBasis;
  for (; *name; ++name) {
    char16_t unit = *name;
    if (unit >= u'A' && unit <= u'Z') unit = char16_t(unit + (u'a' - u'A'));
    hash = (hash ^ (unit & 0xFFu)) * kPrime;
    hash = (hash ^ (unit >> 8)) * kPrime;
  }
  return hash;
}

}  // namespace qorv
