/*
 * FolderListing opens a folder with openat and hands the descriptor to fdopendir, so the DIR alone
 * owns it and closedir closes both. Next skips "." and "..".
 */
#include "platform/folder_listing.h"

#include <fcntl.h>

#include <cerrno>
#include <string_view>

#include "platform/fd.h"

namespace qorv {

FolderListing::FolderListing(const std::string& path) { Open(AT_FDCWD, path.c_str(), 0); }

FolderListing::FolderListing(int dirFd, const char* name) { Open(dirFd, name, O_NOFOLLOW); }

void FolderListing::Open(int dirFd, const char* name, int flags) {
  UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags));
  if (!fd.IsOpen()) return;
  // After fdopendir succeeds, closedir closes this descriptor.
  m_dir.reset(::fdopendir(fd.Get()));
  if (!m_dir) {
    // errno is saved across the close, so the caller still sees why fdopendir failed.
    const int err = errno;
    fd.Reset();
    errno = err;
    return;
  }
  (void)fd.Release();  // the listing owns it now
}

const dirent* FolderListing::Next() {
  while (const dirent* entry = ::readdir(m_dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") return entry;
  }
  return nullptr;
}

}  // namespace qorv
