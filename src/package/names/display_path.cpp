#include "package/names/display_path.h"

#include "package/names/name_characters.h"
#include "platform/unicode.h"

namespace qorv {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The code point of the valid UTF-8 sequence of len bytes at text.
char32_t CodePointOf(const unsigned char* text, size_t len) {
  // Masks off the lead byte's length bits and each continuation's top two bits, so C2 85 gives
  // U+0085.
  if (len == 2) return char32_t(text[0] & 0x1F) << 6 | (text[1] & 0x3F);
  if (len == 3) return char32_t(text[0] & 0x0F) << 12 | char32_t(text[1] & 0x3F) << 6 | (text[2] & 0x3F);
  return char32_t(text[0] & 0x07) << 18 | char32_t(text[1] & 0x3F) << 12 | char32_t(text[2] & 0x3F) << 6 |
         (text[3] & 0x3F);
}

// What DisplayPath and DisplayText share; keepTab leaves tabs as they are.
std::string Escaped(std::string_view path, bool keepTab) {
  std::string out;
  size_t i = 0;
  auto escapeByte = [&](unsigned char b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
  };
  auto escapeCodePoint = [&](char32_t c) {
    out += "\\u";
    // Four digits suffice, since every code point escaped here is below U+10000.
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 15];
  };
  while (i < path.size()) {
    const auto b = static_cast<unsigned char>(path[i]);
    if (b < 0x80) {
      if (IsControlCharacter(b) && !(keepTab && b == '\t')) escapeByte(b); else out += char(b);
      ++i;
      continue;
    }
    const size_t len = ValidUtf8SequenceAt(path, i);
    if (len == 0) {
      escapeByte(b);
      ++i;
      continue;
    }
    // A lead byte of 0x80 or more makes len 2, 3 or 4, the cases CodePointOf handles.
    const char32_t c = CodePointOf(reinterpret_cast<const unsigned char*>(path.data() + i), len);
    if (IsControlCharacter(c) || IsBidiControl(c)) escapeCodePoint(c); else out += path.substr(i, len);
    i += len;
  }
  return out;
}

}  // namespace

std::string DisplayPath(std::string_view path) { return Escaped(path, false); }

std::string DisplayText(std::string_view text) { return Escaped(text, true); }

}  // namespace qorv
