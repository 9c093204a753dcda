// The program's profile "QORV.INI": a small INI file read and written with
// the rules of the Windows private-profile functions. Section and key names
// ignore the case of the ASCII letters, values are trimmed of blanks (and of
// one pair of enclosing quotes), and an integer is the value's leading
// decimal digits. The file is always replaced as a whole through a
// temporary file, so a failed write never leaves a half-written profile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/status.h"

namespace qorv {

class CIniProfile {
 public:
  CIniProfile() = default;
  explicit CIniProfile(std::string path) : m_path(std::move(path)) {}

  const std::string& Path() const { return m_path; }

  // Replaces the content with the file's. A missing file is an empty
  // profile and no error; an unreadable one leaves the profile empty.
  Status Load();
  // Replaces the content with text in the file's format.
  void LoadText(std::string_view text);

  // The trimmed value, or defaultValue when the section or key is missing.
  std::string GetString(std::string_view section, std::string_view key, std::string_view defaultValue = {}) const;
  // The value's leading decimal digits (0 when there are none), or
  // defaultValue when the key is missing or its value is empty.
  int GetInt(std::string_view section, std::string_view key, int defaultValue) const;

  // Changes the profile in memory only. Returns false, changing nothing,
  // for what the format cannot hold: an empty section or key, a line break
  // anywhere, ']' in a section, '=' in a key, a key that begins with '['
  // or ';' or has blanks at either end.
  bool SetString(std::string_view section, std::string_view key, std::string_view value);
  bool SetInt(std::string_view section, std::string_view key, int value);
  // Forgets every section: the start of a profile written from scratch.
  void Clear();

  // The profile in the file's format ('\n' line ends).
  std::string ToText() const;
  // Writes the whole profile to Path(), atomically.
  Status Save() const;

  // Set, then Save: each call leaves the file up to date, like the
  // Windows functions.
  Status WriteString(std::string_view section, std::string_view key, std::string_view value);
  Status WriteInt(std::string_view section, std::string_view key, int value);

  // Removes the file and clears the profile; a missing file is no error.
  Status DeleteFile();

 private:
  // One line of the file. Entries are key=value lines; any other line
  // (comments, blank lines, lines without '=') is kept as it was.
  struct Line {
    std::string text;
    bool isEntry = false;
    std::string key;    // trimmed, as in the file
    std::string value;  // trimmed, quotes not yet removed
  };
  struct Section {
    bool hasHeader = false;  // false only for the lines before the first header
    std::string name;
    std::string headerText;
    std::vector<Line> lines;
  };

  const Section* FindSection(std::string_view name) const;
  Section* FindSection(std::string_view name);
  const Line* FindEntry(std::string_view section, std::string_view key) const;
  // Takes one line of the file without its LF; drops a CR before the LF
  // and a byte-order mark at the start of the file.
  void AddFileLine(std::string_view line, bool& firstLine);
  void AddLine(std::string_view text);

  std::string m_path;
  std::vector<Section> m_sections;
};

}  // namespace qorv
