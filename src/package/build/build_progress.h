// How far a build has come: the bytes of the file being copied and of the
// whole build. The worker writes it while it copies; a window reads it from
// another thread, so every field is atomic and a read never blocks the copy.
#pragma once

#include <atomic>
#include <cstdint>

namespace qorv {

class CBuildProgress {
 public:
  struct Snapshot {
    uint64_t fileDone = 0;
    uint64_t fileSize = 0;
    uint64_t buildDone = 0;
    uint64_t buildTotal = 0;  // 0 when unknown
  };

  // The bytes of all files the build will copy (the owner knows them).
  void SetTotal(uint64_t total) { m_buildTotal = total; }
  // The worker starts copying a file of size bytes.
  void BeginFile(uint64_t size) {
    m_fileDone = 0;
    m_fileSize = size;
  }
  // The worker copied count more bytes of the current file.
  void Advance(uint64_t count) {
    m_fileDone += count;
    m_buildDone += count;
  }
  Snapshot Read() const { return {m_fileDone, m_fileSize, m_buildDone, m_buildTotal}; }

 private:
  std::atomic<uint64_t> m_fileDone{0};
  std::atomic<uint64_t> m_fileSize{0};
  std::atomic<uint64_t> m_buildDone{0};
  std::atomic<uint64_t> m_buildTotal{0};
};

}  // namespace qorv
