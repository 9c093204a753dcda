// Files over POSIX descriptors with the open flags, positions and exceptions
// the package code is written against, plus a growing in-memory file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/status.h"

namespace qorv {

// A failed file operation: which file, and the Win32 error number of what
// the system said (see win32_error.h).
class CFileException : public std::runtime_error {
 public:
  CFileException(std::string path, uint32_t lastError, std::string what);
  const std::string& FilePath() const { return m_path; }
  uint32_t LastError() const { return m_lastError; }
  Status ToStatus() const { return Status::Failure(m_path, m_lastError, what()); }

 private:
  std::string m_path;
  uint32_t m_lastError;
};

class CFile {
 public:
  enum OpenFlags : unsigned {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeBinary = 0x8000,
  };
  enum SeekPosition { begin = SEEK_SET, current = SEEK_CUR, end = SEEK_END };

  CFile() = default;
  // Wraps a descriptor that stays the caller's.
  explicit CFile(int fd, std::string path = {});
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  virtual ~CFile();

  // Opens by name. On failure returns false and, when given, fills *status
  // with the reason.
  virtual bool Open(const std::string& path, unsigned flags, Status* status = nullptr);
  // Reads up to count bytes; fewer only at the end of the file.
  virtual size_t Read(void* buffer, size_t count);
  // Writes all bytes or throws.
  virtual void Write(const void* data, size_t count);
  virtual uint64_t Seek(int64_t offset, SeekPosition from);
  virtual uint64_t GetPosition() const;
  virtual uint64_t GetLength() const;
  // Closes an owned descriptor, checking the close; throws on failure.
  virtual void Close();
  // Closes without throwing.
  virtual void Abort();
  // Takes ownership of an open descriptor, closing any held before.
  void Adopt(int fd, std::string path);

  bool IsOpen() const { return m_fd >= 0; }
  int Handle() const { return m_fd; }
  const std::string& GetFilePath() const { return m_path; }

 protected:
  [[noreturn]] void Throw(int err) const;

  int m_fd = -1;
  bool m_bCloseOnDelete = false;
  std::string m_path;
};

// A file held in memory that grows in steps of growBytes.
class CMemFile : public CFile {
 public:
  explicit CMemFile(size_t growBytes = 1024) : m_grow(growBytes ? growBytes : 1024) {}

  bool Open(const std::string&, unsigned, Status* = nullptr) override { return false; }
  size_t Read(void* buffer, size_t count) override;
  void Write(const void* data, size_t count) override;
  uint64_t Seek(int64_t offset, SeekPosition from) override;
  uint64_t GetPosition() const override { return m_pos; }
  uint64_t GetLength() const override { return m_size; }
  void Close() override {}
  void Abort() override {}

  const uint8_t* Data() const { return m_data.data(); }

 private:
  size_t m_grow;
  std::vector<uint8_t> m_data;
  size_t m_size = 0;
  size_t m_pos = 0;
};

}  // namespace qorv
