/*
 * Expands placeholders by finding each '%', copying the literal run before it, then acting on the
 * next character. A known placeholder consumes two characters; an unknown one consumes only the
 * '%'.
 */
#include "objects/languages/message_format.h"

namespace qorv {

std::u16string ExpandMessagePlaceholders(std::u16string_view text, const MessageArguments& args) {
  std::u16string result;
  result.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t percent = text.find(u'%', pos);
    if (percent == std::u16string_view::npos) {
      result.append(text.substr(pos));
      break;
    }
    result.append(text.substr(pos, percent - pos));
    // Example: "100%" expands to "100".
    if (percent + 1 == text.size()) break;  // a trailing '%' is dropped
    const char16_t c = text[percent + 1];
    if (c >= u'1' && c <= u'8') {
      // c is '1' to '8', so the index is 0 to 7 and stays inside the array; "%3" inserts args[2].
      result.append(args[c - u'1']);
    } else if (c == u'0' || c == u's' || c == u'S') {
      result.append(args[0]);
    } else if (c == u'%') {
      result += u'%';
    } else {
      // Unknown placeholder: the '%' vanishes, c starts the next literal run.
      pos = percent + 1;
      continue;
    }
    pos = percent + 2;
  }
  return result;
}

}  // namespace qorv
