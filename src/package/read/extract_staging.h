// Where extraction writes files while the package is still being checked:
// a folder of its own inside the target (".qorv-extract.tmp-PID", mode
// 0700, or ".qorv-extract.tmp-PID.K" when that name is taken), holding one
// file per file record, named by the record's number.
// Once every block checked out the files are renamed into place; when
// anything fails the folder goes with all that is in it, so nothing from a
// failing package is left, and each block is decoded once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fd.h"
#include "platform/result.h"

namespace qorv {

// The PID in a staging folder's name (".qorv-extract.tmp-PID" or
// ".qorv-extract.tmp-PID.K"); 0 when the name is not one. The names come
// from listing the user's target folder.
pid_t StagingOwner(std::string_view name);

class CExtractStaging {
 public:
  CExtractStaging() = default;
  // Removes the folder and everything still in it.
  ~CExtractStaging() { Remove(); }
  CExtractStaging(const CExtractStaging&) = delete;
  CExtractStaging& operator=(const CExtractStaging&) = delete;

  // Makes the folder below rootFd; targetDir is what errors name. First
  // removes what killed extractions left there: folders of this user, named
  // for a process that is gone, untouched for an hour, that hold nothing
  // but staged files.
  Status Create(int rootFd, const std::string& targetDir);
  // A new file for record number n; shown is what errors name.
  Result<UniqueFd> NewFile(uint64_t n, const std::string& shown) const;

  // How Place puts a file into place.
  struct Placing {
    bool replaceExisting = false;
    bool syncEachFile = false;
    dev_t packageDevice = 0;
    ino_t packageInode = 0;
  };
  // Renames file n to leaf in folderFd. An existing file is replaced only
  // when replaceExisting (keeping its permission bits, and flushed first
  // so a crash leaves the old file or the new); otherwise the name must be
  // free at that moment ("the file exists"). The package being read is
  // never replaced.
  Status Place(uint64_t n, int folderFd, const std::string& leaf, const std::string& shown, const Placing& how) const;

  // Removes the folder and what is left in it (nothing after a success).
  void Remove();

 private:
  static void RemoveStale(int rootFd);

  int m_rootFd = -1;
  std::string m_name, m_shown;
  UniqueFd m_folder;
};

}  // namespace qorv
