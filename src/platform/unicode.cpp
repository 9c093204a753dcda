/*
 * Converts between UTF-8 and UTF-16 around one decoder, DecodeOne, that either consumes a whole
 * well-formed sequence or exactly one byte and returns U+FFFD. Utf8ToUtf16, ValidUtf8SequenceAt
 * and FoldCaseSimple all step through text with it, and AppendUtf8 is the matching encoder for
 * Utf16ToUtf8 and FoldCaseSimple. The comparison helpers fold only A-Z, unit by unit, and compare
 * the folded units as unsigned values.
 */
#include "platform/unicode.h"

#include <unicode/uchar.h>

namespace qorv {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i], advancing i. Returns kReplacement for
// anything malformed and consumes one byte in that case.
char32_t DecodeOne(std::string_view text, size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // The lead byte sets the length and its payload bits: C3 A9 gives cp 0x03, then (0x03 << 6) |
  // 0x29 = 0xE9.
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte (10xxxxxx) or a lead of F8 or above starts no sequence.
    ++i;
    return kReplacement;
  }
  // Every continuation byte must lie inside text; a cut sequence at the end yields U+FFFD for its
  // lead byte alone.
  if (i + extra >= text.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // min rejects overlong forms: C0 80 decodes to 0, below 0x80. Surrogate values and anything past
  // U+10FFFF are refused too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += extra + 1;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char32_t cp = DecodeOne(text, i);
    // Code points past the BMP become a pair: U+1F600 less 0x10000 is 0xF600, giving D83D then
    // DE00.
    if (cp >= 0x10000) {
      out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // Undoes the pair arithmetic of Utf8ToUtf16; a surrogate not in a high-then-low pair falls
      // to the branch below.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

size_t ValidUtf8SequenceAt(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  size_t next = at;
  const char32_t cp = DecodeOne(text, next);
  // DecodeOne consumes one byte for anything malformed; a real U+FFFD is
  // three bytes long.
  if (cp == kReplacement && next - at == 1) return 0;
  return next - at;
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = ValidUtf8SequenceAt(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string FoldCaseSimple(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t start = i;
    const char32_t cp = DecodeOne(utf8, i);
    // Separates a malformed byte from a real U+FFFD, which is three bytes and gets folded like any
    // character.
    if (cp == kReplacement && utf8.substr(start, i - start) != "\xEF\xBF\xBD") {
      out.append(utf8, start, i - start);  // a byte that is no character
      continue;
    }
    AppendUtf8(out, char32_t(u_foldCase(UChar32(cp), U_FOLD_CASE_DEFAULT)));
  }
  return out;
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = FoldAscii(c);
  return out;
}

std::string_view TrimAsciiSpace(std::string_view text) {
  // Blanks are space and bytes 0x09 to 0x0D: tab, line feed, vertical tab, form feed, carriage
  // return.
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

namespace {
template <typename View>
int CompareFolded(View a, View b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    using Unit = std::make_unsigned_t<typename View::value_type>;
    // Unsigned units put bytes from 0x80 up after ASCII instead of before it, as signed char
    // would.
    const auto x = static_cast<Unit>(FoldAscii(a[i]));
    const auto y = static_cast<Unit>(FoldAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}
}  // namespace

int CompareNoCaseAscii(std::u16string_view a, std::u16string_view b) { return CompareFolded(a, b); }
int CompareNoCaseAscii(std::string_view a, std::string_view b) { return CompareFolded(a, b); }
bool EqualsNoCaseAscii(std::string_view a, std::string_view b) { return CompareFolded(a, b) == 0; }
bool StartsWithNoCaseAscii(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && CompareFolded(text.substr(0, prefix.size()), prefix) == 0;
}

}  // namespace qorv
