// What a build does to its output and with sources that change under it:
// every kind of output path, a stop at every point of the log, files that
// shrink or grow while they are packed, outputs that are not packages, and
// two builds of one output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>

#include "cli/command.h"
#include "package/read/package_verifier.h"
#include "platform/atomic_file.h"
#include "support/fake_build.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

// A folder "src" with two files and an output "out.tvl" beside it.
struct Build {
  TempDir dir;
  FakeSettings settings;

  Build() {
    dir.WriteFile("src/a.txt", "alpha");
    dir.WriteFile("src/big.bin", std::string(300000, 'b'));
    settings.folder = dir / "src/";
    settings.output = "../out.tvl";
    settings.Add("a.txt", "a.txt", false);
    settings.Add("big.bin", "big.bin", false);
  }
  std::string Output() const { return dir / "out.tvl"; }
  // Everything in the folder of the output, so a leftover temporary shows.
  std::string Listing() const { return ListFolder(dir.Path()); }
};

// A log that runs a callback on each text before answering.
struct HookedLog : RecordingLog {
  std::function<bool(const std::string&)> onText;  // false: ask to stop
  bool Log(const std::string& text) override {
    texts.push_back(text);
    return !onText || onText(text);
  }
};

bool Ended(const RecordingLog& log, const char* closing) {
  return log.texts.back() == std::string("\r\n---------------------- ") + closing + " ----------------------\r\n";
}

TEST(BuildOutput, EveryKindOfOutputPath) {
  struct Case {
    const char* what;
    std::function<bool(Build&)> setup;  // false: the case cannot be set up here
    bool succeeds;
    std::string message;                        // in the log when it fails
    std::function<void(const Build&)> check;    // after the build
  } cases[] = {
      {"a symbolic link: its target is replaced, the link stays",
       [](Build& b) {
         b.dir.WriteFile("real.tvl", kPreviousPackage);
         return ::symlink("real.tvl", b.Output().c_str()) == 0;
       },
       true, "",
       [](const Build& b) {
         struct stat st{};
         ASSERT_EQ(::lstat(b.Output().c_str(), &st), 0);
         EXPECT_TRUE(S_ISLNK(st.st_mode));
         EXPECT_TRUE(VerifyPackage(b.dir / "real.tvl").ok());
       }},
      {"a link to a file that does not exist yet",
       [](Build& b) { return ::symlink("new.tvl", b.Output().c_str()) == 0; }, true, "",
       [](const Build& b) { EXPECT_TRUE(VerifyPackage(b.dir / "new.tvl").ok()); }},
      {"a character device is written in place",
       [](Build& b) { return ::mknod(b.Output().c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }, true, "",
       [](const Build& b) {
         struct stat st{};
         ASSERT_EQ(::lstat(b.Output().c_str(), &st), 0);
         EXPECT_TRUE(S_ISCHR(st.st_mode));
       }},
      {"a folder", [](Build& b) { return ::mkdir(b.Output().c_str(), 0777) == 0; }, false,
       "cannot be replaced: it is a folder", {}},
      {"a FIFO", [](Build& b) { return ::mkfifo(b.Output().c_str(), 0666) == 0; }, false,
       "cannot be replaced: it is a FIFO", {}},
      {"a socket",
       [](Build& b) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         if (b.Output().size() >= sizeof addr.sun_path) return false;
         std::strcpy(addr.sun_path, b.Output().c_str());
         const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
         ::close(fd);
         return bound;
       },
       false, "cannot be replaced: it is a socket", {}},
      {"a folder that cannot be written",
       [](Build& b) {
         // Root may write anywhere but in /sys.
         if (::geteuid() != 0) return ::chmod(b.dir.Path().c_str(), 0555) == 0;
         b.settings.output = "/sys/qorv-test.tvl";
         return ::access("/sys", F_OK) == 0;
       },
       false, "cannot create a temporary file in ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build b;
    if (!c.setup(b)) {
      ::chmod(b.dir.Path().c_str(), 0755);
      std::cout << "not set up here: " << c.what << "\n";
      continue;
    }
    RecordingLog log;
    const bool ok = RunBuild(b.settings, log);
    ::chmod(b.dir.Path().c_str(), 0755);
    EXPECT_EQ(ok, c.succeeds) << log.Joined();
    EXPECT_TRUE(Ended(log, c.succeeds ? "done" : "optCancel")) << log.Joined();
    if (!c.succeeds) {
      EXPECT_NE(log.Joined().find("\r\nerror: " + c.message), std::string::npos) << log.Joined();
    }
    EXPECT_EQ(b.Listing().find(".tmp-"), std::string::npos) << b.Listing();
    if (c.check) c.check(b);
  }
}

// A stop answered at any call of the log: a build that says Cancelled has
// left the previous package as it was; one that says done has replaced it.
TEST(BuildOutput, StopAtEveryPointOfTheLog) {
  Build probe;
  RecordingLog full;
  ASSERT_TRUE(RunBuild(probe.settings, full));
  const size_t calls = full.texts.size();
  for (size_t stopAt = 1; stopAt <= calls; ++stopAt) {
    SCOPED_TRACE("stop from call " + std::to_string(stopAt));
    Build b;
    b.dir.WriteFile("out.tvl", kPreviousPackage);
    HookedLog log;
    size_t seen = 0;
    log.onText = [&](const std::string&) { return ++seen < stopAt; };
    std::string identifier;
    const bool ok = RunBuild(b.settings, log, "", -1, &identifier);
    EXPECT_TRUE(Ended(log, ok ? "done" : "optCancel"));
    EXPECT_EQ(b.Listing(), "out.tvl src");
    if (ok) {
      const VerifyResult v = VerifyPackage(b.Output());
      EXPECT_TRUE(v.ok()) << v.status.message;
      EXPECT_EQ(v.identifier, identifier);
      EXPECT_NE(log.Joined().find("PROG_Info: " + identifier), std::string::npos);
    } else {
      EXPECT_EQ(ReadFileBytes(b.Output()), kPreviousPackage);
    }
  }
}

// The size is taken when a file is opened; a watch on the pool changes the
// file just after its worker opened it and before its first read.
TEST(BuildOutput, SourcesThatChangeSizeWhilePacked) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> change;
    bool succeeds;
    std::string packed;  // what big.bin holds in the package
  } cases[] = {
      {"shrinks", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 1000), 0); }, false, ""},
      {"grows",
       [](const std::string& p) {
         const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND);
         ASSERT_EQ(::write(fd, "more", 4), 4);
         ::close(fd);
       },
       true, std::string(300000, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build b;
    b.dir.WriteFile("out.tvl", kPreviousPackage);
    std::atomic<int> changes{0};
    PoolWatch watch;
    watch.piece = [&](size_t index, size_t pieces, bool) {
      if (index == 1 && pieces == 0) {  // big.bin, just opened
        c.change(b.dir / "src/big.bin");
        ++changes;
      }
    };
    RecordingLog log;
    EXPECT_EQ(RunBuild(b.settings, log, "", -1, nullptr, 1, watch), c.succeeds) << log.Joined();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(b.Listing(), "out.tvl src");
    if (!c.succeeds) {
      EXPECT_NE(log.Joined().find("file: " + b.dir / "src/big.bin\r\nerror: The file became shorter while it was packed"),
                std::string::npos)
          << log.Joined();
      EXPECT_EQ(ReadFileBytes(b.Output()), kPreviousPackage);
      continue;
    }
    const VerifyResult v = VerifyPackage(b.Output());
    ASSERT_TRUE(v.ok()) << v.status.message;
    TempDir out;
    std::ostringstream o, e;
    ASSERT_EQ(cli::RunCli({"extract", b.Output(), out.Path()}, o, e), 0) << e.str();
    EXPECT_EQ(ReadFileBytes(out / "big.bin"), c.packed);
  }
}

