/*
 * Keeps one inotify watch per non-hidden folder below a root and turns kernel events into paths
 * relative to it for a callback. Two maps are kept in step: m_byWatch maps descriptor to path, and
 * the sorted m_byPath maps path back. Forget removes a descriptor from both. Start must run first;
 * ReadEvents then drains the non-blocking descriptor, and HandleEvent adds trees for folders that
 * appear, drops those that leave and notes when the root goes. Watches refused at the limit are
 * counted for one warning.
 */
#include "package/project/folder_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/folder_listing.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

// What changes a package: content written, items made, removed or renamed,
// and times or rights (touch, chmod). IN_MODIFY as well as IN_CLOSE_WRITE,
// so a long write keeps the quiet period from ending under it.
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Also skips the "." and ".." entries a listing returns, so AddTree never re-enters a folder or
// its parent.
bool IsHidden(const char* name) { return name[0] == '.'; }

std::string Join(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

}  // namespace

Status FolderWatch::Start(const std::string& root) {
  m_root = root;
  while (m_root.size() > 1 && m_root.back() == '/') m_root.pop_back();
  m_fd.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!m_fd.IsOpen()) return Status::FromError(m_root, Win32ErrorFromErrno(errno), "cannot watch for changes");
  if (!AddOne("")) {
    // Saved at once, before later calls can overwrite errno.
    const int err = errno;
    if (m_limitHit) {
      return Status::Failure(m_root, Win32ErrorFromErrno(ENOSPC),
                             "cannot watch for changes: the limit on inotify watches is reached "
                             "(fs.inotify.max_user_watches)");
    }
    return Status::FromError(m_root, Win32ErrorFromErrno(err), "cannot watch for changes");
  }
  AddTree("");
  return Status::Success();
}

std::string FolderWatch::FullPath(const std::string& rel) const { return rel.empty() ? m_root : m_root + "/" + rel; }

bool FolderWatch::AddOne(const std::string& rel) {
  // Our own limit counts watches held; a path already watched may be added again without counting.
  if (m_limit != 0 && m_byWatch.size() >= m_limit && !m_byPath.contains(rel)) {
    errno = ENOSPC;
  } else if (const int wd = ::inotify_add_watch(m_fd.Get(), FullPath(rel).c_str(), kFolderEvents); wd >= 0) {
    // The kernel gives a folder one descriptor however it is reached: one
    // already watched under another path (a link back up) is not entered again.
    if (const auto known = m_byWatch.find(wd); known != m_byWatch.end()) return known->second == rel;
    m_byWatch.emplace(wd, rel);
    m_byPath[rel] = wd;
    return true;
  }
  // Covers both our limit and the kernel's. Only the first path left out is kept for the warning,
  // and errno is set again for Start to read.
  if (errno == ENOSPC) {
    if (!m_limitHit) m_firstLeftOut = FullPath(rel);
    m_limitHit = true;
    ++m_leftOut;
    errno = ENOSPC;
  }
  // A folder that went away meanwhile or cannot be read is not watched; the
  // build's own checks name an unreadable one.
  return false;
}

void FolderWatch::AddTree(const std::string& rel, const OnChange* found) {
  // An explicit stack of relative paths, so a deep tree does not deepen the call stack.
  std::vector<std::string> pending{rel};
  while (!pending.empty()) {
    const std::string current = std::move(pending.back());
    pending.pop_back();
    if (!AddOne(current)) continue;
    const std::string path = FullPath(current);
    FolderListing listing(path);
    if (!listing.IsOpen()) continue;
    while (const dirent* e = listing.Next()) {
      if (IsHidden(e->d_name)) continue;
      // Every item is reported before folders are descended into, so items made before a new
      // folder's watch existed are not missed.
      if (found) (*found)(Join(current, e->d_name));
      bool folder = e->d_type == DT_DIR;
      // Some file systems give DT_UNKNOWN; fstatat with flags 0 follows links, so a link to a
      // folder counts as a folder.
      if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
        // The scan follows links to folders, so the watch does too.
        struct stat st{};
        folder = ::fstatat(listing.Fd(), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
      }
      if (folder) pending.push_back(Join(current, e->d_name));
    }
  }
}

