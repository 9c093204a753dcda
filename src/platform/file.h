// Files over POSIX descriptors with the open flags and positions the package
// code is written against (tests add a file in memory). Every operation
// that can fail returns its Status: which file, and what the system said.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/result.h"
#include "platform/status.h"

namespace qorv {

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

  // Opens by name; a failure says why.
  [[nodiscard]] virtual Status Open(const std::string& path, unsigned flags);
  // Reads up to count bytes; fewer only at the end of the file.
  virtual Result<size_t> Read(void* buffer, size_t count);
  // Writes all bytes, or says why not.
  [[nodiscard]] virtual Status Write(const void* data, size_t count);
  virtual Result<uint64_t> Seek(int64_t offset, SeekPosition from);
  virtual Result<uint64_t> GetPosition() const;
  virtual Result<uint64_t> GetLength() const;
  // Closes an owned descriptor, checking the close.
  [[nodiscard]] virtual Status Close();
  // Closes without checking, for paths that already failed.
  virtual void Abort();
  // Takes ownership of an open descriptor, closing any held before.
  void Adopt(int fd, std::string path);

  bool IsOpen() const { return m_fd >= 0; }
  int Handle() const { return m_fd; }
  const std::string& GetFilePath() const { return m_path; }

 protected:
  // The failure for errno value err, naming this file.
  Status Failed(int err) const;

  int m_fd = -1;
  bool m_bCloseOnDelete = false;
  std::string m_path;
};

}  // namespace qorv
