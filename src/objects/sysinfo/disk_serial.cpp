/*
 * Turns raw disk replies into printable serial strings: the ATA and SCSI parsers pick the serial
 * bytes out of their reply layouts, and every entry point passes the result through CleanSerial.
 */
#include "objects/sysinfo/disk_serial.h"

#include <algorithm>

#include "platform/unicode.h"
#include "objects/sysinfo/text_util.h"

namespace qorv::sysinfo {
namespace {

constexpr size_t kIdentifySize = 512;
constexpr size_t kIdentifySerialOffset = 20;  // word 10
constexpr uint8_t kUnitSerialPageCode = 0x80;

}  // namespace

std::string CleanSerial(std::string_view raw) {
  std::string text(raw);
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Tabs and line ends also become spaces here, so the trim that follows removes them at the
    // ends.
    if (byte < 0x20 || byte > 0x7F) c = ' ';
  }
  return std::string(TrimAsciiSpace(text));
}

std::string SerialFromIdentify(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kIdentifySize) return {};
  std::string serial;
  // Each 16-bit word holds its first character in the high byte, so bytes 21 then 20 give the
  // first two characters.
  for (size_t i = 0; i < kAtaSerialLength; i += 2) {
    serial += char(data[kIdentifySerialOffset + i + 1]);
    serial += char(data[kIdentifySerialOffset + i]);
  }
  return CleanSerial(serial);
}

std::string SerialFromUnitSerialPage(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 4 || data[1] != kUnitSerialPageCode) return {};
  const size_t length = std::min({size_t(data[3]), kScsiSerialMaxLength, size - 4});
  return CleanSerial(std::string_view(reinterpret_cast<const char*>(data) + 4, length));
}

std::string SerialFromText(std::string_view text) {
  return CleanSerial(TrimAsciiSpace(text).substr(0, kScsiSerialMaxLength));
}

}  // namespace qorv::sysinfo
