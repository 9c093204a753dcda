// The folders below an open root, walked the way extraction writes: one open
// descriptor per level of the current path, kept while the next name shares
// its leading parts, so a package of deep names costs the bytes of its names
// and not their square. No symbolic link is ever followed: a link on the
// way is an error of its own, found the same way by the check before writing
// and by the writer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/fd.h"
#include "platform/result.h"

namespace qorv {

class CFolderWalk {
 public:
  // What Enter returns for a folder that does not exist (look-up only).
  static constexpr int kMissing = -1;

  // rootFd is borrowed and must stay open; rootShown is what errors name.
  // With create, missing folders are made (mode 0777 less the umask).
  CFolderWalk(int rootFd, std::string rootShown, bool create);
  ~CFolderWalk();
  CFolderWalk(const CFolderWalk&) = delete;
  CFolderWalk& operator=(const CFolderWalk&) = delete;

  // The descriptor of the folder parts[0] / ... / parts[count - 1] below the
  // root (the root itself for count 0), valid until the next call; kMissing
  // when a part does not exist and the walk does not create. Fails when a
  // part is a symbolic link ("a symbolic link is in the way") or not a
  // folder, naming the part.
  Result<int> Enter(const std::vector<std::string_view>& parts, size_t count);

 private:
  struct Level {
    std::string name;
    UniqueFd fd;  // closed to make room for deeper levels
  };
  // Opens (or makes) part below the descriptor parent.
  Result<int> OpenLevel(int parent, const std::vector<std::string_view>& parts, size_t index);
  // Reopens the levels whose descriptors were closed, up to depth.
  Status Reopen(const std::vector<std::string_view>& parts, size_t depth);
  // Closes the shallowest open half of the levels; false when none is open.
  bool MakeRoom();
  void Truncate(size_t depth);
  std::string Shown(const std::vector<std::string_view>& parts, size_t count) const;

  int m_root;
  std::string m_rootShown;
  bool m_create;
  std::vector<Level> m_levels;
};

// Splits a '/'-separated relative path into parts (views into rel),
// reusing the vector's room from one name to the next.
void SplitParts(std::string_view rel, std::vector<std::string_view>& parts);

}  // namespace qorv
