// Reads byte lines from a raw byte source in fixed-size chunks. A line ends
// at CR, LF, CR LF or LF CR (a pair is one line end, also when it is split
// across two chunks); the last line needs no line end. Memory use is the
// chunk plus the longest line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qorv {

// Hands out lines one at a time, without their line ends.
class IByteLineSource {
 public:
  virtual ~IByteLineSource() = default;
  // Fills line with the next line and returns true; false at the end of
  // the data. A read error is thrown (CFileException).
  virtual bool ReadLine(std::string& line) = 0;
};

class CByteLineReader : public IByteLineSource {
 public:
  // Reads up to count bytes into buffer and returns how many; 0 at the end.
  using RawRead = std::function<size_t(char* buffer, size_t count)>;

  static constexpr size_t kDefaultChunk = 64 * 1024;

  explicit CByteLineReader(RawRead read, size_t chunkSize = kDefaultChunk);

  bool ReadLine(std::string& line) override;

 private:
  bool Refill();

  RawRead m_read;
  std::vector<char> m_buffer;
  size_t m_pos = 0;
  size_t m_fill = 0;
  // The line-end byte that ended the previous chunk; its partner at the
  // start of the next chunk belongs to the same line end.
  char m_pending = 0;
  bool m_eof = false;
};

// A raw read over bytes held in memory.
CByteLineReader::RawRead ReadFromMemory(std::string_view bytes);

}  // namespace qorv
