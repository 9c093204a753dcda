#include "package/read/extract_staging.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string_view>
#include <vector>

#include "package/names/display_path.h"
#include "platform/folder_listing.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

// The paths of these failures are shown ones, relative to a descriptor, so
// the plain errno mapping: there is no real path to look at.
Status SystemFailure(const std::string& path, int err, std::string_view what) {
  return Status::FromError(path, Win32ErrorFromErrno(err), what);
}

constexpr std::string_view kPrefix = ".qorv-extract.tmp-";
// A folder left this long by a process that is gone is no one's any more;
// younger ones may belong to an extraction in another PID namespace.
constexpr time_t kStaleSeconds = 3600;
// Names tried after the plain one is taken (a process that had this PID).
constexpr int kMostTries = 100;

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Removes folder name below rootFd when it holds only what an extraction
// writes there (files named by record numbers); anything else keeps it.
void RemoveIfOnlyStagedFiles(int rootFd, const std::string& name) {
  FolderListing listing(rootFd, name.c_str());
  if (!listing.IsOpen()) return;
  std::vector<std::string> files;
  bool onlyStaged = true;
  while (const dirent* e = listing.Next()) {
    const std::string_view entry = e->d_name;
    struct stat st{};
    if (!AllDigits(entry) || ::fstatat(listing.Fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      onlyStaged = false;
      break;
    }
    files.emplace_back(entry);
  }
  if (onlyStaged) {
    for (const std::string& f : files) ::unlinkat(listing.Fd(), f.c_str(), 0);
  }
  if (onlyStaged) ::unlinkat(rootFd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

pid_t StagingOwner(std::string_view name) {
  if (name.substr(0, kPrefix.size()) != kPrefix) return 0;
  name.remove_prefix(kPrefix.size());
  if (const size_t dot = name.find('.'); dot != std::string_view::npos) {
    if (!AllDigits(name.substr(dot + 1))) return 0;
    name = name.substr(0, dot);
  }
  if (!AllDigits(name) || name.size() > 9) return 0;
  return pid_t(std::stol(std::string(name)));
}

namespace {

// The staging folders below rootFd that an extraction left an hour or more
// ago and whose process is gone.
std::vector<std::string> StaleStagingFolders(int rootFd) {
  std::vector<std::string> stale;
  FolderListing listing(rootFd, ".");
  if (!listing.IsOpen()) return stale;
  const time_t now = ::time(nullptr);
  while (const dirent* e = listing.Next()) {
    const pid_t owner = StagingOwner(e->d_name);
    struct stat st{};
    if (owner <= 0 || ::fstatat(listing.Fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const bool ownerGone = ::kill(owner, 0) != 0 && errno == ESRCH;
    if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && ownerGone && now - st.st_mtime > kStaleSeconds) {
      stale.emplace_back(e->d_name);
    }
  }
  return stale;
}

}  // namespace

void CExtractStaging::RemoveStale(int rootFd) {
  for (const std::string& name : StaleStagingFolders(rootFd)) RemoveIfOnlyStagedFiles(rootFd, name);
}

Status CExtractStaging::Create(int rootFd, const std::string& targetDir) {
  m_rootFd = rootFd;
  RemoveStale(rootFd);
  // A folder of this PID may be left by a killed process that had it (PIDs
  // start over in every container): then the next free name is taken.
  const std::string base = std::string(kPrefix) + std::to_string(::getpid());
  int err = 0;
  for (int k = 0; k < kMostTries; ++k) {
    m_name = k == 0 ? base : base + "." + std::to_string(k);
    err = ::mkdirat(rootFd, m_name.c_str(), 0700) == 0 ? 0 : errno;
    if (err != EEXIST) break;
  }
  if (err != 0) {
    m_name.clear();
    return SystemFailure(targetDir, err, "cannot make a temporary folder");
  }
  m_shown = targetDir + "/" + m_name;
  m_folder.Reset(::openat(rootFd, m_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!m_folder.IsOpen()) return SystemFailure(m_shown, errno, "cannot open");
  return Status::Success();
}

Result<UniqueFd> CExtractStaging::NewFile(uint64_t n, const std::string& shown) const {
  UniqueFd fd(::openat(m_folder.Get(), std::to_string(n).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.IsOpen()) return SystemFailure(shown, errno, "cannot create a temporary file in " + DisplayPath(m_shown));
  return fd;
}

Status CExtractStaging::Place(uint64_t n, int folderFd, const std::string& leaf, const std::string& shown,
                              const Placing& how) const {
  const std::string from = std::to_string(n);
  struct stat st{};
  const bool exists = ::fstatat(folderFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && S_ISDIR(st.st_mode)) return Status::Failure(shown, kErrorDirectory, "cannot be replaced: it is a folder");
  if (exists && st.st_dev == how.packageDevice && st.st_ino == how.packageInode) {
    return Status::Failure(shown, kErrorInvalidData, "refusing to replace it: it is the package being read");
  }
  const bool replacing = exists && how.replaceExisting;
  if (replacing || how.syncEachFile) {
    UniqueFd file(::openat(m_folder.Get(), from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.IsOpen()) return SystemFailure(shown, errno, "cannot write");
    // The permissions the replaced file had, never set-user-ID,
    // set-group-ID or sticky: new content must not inherit those rights.
    if (replacing && S_ISREG(st.st_mode)) (void)::fchmod(file.Get(), st.st_mode & 0777);
    // Flushed before the rename, so a crash leaves the old file or the
    // new one, never an empty one.
    if (::fsync(file.Get()) != 0) return SystemFailure(shown, errno, "cannot write");
  }
  int err = 0;
  if (how.replaceExisting) {
    if (::renameat(m_folder.Get(), from.c_str(), folderFd, leaf.c_str()) != 0) err = errno;
  } else {
    // The name must be free at this moment.
    err = RenameWithoutReplacing(m_folder.Get(), from.c_str(), folderFd, leaf.c_str());
    if (err == EEXIST) return Status::Failure(shown, kErrorFileExists, "the file exists");
  }
  if (err != 0) return SystemFailure(shown, err, "cannot put the file into place");
  if (how.syncEachFile) ::fsync(folderFd);  // the new name durable too
  return Status::Success();
}

void CExtractStaging::Remove() {
  if (m_name.empty()) return;
  if (m_folder.IsOpen()) {
    // Only this run's files are in it: the folder is new and only ours.
    // Listed again until a listing finds nothing, as removing names while
    // listing may hide some from that listing.
    for (bool removed = true; removed;) {
      removed = false;
      FolderListing listing(m_folder.Get(), ".");
      if (!listing.IsOpen()) break;
      while (const dirent* e = listing.Next()) {
        if (::unlinkat(m_folder.Get(), e->d_name, 0) == 0) removed = true;
      }
    }
    m_folder.Reset();
  }
  ::unlinkat(m_rootFd, m_name.c_str(), AT_REMOVEDIR);
  m_name.clear();
}

}  // namespace qorv
