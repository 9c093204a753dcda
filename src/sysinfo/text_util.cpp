/*
 * Trims text and splits it on the six ASCII whitespace characters, strips shell quoting and builds
 * indexed names. The views from TrimSpace and SplitFields point into the caller's text, which must
 * outlive them.
 */
#include "sysinfo/text_util.h"

namespace qorv::sysinfo {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !IsSpace(line[i])) ++i;
    // Runs of whitespace give no empty fields: "  a  b " yields "a" and "b".
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

std::string UnquoteShellValue(std::string_view raw) {
  raw = TrimSpace(raw);
  // Unquoted or one-character input comes back trimmed but otherwise unchanged.
  if (raw.size() < 2 || (raw.front() != '"' && raw.front() != '\'')) return std::string(raw);
  const char quote = raw.front();
  std::string value;
  for (size_t i = 1; i < raw.size(); ++i) {
    const char c = raw[i];
    // Text after the closing quote is dropped, so `"a b" c` gives "a b"; with no closing quote the
    // rest of the text is kept.
    if (c == quote) break;
    if (quote == '"' && c == '\\' && i + 1 < raw.size()) {
      value += raw[++i];
      continue;
    }
    value += c;
  }
  return value;
}

std::string NumberedName(std::string_view prefix, unsigned index) { return std::string(prefix) + std::to_string(index); }

}  // namespace qorv::sysinfo
