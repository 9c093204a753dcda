// libFuzzer target: a name and a pattern (split at the first zero byte).
// The matcher must end quickly on any input and agree with plain rules.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "package/names/wildcard.h"
#include "platform/unicode.h"

using qorv::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t cut = bytes.find('\0');
  const std::string_view name = bytes.substr(0, cut);
  const std::string_view pattern = cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 1);
  const bool matched = qorv::MatchWildcard(name, pattern);

  const bool literal = pattern.find_first_of("*?") == std::string_view::npos;
  if (literal) Require(matched == qorv::EqualsNoCaseAscii(name, pattern), "a pattern without wildcards is a comparison");
  Require(qorv::MatchWildcard(name, name) || name.find_first_of("*?") != std::string_view::npos,
          "a name matches itself");
  // Case of the ASCII letters never matters.
  Require(qorv::MatchWildcard(qorv::ToLowerAscii(name), qorv::ToLowerAscii(pattern)) == matched,
          "matching ignores the case of A-Z");
  // '*' stands for one character or more, '?' for exactly one here.
  if (!name.empty()) Require(qorv::MatchWildcard(name, "*"), "'*' matches any non-empty name");
  Require(qorv::MatchWildcard(name, std::string(name.size(), '?')), "one '?' per character matches");
  return 0;
}
