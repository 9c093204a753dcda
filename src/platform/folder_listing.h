// The entries of a folder, one at a time: the one owner of a listing
// (DIR*), which closes it when it goes.
#pragma once

#include <dirent.h>

#include <memory>
#include <string>

namespace qorv {

class FolderListing {
 public:
  // Lists the folder at path (a link to a folder is followed).
  explicit FolderListing(const std::string& path);
  // Lists the folder name below dirFd; a link in name's place is not
  // followed. "." lists dirFd's own folder.
  FolderListing(int dirFd, const char* name);

  // False when the folder could not be opened; errno then says why.
  bool IsOpen() const { return m_dir != nullptr; }
  // The folder's descriptor, for the *at calls on its entries.
  int Fd() const { return ::dirfd(m_dir.get()); }
  // The next entry, "." and ".." left out; null at the end.
  const dirent* Next();

 private:
  void Open(int dirFd, const char* name, int flags);

  struct Closer {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  std::unique_ptr<DIR, Closer> m_dir;
};

}  // namespace qorv
