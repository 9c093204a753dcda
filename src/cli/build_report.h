// The one JSON object qorv-pack build --json prints instead of the log.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "package/build/cache_counts.h"
#include "package/project/project.h"

namespace qorv::cli {

struct BuildReport {
  std::string output;      // the package path
  std::string identifier;  // empty unless the build succeeded
  bool library = false;
  uint64_t files = 0, folders = 0, bytesIn = 0;
  bool hasBytesOut = false;
  uint64_t bytesOut = 0;
  std::string status;  // "done", "cancelled" or "failed"
  std::string error;   // empty when there was none
  std::optional<CacheCounts> cache;  // none without the build cache
};

// Fills the counts of what the project packs: checked files, checked folders
// and the bytes of the checked files.
void CountSelection(const CProject& project, BuildReport& report);

// {"output", "identifier", "kind", "files", "folders", "bytes_in",
// "bytes_out", "status", "error", "cache"} on one line; identifier,
// bytes_out, error and cache are null when there is none.
void WriteBuildReportJson(const BuildReport& report, std::ostream& out);

}  // namespace qorv::cli
