#include "package/format/format_text.h"

#include <cstdio>

namespace qorv {

std::string FormatSize(uint64_t bytes) {
  // Rounded up without the overflow of (bytes + 1023) >> 10 near 2^64.
  uint64_t kb = (bytes >> 10) + ((bytes & 1023) != 0 ? 1 : 0);
  // Groups of three digits from the right; the leftmost without zeros.
  std::string groups;
  char buf[32];
  while (kb >= 1000) {
    std::snprintf(buf, sizeof buf, ",%03u", unsigned(kb % 1000));
    groups.insert(0, buf);
    kb /= 1000;
  }
  std::snprintf(buf, sizeof buf, "%u", unsigned(kb));
  return buf + groups + " KB";
}

std::string FormatDate(time_t time) {
  struct tm local{};
  int year = 0, month = 0, day = 0, hour = -1, minute = -1;
  if (::localtime_r(&time, &local) != nullptr) {
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
    hour = local.tm_hour;
    minute = local.tm_min;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d-%d-%d %d:%d", year, month, day, hour, minute);
  return buf;
}

std::string Hex(uint64_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(value));
  return buf;
}

}  // namespace qorv
