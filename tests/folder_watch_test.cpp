// FolderWatch: which changes below a folder it reports, new folders joining
// the watch, removed or renamed ones leaving it, and the limit on watches.
// Every wait is for an event with a generous deadline; an event that must
// not come is checked against a later one that must.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

#include "package/project/folder_watch.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

// Reads events until want is reported or ten seconds pass; returns every
// path reported meanwhile.
std::set<std::string> ReadUntil(FolderWatch& watch, const std::string& want) {
  std::set<std::string> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!seen.contains(want) && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{watch.Fd(), POLLIN, 0};
    ::poll(&fd, 1, 100);
    EXPECT_TRUE(watch.ReadEvents([&](const std::string& path) { seen.insert(path); }).ok());
  }
  EXPECT_TRUE(seen.contains(want)) << "no event for " << want;
  return seen;
}

TEST(FolderWatch, ReportsVisibleChangesAndFollowsTheTree) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> change;
    std::string reported;                 // must be reported
    std::set<std::string> notReported;    // must not be, by the time it is
  } cases[] = {
      {"a file written", [](const TempDir& d) { d.WriteFile("a.txt", "new"); }, "a.txt", {}},
      {"a file below", [](const TempDir& d) { d.WriteFile("sub/deep/b.txt", "new"); }, "sub/deep/b.txt", {}},
      {"hidden names are not",
       [](const TempDir& d) {
         d.WriteFile(".a.txt.tmp-1-0", "x");
         d.WriteFile(".hidden/c.txt", "x");
         d.WriteFile("sub/.swp", "x");
         d.WriteFile("a.txt", "after");
       },
       "a.txt",
       {".a.txt.tmp-1-0", ".hidden/c.txt", "sub/.swp", ".hidden"}},
      {"a renamed file, both names",
       [](const TempDir& d) { fs::rename(d / "a.txt", d / "b.txt"); }, "b.txt", {}},
      {"a new folder's files",
       [](const TempDir& d) {
         d.MakeDir("new");
         d.WriteFile("new/inner/x.txt", "x");
       },
       "new/inner/x.txt", {}},
      {"a folder renamed: its files under the new name",
       [](const TempDir& d) {
         fs::rename(d / "sub", d / "moved");
         d.WriteFile("moved/deep/b.txt", "again");
       },
       "moved/deep/b.txt", {"sub/deep/b.txt"}},
      {"a folder removed and made again",
       [](const TempDir& d) {
         fs::remove_all(d / "moved");
         d.WriteFile("moved/deep/b.txt", "third");
       },
       "moved/deep/b.txt", {}},
  };
  TempDir d;
  d.WriteFile("a.txt", "old");
  d.WriteFile("sub/deep/b.txt", "old");
  d.WriteFile(".hidden/c.txt", "old");
  FolderWatch watch;
  ASSERT_TRUE(watch.Start(d.Path()).ok());
  EXPECT_EQ(watch.WatchedFolders(), 3u);  // the root, sub and sub/deep; not .hidden
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(d);
    const std::set<std::string> seen = ReadUntil(watch, c.reported);
    for (const std::string& quiet : c.notReported) EXPECT_FALSE(seen.contains(quiet)) << quiet;
  }
  // Folders gone are dropped: the root, new, new/inner, moved, moved/deep.
  EXPECT_EQ(watch.WatchedFolders(), 5u);
  EXPECT_FALSE(watch.RootGone());
  EXPECT_EQ(watch.TakeLimitWarning(), "");
}

TEST(FolderWatch, TheLimitOnWatchesIsToldOnceAndTheRestStillWatched) {
  TempDir d;
  d.WriteFile("one/a.txt", "a");
  d.WriteFile("two/b.txt", "b");
  FolderWatch watch;
  watch.SetWatchLimit(2);  // the root and one of the two folders
  ASSERT_TRUE(watch.Start(d.Path()).ok());
  EXPECT_EQ(watch.WatchedFolders(), 2u);
  const std::string warning = watch.TakeLimitWarning();
  EXPECT_NE(warning.find("the limit on inotify watches is reached"), std::string::npos) << warning;
  EXPECT_EQ(warning.find(d.Path() + "/"), 0u) << warning;  // names the folder left out
  EXPECT_EQ(watch.TakeLimitWarning(), "");
  d.WriteFile("three/c.txt", "c");  // left out too, and not told again
  d.WriteFile("top.txt", "t");
  ReadUntil(watch, "top.txt");
  EXPECT_EQ(watch.TakeLimitWarning(), "");
}

TEST(FolderWatch, TheRootGoneEndsIt) {
  TempDir d;
  d.WriteFile("p/a.txt", "a");
  FolderWatch watch;
  ASSERT_TRUE(watch.Start(d / "p").ok());
  std::filesystem::rename(d / "p", d / "q");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!watch.RootGone() && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{watch.Fd(), POLLIN, 0};
    ::poll(&fd, 1, 100);
    ASSERT_TRUE(watch.ReadEvents([](const std::string&) {}).ok());
  }
  EXPECT_TRUE(watch.RootGone());

  FolderWatch missing;
  const Status started = missing.Start(d / "p");
  EXPECT_FALSE(started.ok());
  EXPECT_EQ(started.path, d / "p");
}

}  // namespace
}  // namespace qorv::test
