// qorv-pack build --watch, driven as a real process: which changes start a
// build and how many, what the package holds afterwards, failed builds, and
// the stop signals. Waits are for lines of output, each with a generous
// deadline; a build that must not happen shows up in the next line's count
// or in the number of lines at the end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>

#include "support/cli_run.h"
#include "support/independent_reader.h"
#include "support/sample_bytes.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

using Clock = std::chrono::steady_clock;

// qorv-pack build ARGS --watch as a child process with its own cache folder;
// its stdout is a pipe, or a terminal (raw, so lines end in "\n" alone).
class WatchRun {
 public:
  enum class Out { kPipe, kTerminal };
  WatchRun(const std::vector<std::string>& args, const std::string& cacheDir, Out to = Out::kPipe) {
    int outPipe[2], errPipe[2];
    if (to == Out::kTerminal) {
      outPipe[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      EXPECT_GE(outPipe[0], 0);
      EXPECT_EQ(::grantpt(outPipe[0]), 0);
      EXPECT_EQ(::unlockpt(outPipe[0]), 0);
      outPipe[1] = ::open(::ptsname(outPipe[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
      EXPECT_GE(outPipe[1], 0);
      termios raw{};
      EXPECT_EQ(::tcgetattr(outPipe[1], &raw), 0);
      ::cfmakeraw(&raw);
      EXPECT_EQ(::tcsetattr(outPipe[1], TCSANOW, &raw), 0);
    } else {
      EXPECT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
    }
    EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
    std::vector<std::string> all = {std::string(QORV_BIN_DIR) + "/qorv-pack", "build"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("--watch");
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(outPipe[1], 1);
      ::dup2(errPipe[1], 2);
      ::setenv("QORV_CACHE_DIR", cacheDir.c_str(), 1);
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    m_fds[0] = outPipe[0];
    m_fds[1] = errPipe[0];
  }
  ~WatchRun() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    ::close(m_fds[0]);
    ::close(m_fds[1]);
  }

  // Reads output until done() holds, for at most limit.
  bool ReadUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() > deadline || !ReadSome()) return false;
    }
    return true;
  }
  // The lines of the builds after the first, once there are at least n.
  std::vector<std::string> WaitForBuilds(size_t n) {
    EXPECT_TRUE(ReadUntil([&] { return BuildLines().size() >= n; })) << "waited for " << n << " builds\n" << m_out;
    return BuildLines();
  }
  // Sends signal and returns the exit status; -1 when it did not exit by
  // itself within ten seconds (it is killed then).
  int Stop(int signal) {
    ::kill(m_pid, signal);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    bool open = true;
    while ((open = ReadSome()) && Clock::now() < deadline) {
    }
    if (open) ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return !open && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Reads what comes within at most 100 ms.
  void ReadAWhile() { ReadSome(); }
  const std::string& Out() const { return m_out; }
  const std::string& Err() const { return m_err; }

  std::vector<std::string> BuildLines() const {
    static const std::regex build(R"(\d\d:\d\d:\d\d (rebuilt|rebuild failed|rebuild stopped): .*)");
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = m_out.find('\n', at)) != std::string::npos; at = end + 1) {
      std::string line = m_out.substr(at, end - at);
      // What a terminal shows of a line a progress line was drawn on.
      if (const size_t cleared = line.rfind("\r\033[K"); cleared != std::string::npos) line.erase(0, cleared + 4);
      if (std::regex_match(line, build)) lines.push_back(line.substr(9));  // without the time
    }
    return lines;
  }

 private:
  // False once both pipes are closed (a terminal reads EIO then).
  bool ReadSome() {
    pollfd fds[2] = {{m_fds[0], POLLIN, 0}, {m_fds[1], POLLIN, 0}};
    if (::poll(fds, 2, 100) <= 0) return true;
    bool open = false;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        open = true;
        continue;
      }
      char buf[4096];
      const ssize_t n = ::read(m_fds[i], buf, sizeof buf);
      if (n > 0) (i == 0 ? m_out : m_err).append(buf, size_t(n));
      open = open || n > 0 || (n < 0 && errno != EIO);
    }
    return open;
  }

  pid_t m_pid = -1;
  int m_fds[2] = {-1, -1};
  std::string m_out, m_err;
};

