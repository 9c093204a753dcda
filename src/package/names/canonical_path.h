// A path in one canonical form: no runs of separators, no "." or ".."
// components, a root that ".." never climbs out of.
//
// Four kinds of root are understood:
//   drive   C:\        backslash style, root length 3
//   UNC     \\host\    style of the current path
//   scheme  name:/     forward-slash style (name: two letters or more)
//   POSIX   /          forward-slash style, root length 1
// The POSIX root is what ResetToRoot gives: it is the "root of the current
// drive" of a Linux system. On POSIX paths only '/' separates and no
// component is trimmed, since blanks, dots, backslashes and colons all belong
// to real Linux names; drive, UNC and scheme paths keep their Windows rules
// (components lose leading and trailing blanks and dots).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qorv {

class CCanonicalPath {
 public:
  CCanonicalPath() { ResetToRoot(); }

  // Back to "/" (forward-slash style, root length 1).
  void ResetToRoot();

  // Merges a path into the current one and canonicalises the result. An
  // absolute text (drive, UNC, scheme, or one that starts with a separator)
  // replaces the path, keeping the current root in the last case; a relative
  // one is appended.
  void Combine(std::u16string_view path);
  // UTF-8 text. Bytes that are not valid UTF-8 are carried through as lone
  // surrogates U+DC80..U+DCFF, so Utf8() gives them back unchanged.
  void Combine(std::string_view utf8);

  // A Linux file-system path, as the kernel reads it: '/' alone separates,
  // so a text that starts with "//" is the root, not a UNC host, and no
  // colon makes a drive or scheme. An absolute text replaces the path; a
  // relative one is appended. "." and ".." and runs of '/' are resolved;
  // nothing else is trimmed.
  void CombinePosix(std::string_view utf8);

  // Cuts the last component (the separator before it stays). Without a last
  // component the path goes back to the root "/". With trimSeparator a
  // trailing separator beyond the root is removed as well.
  void RemoveLastComponent(bool trimSeparator);

  // Appends a separator unless the text ends with one. Drive, UNC and scheme
  // texts of 260 characters or more are left alone, as Windows paths end
  // there; a POSIX path of any length gets one.
  void AddTrailingSeparator();

  const std::u16string& Text() const { return m_strPath; }
  // The text as UTF-8 (the 8-bit form every file call takes).
  std::string Utf8() const;
  size_t RootLength() const { return m_nRootLength; }
  bool IsSlashStyle() const { return m_bSlash; }
  // True when the root is the POSIX root "/".
  bool IsPosix() const { return m_nRootLength == 1 && !m_strPath.empty() && m_strPath[0] == u'/'; }

  bool operator==(const CCanonicalPath&) const = default;

 private:
  // Resolves in[i...] onto out, whose first root characters are the root.
  void AppendComponents(std::u16string_view in, size_t i, std::u16string out, size_t root);
  char16_t Separator() const { return m_bSlash ? u'/' : u'\\'; }

  bool m_bSlash = true;
  size_t m_nRootLength = 1;
  std::u16string m_strPath;
};

// UTF-8 to UTF-16 and back with invalid bytes kept as lone low surrogates
// U+DC80..U+DCFF (never the low half of a pair), so that any Linux path
// survives the round trip.
std::u16string PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(std::u16string_view text);

}  // namespace qorv
