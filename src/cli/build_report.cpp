/*
 * Builds the one line of JSON that build --json prints. CountSelection adds the checked rows of
 * the project's source list to a BuildReport. WriteBuildReportJson then writes every field in a
 * fixed order. An empty identifier or error, bytes_out without hasBytesOut, and an absent cache
 * all become null.
 */
#include "cli/build_report.h"

#include <ostream>

#include "cli/json_writer.h"

namespace qorv::cli {
namespace {

// An empty text means there is none, so it is written as null rather than as "".
std::string StringOrNull(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

// An absent optional means the build ran without the cache, which gives null; otherwise all six
// counters go into one nested object.
std::string CacheOrNull(const std::optional<CacheCounts>& c) {
  if (!c) return "null";
  return "{\"local_hits\": " + std::to_string(c->localHits) + ", \"remote_hits\": " + std::to_string(c->remoteHits) +
         ", \"misses\": " + std::to_string(c->misses) + ", \"bytes_fetched\": " + std::to_string(c->bytesFetched) +
         ", \"bytes_sent\": " + std::to_string(c->bytesSent) + ", \"rejected\": " + std::to_string(c->rejected) + "}";
}

}  // namespace

// A checked folder only adds to folders; a checked file adds one to files and its size to bytesIn.
// The counts are added to what the report already holds, so a second call counts everything twice.
void CountSelection(const CProject& project, BuildReport& report) {
  for (const SourceRow& row : project.List().Rows()) {
    if (!row.checked) continue;
    if (row.folder) {
      ++report.folders;
    } else {
      ++report.files;
      report.bytesIn += row.size;
    }
  }
}

void WriteBuildReportJson(const BuildReport& report, std::ostream& out) {
  // bytes_out uses hasBytesOut rather than a zero bytesOut to tell "none" apart, because a package
  // may truly have zero bytes written.
  out << "{\"output\": " << JsonString(report.output) << ", \"identifier\": " << StringOrNull(report.identifier)
      << ", \"kind\": " << (report.library ? "\"library\"" : "\"application\"") << ", \"files\": " << report.files
      << ", \"folders\": " << report.folders << ", \"bytes_in\": " << report.bytesIn
      << ", \"bytes_out\": " << (report.hasBytesOut ? std::to_string(report.bytesOut) : "null")
      << ", \"status\": " << JsonString(report.status) << ", \"error\": " << StringOrNull(report.error)
      << ", \"cache\": " << CacheOrNull(report.cache) << "}\n";
}

}  // namespace qorv::cli
