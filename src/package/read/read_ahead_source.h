// The bytes of one block read from the package at an offset (pread, so many
// readers share one descriptor). CPositionedSource reads as it is asked;
// CReadAheadSource reads and deciphers on a thread of its own, a few pieces
// ahead of the inflater that takes them, so one large block keeps two cores
// busy: one reading and deciphering, one inflating and writing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "package/format/block_cipher.h"
#include "package/format/byte_stream.h"
#include "platform/status.h"

namespace qorv {

class CPositionedSource final : public IByteSource {
 public:
  // Reads fd from offset up to end; path is what errors name. No read
  // crosses blockEnd (where the block should end), so a sound block is read,
  // and deciphered, for exactly its length; one that runs on (a damaged
  // package) is read on past it by the reads that follow.
  CPositionedSource(int fd, const std::string& path, uint64_t offset, uint64_t blockEnd, uint64_t end)
      : m_fd(fd), m_path(path), m_pos(offset), m_blockEnd(blockEnd), m_end(end) {}
  Result<size_t> Read(void* buffer, size_t count) override;

 private:
  int m_fd;
  const std::string& m_path;
  uint64_t m_pos, m_blockEnd, m_end;
};

class CReadAheadSource final : public IByteSource {
 public:
  // Gives the bytes of fd from offset up to end deciphered under key
  // (kKeySize bytes). The thread reads ahead only up to aheadEnd (where the
  // block should end); what lies after it is read when asked, so a block
  // that runs on (a damaged package) reads the same bytes either way.
  CReadAheadSource(int fd, const std::string& path, const uint8_t* key, uint64_t offset, uint64_t aheadEnd, uint64_t end);
  // The same, deciphering from the package's keystream, which must outlive this.
  CReadAheadSource(int fd, const std::string& path, const CKeystream& keystream, uint64_t offset, uint64_t aheadEnd,
                   uint64_t end);
  // Stops the thread, wherever it is.
  ~CReadAheadSource();
  CReadAheadSource(const CReadAheadSource&) = delete;
  CReadAheadSource& operator=(const CReadAheadSource&) = delete;

  Result<size_t> Read(void* buffer, size_t count) override;

  // Pieces in flight: 4 of 256 KiB, about 1 MiB per large block read.
  static constexpr size_t kSlots = 4;
  static constexpr size_t kSlotSize = 256 * 1024;

 private:
  struct Slot {
    std::vector<uint8_t> bytes;
    size_t length = 0, taken = 0;
  };
  void ReadAhead();
  // After the thread ended: reads and deciphers here.
  Result<size_t> ReadHere(void* buffer, size_t count);

  int m_fd;
  const std::string& m_path;
  CRc4Stream m_rc4;  // the thread's until it ends, then the reader's
  uint64_t m_pos, m_aheadEnd, m_end;
  std::mutex m_lock;
  std::condition_variable m_changed;
  Slot m_slots[kSlots];
  size_t m_head = 0, m_filled = 0;
  bool m_ahead = true;  // the thread still reads
  bool m_quit = false;
  Status m_failure;
  std::thread m_thread;
};

}  // namespace qorv
