// qorv-pack build: the example project end to end, options, the checks
// before a build, and Ctrl-C in a real process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "cli/command.h"
#include "package/read/package_reader.h"
#include "package/read/package_verifier.h"
#include "platform/unicode.h"
#include "support/cli_run.h"
#include "support/fake_build.h"
#include "support/sample_bytes.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

// A copy of examples/hello to build in.
struct Hello {
  TempDir dir;
  std::string folder = dir / "hello";
  Hello() {
    std::filesystem::copy(std::string(QORV_SOURCE_DIR) + "/examples/hello", folder,
                          std::filesystem::copy_options::recursive);
  }
};

TEST(BuildCommand, PacksTheExampleAsItsProjectFileSays) {
  Hello h;
  const std::string dwf = ReadFileBytes(h.folder + "/tarvel.dwf");
  // The language is named: the default follows the profile beside the program.
  const CliRun r = Cli({"build", h.folder, "--language", "English"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("------------------ Build started ------------------\n\nOutput file: \"" + h.folder +
                       "/hello.tvl\" ...\n\n"),
            0u)
      << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  EXPECT_NE(r.out.find("Folder: images\\\nFile: images\\logo.gif\n"), std::string::npos) << r.out;
  const VerifyResult v = VerifyPackage(h.folder + "/hello.tvl");
  ASSERT_TRUE(v.ok()) << v.status.message;
  EXPECT_TRUE(r.out.ends_with("\nPROG_Info: " + v.identifier + "\n\n---------------------- Done ----------------------\n"))
      << r.out;
  // Library: no startup page first; the excluded backup and the project file stay out.
  EXPECT_EQ(RecordNames(h.folder + "/hello.tvl"),
            (std::vector<std::string>{"\\about.tvx", "\\data", "\\data\\greeting.txt", "\\images", "\\images\\logo.gif",
                                      "\\main.tvx", "\\scripts", "\\scripts\\greet.tvs"}));
  EXPECT_EQ(ReadFileBytes(h.folder + "/tarvel.dwf"), dwf);  // written only with --save
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A cache that cannot be used never fails a build; its one line is in the
// log, or on stderr where the log is not shown (--quiet, --json).
TEST(BuildCommand, AnUnusableCacheIsToldWhereverTheLogGoes) {
  Hello h;
  h.dir.WriteFile("a-file", "not a folder");
  const char* before = std::getenv("QORV_CACHE_DIR");
  const std::string saved = before ? before : "";
  ::setenv("QORV_CACHE_DIR", (h.dir / "a-file/blocks").c_str(), 1);
  struct Case {
    std::vector<std::string> flags;
    bool inLog;
  } const cases[] = {{{}, true}, {{"--quiet"}, false}, {{"--json"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags.empty() ? "log" : c.flags[0]);
    std::vector<std::string> args = {"build", h.folder, "--language", "English"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const CliRun r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Count(r.out, "he build cache was not used: "), c.inLog ? 1u : 0u) << r.out;
    EXPECT_EQ(Count(r.err, "he build cache was not used: "), c.inLog ? 0u : 1u) << r.err;
    if (c.flags == std::vector<std::string>{"--json"}) {
      EXPECT_TRUE(r.out.starts_with("{")) << r.out;
    }
  }
  if (before) {
    ::setenv("QORV_CACHE_DIR", saved.c_str(), 1);
  } else {
    ::unsetenv("QORV_CACHE_DIR");
  }
  EXPECT_TRUE(VerifyPackage(h.folder + "/hello.tvl").ok());
}

TEST(BuildCommand, OptionsOverrideTheProjectFileAndSaveWritesIt) {
  Hello h;
  h.dir.WriteFile("stub.bin", "STUB");
  const CliRun r = Cli({"build", h.folder + "/tarvel.dwf", "--application", "--startup", "about.tvx", "--output",
                        "../app.exe", "--stub", h.dir / "stub.bin", "--save", "--language", "deutsch"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Datei: about.tvx"), std::string::npos) << r.out;  // the German log
  const std::string app = h.dir / "app.exe";
  EXPECT_EQ(ReadFileBytes(app).substr(0, 4), "STUB");
  EXPECT_EQ(RecordNames(app).front(), "\\about.tvx");
  EXPECT_EQ(ReadFileBytes(h.folder + "/tarvel.dwf"),
            "OUTPUT ../app.exe\r\nSTARTUP about.tvx\r\nTYPE Application\r\nEXCLUDE data\\greeting.bak\r\n"
            "EXCLUDE tarvel.dwf\r\n");
}

// The second build of a folder that holds its own package failed: the old
// package was listed, checked and refused.
TEST(BuildCommand, RebuildsWithThePackageInsideTheFolder) {
  Hello h;
  h.dir.WriteFile("hello/tarvel.dwf", "OUTPUT hello.tvl\r\nTYPE Library\r\n");  // no EXCLUDE for it
  for (int build = 1; build <= 2; ++build) {
    const CliRun r = Cli({"build", h.folder, "--language", "English"});
    ASSERT_EQ(r.status, 0) << "build " << build << "\n" << r.out << r.err;
    for (const std::string& name : RecordNames(h.folder + "/hello.tvl")) EXPECT_FALSE(name.ends_with(".tvl")) << name;
  }
  // A second name: the first package is not packed into the second.
  const CliRun r = Cli({"build", h.folder, "--output", "again.tvl", "--language", "English"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const std::string& name : RecordNames(h.folder + "/again.tvl")) EXPECT_FALSE(name.ends_with(".tvl")) << name;
  const CliRun third = Cli({"build", h.folder, "--output", "again.tvl", "--language", "English"});
  EXPECT_EQ(third.status, 0) << third.out << third.err;
}

// Command-line paths: the folder, a file in it, a path that begins with "//"
// (the root on Linux) or with blanks; a path that names nothing packs no
// parent of it and exits 2.
TEST(BuildCommand, FolderArgumentsOpenTheRightFolder) {
  Hello h;
  for (const std::string& path : {h.folder, h.folder + "/", h.folder + "/main.tvx", h.folder + "/./data/..",
                                  "/" + h.folder, "  " + h.folder}) {
    SCOPED_TRACE(path);
    std::filesystem::remove(h.dir / "out.tvl");
    const CliRun r = Cli({"build", path, "--output", h.dir / "out.tvl"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(RecordNames(h.dir / "out.tvl").size(), 8u);
  }
  for (const std::string& path : {h.dir / "hlelo", h.folder + "/mian.tvx", h.folder + "/nothing/main.tvx", std::string(" ")}) {
    SCOPED_TRACE(path);
    std::filesystem::remove(h.dir / "out.tvl");
    const CliRun r = Cli({"build", path, "--output", h.dir / "out.tvl"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("qorv-pack build: " + path + ": ", 0), 0u) << r.err;
    EXPECT_FALSE(PathExists(h.dir / "out.tvl"));
  }
}

TEST(BuildCommand, FailedChecksExitWithTheirMessage) {
  struct Case {
    const char* what;
    std::function<void(TempDir&)> setup;
    std::vector<std::string> extra;
    std::string message;
  } cases[] = {
      {"empty folder", [](TempDir&) {}, {"--output", "x.tvl"}, "Please enter Source Folder!\n"},
      {"everything excluded",
       [](TempDir& d) { d.WriteFile("p/a.txt", "a"), d.WriteFile("p/tarvel.dwf", "OUTPUT x.tvl\r\nEXCLUDE a.txt\r\n"); },
       {},
       "Please enter Source Folder!\n"},
      {"no output", [](TempDir& d) { d.WriteFile("p/a.txt", "a"); }, {"--library"}, "Please enter Output File!\n"},
      {"no startup page", [](TempDir& d) { d.WriteFile("p/a.txt", "a"); }, {"--output", "x.exe"}, "Please select Startup!\n"},
      // The wizard's text alone names no way out on the command line.
      {"no startup page, the way out", [](TempDir& d) { d.WriteFile("p/a.txt", "a"); }, {"--output", "x.exe"},
       "there is\nnone: add one, or give --library to build a Library (.tvl), which needs no page.\n"},
      {"unknown startup page", [](TempDir& d) { d.WriteFile("p/main.tvx", "a"); }, {"--startup", "other.tvx"}, "not a checked .tvx page"},
      {"unknown language", [](TempDir& d) { d.WriteFile("p/a.txt", "a"); }, {"--language", "Klingon"}, "no language \"Klingon\""},
      {"conflicting kinds", [](TempDir& d) { d.WriteFile("p/a.txt", "a"); }, {"--library", "--application"}, "exclude each other"},
      {"no workers", [](TempDir& d) { d.WriteFile("p/a.txt", "a"); }, {"--jobs", "0"}, "--jobs needs a number from 1"},
      {"jobs not a number", [](TempDir& d) { d.WriteFile("p/a.txt", "a"); }, {"--jobs", "two"}, "--jobs needs a number from 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    d.MakeDir("p");
    c.setup(d);
    std::vector<std::string> args = {"build", d / "p"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const CliRun r = Cli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  const CliRun missing = Cli({"build", "/nonexistent/folder/x"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("/nonexistent/folder/x"), std::string::npos);
}

// An OUTPUT line that leads out of the project folder (up, absolute, or
// through a link) still builds, with a warning naming the file it writes;
// --output, the caller's own choice, and an output inside give none.
TEST(BuildCommand, WarnsWhenTheProjectFileWritesOutsideTheFolder) {
  struct Case {
    const char* what;
    std::string outputLine;            // "$" stands for the temporary folder
    std::vector<std::string> extra;
    std::string warned;                // the resolved output named, "" for no warning
  } cases[] = {
      {"inside", "OUTPUT out.tvl", {}, ""},
      {"one level up", "OUTPUT ../out.tvl", {}, "/out.tvl"},
      {"absolute", "OUTPUT $/x/y.tvl", {}, "/x/y.tvl"},
      {"through a link at the output's name", "OUTPUT link.tvl", {}, "/victim.tvl"},
      {"up, but chosen with --output", "OUTPUT out.tvl", {"--output", "../out.tvl"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    d.MakeDir("x");
    d.WriteFile("p/a.txt", "a");
    std::string line = c.outputLine;
    if (const size_t at = line.find('$'); at != std::string::npos) line.replace(at, 1, d.Path());
    d.WriteFile("p/tarvel.dwf", line + "\r\nTYPE Library\r\nEXCLUDE link.tvl\r\n");
    d.WriteFile("victim.tvl", "");  // empty: replaced without --force
    ASSERT_EQ(::symlink("../victim.tvl", (d / "p/link.tvl").c_str()), 0);
    std::vector<std::string> args = {"build", d / "p", "--quiet"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const CliRun r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string warning = "qorv-pack build: warning: the project file's OUTPUT lies outside the project folder: ";
    if (c.warned.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      std::unique_ptr<char, decltype(&std::free)> real(::realpath(d.Path().c_str(), nullptr), &std::free);
      ASSERT_TRUE(real);
      EXPECT_EQ(r.err, warning + real.get() + c.warned + "\n");
      EXPECT_TRUE(VerifyPackage(real.get() + c.warned).ok());
    }
  }
}

// Signals to a real qorv-pack process while it packs: a stop signal ends
// the build like Cancel, the earlier package stays byte-identical and no
// temporary file is left; a log reader that goes away (SIGPIPE once the
// pipe is closed) does not stop the build.
TEST(BuildCommand, SignalsDuringABuild) {
  struct Case {
    const char* what;
    int signal;  // 0: close the log's pipe instead
  } cases[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"reader goes away", 0}};
  const std::string noise = NoiseBytes(4 << 20, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    for (int i = 0; i < 6; ++i) d.WriteFile("p/big" + std::to_string(i) + ".bin", noise);
    d.WriteFile("out.tvl", kPreviousPackage);

    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    const std::string exe = std::string(QORV_BIN_DIR) + "/qorv-pack";
    const std::string folder = d / "p";
    const std::string output = d / "out.tvl";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(pipeFd[1], 1);
      ::close(pipeFd[0]);
      // Without the cache: the six files are alike, so once one was stored
      // the rest would be only enciphered, and the build could end before
      // the signal came.
      ::execl(exe.c_str(), exe.c_str(), "build", folder.c_str(), "--library", "--output", output.c_str(), "--language",
              "English", "--no-cache", nullptr);
      ::_exit(127);
    }
    ::close(pipeFd[1]);
    std::string seen;
    char buf[4096];
    bool sent = false;
    for (ssize_t n; !(sent && c.signal == 0) && (n = ::read(pipeFd[0], buf, sizeof buf)) > 0;) {
      seen.append(buf, size_t(n));
      if (!sent && seen.find("big0.bin") != std::string::npos) {
        if (c.signal != 0) ::kill(pid, c.signal);
        sent = true;
      }
    }
    ::close(pipeFd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(sent) << seen;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(ListFolder(d.Path()), "out.tvl p");
    if (c.signal == 0) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_TRUE(VerifyPackage(output).ok());
    } else {
      // 128 + the signal for SIGINT and SIGTERM, as shells report it; 1 for other stops.
      EXPECT_EQ(WEXITSTATUS(status), c.signal == SIGHUP ? 1 : 128 + c.signal) << seen;
      EXPECT_TRUE(seen.ends_with("---------------------- Cancelled ----------------------\n")) << seen;
      EXPECT_EQ(ReadFileBytes(output), kPreviousPackage);
    }
  }
}

}  // namespace
}  // namespace qorv::test
