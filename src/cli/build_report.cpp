#include "cli/build_report.h"

#include <ostream>

#include "cli/json_writer.h"

namespace qorv::cli {
namespace {

std::string StringOrNull(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

}  // namespace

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
  out << "{\"output\": " << JsonString(report.output) << ", \"identifier\": " << StringOrNull(report.identifier)
      << ", \"kind\": " << (report.library ? "\"library\"" : "\"application\"") << ", \"files\": " << report.files
      << ", \"folders\": " << report.folders << ", \"bytes_in\": " << report.bytesIn
      << ", \"bytes_out\": " << (report.hasBytesOut ? std::to_string(report.bytesOut) : "null")
      << ", \"status\": " << JsonString(report.status) << ", \"error\": " << StringOrNull(report.error) << "}\n";
}

}  // namespace qorv::cli
