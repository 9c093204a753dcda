// Extraction against hostile packages and hostile destinations: nothing is
// ever written outside the target folder, nothing already there is written
// through or lost, and nothing at all is written from a package whose names
// or layout are wrong. Also list's text output and a FIFO as the package.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "cli/command.h"
#include "support/package_composer.h"
#include "support/cli_run.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

// A package of one file per (name, content).
std::string PackageOf(const std::vector<std::pair<std::u16string, std::string>>& files) {
  CPackageComposer c;
  std::string index;
  for (const auto& [name, content] : files) index += CPackageComposer::FileRecord(name, c.AddBlock(content), content.size());
  return c.Finish(index + CPackageComposer::Terminator());
}

mode_t ModeOf(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The folder "t" holds the package p.tvl, the destination out/ and a folder
// outside/ with a secret that no extraction may touch.
struct Scene {
  TempDir dir;
  std::string package = dir / "p.tvl";
  std::string out = dir / "out";
  std::string secret = dir / "outside/secret.txt";
  Scene() {
    dir.WriteFile("outside/secret.txt", "secret");
    dir.MakeDir("out");
  }
};

TEST(Extraction, Attacks) {
  struct Case {
    const char* what;
    std::function<std::string(Scene&)> setup;  // returns the package bytes
    int status;
    std::string message;                   // in the error when status is 1
    std::function<void(const Scene&)> check;
  } cases[] = {
      {"a hard link in the destination to a file outside",
       [](Scene& s) {
         EXPECT_EQ(::link(s.secret.c_str(), (s.out + "/a.txt").c_str()), 0);
         return PackageOf({{u"\\a.txt", "from the package"}});
       },
       0, "",
       [](const Scene& s) { EXPECT_EQ(ReadFileBytes(s.out + "/a.txt"), "from the package"); }},
      {"a symbolic link in the destination to a file outside",
       [](Scene& s) {
         EXPECT_EQ(::symlink(s.secret.c_str(), (s.out + "/a.txt").c_str()), 0);
         return PackageOf({{u"\\a.txt", "from the package"}});
       },
       0, "",
       [](const Scene& s) {
         EXPECT_TRUE(S_ISREG(ModeOf(s.out + "/a.txt")));
         EXPECT_EQ(ReadFileBytes(s.out + "/a.txt"), "from the package");
       }},
      {"a set-user-ID file in the destination",
       [](Scene& s) {
         WriteFileBytes(s.out + "/tool", "old tool");
         EXPECT_EQ(::chmod((s.out + "/tool").c_str(), 04755), 0);
         return PackageOf({{u"\\tool", "new content"}});
       },
       0, "", [](const Scene& s) { EXPECT_EQ(ModeOf(s.out + "/tool") & 07777, 0755u); }},
      {"a name with a colon, as a build writes it",
       [](Scene&) { return PackageOf({{u"\\c:notes.txt", "notes"}}); }, 0, "",
       [](const Scene& s) { EXPECT_EQ(ReadFileBytes(s.out + "/c:notes.txt"), "notes"); }},
      {"a damaged block keeps the file that was there",
       [](Scene& s) {
         WriteFileBytes(s.out + "/a.txt", "mine");
         std::string p = PackageOf({{u"\\a.txt", std::string(5000, 'x')}});
         p[20] = char(p[20] ^ 0x55);  // inside the block after the salt
         return p;
       },
       1, "", [](const Scene& s) { EXPECT_EQ(ReadFileBytes(s.out + "/a.txt"), "mine"); }},
      {"the package itself as a record",
       [](Scene& s) {
         // Extracted into its own folder, the package would replace itself.
         s.out = s.dir.Path();
         return PackageOf({{u"\\p.tvl", "not the package"}});
       },
       1, "it is the package being read",
       [](const Scene& s) { EXPECT_NE(ReadFileBytes(s.package), "not the package"); }},
      {"the package as a later record: nothing is written before it",
       [](Scene& s) {
         s.out = s.dir.Path();
         return PackageOf({{u"\\a.txt", "first"}, {u"\\p.tvl", "not the package"}});
       },
       1, "it is the package being read",
       [](const Scene& s) {
         EXPECT_NE(ReadFileBytes(s.package), "not the package");
         EXPECT_FALSE(std::filesystem::exists(s.out + "/a.txt"));
       }},
      {"eight records at one block",
       [](Scene&) {
         CPackageComposer c;
         const std::string big(1 << 20, 'z');
         const uint32_t at = c.AddBlock(big);
         std::string index;
         for (int i = 0; i < 8; ++i) index += CPackageComposer::FileRecord(u"\\copy" + std::u16string(1, u'0' + i), at, big.size());
         return c.Finish(index + CPackageComposer::Terminator());
       },
       1, "not directly after the previous block", {}},
      {"a gap between blocks",
       [](Scene&) {
         CPackageComposer c;
         c.AddBlock("skipped");
         const uint32_t at = c.AddBlock("data");
         return c.Finish(CPackageComposer::FileRecord(u"\\a.txt", at, 4) + CPackageComposer::Terminator());
       },
       1, "not directly after the previous block", {}},
      {"a record larger than its block",
       [](Scene&) {
         CPackageComposer c;
         const uint32_t at = c.AddBlock("four");
         return c.Finish(CPackageComposer::FileRecord(u"\\a.txt", at, 1 << 30) + CPackageComposer::Terminator());
       },
       1, "holds 4 bytes, its record says 1073741824", {}},
      {"an escape sequence in a name after a good file",
       [](Scene&) { return PackageOf({{u"\\good.txt", "good"}, {u"\\evil\x1B[2J", "evil"}}); }, 1,
       "it holds a control character", {}},
      {"a line break in a name",
       [](Scene&) { return PackageOf({{u"\\good.txt", "good"}, {u"\\two\nlines", "evil"}}); }, 1,
       "it holds a control character", {}},
      {"a \"..\" name after a good file",
       [](Scene&) { return PackageOf({{u"\\good.txt", "good"}, {u"\\..\\evil", "evil"}}); }, 1, "\"..\" component",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    WriteFileBytes(s.package, c.setup(s));
    const std::string before = ListFolder(s.out);
    // --force: the files planted in DIR are to be replaced, never written through.
    const CliRun r = Cli({"extract", s.package, s.out, "--force"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(s.secret), "secret");
    EXPECT_EQ(ListFolder(s.dir / "outside"), "secret.txt");
    // A refused package writes nothing; no extraction leaves a temporary file.
    if (c.status != 0) {
      EXPECT_EQ(ListFolder(s.out), before);
    }
    EXPECT_EQ(ListFolder(s.out).find(".tmp-"), std::string::npos) << ListFolder(s.out);
    if (c.check) c.check(s);
  }
}

// Names that pass one by one but cannot all be written: extract refuses the
// package before writing anything, with --force or without, and verify calls
// it damaged where no extraction of it could be whole.
// levels parts "d" deep: a name of 2 * levels - 1 bytes after the backslash.
std::u16string DeepName(size_t levels) {
  std::u16string name;
  for (size_t i = 0; i < levels; ++i) name += u"\\d";
  return name;
}

TEST(Extraction, NamesThatCannotBeWrittenTogether) {
  const std::u16string longPart(256, u'n');
  std::string shownStart;  // the first 60 bytes of a name that long, as messages show it
  for (int i = 0; i < 30; ++i) shownStart += "d/";
  struct Case {
    const char* what;
    std::string package;
    std::string message;
    bool verifyFails;
  } cases[] = {
      {"two equal names", PackageOf({{u"\\first", "1"}, {u"\\a\\b.txt", "2"}, {u"\\a\\b.txt", "3"}}),
       "two records are named \"a/b.txt\"", true},
      {"lone surrogates that both become U+FFFD",
       PackageOf({{u"\\first", "1"}, {u"\\x\xD800", "2"}, {u"\\x\xDC00", "3"}}),
       "two records are named \"x\xEF\xBF\xBD\"", true},
      {"a folder and a file of one name",
       [] {
         CPackageComposer c;
         const uint32_t first = c.AddBlock("1");
         const uint32_t second = c.AddBlock("2");
         return c.Finish(CPackageComposer::FileRecord(u"\\first", first, 1) + CPackageComposer::FolderRecord(u"\\same") +
                         CPackageComposer::FileRecord(u"\\same", second, 1) + CPackageComposer::Terminator());
       }(),
       "two records are named \"same\"", true},
      {"a file, then a name below it", PackageOf({{u"\\first", "1"}, {u"\\f", "2"}, {u"\\f\\g\\h", "3"}}),
       "\"f\" is a file, yet \"f/g/h\" is below it", true},
      {"a name, then a file above it", PackageOf({{u"\\first", "1"}, {u"\\f\\g\\h", "2"}, {u"\\f\\g", "3"}}),
       "\"f/g\" is a file, yet \"f/g/h\" is below it", true},
      {"a name part of 256 bytes", PackageOf({{u"\\first", "1"}, {u"\\dir\\" + longPart, "2"}}),
       "a part of it is longer than 255 bytes", false},
      {"U+0085 in a name", PackageOf({{u"\\first", "1"}, {u"\\next\u0085line", "2"}}), "it holds a control character",
       false},
      {"U+009B in a name", PackageOf({{u"\\first", "1"}, {u"\\csi\u009B" u"2J", "2"}}), "it holds a control character",
       false},
      // Each of its 10,000 parts would be a folder.
      {"a path longer than a path may be", PackageOf({{u"\\first", "1"}, {DeepName(10000), "2"}}),
       "\"" + shownStart + "...\" is 19999 bytes long, more than the 4095 a path may hold",
       true},
      {"a path one byte too long", PackageOf({{u"\\first", "1"}, {DeepName(2048) + u"x", "2"}}),
       "is 4096 bytes long, more than the 4095 a path may hold", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    WriteFileBytes(s.package, c.package);
    const CliRun verified = Cli({"verify", s.package});
    EXPECT_EQ(verified.status, c.verifyFails ? 1 : 0) << verified.err;
    if (c.verifyFails) {
      EXPECT_NE(verified.err.find(c.message), std::string::npos) << verified.err;
    }
    for (const bool force : {false, true}) {
      std::vector<std::string> args{"extract", s.package, s.out};
      if (force) args.push_back("--force");
      const CliRun r = Cli(args);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(ListFolder(s.out), "");
    }
  }
  // The longest part Linux takes is written.
  Scene s;
  WriteFileBytes(s.package, PackageOf({{u"\\" + std::u16string(255, u'n'), "2"}}));
  const CliRun r = Cli({"extract", s.package, s.out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(s.out + "/" + std::string(255, 'n')), "2");
  // And the longest path.
  Scene deep;
  WriteFileBytes(deep.package, PackageOf({{DeepName(2048), "3"}}));
  const CliRun longest = Cli({"extract", deep.package, deep.out});
  EXPECT_EQ(longest.status, 0) << longest.err;
  // Longer than a path from the test's folder, so walked down folder by folder.
  int fd = ::open(deep.out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < 2047 && fd >= 0; ++i) {
    const int below = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = below;
  }
  ASSERT_GE(fd, 0);
  const int file = ::openat(fd, "d", O_RDONLY | O_CLOEXEC);
  ::close(fd);
  ASSERT_GE(file, 0);
  char content[4] = {};
  EXPECT_EQ(::read(file, content, sizeof content), 1);
  ::close(file);
  EXPECT_EQ(std::string(content), "3");
  EXPECT_EQ(Cli({"verify", deep.package}).status, 0);
  // Halved by a rename, so that the temporary folder's removal reaches it by path.
  std::string half;
  for (int i = 0; i < 1024; ++i) half += i ? "/d" : "d";
  EXPECT_EQ(::rename((deep.out + "/" + half).c_str(), (deep.out + "/lower").c_str()), 0);
}

// A write that fails deep inside the extraction (here at the file size
// limit) comes out as a failure that names the file being written, and what
// was there stays as it was.
TEST(Extraction, AFailedWriteNamesTheFileAndKeepsWhatWasThere) {
  Scene s;
  WriteFileBytes(s.package, PackageOf({{u"\\a.txt", std::string(200000, 'x')}}));
  WriteFileBytes(s.out + "/a.txt", "mine");
  struct sigaction ignore{}, before{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0);
  struct rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limit = saved;
  limit.rlim_cur = 150000;  // far above the package, below the file
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const CliRun r = Cli({"extract", s.package, s.out, "--force"});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &before, nullptr);
  EXPECT_EQ(r.status, 1);
  // EFBIG is the Win32 "disk full", whose text is that of ENOSPC.
  EXPECT_EQ(r.err, "qorv-pack extract: " + s.out + "/a.txt: " + std::strerror(ENOSPC) + "\n");
  EXPECT_EQ(ReadFileBytes(s.out + "/a.txt"), "mine");
  EXPECT_EQ(ListFolder(s.out), "a.txt");
}

// C1 controls and the marks that reorder a terminal's text are shown as
// \uNNNN, C0 controls as \xHH: no name reaches the terminal raw.
TEST(Extraction, ListEscapesControlCharactersInNames) {
  TempDir dir;
  WriteFileBytes(dir / "p.tvl", PackageOf({{u"\\fake\nfile  0  1999-01-01T00:00:00Z  \\x", "a"},
                                       {u"\\red\x1B[31m", "b"},
                                       {u"\\c1 \u0085 \u009B \u0080 \u009F", "c"},
                                       {u"\\bidi \u202E \u202A \u2066 \u2069 \u200E \u200F \u061C", "d"},
                                       {u"\\kept \u00A0\u00E9\u2070", "e"}}));
  const CliRun r = Cli({"list", dir / "p.tvl"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1B'), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\\fake\\x0Afile"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\\red\\x1B[31m"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\\c1 \\u0085 \\u009B \\u0080 \\u009F\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\\bidi \\u202E \\u202A \\u2066 \\u2069 \\u200E \\u200F \\u061C\n"), std::string::npos) << r.out;
  // Printable characters beside them stay as they are.
  EXPECT_NE(r.out.find("\\kept \u00A0\u00E9\u2070\n"), std::string::npos) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4 + 5 + 1);  // the header, one line per record, the totals
}

TEST(Extraction, FifoAsThePackageIsRefusedAtOnce) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "p.tvl").c_str(), 0666), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list", dir / "p.tvl"}, {"verify", dir / "p.tvl"}, {"extract", dir / "p.tvl", dir / "out"}}) {
    SCOPED_TRACE(args[0]);
    const CliRun r = Cli(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("it is a FIFO (named pipe)"), std::string::npos) << r.err;
  }
  EXPECT_EQ(ListFolder(dir.Path()), "p.tvl");
}

// A signal while a large file is written: the extraction stops, leaves no
// temporary file, and the file that was there before stays as it was.
TEST(Extraction, SignalsLeaveNoTemporaryFile) {
  std::string noise(48 << 20, '\0');
  std::mt19937 random(7);
  for (size_t i = 0; i < noise.size(); i += 4) {
    const uint32_t v = random();
    std::memcpy(&noise[i], &v, 4);
  }
  const std::string package = PackageOf({{u"\\big.bin", noise}});
  noise.clear();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    Scene s;
    WriteFileBytes(s.package, package);
    WriteFileBytes(s.out + "/big.bin", "the earlier file");
    const std::string exe = std::string(QORV_BIN_DIR) + "/qorv-pack";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::execl(exe.c_str(), exe.c_str(), "extract", s.package.c_str(), s.out.c_str(), "--force", nullptr);
      ::_exit(127);
    }
    // Waits for the temporary file to appear, then signals.
    bool sent = false;
    for (int i = 0; i < 20000 && !sent; ++i) {
      if (ListFolder(s.out).find(".tmp-") != std::string::npos) {
        ::kill(pid, signal);
        sent = true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ListFolder(s.out), "big.bin");
    EXPECT_EQ(ReadFileBytes(s.out + "/big.bin"), "the earlier file");
  }
}

}  // namespace
}  // namespace qorv::test
