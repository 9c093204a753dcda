// Constants and small conversions of the package file layout.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace qorv {

constexpr uint32_t kPackageMagic = 0x35363439;  // the bytes "9465"
constexpr size_t kTrailerSize = 12;
constexpr size_t kSaltSize = 16;
constexpr size_t kKeySize = 16;
constexpr size_t kIndexHeaderSize = 512;
constexpr size_t kPrefixWorkBuffer = 2048;
constexpr uint32_t kFolderOffset = 0xFFFFFFFF;
// Offsets and sizes in a package are 32-bit: it must stay below 4 GiB.
constexpr uint64_t kPackageLimit = 0xFFFFFFFFull;

// Seconds since 1970 as days since 1899-12-30, the time of day as fraction.
inline double PackageTimeFromUnix(int64_t seconds) { return double(seconds + 2209161600LL) / 86400.0; }
// The nearest whole second of a package time.
int64_t UnixFromPackageTime(double days);

// The 16 digest bytes as 36 upper-case hex digits grouped 10-4-4-4-10.
std::string FormatPackageIdentifier(const uint8_t digest[16]);

// A package time as ISO 8601 in UTC, e.g. 2026-12-01T17:05:09Z.
std::string FormatIsoUtc(double packageTime);

}  // namespace qorv
