// What the build cache did for one build: hits in the local folder and on
// the shared server, misses, bytes fetched and sent, and entries refused.
// The build's log and qorv-pack build --json show them; the last build's are
// kept in the cache folder for qorv-pack cache --stats.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/status.h"

namespace qorv {

struct CacheCounts {
  uint64_t localHits = 0;
  uint64_t remoteHits = 0;
  uint64_t misses = 0;
  uint64_t bytesFetched = 0;
  uint64_t bytesSent = 0;
  uint64_t rejected = 0;
  bool operator==(const CacheCounts&) const = default;
};

// "3 local hits, 2 remote hits, 1 misses, 4096 bytes fetched, 0 bytes sent, 0 rejected"
std::string DescribeCacheCounts(const CacheCounts& counts);

// The file the last build's counts are kept in, inside the cache folder.
inline constexpr char kLastBuildFileName[] = "last-build";

// The file's text: one "name=number" line for each count.
std::string EncodeCacheCounts(const CacheCounts& counts);
// The counts of a file EncodeCacheCounts wrote; nullopt for any other text.
std::optional<CacheCounts> ParseCacheCounts(std::string_view text);

// Writes counts as folder's last build (through a temporary file renamed
// over the old one, so a reader never sees half of it).
Status SaveLastBuildCounts(const std::string& folder, const CacheCounts& counts);
// The last build's counts; nullopt when no build left them.
Result<std::optional<CacheCounts>> LoadLastBuildCounts(const std::string& folder);

}  // namespace qorv
