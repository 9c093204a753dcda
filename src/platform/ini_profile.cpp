/*
 * CIniProfile holds an INI file as sections of lines that keep their raw text, so ToText writes
 * untouched lines back byte for byte. Load and LoadText split the input at LF and pass each line
 * to AddFileLine, which strips byte-order marks and trailing CRs. AddLine then starts a section at
 * a bracketed header or adds the line to the last section. Lookups compare names ignoring ASCII
 * case and take the first match. SetString edits only memory, while WriteString follows it with
 * Save, which writes ToText whole.
 */
#include "platform/ini_profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

std::string_view Trim(std::string_view text) { return TrimAsciiSpace(text); }

// The Windows functions hand out a value without one pair of enclosing quotes.
std::string_view StripQuotes(std::string_view value) {
  // The quotes must match: 'abc' gives abc, while "abc' and a lone quote stay as they are.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

Status CIniProfile::Load() {
  // Clearing first means a missing file leaves an empty profile; a read failure clears again, so
  // no partial content remains.
  Clear();
  CFile file;
  if (const Status opened = file.Open(m_path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary); !opened) {
    const uint32_t code = opened.error;
    // A missing file or folder is not an error: the profile is simply empty.
    if (code == kErrorFileNotFound || code == kErrorPathNotFound) return Status::Success(m_path);
    return Status::FromError(m_path, code, "cannot open");
  }
  // Read in chunks; only the unfinished last line is carried over.
  std::string pending;
  size_t scanned = 0;
  bool firstLine = true;
  char chunk[16 * 1024];
  for (;;) {
    const Result<size_t> got = file.Read(chunk, sizeof chunk);
    if (!got) {
      Clear();
      return Status::Failure(m_path, got.error().error, "cannot read: " + got.error().message);
    }
    const size_t n = *got;
    if (n == 0) break;
    pending.append(chunk, n);
    size_t start = 0;
    // The search resumes at scanned, so bytes already searched are not searched again. With
    // pending "a=1\nb", the line "a=1" is added, "b" is kept and scanned becomes 1. When "=2\n"
    // arrives, the search from 1 finds the LF at 3 and adds "b=2".
    for (size_t end; (end = pending.find('\n', scanned)) != std::string::npos; scanned = start) {
      AddFileLine(std::string_view(pending).substr(start, end - start), firstLine);
      start = end + 1;
    }
    pending.erase(0, start);
    scanned = pending.size();
  }
  // The last line, which has no LF after it.
  if (!pending.empty()) AddFileLine(pending, firstLine);
  return Status::Success(m_path);
}

void CIniProfile::LoadText(std::string_view text) {
  Clear();
  bool firstLine = true;
  while (!text.empty()) {
    // A text ending in LF adds no empty line at the end, because the loop stops once nothing is
    // left.
    const size_t end = text.find('\n');
    AddFileLine(text.substr(0, end), firstLine);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

void CIniProfile::AddFileLine(std::string_view line, bool& firstLine) {
  // Byte-order marks at the start go, however many: one kept as text would
  // read as a mark after the next save.
  while (firstLine && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  // firstLine is shared across calls by reference, so only the first line is checked for marks.
  firstLine = false;
  // Every CR before the line end goes: the profile writes LF alone, and a
  // line that kept one would lose it on the next load instead.
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  AddLine(line);
}

void CIniProfile::AddLine(std::string_view raw) {
  const std::string_view line = Trim(raw);
  // rfind takes the last ']', so "[a]b]" is named "a]b". Text after it is left out of the name but
  // kept in headerText. A '[' line without any ']' becomes an ordinary line.
  if (line.starts_with('[')) {
    const size_t close = line.rfind(']');
    if (close != std::string_view::npos) {
      Section section;
      section.hasHeader = true;
      section.name = std::string(Trim(line.substr(1, close - 1)));
      section.headerText = std::string(raw);
      m_sections.push_back(std::move(section));
      return;
    }
  }
  // Lines before the first header go into a section without a header. FindSection never matches
  // it, and ToText writes its lines back without a header.
  if (m_sections.empty()) m_sections.emplace_back();
  Line entry;
  entry.text = std::string(raw);
  const size_t equals = line.find('=');
  // Lines starting with ';' and lines without '=' are kept only as text. The key ends at the first
  // '=', so "a=b=c" gives key a and value b=c.
  if (!line.starts_with(';') && equals != std::string_view::npos) {
    entry.isEntry = true;
    entry.key = std::string(Trim(line.substr(0, equals)));
    entry.value = std::string(Trim(line.substr(equals + 1)));
  }
  m_sections.back().lines.push_back(std::move(entry));
}

const CIniProfile::Section* CIniProfile::FindSection(std::string_view name) const {
  for (const Section& section : m_sections)
    if (section.hasHeader && EqualsNoCaseAscii(section.name, name)) return &section;
  return nullptr;
}

CIniProfile::Section* CIniProfile::FindSection(std::string_view name) {
  // Shares the lookup with the const overload.
  return const_cast<Section*>(std::as_const(*this).FindSection(name));
}

const CIniProfile::Line* CIniProfile::FindEntry(std::string_view section, std::string_view key) const {
  const Section* found = FindSection(section);
  if (!found) return nullptr;
  for (const Line& line : found->lines)
    if (line.isEntry && EqualsNoCaseAscii(line.key, key)) return &line;
  return nullptr;
}

std::string CIniProfile::GetString(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) const {
  const Line* entry = FindEntry(section, key);
  // The stored value is already trimmed and has one pair of quotes removed here. A missing key
  // returns defaultValue exactly as given.
  return std::string(entry ? StripQuotes(entry->value) : defaultValue);
}

int CIniProfile::GetInt(std::string_view section, std::string_view key, int defaultValue) const {
  const Line* entry = FindEntry(section, key);
  if (!entry) return defaultValue;
  const std::string_view value = StripQuotes(entry->value);
  if (value.empty()) return defaultValue;
  long long number = 0;
  // Only leading decimal digits count: "42px" gives 42, while "-5" and "abc" give 0.
  for (size_t i = 0; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    number = number * 10 + (value[i] - '0');
    // Checking after each digit keeps the long long far from overflow and returns INT_MAX for any
    // longer number.
    if (number > INT_MAX) return INT_MAX;
  }
  return int(number);
}

bool CIniProfile::SetString(std::string_view section, std::string_view key, std::string_view value) {
  // The checks refuse a section name that would not load back the same: a ']' would end the header
  // early, and spaces around it would be trimmed.
  if (section.empty() || HasLineBreak(section) || section.find(']') != std::string_view::npos ||
      Trim(section) != section)
    return false;
  // The checks refuse a key that would not load back the same: an '=' would split it elsewhere, a
  // leading '[' would read as a header and a leading ';' as a comment.
  if (key.empty() || HasLineBreak(key) || key.find('=') != std::string_view::npos || key.front() == '[' ||
      key.front() == ';' || Trim(key) != key)
    return false;
  if (HasLineBreak(value)) return false;

  Section* target = FindSection(section);
  if (!target) {
    // A blank line is added only when the previous section does not already end in one.
    if (!m_sections.empty() && !m_sections.back().lines.empty() && !Trim(m_sections.back().lines.back().text).empty())
      m_sections.back().lines.push_back({});  // a blank line between sections
    Section added;
    added.hasHeader = true;
    added.name = std::string(section);
    added.headerText = "[" + added.name + "]";
    m_sections.push_back(std::move(added));
    // The pointer is taken after push_back, so it cannot be left dangling by the vector growing.
    target = &m_sections.back();
  }
  for (Line& line : target->lines) {
    if (line.isEntry && EqualsNoCaseAscii(line.key, key)) {
      line.value = std::string(Trim(value));
      // The line is rewritten as key=value with the stored key's spelling, and the untrimmed value
      // goes into the text.
      line.text = line.key + "=" + std::string(value);
      return true;
    }
  }
  // New keys go after the section's last non-blank line.
  auto at = target->lines.end();
  while (at != target->lines.begin() && Trim(std::prev(at)->text).empty()) --at;
  Line entry;
  entry.isEntry = true;
  entry.key = std::string(key);
  entry.value = std::string(Trim(value));
  entry.text = entry.key + "=" + std::string(value);
  target->lines.insert(at, std::move(entry));
  return true;
}

bool CIniProfile::SetInt(std::string_view section, std::string_view key, int value) {
  return SetString(section, key, std::to_string(value));
}

void CIniProfile::Clear() { m_sections.clear(); }

std::string CIniProfile::ToText() const {
  std::string text;
  for (const Section& section : m_sections) {
    if (section.hasHeader) text += section.headerText + "\n";
    // Every line ends in LF alone, even if it was loaded with CRLF.
    for (const Line& line : section.lines) text += line.text + "\n";
  }
  return text;
}

Status CIniProfile::Save() const {
  const std::string text = ToText();
  // The profile lives in a folder chosen because it takes new files, so it
  // is replaced whole or not at all.
  return WriteFileAtomically(
      m_path, [&](CFile& file) { return file.Write(text.data(), text.size()); }, ReplacePolicy::WholeOnly);
}

Status CIniProfile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // Nothing is saved when the value cannot be stored.
  if (!SetString(section, key, value))
    return Status::Failure(m_path, kErrorInvalidParameter,
                               "cannot store key \"" + std::string(key) + "\" of section \"" + std::string(section) +
                                   "\": the profile format cannot hold it");
  return Save();
}

Status CIniProfile::WriteInt(std::string_view section, std::string_view key, int value) {
  return WriteString(section, key, std::to_string(value));
}

Status CIniProfile::DeleteFile() {
  Clear();
  // A file that is already gone counts as deleted. The contents in memory are cleared even when
  // unlink fails.
  if (::unlink(m_path.c_str()) != 0 && errno != ENOENT) return Status::FromErrno(m_path, errno, "cannot delete");
  return Status::Success(m_path);
}

}  // namespace qorv
