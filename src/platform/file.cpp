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

// What Throw does, for a failure the descriptor helpers already turned
// into a Win32 number.
[[noreturn]] void ThrowFileError(const std::string& path, uint32_t code) {
  throw CFileException(path, code, Win32ErrorText(code));
}

}  // namespace

CFileException::CFileException(std::string path, uint32_t lastError, std::string what)
    : std::runtime_error(std::move(what)), m_path(std::move(path)), m_lastError(lastError) {}

CFile::CFile(int fd, std::string path) : m_fd(fd), m_bCloseOnDelete(false), m_path(std::move(path)) {}

CFile::~CFile() {
  if (m_fd >= 0 && m_bCloseOnDelete) ::close(m_fd);
}

void CFile::Throw(int err) const {
  const uint32_t code = Win32ErrorFromErrno(err);
  throw CFileException(m_path, code, Win32ErrorText(code));
}

bool CFile::Open(const std::string& path, unsigned flags, Status* status) {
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
    const uint32_t code = Win32ErrorFromErrno(errno);
    if (status) *status = Status::Failure(path, code, Win32ErrorText(code));
    return false;
  }
  // A folder opens fine for reading on Linux but is never a file here.
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    if (status) *status = Status::Failure(path, kErrorAccessDenied, Win32ErrorText(kErrorAccessDenied));
    return false;
  }
  m_fd = fd;
  m_bCloseOnDelete = true;
  m_path = path;
  return true;
}

size_t CFile::Read(void* buffer, size_t count) {
  Result<size_t> done = ReadFull(m_fd, buffer, count, m_path);
  if (!done) ThrowFileError(m_path, done.error().error);
  return *done;
}

void CFile::Write(const void* data, size_t count) {
  const Status written = WriteFull(m_fd, data, count, m_path);
  if (!written) ThrowFileError(m_path, written.error);
}

uint64_t CFile::Seek(int64_t offset, SeekPosition from) {
  const off_t pos = ::lseek(m_fd, offset, from);
  if (pos < 0) Throw(errno);
  return uint64_t(pos);
}

uint64_t CFile::GetPosition() const {
  const off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
  if (pos < 0) Throw(errno);
  return uint64_t(pos);
}

uint64_t CFile::GetLength() const {
  struct stat st{};
  if (::fstat(m_fd, &st) != 0) Throw(errno);
  return uint64_t(st.st_size);
}

void CFile::Close() {
  if (m_fd < 0) return;
  const int fd = m_fd;
  const bool owned = m_bCloseOnDelete;
  m_fd = -1;
  m_bCloseOnDelete = false;
  if (!owned) return;
  const Status closed = UniqueFd(fd).Close(m_path);
  if (!closed) ThrowFileError(m_path, closed.error);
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

size_t CMemFile::Read(void* buffer, size_t count) {
  const size_t n = m_pos < m_size ? std::min(count, m_size - m_pos) : 0;
  if (n) std::memcpy(buffer, m_data.data() + m_pos, n);
  m_pos += n;
  return n;
}

void CMemFile::Write(const void* data, size_t count) {
  if (count == 0) return;
  const size_t need = m_pos + count;
  if (need > m_data.size()) m_data.resize((need + m_grow - 1) / m_grow * m_grow);
  std::memcpy(m_data.data() + m_pos, data, count);
  m_pos = need;
  if (m_pos > m_size) m_size = m_pos;
}

uint64_t CMemFile::Seek(int64_t offset, SeekPosition from) {
  const int64_t base = from == begin ? 0 : from == current ? int64_t(m_pos) : int64_t(m_size);
  const int64_t pos = base + offset;
  if (pos < 0) {
    throw CFileException({}, kErrorInvalidParameter, Win32ErrorText(kErrorInvalidParameter));
  }
  m_pos = size_t(pos);
  return m_pos;
}

}  // namespace qorv
