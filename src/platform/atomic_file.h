// The one way this program replaces a file: the new content goes to a new
// temporary file beside the target, is flushed to disk and renamed over the
// target, so the target is either the old file or the complete new one and
// nothing a user owns is lost or half-written.
//
// By name, a symbolic link is followed and the file it points to is
// replaced; a character device (/dev/null, a terminal) is written in place;
// a folder, a FIFO, a socket or a block device is refused. An existing file
// keeps its permission bits (but not set-user-ID, set-group-ID or sticky).
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <functional>
#include <memory>
#include <string>

#include "platform/fd.h"
#include "platform/file.h"
#include "platform/status.h"
#include "platform/write_behind.h"

namespace qorv {

class CAtomicFile {
 public:
  CAtomicFile() = default;
  ~CAtomicFile() { Discard(); }
  CAtomicFile(const CAtomicFile&) = delete;
  CAtomicFile& operator=(const CAtomicFile&) = delete;

  // Prepares to replace the file at path. With lockTarget, a lock file
  // beside the target (".NAME.lock") is held under an advisory write lock
  // (an open-file-description lock) until Commit or Discard, which remove
  // it; a lock held elsewhere is a failure (error 33). The target itself is
  // never created or touched before Commit. Holding the lock, Open removes
  // the temporary files of this target that no live writer holds (those of
  // a build that was killed), so a killed build never blocks the next one.
  Status Open(const std::string& path, bool lockTarget = false);
  // Prepares to replace the entry leaf of the open folder dirFd; shownPath
  // is what errors name. Nothing is followed: a link there is replaced
  // itself.
  Status OpenAt(int dirFd, const std::string& leaf, const std::string& shownPath);

  // Where the content goes: the temporary file, or the device itself.
  CFile& File() { return m_file; }
  // The file that is really replaced (a link's target).
  const std::string& TargetPath() const { return m_targetPath; }
  // True when the target existed as a regular file before Open, and its size then.
  bool TargetExisted() const { return m_targetExisted; }
  uint64_t TargetSize() const { return m_targetSize; }
  // The temporary file, empty when writing in place.
  const std::string& TemporaryPath() const { return m_tempShown; }
  // Device and inode of the file being written and of the target it replaces.
  dev_t FileDevice() const { return m_fileDev; }
  ino_t FileInode() const { return m_fileIno; }
  dev_t TargetDevice() const { return m_targetDev; }
  ino_t TargetInode() const { return m_targetIno; }

  // The content now reaches end bytes. Every kWriteBehindStep bytes what is
  // written goes to disk in the background, so Commit has little left to
  // wait for. A device written in place is left to itself.
  void Written(uint64_t end);
  static constexpr uint64_t kWriteBehindStep = uint64_t(4) << 20;
  // What flushes in the background instead of fdatasync; for tests.
  void SetBackgroundFlush(CWriteBehind::Flush flush) { m_backgroundFlush = std::move(flush); }

  // For a file that holds a secret: the temporary file is created readable
  // and writable by its owner only (0600) and never gets wider rights, not
  // even those of the file it replaces. Set before Open.
  void SetOwnerOnly(bool ownerOnly) { m_ownerOnly = ownerOnly; }
  // Without replacing, Commit never replaces a name that exists by then,
  // even one made after Open: it fails with kErrorFileExists ("the file
  // exists") and the name keeps what it holds.
  void SetReplaceExisting(bool replace) { m_replaceExisting = replace; }

  // Flushes the content to disk and renames it over the target. On failure
  // the target is as it was and the temporary file is gone.
  Status Commit();
  // Throws the new content away; the target stays as it was.
  void Discard();

 private:
  void Reset();
  Status Prepare(const std::string& shownPath);
  Status LockTarget();
  void RemoveAbandonedTemporaries();
  void ReleaseLock();
  Status Fail(int err, const std::string& what);
  // The failed close of the file, as what Commit returns.
  Status CloseFailed(const Status& closed);
  int FinishWriteBehind();

  CFile m_file;
  std::unique_ptr<CWriteBehind> m_writeBehind;
  CWriteBehind::Flush m_backgroundFlush;
  UniqueFd m_dirFd;
  std::string m_leaf, m_tempLeaf, m_tempShown, m_targetPath, m_shownPath;
  std::string m_lockLeaf;
  UniqueFd m_lockFd;
  uint64_t m_targetSize = 0;
  bool m_inPlace = false;
  bool m_ownerOnly = false;
  bool m_replaceExisting = true;
  bool m_targetExisted = false;
  mode_t m_targetMode = 0;
  dev_t m_fileDev = 0, m_targetDev = 0;
  ino_t m_fileIno = 0, m_targetIno = 0;
};

// What WriteFileAtomically does when the file cannot be replaced whole.
enum class ReplacePolicy {
  // The target stays as it was and the failure is returned.
  WholeOnly,
  // An existing regular file is then written over in place (through a
  // link, its target), and the failure returned only when that fails too.
  // For a file its user may write in a folder they may not add files to
  // (no temporary file there, or a sticky folder that refuses the rename):
  // a failure part-way through can leave it half-written.
  RewriteInPlace,
};

// Who may read the new file.
enum class NewFileAccess {
  // As the umask allows, or as the replaced file had it.
  Usual,
  // Its owner only, from the moment it is created (CAtomicFile::SetOwnerOnly).
  OwnerOnly,
};

// Writes a whole file through CAtomicFile. writeContent writes through the
// CFile it gets and returns how that went; its failure becomes the returned
// one, and an exception passes through after the clean-up. Under
// RewriteInPlace writeContent may be called a second time, for the file
// itself.
Status WriteFileAtomically(const std::string& path, const std::function<Status(CFile&)>& writeContent,
                           ReplacePolicy policy = ReplacePolicy::WholeOnly,
                           NewFileAccess access = NewFileAccess::Usual);

}  // namespace qorv
