// The syntax of the language file "qorv.lng": UTF-8 text, one line each for
// a section header "[name:codepage]" and a message "name=text". Parsing
// works on the bytes of one line; the texts are decoded after that.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qorv {

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
inline constexpr std::string_view kLanguageLineEnd = "\r\n";

struct LanguageLine {
  enum class Kind {
    kIgnored,  // empty, a comment, a malformed header, or "=text"
    kHeader,   // a language section: name and codePage
    kEntry,    // a message: name and text (unescaped)
  };
  Kind kind = Kind::kIgnored;
  std::u16string name;
  int32_t codePage = 0;
  std::u16string text;
};

// Classifies one line given without its line end (and without a byte-order
// mark). Whether an entry has a section to go to is the caller's concern.
LanguageLine ParseLanguageLine(std::string_view line);

// Reads a number the way C's atoi does: leading white space, an optional
// sign, the digits up to the first other byte; 0 when there are none. Out
// of range values stop at the nearest 32-bit limit.
int32_t ParseCodePageNumber(std::string_view text);

// Resolves \\, \n, \r and \t; any other escaped character is dropped along
// with its backslash, and so is a backslash at the end.
std::u16string UnescapeMessageText(std::u16string_view text);
// Writes backslash, CR and LF as \\, \r and \n; everything else as it is.
std::u16string EscapeMessageText(std::u16string_view text);

// "[name:codepage]" and "name=escaped text", each with its CR LF, in UTF-8.
std::string FormatLanguageHeader(std::u16string_view language, int32_t codePage);
std::string FormatMessageLine(std::u16string_view name, std::u16string_view text);

}  // namespace qorv
