/*
 * Checks two text formatters. FormatSize turns a byte count into whole kilobytes, rounds up and
 * groups digits with commas. FormatDate renders a time_t as local date and time without leading
 * zeros. The date fixture sets TZ to UTC before each test and puts back the caller's value
 * afterwards, so the expected strings do not depend on the machine's zone.
 */
#include "package/format/format_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

namespace qorv {
namespace {

// Each row expects ceil(bytes / 1024): 1500000 / 1024 = 1464.84 gives 1,465, and 999 * 1024 + 1
// just passes 999. The maximum row expects (2^64 - 1) rounded up to 2^54, so the round-up must not
// wrap around at the top of the range.
TEST(FormatTextTest, SizeInKilobytesRoundedUpAndGrouped) {
  struct Case {
    uint64_t bytes;
    const char* text;
  } const cases[] = {
      {0, "0 KB"},
      {1, "1 KB"},
      {1024, "1 KB"},
      {1025, "2 KB"},
      {999 * 1024, "999 KB"},
      {999 * 1024 + 1, "1,000 KB"},
      {1024000, "1,000 KB"},
      {1500000, "1,465 KB"},
      {12345 * 1024, "12,345 KB"},
      {1001 * 1024, "1,001 KB"},
      {1024000000, "1,000,000 KB"},
      {uint64_t(1) << 30, "1,048,576 KB"},
      {std::numeric_limits<uint64_t>::max(), "18,014,398,509,481,984 KB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
}

class FormatDateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    m_hadTz = tz != nullptr;
    if (tz) m_tz = tz;
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
  }
  // Restores TZ exactly as SetUp found it, unsetting it when it was absent, so later tests see the
  // original zone.
  void TearDown() override {
    if (m_hadTz) ::setenv("TZ", m_tz.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
  }
  // tm_sec is 59 on every built time, so a formatter that rounded to the nearest minute would show
  // a different minute than these expectations.
  static time_t Utc(int y, int mo, int d, int h, int mi) {
    struct tm t{};
    t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi, t.tm_sec = 59;
    return ::timegm(&t);
  }

 private:
  bool m_hadTz = false;
  std::string m_tz;
};

TEST_F(FormatDateTest, LocalTimeWithoutLeadingZeros) {
  EXPECT_EQ(FormatDate(Utc(2004, 12, 1, 17, 5)), "2004-12-1 17:5");
  EXPECT_EQ(FormatDate(Utc(2023, 1, 9, 0, 0)), "2023-1-9 0:0");
  EXPECT_EQ(FormatDate(0), "1970-1-1 0:0");
  ::setenv("TZ", "XYZ-2", 1);  // two hours east of UTC
  ::tzset();
  // POSIX offsets have the opposite sign, so XYZ-2 is UTC+2: 23:30 UTC on 31 December becomes
  // 01:30 on the next day, crossing into the next year.
  EXPECT_EQ(FormatDate(Utc(2004, 12, 31, 23, 30)), "2005-1-1 1:30");
}

TEST_F(FormatDateTest, UnconvertibleTimeGivesTheFallback) {
  // The largest time_t cannot be turned into a calendar date, so FormatDate must return this fixed
  // text rather than fail.
  EXPECT_EQ(FormatDate(std::numeric_limits<time_t>::max()), "0-0-0 -1:-1");
}

}  // namespace
}  // namespace qorv
