#include "platform/share_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/fd.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

struct FileKey {
  dev_t device;
  ino_t inode;
  friend bool operator<(const FileKey& a, const FileKey& b) {
    return a.device != b.device ? a.device < b.device : a.inode < b.inode;
  }
};

struct OpenRecord {
  int fd;
  uint32_t access;
  uint32_t share;
};

// The open files of this process. Every open of a file is checked against
// the others under one lock, so two threads cannot both pass the check.
class ShareTable {
 public:
  static ShareTable& Instance() {
    // Never destroyed: descriptors may still be closed during exit.
    static ShareTable* table = new ShareTable;
    return *table;
  }

  // Adds the open unless it conflicts with one already recorded.
  bool Add(const FileKey& key, const OpenRecord& record) {
    std::lock_guard lock(m_lock);
    std::vector<OpenRecord>& opens = m_files[key];
    for (const OpenRecord& other : opens)
      if (Conflicts(record, other)) return false;
    opens.push_back(record);
    m_keys[record.fd] = key;
    return true;
  }

  void Remove(int fd) {
    std::lock_guard lock(m_lock);
    const auto key = m_keys.find(fd);
    if (key == m_keys.end()) return;
    auto file = m_files.find(key->second);
    if (file != m_files.end()) {
      std::erase_if(file->second, [fd](const OpenRecord& r) { return r.fd == fd; });
      if (file->second.empty()) m_files.erase(file);
    }
    m_keys.erase(key);
  }

  uint32_t AccessOf(int fd) {
    std::lock_guard lock(m_lock);
    const auto key = m_keys.find(fd);
    if (key == m_keys.end()) return 0;
    for (const OpenRecord& r : m_files[key->second])
      if (r.fd == fd) return r.access;
    return 0;
  }

 private:
  // Each side's access must be allowed by the other side's share mode.
  static bool Refuses(uint32_t access, uint32_t share) {
    return ((access & kGenericRead) && !(share & kFileShareRead)) ||
           ((access & kGenericWrite) && !(share & kFileShareWrite));
  }
  // An open without data access (mode 0) takes part in no share check.
  static bool Conflicts(const OpenRecord& a, const OpenRecord& b) {
    constexpr uint32_t kData = kGenericRead | kGenericWrite;
    if (!(a.access & kData) || !(b.access & kData)) return false;
    return Refuses(a.access, b.share) || Refuses(b.access, a.share);
  }

  std::mutex m_lock;
  std::map<FileKey, std::vector<OpenRecord>> m_files;
  std::unordered_map<int, FileKey> m_keys;
};

int OpenFlags(uint32_t access, CreateDisposition disposition) {
  int flags = O_CLOEXEC;
  const bool read = access & kGenericRead, write = access & kGenericWrite;
  if (read && write)
    flags |= O_RDWR;
  else if (write)
    flags |= O_WRONLY;
  else
    flags |= O_RDONLY;
  switch (disposition) {
    case CreateDisposition::kCreateNew: flags |= O_CREAT | O_EXCL; break;
    // Truncation waits until the share check has passed.
    case CreateDisposition::kCreateAlways:
    case CreateDisposition::kOpenAlways: flags |= O_CREAT; break;
    case CreateDisposition::kOpenExisting: break;
  }
  return flags;
}

// The failure of the last system call on an open file, which has no path here.
Status LastErrno() { return Status::FromError({}, Win32ErrorFromErrno(errno)); }

// A range the C library's off_t can hold, or nothing.
bool RangeFits(uint64_t offset, uint64_t length) {
  constexpr uint64_t kMax = uint64_t(INT64_MAX);
  return offset <= kMax && length <= kMax - offset;
}

Status SetRegionLock(int fd, uint64_t offset, uint64_t length, short type) {
  if (length == 0) return Status::Success();
  if (!RangeFits(offset, length)) return Status::FromError({}, kErrorInvalidParameter);
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = off_t(offset);
  lock.l_len = off_t(length);
  lock.l_pid = 0;
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return Status::Success();
  if (errno == EAGAIN || errno == EACCES) return Status::FromError({}, kErrorLockViolation);
  return LastErrno();
}

}  // namespace

Result<int> OpenSharedFile(const std::string& path, uint32_t access, uint32_t share, CreateDisposition disposition) {
  UniqueFd fd(::open(path.c_str(), OpenFlags(access, disposition), 0666));
  if (!fd.IsOpen()) return Status::FromErrno(path, errno);
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0) return Status::FromErrno(path, errno);
  if (S_ISDIR(st.st_mode)) return Status::FromError(path, kErrorAccessDenied);
  if (!ShareTable::Instance().Add({st.st_dev, st.st_ino}, {fd.Get(), access, share})) {
    return Status::FromError(path, kErrorSharingViolation);
  }
  if (disposition == CreateDisposition::kCreateAlways && ftruncate(fd.Get(), 0) != 0) {
    const Status failed = Status::FromErrno(path, errno);
    (void)CloseSharedFile(fd.Release());  // the truncation's failure is the one to report
    return failed;
  }
  return fd.Release();
}

Result<int> OpenSharedRegularFile(const std::string& path, uint32_t share) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.IsOpen()) return Status::FromErrno(path, errno);
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0) return Status::FromErrno(path, errno);
  if (!S_ISREG(st.st_mode)) return Status::FromError(path, S_ISDIR(st.st_mode) ? kErrorAccessDenied : kErrorOpenFailed);
  // Reads of a regular file never wait; the flag goes so that they behave
  // as any other open's.
  const int flags = fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Status::FromErrno(path, errno);
  if (!ShareTable::Instance().Add({st.st_dev, st.st_ino}, {fd.Get(), kGenericRead, share})) {
    return Status::FromError(path, kErrorSharingViolation);
  }
  return fd.Release();
}

Status CloseSharedFile(int fd) {
  if (fd < 0) return Status::FromError({}, kErrorInvalidHandle);
  ShareTable::Instance().Remove(fd);
  // The descriptor is gone even when close reports an error.
  return UniqueFd(fd).Close();
}

uint32_t SharedFileAccess(int fd) { return ShareTable::Instance().AccessOf(fd); }

Status LockFileRegion(int fd, uint64_t offset, uint64_t length) {
  // A write lock needs a descriptor open for writing; a read-only one takes
  // a read lock, which still keeps writers' locks out.
  const short type = (SharedFileAccess(fd) & kGenericWrite) ? F_WRLCK : F_RDLCK;
  return SetRegionLock(fd, offset, length, type);
}

Status UnlockFileRegion(int fd, uint64_t offset, uint64_t length) {
  return SetRegionLock(fd, offset, length, F_UNLCK);
}

FILETIME FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
  constexpr int64_t kUnixEpochIn1601 = 116444736000000000;  // 1970-01-01 in 100 ns since 1601
  const int64_t ticks = kUnixEpochIn1601 + seconds * 10000000 + nanoseconds / 100;
  const uint64_t value = ticks < 0 ? 0 : uint64_t(ticks);
  return {DWORD(value), DWORD(value >> 32)};
}

Result<FileTimes> GetFileTimes(int fd) {
  struct statx st {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return LastErrno();
  FileTimes times;
  times.size = st.stx_size;
  const auto& born = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime;
  times.created = FileTimeFromUnix(born.tv_sec, born.tv_nsec);
  times.accessed = FileTimeFromUnix(st.stx_atime.tv_sec, st.stx_atime.tv_nsec);
  times.written = FileTimeFromUnix(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
  return times;
}

}  // namespace qorv
