#include "package/names/canonical_path.h"

#include "platform/unicode.h"

namespace qorv {
namespace {

constexpr size_t kWindowsMaxPath = 260;

bool IsAnySeparator(char16_t c) { return c == u'\\' || c == u'/'; }
bool IsPosixSeparator(char16_t c) { return c == u'/'; }
bool IsBlankOrDot(char16_t c) { return c == u' ' || c == u'.'; }

// Skips blanks and dots, copies up to the next separator or the end, and
// drops blanks and dots from the end of what was copied (a host name or a
// Windows component).
void CopyTrimmed(std::u16string_view in, size_t& i, std::u16string& out) {
  while (i < in.size() && IsBlankOrDot(in[i])) ++i;
  const size_t start = out.size();
  while (i < in.size() && !IsAnySeparator(in[i])) out += in[i++];
  while (out.size() > start && IsBlankOrDot(out.back())) out.pop_back();
}

// A raw byte is a low surrogate U+DC80..U+DCFF standing alone. The low half
// of a pair (U+1F4C1 is D83D DCC1) lies in the same range, so only a unit
// without a high surrogate in front of it is an escaped byte: no valid
// UTF-16 text holds one.
bool IsEscapedByteAt(std::u16string_view text, size_t i) {
  const char16_t c = text[i];
  return c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !IsHighSurrogate(text[i - 1]));
}

}  // namespace

std::u16string PathFromUtf8(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const size_t len = ValidUtf8SequenceAt(utf8, i);
    if (len != 0) {
      out += Utf8ToUtf16(utf8.substr(i, len));
      i += len;
    } else {
      out += char16_t(0xDC00 + b);  // b >= 0x80 here: ASCII is always valid
      ++i;
    }
  }
  return out;
}

std::string PathToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (IsEscapedByteAt(text, i)) {
      out += char(text[i] - 0xDC00);
      ++i;
      continue;
    }
    // A pair is taken whole, so its low half is never read as a byte.
    const size_t units = IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]) ? 2 : 1;
    out += Utf16ToUtf8(text.substr(i, units));
    i += units;
  }
  return out;
}

void CCanonicalPath::ResetToRoot() {
  m_bSlash = true;
  m_nRootLength = 1;
  m_strPath = u"/";
}

std::string CCanonicalPath::Utf8() const { return PathToUtf8(m_strPath); }

void CCanonicalPath::Combine(std::string_view utf8) { Combine(PathFromUtf8(utf8)); }

void CCanonicalPath::Combine(std::u16string_view in) {
  const size_t n = in.size();
  size_t i = 0;
  while (i < n && in[i] == u' ') ++i;

  std::u16string out;
  size_t root = 0;
  if (i + 1 < n && IsAnySeparator(in[i]) && IsAnySeparator(in[i + 1])) {
    // UNC root. From the POSIX root it takes the backslash style, the style
    // a Windows path is written in.
    if (IsPosix()) m_bSlash = false;
    out.assign(2, Separator());
    i += 2;
    CopyTrimmed(in, i, out);
    out += Separator();
    root = out.size();
    while (i < n && IsAnySeparator(in[i])) ++i;
  } else if (i < n && IsAnySeparator(in[i])) {
    out = m_strPath.substr(0, m_nRootLength);
    root = m_nRootLength;
    ++i;
  } else {
    size_t colon = i;
    while (colon < n && !IsAnySeparator(in[colon]) && in[colon] != u':') ++colon;
    const size_t prefix = colon - i + 1;  // up to and including the colon
    if (colon < n && in[colon] == u':' && prefix >= 2) {
      out = in.substr(i, prefix);
      i = colon + 1;
      if (prefix == 2) {  // drive
        m_bSlash = false;
        out += u'\\';
      } else {  // scheme
        m_bSlash = true;
        if (i < n && IsAnySeparator(in[i])) {
          ++i;
          out += u'/';
          if (i < n && IsAnySeparator(in[i])) {
            ++i;
            out += u'/';
            CopyTrimmed(in, i, out);
            out += u'/';
          }
        }
      }
      while (i < n && IsAnySeparator(in[i])) ++i;
      root = out.size();
    } else {  // relative: appended to the current path
      out = m_strPath;
      root = m_nRootLength;
      const bool posix = IsPosix();
      if (out.empty() || !(posix ? IsPosixSeparator(out.back()) : IsAnySeparator(out.back()))) out += Separator();
    }
  }

  AppendComponents(in, i, std::move(out), root);
}

