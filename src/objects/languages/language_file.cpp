/*
 * Parses and writes the lines of the language file. A trimmed line wrapped in brackets is a
 * section header, split at its first colon into name and code page. Any other line is a message,
 * split at its first equals sign. Lines that fit neither form, or whose name is empty, come back
 * as kIgnored. Splitting works on bytes; the name and text are converted to UTF-16 afterwards, and
 * message texts are unescaped. The two format functions write the same syntax back, escaping texts
 * and ending each line with CR LF.
 */
#include "objects/languages/language_file.h"

#include <limits>

#include "platform/text_conversion.h"
#include "platform/unicode.h"

namespace qorv {
namespace {

// Space plus the bytes 0x09 to 0x0D (tab, LF, VT, FF, CR): the white space atoi skips.
bool IsBlankByte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Only the first colon splits, so "[a:b:c]" gives name "a" and code page 0, since "b:c" starts
// with no digit; "[:1252]" has an empty name and is ignored.
LanguageLine ParseHeader(std::string_view inner) {
  LanguageLine result;
  const size_t colon = inner.find(':');
  if (colon == std::string_view::npos) return result;
  const std::string_view name = TrimAsciiSpace(inner.substr(0, colon));
  if (name.empty()) return result;
  result.kind = LanguageLine::Kind::kHeader;
  result.name = ToWide(name);
  // Everything after the colon is the code page text, so "[en:]" gives 0 and "[en: 1252 ]" gives
  // 1252.
  result.codePage = ParseCodePageNumber(inner.substr(colon + 1));
  return result;
}

LanguageLine ParseEntry(std::string_view line) {
  LanguageLine result;
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return result;
  const std::string_view name = TrimAsciiSpace(line.substr(0, equals));
  if (name.empty()) return result;
  result.kind = LanguageLine::Kind::kEntry;
  result.name = ToWide(name);
  // The raw bytes are trimmed before unescaping, so a text can keep a tab at either end only when
  // it is written as \t.
  result.text = UnescapeMessageText(ToWide(TrimAsciiSpace(line.substr(equals + 1))));
  return result;
}

}  // namespace

LanguageLine ParseLanguageLine(std::string_view line) {
  line = TrimAsciiSpace(line);
  if (line.empty()) return {};
  // At least three bytes are needed, so "[]" is not a header; it falls to ParseEntry, finds no '='
  // and is ignored.
  if (line.size() >= 3 && line.front() == '[' && line.back() == ']')
    return ParseHeader(line.substr(1, line.size() - 2));
  return ParseEntry(line);
}

int32_t ParseCodePageNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlankByte(text[i])) ++i;
  bool negative = false;
  // The sign is consumed only when it comes right after the blanks; "- 5" reads as 0 because the
  // space stops the digits.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulated as a negative number so that INT32_MIN fits.
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Example: "2147483648" accumulates to -2147483648, which equals kMin, and its negation
    // exceeds INT32_MAX, so the positive result clamps to INT32_MAX; "-2147483648" returns
    // INT32_MIN exactly.
    value = value * 10 - (text[i] - '0');
    // Holding the value at kMin - 1 keeps value * 10 - 9 far inside int64 however many digits
    // follow, and the check still sees it as past the limit.
    if (value < kMin) value = kMin - 1;  // saturated; stays below the limit
  }
  if (negative) return value < kMin ? std::numeric_limits<int32_t>::min() : int32_t(value);
  return -value > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(-value);
}

std::u16string UnescapeMessageText(std::u16string_view text) {
  std::u16string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\\') {
      result += text[i];
      continue;
    }
    // A lone backslash at the end is dropped together with the escape it would have started.
    if (++i == text.size()) break;
    switch (text[i]) {
      case u'\\': result += u'\\'; break;
      case u'n': result += u'\n'; break;
      case u'r': result += u'\r'; break;
      case u't': result += u'\t'; break;
      default:
        // Unknown escape: drop the whole character, never half a surrogate pair.
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
        break;
    }
  }
  return result;
}

std::u16string EscapeMessageText(std::u16string_view text) {
  std::u16string result;
  result.reserve(text.size());
  for (const char16_t c : text) {
    switch (c) {
      // The backslash must be doubled so that a literal "\n" in a text survives the round trip: it
      // is written as "\\n" and read back as "\n".
      case u'\\': result += u"\\\\"; break;
      case u'\r': result += u"\\r"; break;
      case u'\n': result += u"\\n"; break;
      default: result += c; break;
    }
  }
  return result;
}

std::string FormatLanguageHeader(std::u16string_view language, int32_t codePage) {
  // The code page is written in decimal, the form ParseCodePageNumber reads back.
  return "[" + ToNarrow(language) + ":" + std::to_string(codePage) + "]" + std::string(kLanguageLineEnd);
}

std::string FormatMessageLine(std::u16string_view name, std::u16string_view text) {
  return ToNarrow(name) + "=" + ToNarrow(EscapeMessageText(text)) + std::string(kLanguageLineEnd);
}

}  // namespace qorv
