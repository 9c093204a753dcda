/*
 * Wraps POSIX descriptor calls so that each read or write either finishes or reports a Status
 * naming the path. TransferLoop does all the retrying. ReadLoop and WriteLoop turn its byte count
 * and end flag into a result, and the four public read and write functions only supply a lambda
 * that makes one system call at a given offset into the caller's buffer. UniqueFd closes what it
 * holds. OpenForReading opens without waiting, checks what it opened and only then restores
 * blocking reads; ReadSmallFile builds on it.
 */
#include "platform/fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/win32_error.h"

namespace qorv {
namespace {

// Building the Status may touch errno; the caller still finds err there.
Status ErrnoFailure(std::string_view path, int err, const char* what) {
  // The Status is built first and errno is set back afterwards, because building it may overwrite
  // errno.
  Status status = Status::FromErrno(std::string(path), err, what);
  errno = err;
  return status;
}

// Calls transfer(offset into the request) until count bytes have moved, a
// call moves none or one fails with anything but EINTR. Returns the bytes
// moved and the failure, or success.
template <class Transfer>
Status TransferLoop(Transfer transfer, size_t count, size_t& moved, bool& ended, std::string_view path,
                    const char* what) {
  // Both outputs are reset before the loop, so a caller sees the true count even when the loop
  // fails at once. The lambda gets the bytes already moved: with count 10 and a first call that
  // moves 4, the next call gets 4 and asks for the remaining 6.
  moved = 0;
  ended = false;
  while (moved < count) {
    const ssize_t n = transfer(moved);
    if (n < 0) {
      const int err = errno;
      // An interrupted call moved nothing, so it is repeated at the same offset.
      if (err == EINTR) continue;
      return ErrnoFailure(path, err, what);
    }
    // A zero return is the end of the file for reads and a refused write for writes; stopping here
    // keeps the loop from spinning.
    if (n == 0) {
      ended = true;
      break;
    }
    moved += size_t(n);
  }
  return Status::Success();
}

template <class Transfer>
Result<size_t> ReadLoop(Transfer transfer, size_t count, std::string_view path, size_t* done) {
  size_t moved = 0;
  bool ended = false;
  Status status = TransferLoop(transfer, count, moved, ended, path, "cannot read");
  // done is stored before the status is checked, so progress made before a failure is still
  // reported.
  if (done) *done = moved;
  if (!status) return status;
  return moved;
}

template <class Transfer>
Status WriteLoop(Transfer transfer, size_t count, std::string_view path, size_t* done) {
  size_t moved = 0;
  bool ended = false;
  Status status = TransferLoop(transfer, count, moved, ended, path, "cannot write");
  if (done) *done = moved;
  // A loop error is reported as it is; only a write that ended early without an error becomes the
  // write fault. A count of 0 never enters the loop and succeeds.
  if (status && ended) {
    status = Status::Failure(std::string(path), kErrorWriteFault, "cannot write: the system took none of the bytes");
  }
  return status;
}

}  // namespace

int UniqueFd::Release() { return std::exchange(m_fd, -1); }

void UniqueFd::Reset(int fd) {
  const int old = std::exchange(m_fd, fd);
  // Passing the number already held does not close it, which would leave the holder with a dead
  // descriptor.
  if (old >= 0 && old != fd) ::close(old);
}

Status UniqueFd::Close(std::string_view path) {
  // The descriptor is released before close, so it is given up whatever close returns.
  const int fd = Release();
  if (fd < 0 || ::close(fd) == 0) return Status::Success(std::string(path));
  const int err = errno;
  if (err == EINTR) return Status::Success(std::string(path));
  return ErrnoFailure(path, err, "cannot close");
}

Result<size_t> ReadSome(int fd, void* buffer, size_t count, std::string_view path) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, count);
    // A short count is returned as it is, and 0 means the end of the file.
    if (n >= 0) return size_t(n);
    const int err = errno;
    if (err != EINTR) return ErrnoFailure(path, err, "cannot read");
  }
}

