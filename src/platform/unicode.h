// Conversions between UTF-8 (Linux names and texts) and UTF-16 (the wide text
// of names in packages, language files and automation strings), and the
// ASCII-only case folding the program uses for every case-insensitive name.
#pragma once

#include <string>
#include <string_view>

namespace qorv {

// Decodes UTF-8. Invalid sequences become U+FFFD, so decoding never fails.
std::u16string Utf8ToUtf16(std::string_view text);

// The halves of a UTF-16 surrogate pair: high (D800-DBFF) comes first,
// low (DC00-DFFF) second.
constexpr bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Encodes UTF-16. A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool IsValidUtf8(std::string_view text);

// The length of the well-formed UTF-8 sequence that starts at text[at];
// 0 when the bytes there are not one. Readers that keep malformed bytes
// (paths, displayed names) step through text with it.
size_t ValidUtf8SequenceAt(std::string_view text, size_t at);

// Folds only A-Z onto a-z; every other unit keeps its value.
constexpr char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
constexpr char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

std::string ToLowerAscii(std::string_view text);

// The text with every character replaced by its Unicode simple case folding
// (one character for one: "Ärger" and "ärger" give the same text). Bytes that
// are not valid UTF-8 stay as they are. For telling names apart, not for
// showing them.
std::string FoldCaseSimple(std::string_view utf8);

// The text without white space (bytes 0x09-0x0D and 0x20) at either end.
std::string_view TrimAsciiSpace(std::string_view text);

// Three-way comparison after ASCII folding, unit by unit; a proper prefix sorts first.
int CompareNoCaseAscii(std::u16string_view a, std::u16string_view b);
int CompareNoCaseAscii(std::string_view a, std::string_view b);
bool EqualsNoCaseAscii(std::string_view a, std::string_view b);
bool StartsWithNoCaseAscii(std::string_view text, std::string_view prefix);

// Orders wide names the way every name map of the program does.
struct NoCaseAsciiLess {
  using is_transparent = void;
  bool operator()(std::u16string_view a, std::u16string_view b) const { return CompareNoCaseAscii(a, b) < 0; }
};

}  // namespace qorv