// The content of each file of the package by Name, and its identifier.
struct Packed {
  std::map<std::string, std::string> files;
  std::string identifier;
};
Packed ReadPacked(const std::string& package) {
  Packed packed;
  if (!PathExists(package)) return packed;
  const RawPackage raw = DecodePackage(ReadFileBytes(package));
  for (const RawRecord& r : raw.records) {
    if (!r.folder) packed.files[std::string(r.name.begin(), r.name.end())] = r.content;
  }
  packed.identifier = raw.identifier;
  return packed;
}

// A step of a watch session: a change to the folder, then the line of the
// one build it must start (its start, up to the duration), and files the
// package then holds.
struct Step {
  const char* what;
  std::function<void(const TempDir&)> change;
  std::string line;
  std::map<std::string, std::string> packed;
};

TEST(BuildWatch, EachSettledChangeBuildsOnceAndTheBuildsOwnWritesNothing) {
  TempDir d;
  d.WriteFile("p/main.tvx", "<main/>");
  d.WriteFile("p/data/a.txt", "a");
  ASSERT_EQ(Cli({"keygen", "--no-password", "--output", d / "k"}).status, 0);
  const std::string package = d / "p/app.tvl";
  // --save rewrites the project file and --sign writes app.tvl.minisig at
  // each build; neither, nor the package, may start another.
  WatchRun run({d / "p", "--library", "--output", "app.tvl", "--save", "--sign", "--key", d / "k.key", "--language",
                "English"},
               d / "cache");
  ASSERT_TRUE(run.ReadUntil([&] { return run.Out().find("\nWatching ") != std::string::npos; })) << run.Out();
  EXPECT_TRUE(PathExists(package + ".minisig"));
  EXPECT_EQ(ReadPacked(package).files.at("\\main.tvx"), "<main/>");

  const Step steps[] = {
      {"one file", [](const TempDir& t) { t.WriteFile("p/main.tvx", "<main>2</main>"); }, "rebuilt: 1 file changed, ",
       {{"\\main.tvx", "<main>2</main>"}}},
      // Changes of several items are made in one step (a rename), so that
      // no pause of this test can split them into two builds.
      {"a new folder with a file",
       [](const TempDir& t) {
         t.WriteFile("staging/new/page.tvs", "one");
         std::filesystem::rename(t / "staging/new", t / "p/new");
       },
       "rebuilt: 2 files changed, ", {{"\\new\\page.tvs", "one"}}},
      {"a file of the new folder", [](const TempDir& t) { t.WriteFile("p/new/page.tvs", "two"); },
       "rebuilt: 1 file changed, ", {{"\\new\\page.tvs", "two"}}},
      {"saved as an editor does: a hidden new file renamed over the old",
       [](const TempDir& t) {
         t.WriteFile("p/data/.a.txt.swp", "a2");
         std::filesystem::rename(t / "p/data/.a.txt.swp", t / "p/data/a.txt");
       },
       "rebuilt: 1 file changed, ", {{"\\data\\a.txt", "a2"}}},
      {"a name clash fails the build, and watching goes on",
       [](const TempDir& t) {
         t.WriteFile("staging/clash/twin.txt", "1");
         t.WriteFile("staging/clash/Twin.txt", "2");
         std::filesystem::rename(t / "staging/clash", t / "p/clash");
       },
       "rebuild failed: 3 files changed, ", {{"\\data\\a.txt", "a2"}, {"\\clash\\twin.txt", "(none)"}}},
      {"the clash gone", [](const TempDir& t) { std::filesystem::remove(t / "p/clash/Twin.txt"); },
       "rebuilt: 1 file changed, ", {{"\\clash\\twin.txt", "1"}}},
  };
  size_t seen = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(d);
    const std::vector<std::string> lines = run.WaitForBuilds(seen + 1);
    ASSERT_EQ(lines.size(), seen + 1) << run.Out();
    const std::string& line = lines.back();
    EXPECT_TRUE(line.starts_with(step.line)) << line;
    const Packed packed = ReadPacked(package);
    for (const auto& [name, content] : step.packed)
      EXPECT_EQ(packed.files.contains(name) ? packed.files.at(name) : "(none)", content) << name;
    // A built line names the package it made; a failed one says watching goes on.
    if (line.starts_with("rebuilt:")) {
      EXPECT_TRUE(line.ends_with(" s, identifier " + packed.identifier)) << line;
    } else {
      EXPECT_TRUE(line.ends_with(" s; still watching")) << line;
    }
    seen = lines.size();
  }
  EXPECT_NE(run.Err().find("twin.txt"), std::string::npos) << run.Err();

  // A burst of 50 writes to five files: one build or two, and the package
  // then holds the last of each.
  for (int i = 0; i < 50; ++i) d.WriteFile("p/burst" + std::to_string(i % 5) + ".txt", std::to_string(i));
  ASSERT_TRUE(run.ReadUntil([&] {
    const Packed packed = ReadPacked(package);
    for (int f = 0; f < 5; ++f) {
      const auto it = packed.files.find("\\burst" + std::to_string(f) + ".txt");
      if (it == packed.files.end() || it->second != std::to_string(45 + f)) return false;
    }
    return run.BuildLines().size() > seen;
  })) << run.Out();
  // A second build of the burst may still come (writes seen while the first
  // ran); it is given time, and whatever is left would join the next
  // change's count, which must be the one change alone.
  run.ReadUntil([&] { return run.BuildLines().size() >= seen + 2; }, std::chrono::seconds(3));
  const size_t burstBuilds = run.BuildLines().size() - seen;
  EXPECT_GE(burstBuilds, 1u);
  EXPECT_LE(burstBuilds, 2u) << run.Out();
  d.WriteFile("p/last.txt", "last");
  const std::vector<std::string> lines = run.WaitForBuilds(seen + burstBuilds + 1);
  EXPECT_TRUE(lines.back().starts_with("rebuilt: 1 file changed, ")) << run.Out();

  EXPECT_EQ(run.Stop(SIGINT), 0);
  EXPECT_EQ(run.BuildLines().size(), seen + burstBuilds + 1) << run.Out();
  EXPECT_EQ(ReadPacked(package).files.at("\\last.txt"), "last");
  // The signature matches the last package, and nothing of the builds is left behind.
  EXPECT_EQ(Cli({"verify", package, "--pubkey", d / "k.pub"}).status, 0);
  EXPECT_EQ(ListFolder(d / "p"), "app.tvl app.tvl.minisig burst0.txt burst1.txt burst2.txt burst3.txt burst4.txt "
                                 "clash data last.txt main.tvx new tarvel.dwf");
}