void FolderWatch::DropTree(const std::string& rel) {
  std::vector<int> gone;
  for (auto it = m_byPath.lower_bound(rel); it != m_byPath.end(); ++it) {
    const std::string& path = it->first;
    // Keeps rel itself and paths below rel + '/': dropping "img" does not take "img2". The loop
    // stops at the first key that is neither.
    if (path != rel && !(path.size() > rel.size() && path.compare(0, rel.size(), rel) == 0 && path[rel.size()] == '/'))
      break;
    gone.push_back(it->second);
  }
  // Descriptors are gathered first because Forget erases from m_byPath, which the loop above
  // walks.
  for (const int wd : gone) {
    ::inotify_rm_watch(m_fd.Get(), wd);
    Forget(wd);
  }
}

void FolderWatch::Forget(int wd) {
  const auto it = m_byWatch.find(wd);
  if (it == m_byWatch.end()) return;
  // The path entry goes only if it still names this descriptor; the path may have been watched
  // again since under a new one.
  if (const auto byPath = m_byPath.find(it->second); byPath != m_byPath.end() && byPath->second == wd)
    m_byPath.erase(byPath);
  m_byWatch.erase(it);
}

Status FolderWatch::ReadEvents(const OnChange& changed) {
  // 64 KiB is read per call; the alignment lets the buffer be read as inotify_event records.
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const Result<size_t> got = ReadSome(m_fd.Get(), buffer, sizeof buffer, m_root);
    if (!got) {
      // The queue is drained until the read reports EAGAIN, which counts as success.
      if (errno == EAGAIN) return Status::Success();
      return Status::FromError(m_root, got.error().error, "cannot read the changes");
    }
    const ssize_t n = ssize_t(*got);
    if (n == 0) return Status::Success();
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      HandleEvent(event->wd, event->mask, event->len > 0 ? event->name : "", changed);
      // Each record is the fixed header followed by len bytes of name: a 16-byte header with len
      // 16 moves at by 32.
      at += ssize_t(sizeof(inotify_event) + event->len);
    }
  }
}

void FolderWatch::HandleEvent(int wd, uint32_t mask, const char* name, const OnChange& changed) {
  // An empty path tells the caller anything may have changed. AddTree("") then adds folders that
  // were missed, and known paths are scanned again.
  if (mask & IN_Q_OVERFLOW) {
    // Events were lost, new folders among them perhaps: look again.
    changed("");
    AddTree("");
    return;
  }
  const auto it = m_byWatch.find(wd);
  if (it == m_byWatch.end()) return;  // a folder dropped already
  const std::string parent = it->second;
  // Only IN_IGNORED, sent once the kernel has removed the watch, forgets it; delete-self and
  // move-self on the root just mark it gone.
  if (mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
    if (parent.empty()) m_rootGone = true;
    if (mask & IN_IGNORED) Forget(wd);
    return;
  }
  // Events on the watched folder itself carry no name and are not reported.
  if (name[0] == '\0' || IsHidden(name)) return;
  const std::string rel = Join(parent, name);
  if (mask & IN_ISDIR) {
    if (mask & (IN_MOVED_FROM | IN_DELETE)) DropTree(rel);
    // A folder made or moved in is watched with its contents, each item reported through changed.
    if (mask & (IN_CREATE | IN_MOVED_TO)) AddTree(rel, &changed);
  }
  changed(rel);
}

std::string FolderWatch::TakeLimitWarning() {
  if (!m_limitHit || m_limitTold) return {};
  m_limitTold = true;
  // For example, "root/a: not watched: … 100 folders are watched, changes in 3 folders (and any
  // below them) do not start a rebuild".
  return m_firstLeftOut + ": not watched: the limit on inotify watches is reached (fs.inotify.max_user_watches); " +
         std::to_string(m_byWatch.size()) + " folders are watched, changes in " + std::to_string(m_leftOut) +
         (m_leftOut == 1 ? " folder" : " folders") + " (and any below them) do not start a rebuild";
}

}  // namespace qorv
