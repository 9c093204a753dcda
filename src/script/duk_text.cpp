/*
 * Converts text between Duktape's string bytes and UTF-16. Reading decodes each UTF-8 sequence of
 * one to four bytes on its own: a CESU-8 surrogate half becomes one code unit, so pairs re-form,
 * and a four-byte sequence is split into a surrogate pair. Writing encodes each UTF-16 unit on its
 * own in one to three bytes, lone surrogates included, into an exactly sized buffer that then
 * becomes the string.
 */
#include "script/duk_text.h"

#include <cstring>

#include "platform/unicode.h"

namespace qorv::script {
namespace {

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one sequence at text[at]; returns its length, or 0 when malformed.
size_t DecodeAt(std::string_view text, size_t at, char32_t& cp) {
  // The minimum checks reject overlong forms: C0 80 gives 0, below 0x80, so it is malformed. The
  // three-byte branch accepts D800 to DFFF, which is how CESU-8 halves pass, for example ED A0 80
  // gives 0xD800 with length 3.
  const auto b = static_cast<unsigned char>(text[at]);
  const size_t left = text.size() - at;
  auto cont = [&](size_t i) { return static_cast<unsigned char>(text[at + i]) & 0x3F; };
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  if ((b & 0xE0) == 0xC0 && left >= 2 && IsContinuation(text[at + 1])) {
    cp = (char32_t(b & 0x1F) << 6) | cont(1);
    return cp >= 0x80 ? 2 : 0;
  }
  if ((b & 0xF0) == 0xE0 && left >= 3 && IsContinuation(text[at + 1]) && IsContinuation(text[at + 2])) {
    cp = (char32_t(b & 0x0F) << 12) | (char32_t(cont(1)) << 6) | cont(2);
    return cp >= 0x800 ? 3 : 0;
  }
  if ((b & 0xF8) == 0xF0 && left >= 4 && IsContinuation(text[at + 1]) && IsContinuation(text[at + 2]) &&
      IsContinuation(text[at + 3])) {
    cp = (char32_t(b & 0x07) << 18) | (char32_t(cont(1)) << 12) | (char32_t(cont(2)) << 6) | cont(3);
    return (cp >= 0x10000 && cp <= 0x10FFFF) ? 4 : 0;
  }
  return 0;
}

size_t CesuLength(char16_t unit) { return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3; }

}  // namespace

std::u16string DukBytesToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    char32_t cp = 0;
    const size_t length = DecodeAt(bytes, at, cp);
    // A malformed byte yields one U+FFFD, and decoding resumes at the very next byte.
    if (length == 0) {
      out.push_back(u'\uFFFD');
      ++at;
      continue;
    }
    // Example: U+1F600 leaves 0xF600; 0xF600 >> 10 is 0x3D, giving 0xD83D; 0xF600 & 0x3FF is
    // 0x200, giving 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    at += length;
  }
  return out;
}

std::u16string DukStringToUtf16(duk_context* ctx, duk_idx_t idx) {
  duk_size_t length = 0;
  const char* bytes = duk_get_lstring(ctx, idx, &length);
  // A non-string makes duk_get_lstring return null, which yields an empty text.
  return bytes ? DukBytesToUtf16(std::string_view(bytes, length)) : std::u16string();
}

std::string DukStringToUtf8(duk_context* ctx, duk_idx_t idx) { return Utf16ToUtf8(DukStringToUtf16(ctx, idx)); }

void PushUtf16(duk_context* ctx, std::u16string_view text) {
  size_t length = 0;
  for (char16_t unit : text) length += CesuLength(unit);
  if (length == 0) {
    duk_push_string(ctx, "");
    return;
  }
  // The length from the first pass sizes the buffer exactly. It must use the same three ranges as
  // CesuLength.
  auto* out = static_cast<unsigned char*>(duk_push_fixed_buffer(ctx, length));
  for (char16_t unit : text) {
    if (unit < 0x80) {
      *out++ = static_cast<unsigned char>(unit);
    } else if (unit < 0x800) {
      *out++ = static_cast<unsigned char>(0xC0 | (unit >> 6));
      *out++ = static_cast<unsigned char>(0x80 | (unit & 0x3F));
    } else {
      *out++ = static_cast<unsigned char>(0xE0 | (unit >> 12));
      *out++ = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
      *out++ = static_cast<unsigned char>(0x80 | (unit & 0x3F));
    }
  }
  // Replaces the buffer on top of the stack with a string of its bytes.
  duk_buffer_to_string(ctx, -1);
}

}  // namespace qorv::script
