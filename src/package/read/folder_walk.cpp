#include "package/read/folder_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "package/names/display_path.h"
#include "platform/win32_error.h"

namespace qorv {

void SplitParts(std::string_view rel, std::vector<std::string_view>& parts) {
  parts.clear();
  for (size_t start = 0;;) {
    const size_t slash = rel.find('/', start);
    parts.push_back(rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
}

CFolderWalk::CFolderWalk(int rootFd, std::string rootShown, bool create)
    : m_root(rootFd), m_rootShown(std::move(rootShown)), m_create(create) {}

CFolderWalk::~CFolderWalk() { Truncate(0); }

void CFolderWalk::Truncate(size_t depth) {
  while (m_levels.size() > depth) m_levels.pop_back();
}

std::string CFolderWalk::Shown(const std::vector<std::string_view>& parts, size_t count) const {
  std::string shown = m_rootShown;
  for (size_t i = 0; i < count; ++i) (shown += '/') += parts[i];
  return DisplayPath(shown);
}

bool CFolderWalk::MakeRoom() {
  size_t open = 0;
  for (const Level& level : m_levels) open += level.fd.IsOpen();
  // The deepest open level is the parent being walked from; it stays. The
  // deeper levels are also the ones the next names most likely share.
  if (open < 2) return false;
  size_t toClose = open / 2;
  for (Level& level : m_levels) {
    if (toClose == 0) break;
    if (!level.fd.IsOpen()) continue;
    level.fd.Reset();
    --toClose;
  }
  return true;
}

Result<int> CFolderWalk::OpenLevel(int parent, const std::vector<std::string_view>& parts, size_t index) {
  const std::string name(parts[index]);
  // Making first spares a failing look-up for every new folder; a folder
  // that exists costs one failing mkdirat, once per level of the walk.
  if (m_create && ::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
    return Status::FromError(Shown(parts, index + 1), Win32ErrorFromErrno(errno));
  }
  for (;;) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    const int err = errno;
    if ((err == EMFILE || err == ENFILE) && MakeRoom()) continue;
    if (err == ENOENT && !m_create) return kMissing;
    struct stat st{};
    if ((err == ELOOP || err == ENOTDIR) && ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
      return Status::Failure(Shown(parts, index + 1), kErrorAccessDenied, "a symbolic link is in the way");
    }
    return Status::FromError(Shown(parts, index + 1), Win32ErrorFromErrno(err));
  }
}

Status CFolderWalk::Reopen(const std::vector<std::string_view>& parts, size_t depth) {
  size_t open = depth;
  while (open > 0 && !m_levels[open - 1].fd.IsOpen()) --open;
  for (size_t i = open; i < depth; ++i) {
    const int parent = i == 0 ? m_root : m_levels[i - 1].fd.Get();
    const Result<int> fd = OpenLevel(parent, parts, i);
    if (!fd) return fd.error();
    // A folder that was open a moment ago and is now gone was removed under
    // the walk; the writer cannot go on below it.
    if (*fd == kMissing) return Status::Failure(Shown(parts, i + 1), kErrorPathNotFound, "the folder was removed");
    // Reopening may itself have closed shallower levels: only deeper ones
    // are needed from here on.
    m_levels[i].fd.Reset(*fd);
  }
  return Status::Success();
}

Result<int> CFolderWalk::Enter(const std::vector<std::string_view>& parts, size_t count) {
  size_t shared = 0;
  while (shared < m_levels.size() && shared < count && m_levels[shared].name == parts[shared]) ++shared;
  Truncate(shared);
  if (shared > 0 && !m_levels[shared - 1].fd.IsOpen()) {
    if (Status reopened = Reopen(parts, shared); !reopened) return reopened;
  }
  for (size_t i = shared; i < count; ++i) {
    const int parent = i == 0 ? m_root : m_levels[i - 1].fd.Get();
    const Result<int> fd = OpenLevel(parent, parts, i);
    if (!fd) return fd.error();
    if (*fd == kMissing) return kMissing;
    m_levels.push_back({std::string(parts[i]), UniqueFd(*fd)});
  }
  return count == 0 ? m_root : m_levels[count - 1].fd.Get();
}

}  // namespace qorv
