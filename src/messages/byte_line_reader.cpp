/*
 * Splits bytes from a RawRead callback into lines, one chunk at a time. ReadLine appends text up
 * to the next CR or LF and consumes the partner byte when it sits in the same chunk. When a line
 * end is the chunk's last byte, Refill skips its partner at the start of the next chunk.
 */
#include "messages/byte_line_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace qorv {
namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';

char PartnerOf(char lineEnd) { return lineEnd == kCR ? kLF : kCR; }

}  // namespace

CByteLineReader::CByteLineReader(RawRead read, size_t chunkSize)
    : m_read(std::move(read)), m_buffer(chunkSize ? chunkSize : kDefaultChunk) {}

bool CByteLineReader::Refill() {
  m_pos = 0;
  m_fill = m_eof ? 0 : m_read(m_buffer.data(), m_buffer.size());
  if (m_fill == 0) m_eof = true;
  // So "ab\r" followed by "\ncd" yields "ab" and "cd", with no empty line between them.
  if (m_pending && m_fill > 0 && m_buffer[0] == PartnerOf(m_pending)) m_pos = 1;
  m_pending = 0;
  return m_fill > 0;
}

bool CByteLineReader::ReadLine(std::string& line) {
  line.clear();
  for (;;) {
    if (m_pos == m_fill && !Refill()) return !line.empty();
    const char* begin = m_buffer.data() + m_pos;
    const char* end = m_buffer.data() + m_fill;
    const char* stop = std::find_if(begin, end, [](char c) { return c == kCR || c == kLF; });
    line.append(begin, stop);
    m_pos += size_t(stop - begin);
    if (stop == end) continue;  // the line goes on in the next chunk

    const char lineEnd = *stop;
    ++m_pos;
    if (m_pos < m_fill) {
      // Only the opposite byte pairs, so "\n\n" is two line ends and gives an empty line.
      if (m_buffer[m_pos] == PartnerOf(lineEnd)) ++m_pos;
    } else {
      m_pending = lineEnd;
    }
    return true;
  }
}

CByteLineReader::RawRead ReadFromMemory(std::string_view bytes) {
  auto rest = std::make_shared<std::string_view>(bytes);
  return [rest](char* buffer, size_t count) {
    const size_t n = std::min(count, rest->size());
    if (n) std::memcpy(buffer, rest->data(), n);
    rest->remove_prefix(n);
    return n;
  };
}

}  // namespace qorv