Result<size_t> ReadFull(int fd, void* buffer, size_t count, std::string_view path, size_t* done) {
  auto* bytes = static_cast<char*>(buffer);
  return ReadLoop([&](size_t at) { return ::read(fd, bytes + at, count - at); }, count, path, done);
}

Result<size_t> ReadFullAt(int fd, void* buffer, size_t count, uint64_t offset, std::string_view path,
                          size_t* done) {
  auto* bytes = static_cast<char*>(buffer);
  // Each retry reads at offset + at, so it continues right after the bytes already read.
  return ReadLoop([&](size_t at) { return ::pread(fd, bytes + at, count - at, off_t(offset + at)); }, count, path,
                  done);
}

Status WriteFull(int fd, const void* data, size_t count, std::string_view path, size_t* done) {
  const auto* bytes = static_cast<const char*>(data);
  return WriteLoop([&](size_t at) { return ::write(fd, bytes + at, count - at); }, count, path, done);
}

Status WriteFullAt(int fd, const void* data, size_t count, uint64_t offset, std::string_view path, size_t* done) {
  const auto* bytes = static_cast<const char*>(data);
  return WriteLoop([&](size_t at) { return ::pwrite(fd, bytes + at, count - at, off_t(offset + at)); }, count,
                   path, done);
}

int RenameWithoutReplacing(int fromDirFd, const char* from, int toDirFd, const char* to) {
  // EINVAL or ENOSYS means the flag is not supported here. Any other error, EEXIST included, is
  // returned as it is.
  int err = ::renameat2(fromDirFd, from, toDirFd, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
  if (err == EINVAL || err == ENOSYS) {
    err = ::linkat(fromDirFd, from, toDirFd, to, 0) == 0 ? 0 : errno;
    // The old name is removed only once the link exists, so the file always has at least one name.
    if (err == 0) ::unlinkat(fromDirFd, from, 0);
  }
  return err;
}

namespace {

// Wording for the refusal in OpenForReading, by the kind in st_mode.
const char* FileKindText(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return "it is a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
  return "it is not a regular file";
}

}  // namespace

Result<UniqueFd> OpenForReading(const std::string& path, struct stat& st, bool blockDevice) {
  // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOCTTY keeps a terminal from becoming
  // the controlling terminal.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.IsOpen()) return Status::FromErrno(path, errno, "cannot open");
  // fstat checks the object actually opened, not whatever the path names later.
  if (::fstat(fd.Get(), &st) != 0) return Status::FromErrno(path, errno, "cannot open");
  if (!S_ISREG(st.st_mode) && !(blockDevice && S_ISBLK(st.st_mode))) {
    return Status::Failure(path, S_ISDIR(st.st_mode) ? kErrorAccessDenied : kErrorOpenFailed,
                           std::string("cannot open: ") + FileKindText(st.st_mode));
  }
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  // Clears O_NONBLOCK so that later reads wait for data as usual.
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return Status::FromErrno(path, errno, "cannot open");
  return fd;
}

Result<std::string> ReadSmallFile(const std::string& path, size_t maxBytes) {
  struct stat st{};
  Result<UniqueFd> opened = OpenForReading(path, st);
  if (!opened) return std::move(opened).error();
  // The descriptor closes when the function returns, on every path.
  const UniqueFd fd = std::move(*opened);
  std::string text;
  char chunk[4096];
  // Reads in 4096-byte chunks up to maxBytes. With a maxBytes of 5000, the first read asks for
  // 4096 and the second for 904. A file of exactly 4096 bytes needs a second read, which returns 0
  // and ends the loop.
  while (text.size() < maxBytes) {
    const size_t want = std::min(sizeof chunk, maxBytes - text.size());
    Result<size_t> got = ReadFull(fd.Get(), chunk, want, path);
    if (!got) return std::move(got).error();
    text.append(chunk, *got);
    if (*got < want) break;  // the end of the file
  }
  return text;
}

}  // namespace qorv
