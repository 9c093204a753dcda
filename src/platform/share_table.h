// Files opened with Win32 access and share modes over POSIX descriptors.
//
// Linux has no share modes, so this process keeps a table of its open files
// keyed by device and inode: an open whose access the share mode of another
// open refuses, or whose share mode refuses another open's access, fails
// with the sharing-violation error (32). Region locks are open-file-
// description locks, so they also hold against other processes; a
// conflicting lock fails with the lock-violation error (33).
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/types.h"
#include "platform/result.h"
#include "platform/status.h"

namespace qorv {

// Access rights of an open.
inline constexpr uint32_t kGenericRead = 0x80000000u;
inline constexpr uint32_t kGenericWrite = 0x40000000u;
// Share modes: what other opens of the same file may do.
inline constexpr uint32_t kFileShareRead = 1;
inline constexpr uint32_t kFileShareWrite = 2;
inline constexpr uint32_t kFileShareDelete = 4;

enum class CreateDisposition {
  kCreateNew = 1,     // fails when the file exists
  kCreateAlways = 2,  // creates or truncates
  kOpenExisting = 3,  // fails when the file does not exist
  kOpenAlways = 4,    // opens or creates
};

// Opens path and records the open in the table. Returns the descriptor,
// which CloseSharedFile closes. A directory cannot be opened (5).
Result<int> OpenSharedFile(const std::string& path, uint32_t access, uint32_t share, CreateDisposition disposition);
// Opens path for reading, refusing anything but a regular file: the open
// does not wait for the writer of a pipe, and a pipe, socket or device
// fails with error 110 (a folder with 5).
Result<int> OpenSharedRegularFile(const std::string& path, uint32_t share);
// Removes the open from the table and closes the descriptor, which is gone
// even when the close reports a failure.
Status CloseSharedFile(int fd);
// The access an open of the table was made with; 0 for a descriptor the
// table does not know.
uint32_t SharedFileAccess(int fd);

// Exclusive lock of a byte range, not waiting; 33 when another open holds
// an overlapping lock. A length of 0 locks nothing.
Status LockFileRegion(int fd, uint64_t offset, uint64_t length);
Status UnlockFileRegion(int fd, uint64_t offset, uint64_t length);

// Size and times of an open file. The creation time is the birth time when
// the file system records one, else the last status change.
struct FileTimes {
  uint64_t size = 0;
  FILETIME created{};
  FILETIME accessed{};
  FILETIME written{};
};
Result<FileTimes> GetFileTimes(int fd);

// 100-nanosecond intervals since 1601 from seconds and nanoseconds since 1970.
FILETIME FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds);

}  // namespace qorv