// Changes that keep coming less than 300 ms apart never settle; a build comes
// all the same (5 s after the first of them) while they go on. The writes
// stop at the first build line, or after 30 s without one.
TEST(BuildWatch, ChangesThatNeverSettleStillBuild) {
  TempDir d;
  d.WriteFile("p/log.txt", "0");
  WatchRun run({d / "p", "--library", "--output", d / "out.tvl", "--language", "English"}, d / "cache");
  ASSERT_TRUE(run.ReadUntil([&] { return run.Out().find("\nWatching ") != std::string::npos; })) << run.Out();
  const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(30);
  int written = 0;
  while (run.BuildLines().empty() && Clock::now() < giveUp) {
    d.WriteFile("p/log.txt", std::to_string(++written));
    run.ReadAWhile();  // at most 100 ms between writes
  }
  ASSERT_EQ(run.BuildLines().size(), 1u) << "no build in 30 s of changes\n" << run.Out();
  EXPECT_TRUE(run.BuildLines()[0].starts_with("rebuilt: 1 file changed, ")) << run.Out();
  // The package holds the file as one of the writes left it; on a busy
  // machine the build may have caught a write half done, with the file
  // still empty.
  const std::string packed = ReadPacked(d / "out.tvl").files.at("\\log.txt");
  if (!packed.empty()) {
    EXPECT_GE(std::stoi(packed), 1) << packed;
    EXPECT_LE(std::stoi(packed), written) << packed;
  }
  // The last write, once it settles, is built as usual (perhaps after one
  // more build of writes that came while the first ran).
  d.WriteFile("p/log.txt", "last");
  EXPECT_TRUE(run.ReadUntil([&] {
    const Packed now = ReadPacked(d / "out.tvl");
    return now.files.contains("\\log.txt") && now.files.at("\\log.txt") == "last";
  })) << run.Out();
  for (const std::string& line : run.BuildLines()) EXPECT_TRUE(line.starts_with("rebuilt: 1 file changed, ")) << line;
  EXPECT_EQ(run.Stop(SIGINT), 0);
}

