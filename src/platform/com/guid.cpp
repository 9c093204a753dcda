/*
 * Converts GUIDs between the braced upper-case hexadecimal text, its UTF-16 copy and 16 raw bytes.
 * Parsing first checks the length, braces and dashes, then reads each field's hex digits at fixed
 * offsets. The byte form stores Data1 to Data3 little-endian and copies Data4 as it is.
 */
#include "platform/com/guid.h"

#include <cstdio>

namespace qorv {

std::string GuidToString(const GUID& id) {
  // 38 characters of braced text plus the terminating NUL.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(id.Data1),
                unsigned(id.Data2), unsigned(id.Data3), id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3],
                id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return text;
}

std::u16string StringFromCLSID(const GUID& id) {
  const std::string narrow = GuidToString(id);
  // Every character of the text is ASCII, so widening each char gives the same UTF-16 text.
  return std::u16string(narrow.begin(), narrow.end());
}

namespace {

// Reads count digits starting at at, most significant first; "1A" gives 1*16+10 = 26. The caller
// keeps at+count within the text, which the 38-character check ensures.
bool HexDigits(std::string_view text, size_t at, size_t count, uint64_t& value) {
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    value = value * 16 + uint64_t(digit);
  }
  return true;
}

}  // namespace

std::optional<GUID> GuidFromString(std::string_view text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-')
    return std::nullopt;
  GUID id{};
  uint64_t v;
  if (!HexDigits(text, 1, 8, v)) return std::nullopt;
  id.Data1 = uint32_t(v);
  if (!HexDigits(text, 10, 4, v)) return std::nullopt;
  id.Data2 = uint16_t(v);
  if (!HexDigits(text, 15, 4, v)) return std::nullopt;
  id.Data3 = uint16_t(v);
  // The offsets of the eight two-digit bytes, skipping the dash at 24.
  static constexpr size_t kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!HexDigits(text, kByteAt[i], 2, v)) return std::nullopt;
    id.Data4[i] = uint8_t(v);
  }
  return id;
}

void GuidToBytes(const GUID& id, uint8_t out[16]) {
  // Lowest byte first: Data1 0x01020304 gives 04 03 02 01.
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(id.Data1 >> (8 * i));
  out[4] = uint8_t(id.Data2);
  out[5] = uint8_t(id.Data2 >> 8);
  out[6] = uint8_t(id.Data3);
  out[7] = uint8_t(id.Data3 >> 8);
  for (int i = 0; i < 8; ++i) out[8 + i] = id.Data4[i];
}

GUID GuidFromBytes(const uint8_t in[16]) {
  GUID id{};
  // Rebuilds each field from its little-endian bytes, reversing GuidToBytes.
  id.Data1 = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
  id.Data2 = uint16_t(in[4] | in[5] << 8);
  id.Data3 = uint16_t(in[6] | in[7] << 8);
  for (int i = 0; i < 8; ++i) id.Data4[i] = in[8 + i];
  return id;
}

}  // namespace qorv
