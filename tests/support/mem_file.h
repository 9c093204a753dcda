// A CFile held in memory, for tests that write a package or a block
// without a file on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"

namespace qorv::test {

// A file held in memory that grows in steps of growBytes.
class CMemFile : public CFile {
 public:
  explicit CMemFile(size_t growBytes = 1024) : m_grow(growBytes ? growBytes : 1024) {}

  // A memory file has no name to open by.
  [[nodiscard]] Status Open(const std::string& path, unsigned flags) override;
  Result<size_t> Read(void* buffer, size_t count) override;
  [[nodiscard]] Status Write(const void* data, size_t count) override;
  Result<uint64_t> Seek(int64_t offset, SeekPosition from) override;
  Result<uint64_t> GetPosition() const override { return uint64_t(m_pos); }
  Result<uint64_t> GetLength() const override { return uint64_t(m_size); }
  [[nodiscard]] Status Close() override { return Status::Success(); }
  void Abort() override {}

  const uint8_t* Data() const { return m_data.data(); }

 private:
  size_t m_grow;
  std::vector<uint8_t> m_data;
  size_t m_size = 0;
  size_t m_pos = 0;
};

}  // namespace qorv::test
