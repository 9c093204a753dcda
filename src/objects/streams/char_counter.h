// Counts the characters of 8-bit text byte by byte, so that ReadText can
// stop after a number of characters without splitting one: UTF-8 sequences,
// or the lead and trail bytes of the double-byte code pages.
#pragma once

#include <cstdint>

#include "platform/com/types.h"

namespace qorv {

class CCharCounter {
 public:
  // codePage is the page in force (0 stands for the system's page, UTF-8).
  explicit CCharCounter(UINT codePage);

  // Takes the next byte; the number of characters it completes (0 or 1).
  // The state of an unfinished character carries over between calls.
  int Feed(uint8_t byte);

 private:
  int FeedUtf8(uint8_t byte);
  int FeedDoubleByte(uint8_t byte);
  int StartUtf8(uint8_t byte);

  bool m_utf8;
  UINT m_codePage;
  int m_expected = 0;      // continuation bytes still to come (UTF-8)
  bool m_afterLead = false;  // a lead byte waits for its trail byte
};

// Lead bytes of the double-byte code pages (932, 936, 949, 950, 1361).
bool IsDoubleByteLead(UINT codePage, uint8_t byte);

}  // namespace qorv