// A file of /proc says it is empty; it is packed as what its size says.
TEST(BuildOutput, ProcFileIsPackedAsItsRecordedSize) {
  Build b;
  ASSERT_EQ(::symlink("/proc/self/status", (b.dir / "src/status").c_str()), 0);
  b.settings.Add("status", "status", false);
  RecordingLog log;
  ASSERT_TRUE(RunBuild(b.settings, log)) << log.Joined();
  const VerifyResult v = VerifyPackage(b.Output());
  EXPECT_TRUE(v.ok()) << v.status.message;
}

TEST(BuildOutput, ReplacesOnlyPackagesUnlessAllowed) {
  struct Case {
    const char* what;
    std::string existing;
    bool allow;
    bool replaced;
  } cases[] = {
      {"a package", kPreviousPackage, false, true},
      {"a file that is not a package", "export PATH=~/bin:$PATH\n", false, false},
      {"an empty file: nothing to lose", "", false, true},
      {"a file that is not a package, allowed", "export PATH=~/bin:$PATH\n", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build b;
    b.dir.WriteFile("out.tvl", c.existing);
    RecordingLog log;
    CBuildThread worker(NameAsText(), "");
    worker.SetStartDelay(std::chrono::milliseconds(0));
    worker.SetReplaceAnyFile(c.allow);
    worker.Run(b.settings, log);
    EXPECT_EQ(worker.Succeeded(), c.replaced) << log.Joined();
    EXPECT_EQ(VerifyPackage(b.Output()).ok(), c.replaced);
    if (!c.replaced) {
      EXPECT_EQ(ReadFileBytes(b.Output()), c.existing);
      EXPECT_NE(log.Joined().find("file: " + b.dir / "src/../out.tvl\r\nerror: The file exists and is not a package"),
                std::string::npos)
          << log.Joined();
    }
    EXPECT_EQ(b.Listing(), "out.tvl src");
  }
}

TEST(BuildOutput, ForceLetsQorvPackReplaceAnyFile) {
  Build b;
  b.dir.WriteFile("src/tarvel.dwf", "OUTPUT ../out.tvl\r\nTYPE Library\r\n");
  b.dir.WriteFile("out.tvl", "not a package");
  std::ostringstream o1, e1, o2, e2;
  EXPECT_EQ(cli::RunCli({"build", b.dir / "src", "--language", "English"}, o1, e1), 1);
  EXPECT_NE(o1.str().find("is not a package"), std::string::npos) << o1.str();
  EXPECT_EQ(ReadFileBytes(b.Output()), "not a package");
  EXPECT_EQ(cli::RunCli({"build", b.dir / "src", "--language", "English", "--force"}, o2, e2), 0) << o2.str();
  EXPECT_TRUE(VerifyPackage(b.Output()).ok());
}

// While one writer holds the output, a second build fails and names it;
// the lock file goes with the writer, and no output appears meanwhile.
TEST(BuildOutput, SecondBuildOfOneOutputIsRefused) {
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "output existed" : "no output yet");
    Build b;
    if (existed) b.dir.WriteFile("out.tvl", kPreviousPackage);
    {
      CAtomicFile first;
      ASSERT_TRUE(first.Open(b.Output(), true));
      RecordingLog log;
      EXPECT_FALSE(RunBuild(b.settings, log));
      EXPECT_NE(log.Joined().find("file: " + b.dir / "src/../out.tvl\r\nerror: Another process has locked the file"),
                std::string::npos)
          << log.Joined();
      EXPECT_EQ(PathExists(b.Output()), existed);
    }
    EXPECT_EQ(b.Listing(), existed ? "out.tvl src" : "src");
    RecordingLog log;
    EXPECT_TRUE(RunBuild(b.settings, log)) << log.Joined();
  }
}

