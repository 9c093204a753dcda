/*
 * Turns a build's cache counts into text and back, and keeps the last build's counts in a file in
 * the cache folder. The kFields table drives both encoding and parsing, so the file is one
 * name=number line per field in table order, and the parser accepts nothing else. Saving goes
 * through a temporary name that is renamed over the old file.
 */
#include "package/build/cache_counts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "platform/fd.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

struct Field {
  const char* name;
  uint64_t CacheCounts::*count;
};

// The encoder writes the lines, and the parser expects them, in exactly this order.
constexpr Field kFields[] = {
    {"local_hits", &CacheCounts::localHits},       {"remote_hits", &CacheCounts::remoteHits},
    {"misses", &CacheCounts::misses},              {"bytes_fetched", &CacheCounts::bytesFetched},
    {"bytes_sent", &CacheCounts::bytesSent},       {"rejected", &CacheCounts::rejected},
};

// Longer than any file EncodeCacheCounts writes.
constexpr size_t kMostText = 512;

}  // namespace

std::string DescribeCacheCounts(const CacheCounts& c) {
  return std::to_string(c.localHits) + " local hits, " + std::to_string(c.remoteHits) + " remote hits, " +
         std::to_string(c.misses) + " misses, " + std::to_string(c.bytesFetched) + " bytes fetched, " +
         std::to_string(c.bytesSent) + " bytes sent, " + std::to_string(c.rejected) + " rejected";
}

std::string EncodeCacheCounts(const CacheCounts& counts) {
  std::string text;
  for (const Field& f : kFields) text += std::string(f.name) + "=" + std::to_string(counts.*f.count) + "\n";
  return text;
}

std::optional<CacheCounts> ParseCacheCounts(std::string_view text) {
  CacheCounts counts;
  for (const Field& f : kFields) {
    const std::string_view name = f.name;
    // The line must start with the name followed straight by '=', so "local_hitsX=1" or a
    // reordered field ends the parse.
    if (text.substr(0, name.size()) != name || text.size() <= name.size() || text[name.size()] != '=') {
      return std::nullopt;
    }
    text.remove_prefix(name.size() + 1);
    const size_t end = text.find('\n');
    // An empty number, or a last line without its newline, is refused.
    if (end == 0 || end == std::string_view::npos) return std::nullopt;
    const std::from_chars_result read = std::from_chars(text.data(), text.data() + end, counts.*f.count);
    // The number must fill the whole line, so "12a" or a value past uint64_t's range fails.
    if (read.ec != std::errc() || read.ptr != text.data() + end) return std::nullopt;
    text.remove_prefix(end + 1);
  }
  // Text after the last line, even a blank line, is refused.
  if (!text.empty()) return std::nullopt;
  return counts;
}

Status SaveLastBuildCounts(const std::string& folder, const CacheCounts& counts) {
  // The temporary name is one the cache's trim removes when a build left it.
  std::string temporary = folder + "/.new-XXXXXX";
  // mkostemp fills in the XXXXXX in place, so temporary holds the real name for the rename and the
  // unlink.
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.IsOpen()) return Status::FromErrno(folder, errno, "The build cache's counts could not be written");
  const std::string text = EncodeCacheCounts(counts);
  Status wrote = WriteFull(fd.Get(), text.data(), text.size(), temporary);
  if (wrote) wrote = fd.Close(temporary);
  const std::string target = folder + "/" + kLastBuildFileName;
  if (wrote && ::rename(temporary.c_str(), target.c_str()) != 0) {
    wrote = Status::FromErrno(target, errno, "The build cache's counts could not be written");
  }
  if (!wrote) ::unlink(temporary.c_str());
  return wrote;
}

Result<std::optional<CacheCounts>> LoadLastBuildCounts(const std::string& folder) {
  const std::string path = folder + "/" + kLastBuildFileName;
  // Only a missing file means no counts, and other access errors reach the read.
  if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return std::optional<CacheCounts>();
  Result<std::string> text = ReadSmallFile(path, kMostText + 1);
  if (!text) return text.error();
  const std::optional<CacheCounts> counts = ParseCacheCounts(*text);
  if (!counts) return Status::Failure(path, kErrorInvalidData, "The last build's counts are damaged");
  return counts;
}

}  // namespace qorv
