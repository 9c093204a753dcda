/*
 * Converts package times, counted in days since 1899-12-30, into Unix seconds and UTC ISO text,
 * and digest bytes into identifier text.
 */
#include "package/format/package_format.h"

#include <cmath>
#include <cstdio>

namespace qorv {

int64_t UnixFromPackageTime(double days) {
  // Far outside any file time (about 27,000 years): not a time at all.
  if (!std::isfinite(days) || std::fabs(days) > 1e7) return 0;
  // Inverse of PackageTimeFromUnix: 1.5 days is 129600 seconds before the offset is taken off.
  return int64_t(std::llround(days * 86400.0)) - 2209161600LL;
}

std::string FormatPackageIdentifier(const uint8_t digest[16]) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string id;
  for (int i = 0; i < 16; ++i) {
    id += kHex[digest[i] >> 4];
    id += kHex[digest[i] & 15];
    // Dashes after bytes 4, 6, 8 and 10 close the groups of 10, 4, 4 and 4 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
  }
  return id;
}

std::string FormatIsoUtc(double packageTime) {
  // Checked here as well, since UnixFromPackageTime answers 0 for these.
  if (!std::isfinite(packageTime) || std::fabs(packageTime) > 1e7) return "invalid";
  const time_t t = time_t(UnixFromPackageTime(packageTime));
  struct tm tm{};
  if (!gmtime_r(&t, &tm)) return "invalid";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace qorv
