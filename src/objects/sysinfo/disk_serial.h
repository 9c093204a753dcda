// Serial numbers as the disks report them: from ATA IDENTIFY DEVICE data and
// from the SCSI unit-serial-number page (vital product data page 0x80).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qorv::sysinfo {

inline constexpr size_t kAtaSerialLength = 20;
inline constexpr size_t kScsiSerialMaxLength = 30;

// Replaces every byte outside 0x20..0x7F by a space, then trims white space
// at both ends. An empty result means "no serial".
std::string CleanSerial(std::string_view raw);

// IDENTIFY words 10 to 19, each word's two bytes swapped into reading order,
// cleaned. Empty when the data is shorter than 512 bytes.
std::string SerialFromIdentify(const uint8_t* data, size_t size);

// The page's serial: page code (byte 1) must be 0x80; the length is byte 3,
// at most 30 and at most what the reply holds; the text starts at byte 4.
std::string SerialFromUnitSerialPage(const uint8_t* data, size_t size);

// A serial that the kernel gives as text (a sysfs file): the text without
// white space at its ends, at most 30 characters of it, cleaned.
std::string SerialFromText(std::string_view text);

}  // namespace qorv::sysinfo
