/*
 * CFile keeps a descriptor, a flag saying whether it owns that descriptor, and the path that every
 * failure names. Open and Adopt give it an owned descriptor, while the int constructor wraps one
 * it never closes. Read and Write pass through ReadFull and WriteFull, and Close and Abort both
 * leave the object holding nothing.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fd.h"
#include "platform/win32_error.h"

namespace qorv {

CFile::CFile(int fd, std::string path) : m_fd(fd), m_bCloseOnDelete(false), m_path(std::move(path)) {}

CFile::~CFile() {
  // The temporary UniqueFd closes the descriptor and ignores the outcome.
  if (m_bCloseOnDelete) UniqueFd(m_fd).Reset();
}

Status CFile::Failed(int err) const { return Status::FromError(m_path, Win32ErrorFromErrno(err)); }

Status CFile::Open(const std::string& path, unsigned flags) {
  int oflags = O_CLOEXEC;
  // Only the low two bits choose the access mode; the value 3 falls to read-write. The share flags
  // and typeBinary are not looked at.
  switch (flags & 3) {
    case modeRead: oflags |= O_RDONLY; break;
    case modeWrite: oflags |= O_WRONLY; break;
    default: oflags |= O_RDWR; break;
  }
  if (flags & modeCreate) {
    oflags |= O_CREAT;
    // modeNoTruncate only matters together with modeCreate.
    if (!(flags & modeNoTruncate)) oflags |= O_TRUNC;
  }
  UniqueFd fd(::open(path.c_str(), oflags, 0666));
  if (!fd.IsOpen()) {
    return Status::FromErrno(path, errno);
  }
  // A folder opens fine for reading on Linux but is never a file here.
  struct stat st{};
  if (::fstat(fd.Get(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // Returning here closes the descriptor through UniqueFd.
    return Status::FromError(path, kErrorAccessDenied);
  }
  m_fd = fd.Release();
  m_bCloseOnDelete = true;
  m_path = path;
  return Status::Success(path);
}

Result<size_t> CFile::Read(void* buffer, size_t count) {
  Result<size_t> done = ReadFull(m_fd, buffer, count, m_path);
  // Only the error number is kept; the Status is rebuilt to name m_path.
  if (!done) return Status::FromError(m_path, done.error().error);
  return done;
}

Status CFile::Write(const void* data, size_t count) {
  const Status written = WriteFull(m_fd, data, count, m_path);
  return written ? Status::Success() : Status::FromError(m_path, written.error);
}

Result<uint64_t> CFile::Seek(int64_t offset, SeekPosition from) {
  const off_t pos = ::lseek(m_fd, offset, from);
  if (pos < 0) return Failed(errno);
  return uint64_t(pos);
}

Result<uint64_t> CFile::GetPosition() const {
  const off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
  if (pos < 0) return Failed(errno);
  return uint64_t(pos);
}

Result<uint64_t> CFile::GetLength() const {
  struct stat st{};
  if (::fstat(m_fd, &st) != 0) return Failed(errno);
  return uint64_t(st.st_size);
}

Status CFile::Close() {
  if (m_fd < 0) return Status::Success();
  const int fd = m_fd;
  // The fields are cleared before closing, so even a failed close leaves the object closed. A
  // wrapped descriptor is only forgotten.
  const bool owned = m_bCloseOnDelete;
  m_fd = -1;
  m_bCloseOnDelete = false;
  if (!owned) return Status::Success();
  const Status closed = UniqueFd(fd).Close(m_path);
  return closed ? Status::Success() : Status::FromError(m_path, closed.error);
}

void CFile::Abort() {
  if (m_bCloseOnDelete) UniqueFd(m_fd).Reset();
  m_fd = -1;
  m_bCloseOnDelete = false;
}

void CFile::Adopt(int fd, std::string path) {
  // Abort closes a previously owned descriptor before the new one is taken.
  Abort();
  m_fd = fd;
  m_bCloseOnDelete = true;
  m_path = std::move(path);
}

}  // namespace qorv
