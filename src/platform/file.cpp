#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fd.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

// A failure the descriptor helpers already turned into a Win32 number, with
// the same text as every other failure of a file here.
Status FileFailure(const std::string& path, uint32_t code) {
  return Status::Failure(path, code, Win32ErrorText(code));
}

}  // namespace

CFile::CFile(int fd, std::string path) : m_fd(fd), m_bCloseOnDelete(false), m_path(std::move(path)) {}

CFile::~CFile() {
  if (m_fd >= 0 && m_bCloseOnDelete) ::close(m_fd);
}

Status CFile::Failed(int err) const {
  const uint32_t code = Win32ErrorFromErrno(err);
  return Status::Failure(m_path, code, Win32ErrorText(code));
}

Status CFile::Open(const std::string& path, unsigned flags) {
  int oflags = O_CLOEXEC;
  switch (flags & 3) {
    case modeRead: oflags |= O_RDONLY; break;
    case modeWrite: oflags |= O_WRONLY; break;
    default: oflags |= O_RDWR; break;
  }
  if (flags & modeCreate) {
    oflags |= O_CREAT;
    if (!(flags & modeNoTruncate)) oflags |= O_TRUNC;
  }
  const int fd = ::open(path.c_str(), oflags, 0666);
  if (fd < 0) {
    const uint32_t code = Win32ErrorFromErrnoAt(errno, path);
    return Status::Failure(path, code, Win32ErrorText(code));
  }
  // A folder opens fine for reading on Linux but is never a file here.
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Status::Failure(path, kErrorAccessDenied, Win32ErrorText(kErrorAccessDenied));
  }
  m_fd = fd;
  m_bCloseOnDelete = true;
  m_path = path;
  return Status::Success(path);
}

Result<size_t> CFile::Read(void* buffer, size_t count) {
  Result<size_t> done = ReadFull(m_fd, buffer, count, m_path);
  if (!done) return FileFailure(m_path, done.error().error);
  return done;
}

Status CFile::Write(const void* data, size_t count) {
  const Status written = WriteFull(m_fd, data, count, m_path);
  return written ? Status::Success() : FileFailure(m_path, written.error);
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
  const bool owned = m_bCloseOnDelete;
  m_fd = -1;
  m_bCloseOnDelete = false;
  if (!owned) return Status::Success();
  const Status closed = UniqueFd(fd).Close(m_path);
  return closed ? Status::Success() : FileFailure(m_path, closed.error);
}

void CFile::Abort() {
  if (m_fd >= 0 && m_bCloseOnDelete) ::close(m_fd);
  m_fd = -1;
  m_bCloseOnDelete = false;
}

void CFile::Adopt(int fd, std::string path) {
  Abort();
  m_fd = fd;
  m_bCloseOnDelete = true;
  m_path = std::move(path);
}

Status CMemFile::Open(const std::string& path, unsigned) {
  return Status::Failure(path, kErrorInvalidFunction, Win32ErrorText(kErrorInvalidFunction));
}

Result<size_t> CMemFile::Read(void* buffer, size_t count) {
  const size_t n = m_pos < m_size ? std::min(count, m_size - m_pos) : 0;
  if (n) std::memcpy(buffer, m_data.data() + m_pos, n);
  m_pos += n;
  return n;
}

Status CMemFile::Write(const void* data, size_t count) {
  if (count == 0) return Status::Success();
  const size_t need = m_pos + count;
  if (need > m_data.size()) m_data.resize((need + m_grow - 1) / m_grow * m_grow);
  std::memcpy(m_data.data() + m_pos, data, count);
  m_pos = need;
  if (m_pos > m_size) m_size = m_pos;
  return Status::Success();
}

Result<uint64_t> CMemFile::Seek(int64_t offset, SeekPosition from) {
  const int64_t base = from == begin ? 0 : from == current ? int64_t(m_pos) : int64_t(m_size);
  const int64_t pos = base + offset;
  if (pos < 0) return Status::Failure({}, kErrorInvalidParameter, Win32ErrorText(kErrorInvalidParameter));
  m_pos = size_t(pos);
  return uint64_t(m_pos);
}

}  // namespace qorv
