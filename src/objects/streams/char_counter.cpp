/*
 * Counts characters by feeding bytes one at a time. Feed dispatches on a mode fixed at
 * construction, where code page 0 counts as UTF-8. The only state kept between bytes is the number
 * of UTF-8 continuation bytes still to come, or the flag for a double-byte trail byte still to
 * come.
 */
#include "objects/streams/char_counter.h"

#include "platform/text_conversion.h"

namespace qorv {

bool IsDoubleByteLead(UINT codePage, uint8_t b) {
  switch (codePage) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);  // Shift-JIS
    case 936:                                                                // GBK
    case 949:                                                                // Unified Hangul
    case 950: return b >= 0x81 && b <= 0xFE;                                 // Big5
    case 1361: return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);  // Johab
    default: return false;
  }
}

CCharCounter::CCharCounter(UINT codePage)
    : m_utf8(codePage == 0 || codePage == kCodePageUtf8), m_codePage(codePage) {}

int CCharCounter::Feed(uint8_t byte) { return m_utf8 ? FeedUtf8(byte) : FeedDoubleByte(byte); }

int CCharCounter::StartUtf8(uint8_t b) {
  // Bytes below 0xC0, whether ASCII or a stray continuation byte, count as one character each.
  if (b < 0xC0) return 1;
  // Example: 0xC3 sets one continuation to come, so "é" (C3 A9) yields 0 and then 1, while 0xFE
  // and 0xFF leave 0 and count alone as one character.
  m_expected = b <= 0xDF ? 1 : b <= 0xEF ? 2 : b <= 0xF7 ? 3 : b <= 0xFB ? 4 : b <= 0xFD ? 5 : 0;
  return m_expected == 0 ? 1 : 0;
}

int CCharCounter::FeedUtf8(uint8_t b) {
  if (m_expected == 0) return StartUtf8(b);
  if (b >= 0x80 && b <= 0xBF) return --m_expected == 0 ? 1 : 0;
  // The unfinished character ends uncounted; this byte starts anew.
  m_expected = 0;
  return StartUtf8(b);
}

int CCharCounter::FeedDoubleByte(uint8_t b) {
  // A trail byte completes the pair whatever its value.
  if (m_afterLead) {
    m_afterLead = false;
    return 1;
  }
  if (IsDoubleByteLead(m_codePage, b)) {
    m_afterLead = true;
    return 0;
  }
  return 1;
}

}  // namespace qorv
