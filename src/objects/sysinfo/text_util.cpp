/*
 * Splits text into blank-separated fields and reads shell-style KEY=value text.
 * ForEachShellAssignment walks the content line by line and skips blank lines, '#' comments and
 * lines without '='. It passes each trimmed key, with its value unquoted by UnquoteShellValue, to
 * the visitor.
 */
#include "platform/unicode.h"
#include "objects/sysinfo/text_util.h"

namespace qorv::sysinfo {
namespace {

// The six ASCII blanks are fixed here, so the result does not depend on the locale as std::isspace
// would.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// Each field is a view into line, so the caller's text must outlive the result; runs of blanks
// make no empty fields, so "  a  b " gives "a" and "b".
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !IsSpace(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

std::string UnquoteShellValue(std::string_view raw) {
  raw = TrimAsciiSpace(raw);
  // A value shorter than two characters, or one not opening with a quote, comes back only trimmed,
  // so a lone quote stays as it is.
  if (raw.size() < 2 || (raw.front() != '"' && raw.front() != '\'')) return std::string(raw);
  const char quote = raw.front();
  std::string value;
  for (size_t i = 1; i < raw.size(); ++i) {
    const char c = raw[i];
    // Text after the closing quote is dropped, so "'a b' c" gives "a b"; with no closing quote
    // everything to the end is kept.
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

void ForEachShellAssignment(std::string_view content,
                            const std::function<void(std::string_view key, const std::string& value)>& visit) {
  size_t start = 0;
  // The test uses <= so that a last line without a newline, and empty content, still get one pass;
  // start becomes size + 1 after the last line.
  while (start <= content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    const std::string_view line = TrimAsciiSpace(content.substr(start, end - start));
    start = end + 1;
    const size_t eq = line.find('=');
    if (line.empty() || line.front() == '#' || eq == std::string_view::npos) continue;
    visit(TrimAsciiSpace(line.substr(0, eq)), UnquoteShellValue(line.substr(eq + 1)));
  }
}

}  // namespace qorv::sysinfo
