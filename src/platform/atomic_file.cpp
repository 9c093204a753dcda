#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/folder_listing.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

// Longest part of a name kept in a temporary name, so "." + leaf + suffix
// stays within the 255 bytes a name may have.
constexpr size_t kMaxLeafInTemporaryName = 200;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a write by name really replaces: the target of a symbolic link,
// even one whose target does not exist yet.
std::string ResolveTarget(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (resolved) return resolved.get();
  char link[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
  if (n <= 0) return path;
  const std::string target(link, size_t(n));
  return target[0] == '/' ? target : FolderOf(path) + "/" + target;
}

const char* RefusedKind(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return "it is a socket";
  if (S_ISBLK(mode)) return "it is a block device";
  return nullptr;
}

// Writes an existing regular file over from its start and cuts it to the
// new length. Returns 0 or an errno (EIO when a write through the CFile failed).
int RewriteInPlace(const std::string& path, const std::function<Status(CFile&)>& writeContent) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno;
  CFile file;
  file.Adopt(fd, path);  // closed with file
  struct stat st{};
  if (::fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (!writeContent(file)) return EIO;
  const Result<uint64_t> end = file.GetPosition();
  if (!end) return EIO;
  if (::ftruncate(fd, off_t(*end)) != 0 || ::fsync(fd) != 0) return errno;
  if (!file.Close()) return EIO;
  return 0;
}

// An open-file-description lock on the whole file, without waiting. It goes
// with the last descriptor of that open, also when the process is killed.
bool TakeLock(int fd, short type) {
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool TakeWriteLock(int fd) { return TakeLock(fd, F_WRLCK); }

}  // namespace

Status CAtomicFile::CloseFailed(const Status& closed) {
  Discard();
  return Status::Failure(m_shownPath, closed.error, "cannot write: " + closed.message);
}

Status CAtomicFile::Fail(int err, const std::string& what) {
  const uint32_t code = Win32ErrorFromErrnoAt(err, m_targetPath);
  Discard();
  return Status::FromError(m_shownPath, code, what);
}

void CAtomicFile::Reset() {
  Discard();
  m_targetExisted = false;
  m_targetSize = 0;
  m_targetMode = 0;
  m_fileDev = m_targetDev = 0;
  m_fileIno = m_targetIno = 0;
}

Status CAtomicFile::Open(const std::string& path, bool lockTarget) {
  Reset();
  m_shownPath = path;
  m_targetPath = ResolveTarget(path);
  struct stat st{};
  if (::stat(m_targetPath.c_str(), &st) == 0) {
    if (const char* refused = RefusedKind(st.st_mode)) {
      return Status::Failure(path, S_ISDIR(st.st_mode) ? kErrorDirectory : kErrorAccessDenied,
                                 std::string("cannot be replaced: ") + refused);
    }
    if (S_ISCHR(st.st_mode)) {
      // A device takes the bytes as they come; there is nothing to rename.
      const int fd = ::open(m_targetPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return Fail(errno, "cannot open the device");
      m_inPlace = true;
      m_fileDev = st.st_dev;
      m_fileIno = st.st_ino;
      m_file.Adopt(fd, path);
      return Status::Success(path);
    }
  }
  const std::string folder = FolderOf(m_targetPath);
  m_dirFd.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!m_dirFd.IsOpen()) return Fail(errno, "cannot open the folder " + folder);
  m_leaf = LeafOf(m_targetPath);
  if (lockTarget) {
    if (Status locked = LockTarget(); !locked) return locked;
  }
  return Prepare(path);
}

Status CAtomicFile::OpenAt(int dirFd, const std::string& leaf, const std::string& shownPath) {
  Reset();
  m_shownPath = shownPath;
  m_targetPath = shownPath;
  m_dirFd.Reset(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
  if (!m_dirFd.IsOpen()) return Fail(errno, "cannot open the folder");
  m_leaf = leaf;
  return Prepare(shownPath);
}

// Takes the write lock on the lock file beside the target, so a second
// writer of the same path fails instead of racing. A holder removes the lock
// file while it still holds the lock, so a lock taken on a file that is no
// longer under that name is dropped and taken again on the new one.
Status CAtomicFile::LockTarget() {
  m_lockLeaf = "." + m_leaf.substr(0, kMaxLeafInTemporaryName) + ".lock";
  for (int attempt = 0; attempt < 100; ++attempt) {
    UniqueFd fd(
        ::openat(m_dirFd.Get(), m_lockLeaf.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd.IsOpen()) {
      // A folder this user may not add to has no lock file; the temporary
      // file cannot be made there either, and Prepare says so.
      if (errno == EACCES || errno == EPERM || errno == EROFS) return Status::Success(m_shownPath);
      m_lockLeaf.clear();
      return Fail(errno, "cannot create the lock file " + FolderOf(m_targetPath) + "/." + m_leaf + ".lock");
    }
    if (!TakeWriteLock(fd.Get())) {
      const int err = errno;
      fd.Reset();
      m_lockLeaf.clear();
      Discard();
      if (err == EAGAIN || err == EACCES) {
        return Status::FromError(m_shownPath, kErrorLockViolation);
      }
      return Status::FromError(m_shownPath, Win32ErrorFromErrno(err), "cannot lock");
    }
    struct stat mine{}, named{};
    if (::fstat(fd.Get(), &mine) == 0 &&
        ::fstatat(m_dirFd.Get(), m_lockLeaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) {
      m_lockFd = std::move(fd);
      RemoveAbandonedTemporaries();
      return Status::Success(m_shownPath);
    }
    // Its holder removed it meanwhile; lock the one there now.
  }
  m_lockLeaf.clear();
  return Fail(EAGAIN, "cannot lock");
}

// Temporary files of this target whose writer is gone: every writer holds a
// lock on its temporary file while it lives, so one whose lock is free was
// left by a killed process. Only regular files of exactly this pattern go.
void CAtomicFile::RemoveAbandonedTemporaries() {
  const std::string stem = "." + m_leaf.substr(0, kMaxLeafInTemporaryName) + ".tmp-";
  FolderListing listing(m_dirFd.Get(), ".");
  if (!listing.IsOpen()) return;
  while (const dirent* entry = listing.Next()) {
    const std::string name = entry->d_name;
    if (name.compare(0, stem.size(), stem) != 0) continue;
    // Read access is enough to see that nobody holds the writer's lock,
    // whatever permission bits the temporary file took from the target.
    const UniqueFd fd(::openat(m_dirFd.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.IsOpen()) continue;
    struct stat opened{}, named{};
    if (::fstat(fd.Get(), &opened) == 0 && S_ISREG(opened.st_mode) && TakeLock(fd.Get(), F_RDLCK) &&
        ::fstatat(m_dirFd.Get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
      ::unlinkat(m_dirFd.Get(), name.c_str(), 0);
    }
  }
}

// Removes the lock file while the lock is still held, then lets go of it.
void CAtomicFile::ReleaseLock() {
  if (m_lockFd.IsOpen() && m_dirFd.IsOpen() && !m_lockLeaf.empty()) {
    struct stat mine{}, named{};
    if (::fstat(m_lockFd.Get(), &mine) == 0 &&
        ::fstatat(m_dirFd.Get(), m_lockLeaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) {
      ::unlinkat(m_dirFd.Get(), m_lockLeaf.c_str(), 0);
    }
  }
  m_lockLeaf.clear();
  m_lockFd.Reset();
}

Status CAtomicFile::Prepare(const std::string& shownPath) {
  struct stat st{};
  if (::fstatat(m_dirFd.Get(), m_leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) {
      Discard();
      return Status::Failure(shownPath, kErrorDirectory, "cannot be replaced: it is a folder");
    }
    if (S_ISREG(st.st_mode)) {
      m_targetExisted = true;
      m_targetSize = uint64_t(st.st_size);
      // The permissions, never set-user-ID, set-group-ID or sticky: new
      // content must not inherit the rights granted to the old.
      m_targetMode = st.st_mode & 0777;
      m_targetDev = st.st_dev;
      m_targetIno = st.st_ino;
    }
  }
  static std::atomic<unsigned> counter{0};
  const std::string stem = "." + m_leaf.substr(0, kMaxLeafInTemporaryName) + ".tmp-" + std::to_string(::getpid()) + "-";
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    m_tempLeaf = stem + std::to_string(counter++);
    fd = ::openat(m_dirFd.Get(), m_tempLeaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  m_ownerOnly ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    m_tempLeaf.clear();
    return Fail(errno, "cannot create a temporary file in " + FolderOf(m_targetPath));
  }
  m_tempShown = FolderOf(m_targetPath) + "/" + m_tempLeaf;
  // Held while this writer lives: a temporary file whose lock is free is
  // one a killed writer left, which the next locked Open removes.
  (void)TakeWriteLock(fd);
  if (m_targetExisted && !m_ownerOnly) (void)::fchmod(fd, m_targetMode);  // keep the permissions the file had
  if (::fstat(fd, &st) == 0) {
    m_fileDev = st.st_dev;
    m_fileIno = st.st_ino;
  }
  m_file.Adopt(fd, shownPath);
  return Status::Success(shownPath);
}

void CAtomicFile::Written(uint64_t end) {
  if (m_inPlace || !m_file.IsOpen()) return;
  if (!m_writeBehind) m_writeBehind = std::make_unique<CWriteBehind>(m_file.Handle(), kWriteBehindStep, m_backgroundFlush);
  m_writeBehind->Written(end);
}

int CAtomicFile::FinishWriteBehind() {
  if (!m_writeBehind) return 0;
  const int err = m_writeBehind->Finish();
  m_writeBehind.reset();
  return err;
}

Status CAtomicFile::Commit() {
  if (!m_file.IsOpen()) return Status::Failure(m_shownPath, kErrorInvalidHandle, "nothing to commit");
  if (m_inPlace) {
    if (const Status closed = m_file.Close(); !closed) return CloseFailed(closed);
    m_inPlace = false;
    return Status::Success(m_shownPath);
  }
  if (const int err = FinishWriteBehind(); err != 0) return Fail(err, "cannot write");
  if (::fsync(m_file.Handle()) != 0) return Fail(errno, "cannot write");
  if (const Status closed = m_file.Close(); !closed) return CloseFailed(closed);
  if (!m_replaceExisting) {
    if (const int err = RenameWithoutReplacing(m_dirFd.Get(), m_tempLeaf.c_str(), m_dirFd.Get(), m_leaf.c_str());
        err == EEXIST) {
      Discard();
      return Status::Failure(m_shownPath, kErrorFileExists, "the file exists");
    } else if (err != 0) {
      return Fail(err, "cannot put the file into place");
    }
  } else if (::renameat(m_dirFd.Get(), m_tempLeaf.c_str(), m_dirFd.Get(), m_leaf.c_str()) != 0) {
    return Fail(errno, "cannot replace the file");
  }
  m_tempLeaf.clear();
  ::fsync(m_dirFd.Get());  // makes the new name durable too; the data already is
  Discard();
  return Status::Success(m_shownPath);
}

void CAtomicFile::Discard() {
  m_writeBehind.reset();  // a flush under way ends on its own
  m_file.Abort();
  if (m_dirFd.IsOpen() && !m_tempLeaf.empty()) ::unlinkat(m_dirFd.Get(), m_tempLeaf.c_str(), 0);
  m_tempLeaf.clear();
  m_tempShown.clear();
  ReleaseLock();
  m_dirFd.Reset();
  m_inPlace = false;
}

namespace {

Status WriteWhole(const std::string& path, const std::function<Status(CFile&)>& writeContent, NewFileAccess access) {
  CAtomicFile file;
  file.SetOwnerOnly(access == NewFileAccess::OwnerOnly);
  if (Status opened = file.Open(path); !opened) return opened;
  if (const Status written = writeContent(file.File()); !written) {
    file.Discard();
    return Status::Failure(path, written.error, "cannot write: " + written.message);
  }
  return file.Commit();
}

}  // namespace

Status WriteFileAtomically(const std::string& path, const std::function<Status(CFile&)>& writeContent,
                           ReplacePolicy policy, NewFileAccess access) {
  Status status = WriteWhole(path, writeContent, access);
  if (status || policy != ReplacePolicy::RewriteInPlace) return status;
  // The reason the whole replace failed is what the caller hears when the
  // rewrite fails too: the rewrite is only a way around it.
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && RewriteInPlace(path, writeContent) == 0)
    return Status::Success(path);
  return status;
}

}  // namespace qorv
