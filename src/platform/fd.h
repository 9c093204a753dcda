// POSIX descriptors: one owner that closes them, and reads and writes that
// finish what they were asked to do. A signal that interrupts a call (EINTR)
// and a pipe or socket that moves only part of the bytes are retried here,
// so callers see a count or a real error and nothing in between.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/status.h"

namespace qorv {

// Owns a descriptor and closes it on destruction. -1 holds nothing.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return m_fd; }
  bool IsOpen() const { return m_fd >= 0; }
  // Gives the descriptor up without closing it.
  int Release();
  // Closes the descriptor held, not looking at the outcome, and takes fd.
  void Reset(int fd = -1);
  // Closes the descriptor and reports a failed close, such as a write that
  // a network file system could not complete. The descriptor is gone either
  // way; EINTR counts as closed, because Linux frees the descriptor before
  // a signal can interrupt the close. Holding nothing is success.
  Status Close(std::string_view path = {});

 private:
  int m_fd = -1;
};

// Each call below takes the path only for its error, and when done is given
// stores there the bytes moved, also when the call fails part of the way.
// When a system call fails, errno is left as that call set it, for a caller
// that words the error in its own way.

// One read, retried only when a signal interrupts it: returns what the
// first read that is not interrupted gives, 0 at the end of the file.
Result<size_t> ReadSome(int fd, void* buffer, size_t count, std::string_view path = {});

// Reads count bytes, fewer only at the end of the file. Returns the count.
Result<size_t> ReadFull(int fd, void* buffer, size_t count, std::string_view path = {}, size_t* done = nullptr);
// As ReadFull, at offset and without moving the file position (pread).
Result<size_t> ReadFullAt(int fd, void* buffer, size_t count, uint64_t offset, std::string_view path = {},
                          size_t* done = nullptr);

// Writes all count bytes. A write that takes nothing is the write-fault
// error (29) rather than a loop that never ends.
Status WriteFull(int fd, const void* data, size_t count, std::string_view path = {}, size_t* done = nullptr);
// As WriteFull, at offset and without moving the file position (pwrite).
Status WriteFullAt(int fd, const void* data, size_t count, uint64_t offset, std::string_view path = {},
                   size_t* done = nullptr);

// Renames from (below fromDirFd) to to (below toDirFd) only if that name is
// free at that moment; a file system without RENAME_NOREPLACE gets a hard
// link and an unlink instead, which fail as surely on a taken name. Returns
// 0 or an errno (EEXIST for a taken name).
int RenameWithoutReplacing(int fromDirFd, const char* from, int toDirFd, const char* to);

// Opens path for reading without ever waiting on it: a FIFO that took a
// file's place would otherwise hold the open until something writes to
// it. Only a regular file is taken (and a block device when blockDevice);
// a folder fails with "cannot open: it is a folder" (5, as a folder opened
// as a file fails), anything else with "cannot open: " and what it is
// (110). Fills st; the descriptor reads blocking again.
Result<UniqueFd> OpenForReading(const std::string& path, struct stat& st, bool blockDevice = false);

// A small regular file read whole, such as an entry of /proc or /sys, whose
// size the file system does not tell before it is read; anything else is
// refused as OpenForReading refuses it. At most maxBytes
// are read; the rest of a longer file is left unread, so a caller that must
// not see a cut-off text asks for one byte more than it accepts.
Result<std::string> ReadSmallFile(const std::string& path, size_t maxBytes = 64 * 1024);

}  // namespace qorv
