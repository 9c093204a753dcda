#include "cli/json_writer.h"

#include <cstdio>

#include "package/names/name_characters.h"
#include "platform/unicode.h"

namespace qorv::cli {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  const auto escape = [&](unsigned code) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", code);
    out += buf;
  };
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (IsControlCharacter(c)) escape(c); else out += char(c);
      }
      ++i;
      continue;
    }
    // JSON is UTF-8 text: a byte that is not part of valid UTF-8 cannot be
    // carried and becomes U+FFFD; the C1 controls and the bidirectional
    // marks are escaped as any control, so a terminal shows them inert.
    const size_t len = ValidUtf8SequenceAt(text, i);
    if (len == 0) {
      escape(0xFFFD);
      ++i;
      continue;
    }
    const std::u16string unit = Utf8ToUtf16(text.substr(i, len));
    const char32_t code = unit.size() == 1 ? unit[0] : 0x10000;  // a pair is never a control
    if (IsControlCharacter(code) || IsBidiControl(code)) escape(unsigned(code)); else out += text.substr(i, len);
    i += len;
  }
  return out + "\"";
}

}  // namespace qorv::cli