void CCanonicalPath::CombinePosix(std::string_view utf8) {
  const std::u16string in = PathFromUtf8(utf8);
  size_t i = 0;
  std::u16string out;
  if (!in.empty() && in[0] == u'/') {
    out = u"/";
    while (i < in.size() && in[i] == u'/') ++i;
  } else {
    if (!IsPosix()) ResetToRoot();
    out = m_strPath;
    if (out.back() != u'/') out += u'/';
  }
  m_bSlash = true;
  AppendComponents(in, i, std::move(out), 1);
}

void CCanonicalPath::AppendComponents(std::u16string_view in, size_t i, std::u16string out, size_t root) {
  const size_t n = in.size();
  const bool posix = root == 1 && out[0] == u'/';
  const auto isSep = posix ? IsPosixSeparator : IsAnySeparator;
  // Steps back over the last component and the separator in front of it,
  // never into the root.
  auto dropLastComponent = [&] {
    if (out.size() > root && isSep(out.back())) out.pop_back();
    while (out.size() > root && !isSep(out.back())) out.pop_back();
  };
  auto dropTrailingSeparator = [&] {
    if (out.size() > root && isSep(out.back())) out.pop_back();
  };
  auto skipSeparators = [&] {
    while (i < n && isSep(in[i])) ++i;
  };

  while (i < n) {
    const char16_t c = in[i];
    if (isSep(c)) {
      skipSeparators();
      if (out.empty() || !isSep(out.back())) out += Separator();
      continue;
    }
    const bool dot = c == u'.' && (i + 1 == n || isSep(in[i + 1]));
    const bool dotDot = c == u'.' && i + 1 < n && in[i + 1] == u'.' && (i + 2 == n || isSep(in[i + 2]));
    if (dot || dotDot) {
      i += dot ? 1 : 2;
      if (dotDot) dropLastComponent();
      if (posix) {
        // A POSIX path ends where its last name ends ("/a/b/.." is "/a");
        // a separator that follows in the input writes one again.
        dropTrailingSeparator();
      } else {
        skipSeparators();
      }
      continue;
    }
    if (posix) {
      while (i < n && !isSep(in[i])) out += in[i++];
    } else {
      while (i < n && (IsBlankOrDot(in[i]) || IsAnySeparator(in[i]))) ++i;
      CopyTrimmed(in, i, out);
    }
  }
  m_strPath = std::move(out);
  m_nRootLength = root;
}

void CCanonicalPath::RemoveLastComponent(bool trimSeparator) {
  const bool posix = IsPosix();
  auto endsComponent = [posix](char16_t c) { return posix ? c == u'/' : (c == u'\\' || c == u'/' || c == u':'); };
  size_t cut = m_strPath.size();
  while (cut > m_nRootLength && !endsComponent(m_strPath[cut - 1])) --cut;
  if (cut < m_strPath.size()) {
    m_strPath.resize(cut);
  } else {
    ResetToRoot();
  }
  if (trimSeparator && m_strPath.size() > m_nRootLength) {
    const char16_t last = m_strPath.back();
    if (last == u'/' || (!IsPosix() && last == u'\\')) m_strPath.pop_back();
  }
}

void CCanonicalPath::AddTrailingSeparator() {
  if (m_strPath.empty()) return;
  const char16_t last = m_strPath.back();
  if (IsPosix()) {
    if (last != u'/') m_strPath += u'/';
    return;
  }
  if (m_strPath.size() < kWindowsMaxPath && last != u'\\' && last != u'/') m_strPath += Separator();
}

}  // namespace qorv
