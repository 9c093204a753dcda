/*
 * Converts between 8-bit code pages and UTF-16: pages 0 and 65001 use the UTF-8 routines of
 * unicode.h, others an iconv descriptor to or from UTF-16LE bytes packed into char16_t. A page
 * iconv cannot open falls back to UTF-8.
 */
#include "platform/text_conversion.h"

#include <iconv.h>

#include <cerrno>
#include <string>

#include "platform/unicode.h"

namespace qorv {
namespace {

bool IsUtf8Page(UINT codePage) { return codePage == 0 || codePage == kCodePageUtf8; }

std::string IconvName(UINT codePage) {
  switch (codePage) {
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    // Any other page is named by its number, so 1252 asks iconv for "CP1252".
    default: return "CP" + std::to_string(codePage);
  }
}

// One iconv descriptor for the length of a conversion.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from) : m_cd(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (Ok()) iconv_close(m_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

  // Converts in, replacing each input unit iconv cannot take with
  // replacement (in the output encoding) and skipping inputUnit bytes.
  std::string Run(std::string_view in, std::string_view replacement, size_t inputUnit) {
    std::string out;
    char buffer[1024];
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    while (left > 0) {
      char* dst = buffer;
      size_t room = sizeof buffer;
      // iconv advances src, left, dst and room itself; E2BIG only means the buffer filled, so the
      // loop drains it and goes on.
      const size_t r = iconv(m_cd, &src, &left, &dst, &room);
      out.append(buffer, size_t(dst - buffer));
      if (r != size_t(-1) || errno == E2BIG) continue;
      // EILSEQ or EINVAL (a cut sequence at the end): replace one unit.
      out.append(replacement);
      // Clamping to left lets a cut last unit end the loop instead of stepping past in.
      const size_t skip = left < inputUnit ? left : inputUnit;
      src += skip;
      left -= skip;
      iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buffer;
    size_t room = sizeof buffer;
    // The call with no input writes any closing shift sequence the output encoding needs.
    iconv(m_cd, nullptr, nullptr, &dst, &room);
    out.append(buffer, size_t(dst - buffer));
    return out;
  }

 private:
  iconv_t m_cd;
};

std::u16string FromUtf16LeBytes(const std::string& bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = char16_t(uint8_t(bytes[2 * i]) | uint16_t(uint8_t(bytes[2 * i + 1])) << 8);
  return text;
}

std::string ToUtf16LeBytes(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(2 * text.size());
  for (char16_t c : text) {
    bytes += char(c & 0xFF);
    bytes += char(c >> 8);
  }
  return bytes;
}

}  // namespace

bool IsKnownCodePage(UINT codePage) {
  return IsUtf8Page(codePage) || Converter("UTF-16LE", IconvName(codePage)).Ok();
}

std::u16string MultiByteToWide(std::string_view text, UINT codePage) {
  if (IsUtf8Page(codePage)) return Utf8ToUtf16(text);
  Converter converter("UTF-16LE", IconvName(codePage));
  if (!converter.Ok()) return Utf8ToUtf16(text);
  // The replacement is U+FFFD in UTF-16LE byte order, and a bad input byte is skipped one at a
  // time.
  return FromUtf16LeBytes(converter.Run(text, std::string("\xFD\xFF", 2), 1));
}

std::string WideToMultiByte(std::u16string_view text, UINT codePage) {
  if (IsUtf8Page(codePage)) return Utf16ToUtf8(text);
  Converter converter(IconvName(codePage), "UTF-16LE");
  if (!converter.Ok()) return Utf16ToUtf8(text);
  return converter.Run(ToUtf16LeBytes(text), "?", 2);
}

}  // namespace qorv
