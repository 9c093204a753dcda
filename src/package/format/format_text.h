// The texts of the Size and Date cells of the source list, and of an offset
// in a package as messages name it.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace qorv {

// Kilobytes, rounded up, with digits grouped in threes: "0 KB", "1 KB" for
// 1 to 1024 bytes, "1,465 KB" for 1,500,000 bytes.
std::string FormatSize(uint64_t bytes);

// Local time as "year-month-day hour:minute" without leading zeros
// ("2004-12-1 17:5"); "0-0-0 -1:-1" when the time cannot be converted.
std::string FormatDate(time_t time);

// An offset in upper-case hexadecimal with its prefix: "0x739".
std::string Hex(uint64_t value);

}  // namespace qorv