// A first build that fails keeps watching too, and SIGTERM ends the watch
// with status 0 like Ctrl-C.
TEST(BuildWatch, AFailedFirstBuildStillWatches) {
  TempDir d;
  d.WriteFile("p/a.txt", "a");
  d.WriteFile("p/A.TXT", "b");
  WatchRun run({d / "p", "--library", "--output", d / "out.tvl", "--language", "English"}, d / "cache");
  ASSERT_TRUE(run.ReadUntil([&] { return run.Out().find("The build failed; watching ") != std::string::npos; }))
      << run.Out() << run.Err();
  EXPECT_FALSE(PathExists(d / "out.tvl"));
  std::filesystem::remove(d / "p/A.TXT");
  const std::vector<std::string> lines = run.WaitForBuilds(1);
  EXPECT_TRUE(lines[0].starts_with("rebuilt: 1 file changed, ")) << run.Out();
  EXPECT_EQ(ReadPacked(d / "out.tvl").files.at("\\a.txt"), "a");
  EXPECT_EQ(run.Stop(SIGTERM), 0);
  EXPECT_EQ(run.BuildLines().size(), 1u) << run.Out();
}

// Ctrl-C while a build of the watch runs stops that build, as without
// --watch, and ends the watch with 0: the earlier package stays as it was
// and no temporary file is left.
TEST(BuildWatch, AStopDuringABuildKeepsTheEarlierPackage) {
  TempDir d;
  const std::string noise = NoiseBytes(4 << 20, 7);
  for (int i = 0; i < 6; ++i) d.WriteFile("p/big" + std::to_string(i) + ".bin", noise);
  d.MakeDir("out");
  WatchRun run({d / "p", "--library", "--output", d / "out/p.tvl", "--jobs", "1", "--language", "English"},
               d / "cache");
  ASSERT_TRUE(run.ReadUntil([&] { return run.Out().find("\nWatching ") != std::string::npos; })) << run.Out();
  const std::string before = ReadFileBytes(d / "out/p.tvl");
  d.WriteFile("p/big0.bin", noise + "more");
  // The build has begun once its temporary file is there.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (ListFolder(d / "out") == "p.tvl" && Clock::now() < deadline) ::usleep(1000);
  ASSERT_NE(ListFolder(d / "out"), "p.tvl") << "no build began";
  EXPECT_EQ(run.Stop(SIGINT), 0);
  const std::vector<std::string> lines = run.BuildLines();
  ASSERT_EQ(lines.size(), 1u) << run.Out();
  EXPECT_TRUE(lines[0].starts_with("rebuild stopped: 1 file changed, ")) << lines[0];
  EXPECT_EQ(ListFolder(d / "out"), "p.tvl");
  EXPECT_TRUE(ReadFileBytes(d / "out/p.tvl") == before);
}

// On a terminal a rebuild shows no log, but its progress line comes while
// it runs and is gone before the rebuild's line.
TEST(BuildWatch, ARebuildOnATerminalShowsItsProgressLine) {
  TempDir d;
  const std::string noise = NoiseBytes(4 << 20, 11);
  for (int i = 0; i < 6; ++i) d.WriteFile("p/big" + std::to_string(i) + ".bin", noise);
  WatchRun run({d / "p", "--library", "--output", d / "p.tvl", "--jobs", "1", "--no-cache", "--language", "English"},
               d / "cache", WatchRun::Out::kTerminal);
  ASSERT_TRUE(run.ReadUntil([&] { return run.Out().find("\nWatching ") != std::string::npos; })) << run.Out();
  const size_t watching = run.Out().find("\nWatching ");
  d.WriteFile("p/big0.bin", noise + "more");
  const std::vector<std::string> lines = run.WaitForBuilds(1);
  ASSERT_EQ(lines.size(), 1u) << run.Out();
  EXPECT_TRUE(lines[0].starts_with("rebuilt: 1 file changed, ")) << lines[0];

  const std::string rebuild = run.Out().substr(watching);
  const size_t drawn = rebuild.find("\r\033[K");
  const size_t line = rebuild.find(" rebuilt: ");
  ASSERT_NE(drawn, std::string::npos) << rebuild;
  EXPECT_LT(drawn, line);
  // The line's bytes, total and current file, and no log line of the rebuild.
  EXPECT_TRUE(std::regex_search(rebuild, std::regex(R"(\r\x1b\[K[0-9.]+ MiB of 24\.0 MiB  [0-9]+%  File: .*big[0-5]\.bin)")))
      << rebuild;
  EXPECT_EQ(rebuild.find("\nFile: "), std::string::npos) << rebuild;
  // Removed before the rebuild's line: nothing of it stands on that line.
  EXPECT_TRUE(std::regex_search(rebuild, std::regex(R"(\r\x1b\[K\d\d:\d\d:\d\d rebuilt: )"))) << rebuild;
  EXPECT_EQ(run.Stop(SIGINT), 0);
}

}  // namespace
}  // namespace qorv::test
