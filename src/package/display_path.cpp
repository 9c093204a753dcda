/*
 * Copies a path byte by byte, writing ASCII controls, DEL and bytes outside a valid UTF-8 sequence
 * as \xNN.
 */
#include "package/display_path.h"

#include "platform/unicode.h"

namespace qorv {

std::string DisplayPath(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  size_t i = 0;
  auto escape = [&](unsigned char b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
  };
  while (i < path.size()) {
    const auto b = static_cast<unsigned char>(path[i]);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F) escape(b); else out += char(b);
      ++i;
      continue;
    }
    const size_t len = ValidUtf8SequenceAt(path, i);
    if (len != 0) {
      out += path.substr(i, len);
      i += len;
    } else {
      // Only the bad lead byte is escaped and the scan resumes at the next byte, so 0xFF then 'a'
      // gives \xFFa.
      escape(b);
      ++i;
    }
  }
  return out;
}

}  // namespace qorv
