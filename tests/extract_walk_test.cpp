// How extraction walks the target: one descriptor per level of deep names
// (even with few descriptors to spare), no link followed and a link on the
// way named as such, no file replaced without --force even when it appears
// after the check, and a stop obeyed in every pass.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <set>

#include "package/read/package_extractor.h"
#include "platform/win32_error.h"
#include "support/cli_run.h"
#include "support/package_composer.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

// Files (name, content) and folders (name, nullopt) in index order.
std::string PackageOf(const std::vector<std::pair<std::u16string, std::optional<std::string>>>& records) {
  CPackageComposer c;
  std::string index;
  for (const auto& [name, content] : records) {
    index += content ? CPackageComposer::FileRecord(name, c.AddBlock(*content), content->size())
                     : CPackageComposer::FolderRecord(name);
  }
  return c.Finish(index + CPackageComposer::Terminator());
}

// Every regular file below dir as "relative path=content".
std::set<std::string> FilesBelow(const std::string& dir) {
  std::set<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files.insert(std::filesystem::relative(e.path(), dir).string() + "=" + ReadFileBytes(e.path()));
  }
  return files;
}

std::u16string Repeat(std::u16string_view part, int times) {
  std::u16string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

std::string Repeat(std::string_view part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

// Names 300 levels deep that part and meet again at many depths, extracted
// with only a few dozen descriptors free: the walk closes the shallow
// levels it holds and reopens them when a later name goes back up.
TEST(ExtractWalk, DeepNamesWithFewDescriptors) {
  TempDir dir;
  std::vector<std::pair<std::u16string, std::optional<std::string>>> records;
  std::set<std::string> expected;
  auto file = [&](int depthD, std::u16string_view middle, int depthE, const std::string& leaf) {
    const std::u16string name = u"\\" + Repeat(u"d\\", depthD) + std::u16string(middle) + Repeat(u"e\\", depthE) +
                                std::u16string(leaf.begin(), leaf.end());
    records.push_back({name, leaf});
    std::string rel = Repeat("d/", depthD) + std::string(middle.begin(), middle.end()) + Repeat("e/", depthE) + leaf;
    for (char& ch : rel)
      if (ch == '\\') ch = '/';
    expected.insert(rel + "=" + leaf);
  };
  file(300, u"", 0, "deepest");
  file(150, u"", 0, "halfway");
  file(299, u"", 0, "next-to-deepest");
  file(1, u"", 0, "near-the-top");
  file(150, u"x\\", 150, "other-branch");
  file(300, u"", 0, "deepest-again");
  file(0, u"", 0, "top");
  records.push_back({u"\\" + Repeat(u"d\\", 200) + u"folder", std::nullopt});
  WriteFileBytes(dir / "p.tvl", PackageOf(records));
  struct rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit few = saved;
  // What the process holds open already plus a few dozen for the walk.
  int highest = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) highest = std::max(highest, std::stoi(e.path().filename()));
  few.rlim_cur = rlim_t(highest + 40);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  const CliRun r = Cli({"extract", dir / "p.tvl", dir / "out"});
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "extracted 7 files and 1 folders to " + dir / "out" + "\n");
  EXPECT_EQ(FilesBelow(dir / "out"), expected);
  struct stat st{};
  EXPECT_EQ(::stat((dir / "out/" + Repeat("d/", 200) + "folder").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// A symbolic link where the writer would go through a folder: extraction
// says so, with --force or without, writes nothing, and never tells whether
// a file exists where the link points.
TEST(ExtractWalk, ASymbolicLinkInTheWayIsNamed) {
  struct Case {
    const char* what;
    std::string link;          // below out/, pointing to ../outside (or ../../outside)
    std::u16string record;     // a file record of the package
    bool folderRecord;
    std::string shown;         // the path the error names, below out/
  } cases[] = {
      {"a link as the first folder", "link", u"\\link\\victim.txt", false, "link"},
      {"a link deeper down", "a/link", u"\\a\\link\\victim.txt", false, "a/link"},
      {"a link as a folder record", "link", u"\\link", true, "link"},
      {"a link above a folder record", "link", u"\\link\\sub", true, "link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool force : {false, true}) {
      TempDir dir;
      dir.WriteFile("outside/victim.txt", "outside");
      dir.MakeDir("out/a");
      const std::string target = std::string(c.link.find('/') == std::string::npos ? ".." : "../..") + "/outside";
      ASSERT_EQ(::symlink(target.c_str(), (dir / "out/" + c.link).c_str()), 0);
      WriteFileBytes(dir / "p.tvl", PackageOf({{u"\\first.txt", std::string("first")},
                                           {c.record, c.folderRecord ? std::nullopt : std::optional<std::string>("new")}}));
      std::vector<std::string> args{"extract", dir / "p.tvl", dir / "out"};
      if (force) args.push_back("--force");
      const CliRun r = Cli(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "qorv-pack extract: " + dir / "out/" + c.shown + ": a symbolic link is in the way\n");
      EXPECT_EQ(ListFolder(dir / "outside"), "victim.txt");
      EXPECT_EQ(ReadFileBytes(dir / "outside/victim.txt"), "outside");
      EXPECT_FALSE(PathExists(dir / "out/first.txt"));
    }
  }
}

// A file that appears after the check before writing: without replacing,
// its file fails with kErrorFileExists and what appeared stays; with
// replacing, it is replaced. No temporary file is left either way.
TEST(ExtractWalk, AFileThatAppearsLateIsNeverReplacedWithoutForce) {
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replacing" : "not replacing");
    TempDir dir;
    dir.MakeDir("out");
    WriteFileBytes(dir / "p.tvl", PackageOf({{u"\\a.txt", std::string("a")}, {u"\\b.txt", std::string("b")}}));
    ExtractOptions options;
    options.replaceExisting = replace;
    options.onEntry = [&](const std::string& rel) {
      if (rel == "b.txt") WriteFileBytes(dir / "out/b.txt", "late");
    };
    const Result<ExtractSummary> done = ExtractPackage(dir / "p.tvl", dir / "out", options);
    if (replace) {
      ASSERT_TRUE(done) << done.error().message;
      EXPECT_EQ(ReadFileBytes(dir / "out/b.txt"), "b");
    } else {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().error, kErrorFileExists);
      EXPECT_EQ(done.error().path, dir / "out/b.txt");
      EXPECT_EQ(ReadFileBytes(dir / "out/b.txt"), "late");
    }
    EXPECT_EQ(ListFolder(dir / "out"), "a.txt b.txt");
  }
}

// PID of a process that has ended.
pid_t EndedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// What an extraction killed outright left in DIR: its folder is removed by
// the next extraction only when its process is gone, it is an hour old and
// it holds nothing but staged files; one with this process's own PID in
// its name makes the new extraction take the next name instead of failing.
TEST(ExtractWalk, WhatAKilledExtractionLeftIsRemovedOrSteppedAround) {
  TempDir dir;
  dir.MakeDir("out");
  const std::string gone = ".qorv-extract.tmp-" + std::to_string(EndedProcess());
  const std::string mine = ".qorv-extract.tmp-" + std::to_string(::getpid());
  struct Left {
    std::string name;
    std::vector<std::string> files;
    bool old;
    bool removed;
  } const left[] = {
      {gone, {"0", "7"}, true, true},
      {gone + ".3", {"1"}, true, true},
      {gone + ".4", {"1"}, false, false},                 // touched within the hour
      {gone + ".5", {"1", "notes.txt"}, true, false},     // holds something else
      {mine, {"2"}, true, false},                         // this process is alive
      {".qorv-extract.tmp-x1", {"1"}, true, false},       // not a name extraction makes
  };
  for (const Left& l : left) {
    dir.MakeDir("out/" + l.name);
    for (const std::string& f : l.files) dir.WriteFile("out/" + l.name + "/" + f, "staged");
    const timespec twoHoursAgo[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
    if (l.old) {
      ASSERT_EQ(::utimensat(AT_FDCWD, (dir / ("out/" + l.name)).c_str(), twoHoursAgo, 0), 0);
    }
  }
  WriteFileBytes(dir / "p.tvl", PackageOf({{u"\\a.txt", std::string("a")}}));
  const Result<ExtractSummary> done = ExtractPackage(dir / "p.tvl", dir / "out");
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(ReadFileBytes(dir / "out/a.txt"), "a");
  for (const Left& l : left) {
    std::string kept;
    for (const std::string& f : l.files) kept += (kept.empty() ? "" : " ") + f;
    EXPECT_EQ(PathExists(dir / ("out/" + l.name)), !l.removed) << l.name;
    if (!l.removed) {
      EXPECT_EQ(ListFolder(dir / ("out/" + l.name)), kept) << l.name;
    }
  }
  EXPECT_FALSE(PathExists(dir / ("out/" + mine + ".1"))) << "the new extraction's own folder goes when it ends";
}

// The stop is asked in every pass, inside the blocks of the checks before
// writing too: stopping at any ask ends the extraction with "stopped" and
// leaves no temporary file, and the checks alone ask many times for one
// large file.
TEST(ExtractWalk, AStopIsObeyedInEveryPass) {
  TempDir dir;
  const std::string big(8 << 20, '\0');
  WriteFileBytes(dir / "p.tvl", PackageOf({{u"\\small.txt", std::string("small")}, {u"\\sub", std::nullopt},
                                       {u"\\sub\\big.bin", big}}));
  uint64_t asks = 0, asksBeforeWriting = 0;
  {
    ExtractOptions options;
    options.stopRequested = [&] { return ++asks, false; };
    options.onEntry = [&](const std::string&) {
      if (asksBeforeWriting == 0) asksBeforeWriting = asks;
    };
    ASSERT_TRUE(ExtractPackage(dir / "p.tvl", dir / "whole", options));
  }
  // Three records in each of several passes would be a dozen asks; the
  // blocks are decoded in pieces of at most 1 MiB, each asked about.
  EXPECT_GT(asksBeforeWriting, 3 * 4 + 8u);
  for (uint64_t stopAt = 1; stopAt <= asks; stopAt += 1 + stopAt / 3) {
    SCOPED_TRACE(stopAt);
    const std::string out = dir / ("out" + std::to_string(stopAt));
    uint64_t n = 0;
    ExtractOptions options;
    options.stopRequested = [&] { return ++n >= stopAt; };
    const Result<ExtractSummary> done = ExtractPackage(dir / "p.tvl", out, options);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, "stopped");
    if (stopAt < asksBeforeWriting) {
      EXPECT_TRUE(!PathExists(out) || ListFolder(out).empty()) << ListFolder(out);
    }
    for (const std::string& folder : {out, out + "/sub"}) {
      if (PathExists(folder)) {
        EXPECT_EQ(ListFolder(folder).find(".tmp-"), std::string::npos) << ListFolder(folder);
      }
    }
  }
}

}  // namespace
}  // namespace qorv::test
