// Changes below a project folder, through inotify. Every folder of the tree
// that a build scans is watched (hidden ones are not: the scan never takes
// them), folders that appear are added with what is already in them, and a
// folder that is removed or renamed away is dropped. Memory follows the
// number of folders watched; events are read in bounded pieces.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>

#include "platform/fd.h"
#include "platform/status.h"

namespace qorv {

class FolderWatch {
 public:
  // Called with the path of an item that changed, relative to the root
  // ("images/logo.gif"); an empty path means the kernel lost events, so
  // anything may have changed.
  using OnChange = std::function<void(const std::string& path)>;

  FolderWatch() = default;
  ~FolderWatch() = default;
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // At most this many folders are watched, below the kernel's own limit;
  // for tests of what happens when the limit is reached. 0: no limit of ours.
  void SetWatchLimit(size_t limit) { m_limit = limit; }

  // Watches root and every folder below it. Fails when inotify cannot be
  // used or root itself cannot be watched; a folder below that cannot be
  // watched is left out (see LimitWarning).
  Status Start(const std::string& root);

  // The descriptor to wait on (readable when events are queued).
  int Fd() const { return m_fd.Get(); }

  // Reads every queued event without waiting and reports the items that
  // changed, hidden names aside. Fails only when reading the queue fails.
  Status ReadEvents(const OnChange& changed);

  // Once, after a folder was left out because the limit on watches was
  // reached: what to tell the user. Empty otherwise and afterwards.
  std::string TakeLimitWarning();

  // True once the root folder was removed or renamed: nothing more comes.
  bool RootGone() const { return m_rootGone; }

  size_t WatchedFolders() const { return m_byWatch.size(); }

 private:
  // Adds rel and the folders below it; rel is "" for the root. With found,
  // reports every item below rel: a folder that appears (made, or moved
  // in) may hold items that came before its watch did.
  void AddTree(const std::string& rel, const OnChange* found = nullptr);
  // Adds one folder; false when it is not watched (and must not be entered).
  bool AddOne(const std::string& rel);
  // Drops rel and every folder below it.
  void DropTree(const std::string& rel);
  void Forget(int wd);
  std::string FullPath(const std::string& rel) const;
  void HandleEvent(int wd, uint32_t mask, const char* name, const OnChange& changed);

  UniqueFd m_fd;
  std::string m_root;
  size_t m_limit = 0;
  bool m_limitHit = false, m_limitTold = false;
  std::string m_firstLeftOut;
  size_t m_leftOut = 0;
  bool m_rootGone = false;
  std::unordered_map<int, std::string> m_byWatch;  // watch descriptor -> folder, relative
  std::map<std::string, int> m_byPath;             // sorted, so a tree is one range
};

}  // namespace qorv