// A build killed part-way (SIGKILL: no clean-up runs) leaves its lock file
// and temporary file, never anything at the output's name; its lock dies
// with it, so the next build runs, removes what the killed one left and
// replaces the output without --force (the earlier package, or nothing).
TEST(BuildOutput, KilledBuildNeitherShowsAnOutputNorBlocksTheNext) {
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "output existed" : "no output yet");
    Build b;
    b.dir.WriteFile("src/big.bin", std::string(3000000, 'b'));
    if (existed) b.dir.WriteFile("out.tvl", kPreviousPackage);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Mid-copy: tell the test, then wait to be killed.
      HookedLog log;
      log.onText = [&](const std::string& text) {
        if (text.empty()) {
          (void)!::write(ready[1], "x", 1);
          for (;;) ::pause();
        }
        return true;
      };
      RunBuild(b.settings, log, "", -1, nullptr, 1);
      ::_exit(1);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // While it runs: no output made, the old one as it was, a second build refused.
    if (existed) {
      EXPECT_EQ(ReadFileBytes(b.Output()), kPreviousPackage);
    } else {
      EXPECT_FALSE(PathExists(b.Output()));
    }
    RecordingLog refused;
    EXPECT_FALSE(RunBuild(b.settings, refused));
    EXPECT_NE(refused.Joined().find("Another process has locked the file"), std::string::npos) << refused.Joined();
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string left = b.Listing();
    EXPECT_NE(left.find(".out.tvl.lock"), std::string::npos) << left;
    EXPECT_NE(left.find(".out.tvl.tmp-"), std::string::npos) << left;
    EXPECT_EQ(PathExists(b.Output()), existed);

    RecordingLog log;
    EXPECT_TRUE(RunBuild(b.settings, log)) << log.Joined();
    EXPECT_TRUE(VerifyPackage(b.Output()).ok());
    EXPECT_EQ(b.Listing(), "out.tvl src");
  }
}

// Temporary files of the output that a live writer holds are not touched by
// the next build's clean-up; only its own lock decides whether it runs.
TEST(BuildOutput, CleanUpLeavesTemporaryFilesThatAWriterHolds) {
  Build b;
  CAtomicFile other;  // a writer of the same name without the build lock
  ASSERT_TRUE(other.Open(b.Output()));
  ASSERT_TRUE(other.File().Write("partial", 7));
  const std::string held = other.TemporaryPath();
  b.dir.WriteFile(".out.tvl.tmp-1-1", "left by a killed build");
  RecordingLog log;
  EXPECT_TRUE(RunBuild(b.settings, log)) << log.Joined();
  EXPECT_TRUE(PathExists(held));
  EXPECT_FALSE(PathExists(b.dir / ".out.tvl.tmp-1-1"));
  other.Discard();
  EXPECT_EQ(b.Listing(), "out.tvl src");
}

}  // namespace
}  // namespace qorv::test
