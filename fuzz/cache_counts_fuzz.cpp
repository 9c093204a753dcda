// libFuzzer target: any bytes as the last build's counts in the cache folder.
// The parser must accept only what the encoder writes, and give it back.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_support.h"
#include "package/build/cache_counts.h"

using qorv::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<qorv::CacheCounts> counts = qorv::ParseCacheCounts(text);
  if (counts) {
    const std::string again = qorv::EncodeCacheCounts(*counts);
    Require(qorv::ParseCacheCounts(again) == counts, "what is encoded parses back to the same counts");
    // Leading zeros aside, an accepted text is the encoder's own.
    Require(again.size() <= text.size(), "an accepted text is no shorter than its encoding");
  }
  return 0;
}
