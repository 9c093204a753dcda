// qorv-pack mount: a package read in place through the file system, at any
// offset, with bounded memory; damaged blocks fail only their own file's
// reads; what extract refuses is refused before anything is mounted.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "package/format/piece_deflate.h"
#include "package/read/mounted_package.h"
#include "support/cli_run.h"
#include "support/package_composer.h"
#include "support/sample_bytes.h"
#include "support/temp_dir.h"

// posix_spawn below passes environ, so the mount process gets the test's environment.
extern char** environ;

namespace qorv::test {
namespace {

constexpr size_t kBigSize = 64u << 20;

// Only the tests that start a real mount need /dev/fuse; the ones that use CMountedPackage
// directly run without it.
bool HaveFuse() { return ::access("/dev/fuse", F_OK) == 0; }

#define SKIP_WITHOUT_FUSE() \
  if (!HaveFuse()) GTEST_SKIP() << "/dev/fuse is missing: this system or container has no FUSE"

// A project of a few small files, an empty one, a nested folder and a
// 64 MiB file in pieces, built once for every test here.
class MountFixture : public ::testing::Test {
 protected:
  // The project is built once for the whole suite. The folder is allocated here and deleted in
  // TearDownTestSuite, which removes it after the last test.
  static void SetUpTestSuite() {
    s_dir = new TempDir;
    const TempDir& d = *s_dir;
    d.WriteFile("p/main.tvx", "the main page");
    d.WriteFile("p/empty.txt", "");
    d.WriteFile("p/images/logo.gif", IrregularBytes(70000, 3));
    d.WriteFile("p/images/deep/er/note.txt", "deep");
    d.WriteFile("p/data/three.bin", IrregularBytes(3u << 20, 4));  // below the pieced size
    d.WriteFile("p/data/big.bin", IrregularBytes(kBigSize, 5));
    d.SetMTime("p/main.tvx", 1700000000);
    // big.bin gets a time other than main.tvx's, so a mounted file's time is compared against its
    // own source file.
    d.SetMTime("p/data/big.bin", 1600000000);
    const CliRun r = Cli({"build", d / "p", "--library", "--output", d / "p.tvl", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  static const TempDir& Dir() { return *s_dir; }
  static std::string Package() { return *s_dir / "p.tvl"; }

  static TempDir* s_dir;
};
TempDir* MountFixture::s_dir = nullptr;

// The offsets are determined by the seed and lie in [0, size); the ones near the end make reads
// shorter than 4096, which substr mirrors.
std::vector<uint64_t> RandomOffsets(uint64_t size, size_t count, unsigned seed) {
  std::mt19937_64 random(seed);
  std::vector<uint64_t> offsets(count);
  for (uint64_t& at : offsets) at = random() % size;
  return offsets;
}

TEST_F(MountFixture, RandomReadsThroughCheckpointsMatchTheSourceWhateverTheCacheBounds) {
  const std::string big = ReadFileBytes(Dir() / "p/data/big.bin");
  // Fewer reads where each may decode from far back.
  struct Case {
    const char* what;
    // The three limits are checkpointBytes, pieceBytes and smallFileBytes, as the bound at the end
    // of the loop adds them.
    MountLimits limits;
    size_t reads;
  } cases[] = {
      {"the default bounds", MountLimits{}, 300},
      {"three checkpoints, one piece, no small files", MountLimits{110u << 10, 1u << 20, 0}, 20},
      {"nothing kept", MountLimits{0, 0, 0}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MountOptions options;
    options.limits = c.limits;
    // Each case opens its own package with its limits, so no cache is carried over from the case
    // before.
    Result<std::unique_ptr<CMountedPackage>> opened = CMountedPackage::Open(Package(), options);
    ASSERT_TRUE(opened) << opened.error().Describe();
    CMountedPackage& package = **opened;
    // Lookup takes a folder's id and a name and returns the child's id, or nothing when there is
    // no such child.
    const std::optional<uint32_t> data = package.Lookup(CMountedPackage::kRoot, "data");
    ASSERT_TRUE(data);
    const std::optional<uint32_t> file = package.Lookup(*data, "big.bin");
    ASSERT_TRUE(file);
    std::vector<uint8_t> buffer(1u << 20);
    // Far in first, then back, across piece ends, past the end.
    for (const uint64_t at : {uint64_t(50u << 20), uint64_t(3), uint64_t(kPieceSize - 100), uint64_t(kBigSize - 10),
                              uint64_t(kBigSize + 5)}) {
      // A read at kBigSize + 5 succeeds with 0 bytes: reading past the end is not an error.
      const Result<size_t> got = package.Read(*file, at, buffer.data(), 4096);
      ASSERT_TRUE(got) << got.error().Describe();
      const std::string expected = at < big.size() ? big.substr(at, 4096) : "";
      ASSERT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), *got), expected) << at;
    }
    for (const uint64_t at : RandomOffsets(kBigSize, c.reads, 11)) {
      const Result<size_t> got = package.Read(*file, at, buffer.data(), 4096);
      ASSERT_TRUE(got) << got.error().Describe();
      ASSERT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), *got), big.substr(at, 4096)) << at;
    }
    // Sequential reads of a whole piece and more in one call.
    const Result<size_t> got = package.Read(*file, 7 * kPieceSize - 1000, buffer.data(), buffer.size());
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), *got), big.substr(7 * kPieceSize - 1000, buffer.size()));
    // With the limits {0, 0, 0} the bound is 0, so nothing may stay cached after all these reads.
    const size_t bound = c.limits.checkpointBytes + c.limits.pieceBytes + c.limits.smallFileBytes;
    EXPECT_LE(package.CachedBytes(), bound);
  }
}

TEST_F(MountFixture, TheTreeHasTheNamesSizesAndTimesOfTheIndex) {
  Result<std::unique_ptr<CMountedPackage>> opened = CMountedPackage::Open(Package());
  ASSERT_TRUE(opened) << opened.error().Describe();
  const CMountedPackage& package = **opened;
  const MountNode& root = package.Node(CMountedPackage::kRoot);
  std::vector<std::string> top;
  // The children are listed sorted by name, folders and files together.
  for (const uint32_t id : root.children) top.push_back(package.Node(id).name);
  EXPECT_EQ(top, (std::vector<std::string>{"data", "empty.txt", "images", "main.tvx"}));
  const std::optional<uint32_t> main = package.Lookup(CMountedPackage::kRoot, "main.tvx");
  ASSERT_TRUE(main);
  // 13 is the length of "the main page".
  EXPECT_EQ(package.Node(*main).size, 13u);
  EXPECT_EQ(package.Node(*main).modified, 1700000000);
  // Lookup matches names exactly, so "Main.tvx" is not found.
  EXPECT_FALSE(package.Lookup(CMountedPackage::kRoot, "Main.tvx"));
  // subfolders counts only the direct children data and images, not images/deep.
  EXPECT_EQ(root.subfolders, 2u);
}

// A package with a big file (not in pieces, one deflate stream, as other
// writers make it) whose record claims one byte more than its block holds,
// and a good file beside it.
std::string PackageWithALyingRecord(std::string& big) {
  // 6 << 20 is 6291456 bytes; the record claims 6291457, the numbers the error messages below
  // quote.
  big = IrregularBytes(6u << 20, 9);
  CPackageComposer composer;
  const uint32_t good = composer.AddBlock("good bytes");
  const uint32_t lying = composer.AddBlock(big);
  return composer.Finish(CPackageComposer::FileRecord(u"\\good.txt", good, 10) +
                         CPackageComposer::FileRecord(u"\\big.bin", lying, big.size() + 1) + CPackageComposer::Terminator());
}

TEST(MountedPackage, ADamagedBlockFailsOnlyTheReadsThatReachIt) {
  TempDir d;
  std::string big;
  WriteFileBytes(d / "p.tvl", PackageWithALyingRecord(big));
  Result<std::unique_ptr<CMountedPackage>> opened = CMountedPackage::Open(d / "p.tvl");
  ASSERT_TRUE(opened) << opened.error().Describe();
  CMountedPackage& package = **opened;
  const uint32_t file = *package.Lookup(CMountedPackage::kRoot, "big.bin");
  std::vector<uint8_t> buffer(4096);
  // The start reads through checkpoints of a stream that is not in pieces.
  const Result<size_t> start = package.Read(file, 2u << 20, buffer.data(), buffer.size());
  ASSERT_TRUE(start) << start.error().Describe();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), *start), big.substr(2u << 20, 4096));
  // Asking for 4096 bytes from 100 before the block's end reaches the byte that only the record
  // claims, so the read fails with the size message.
  const Result<size_t> end = package.Read(file, big.size() - 100, buffer.data(), buffer.size());
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().message, "\"\\big.bin\" holds 6291456 bytes, its record says 6291457");
  // good.txt shares the package but not the damaged block, so it still reads.
  const Result<size_t> good = package.Read(*package.Lookup(CMountedPackage::kRoot, "good.txt"), 0, buffer.data(), 100);
  ASSERT_TRUE(good);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), *good), "good bytes");
}

TEST(MountedPackage, WhatExtractRefusesIsRefusedWithTheSameMessage) {
  SKIP_WITHOUT_FUSE();
  // Each package has two one-byte files named as given, so a case differs from the others only in
  // its names.
  auto package = [](const std::u16string& name1, const std::u16string& name2) {
    CPackageComposer composer;
    const uint32_t a = composer.AddBlock("a");
    const uint32_t b = composer.AddBlock("b");
    return composer.Finish(CPackageComposer::FileRecord(name1, a, 1) + CPackageComposer::FileRecord(name2, b, 1) +
                           CPackageComposer::Terminator());
  };
  CPackageComposer misplaced;
  misplaced.AddBlock("a");
  // The cases are a name climbing out with "..", a name holding a control character, the same name
  // twice, a file that is also used as a folder, and a record whose offset is one below
  // NextOffset().
  const std::string cases[] = {
      package(u"\\ok", u"\\..\\outside"),
      package(u"\\ok", u"\\sub\\\x1b[2Jname"),
      package(u"\\same", u"\\same"),
      package(u"\\file", u"\\file\\below"),
      misplaced.Finish(CPackageComposer::FileRecord(u"\\a", misplaced.NextOffset() - 1, 1) + CPackageComposer::Terminator()),
  };
  for (const std::string& bytes : cases) {
    TempDir d;
    WriteFileBytes(d / "p.tvl", bytes);
    d.MakeDir("mnt");
    const CliRun extract = Cli({"extract", d / "p.tvl", d / "out"});
    const CliRun mount = Cli({"mount", d / "p.tvl", d / "mnt"});
    SCOPED_TRACE(extract.err);
    EXPECT_EQ(extract.status, 1);
    EXPECT_EQ(mount.status, 1);
    ASSERT_EQ(extract.err.rfind("qorv-pack extract: ", 0), 0u);
    // 19 is the length of "qorv-pack extract: ", so the rest of the message must be the same for
    // mount.
    EXPECT_EQ(mount.err, "qorv-pack mount: " + extract.err.substr(19));
    // The mount point stays empty, which shows the refusal came before anything was mounted.
    EXPECT_EQ(ListFolder(d / "mnt"), "");
  }
}

TEST(MountedPackage, AFolderThatIsNotEmptyOrNoFolderIsRefusedInOneLine) {
  SKIP_WITHOUT_FUSE();
  TempDir d;
  d.WriteFile("p/f", "x");
  ASSERT_EQ(Cli({"build", d / "p", "--library", "--output", d / "p.tvl", "--quiet"}).status, 0);
  d.WriteFile("full/x", "x");
  d.WriteFile("file", "x");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"mount", d / "p.tvl", d / "full"}, 1, "qorv-pack mount: " + d / "full" + ": the folder is not empty (mount needs an empty folder)\n"},
      {{"mount", d / "p.tvl", d / "file"}, 1, "qorv-pack mount: " + d / "file" + ": not a folder (mount needs an empty folder)\n"},
      {{"mount", d / "p.tvl", d / "missing"}, 1, "qorv-pack mount: " + d / "missing" + ": No such file or directory\n"},
      {{"mount", d / "p.tvl", d / "full", "-o", "rw"}, 2, "qorv-pack mount: -o takes only allow_other (see --help)\n"},
      {{"mount", d / "p.tvl"}, 2, "qorv-pack mount: give a package and a folder (see --help)\n"},
      {{"unmount"}, 2, "qorv-pack unmount: give the folder a package is mounted on (see --help)\n"},
  };
  // Errors about the folder exit 1, while a wrong command line exits 2 with "(see --help)".
  for (const Case& c : cases) {
    const CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(MountedPackage, VerifyRefusesADamagedBlockBeforeMounting) {
  SKIP_WITHOUT_FUSE();
  TempDir d;
  std::string big;
  WriteFileBytes(d / "p.tvl", PackageWithALyingRecord(big));
  d.MakeDir("mnt");
  // --verify checks the blocks, two at a time here, and refuses before mounting with the same
  // message a read would give.
  const CliRun r = Cli({"mount", d / "p.tvl", d / "mnt", "--verify", "--jobs", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qorv-pack mount: " + d / "p.tvl" + ": \"\\big.bin\" holds 6291456 bytes, its record says 6291457\n");
  EXPECT_EQ(ListFolder(d / "mnt"), "");
}

TEST(MountedPackage, APubkeyRefusesAPackageWithoutAValidSignature) {
  SKIP_WITHOUT_FUSE();
  TempDir d;
  d.WriteFile("p/f", "x");
  d.MakeDir("mnt");
  ASSERT_EQ(Cli({"build", d / "p", "--library", "--output", d / "p.tvl", "--quiet"}).status, 0);
  // keygen writes the key pair at the given path, giving mine.key and mine.pub, which the later
  // commands use.
  ASSERT_EQ(Cli({"keygen", "--no-password", "--output", d / "mine"}).status, 0);
  ASSERT_EQ(Cli({"keygen", "--no-password", "--output", d / "other"}).status, 0);
  const CliRun unsigned_ = Cli({"mount", d / "p.tvl", d / "mnt", "--pubkey", d / "mine.pub"});
  EXPECT_EQ(unsigned_.status, 1);
  // Without a signature, the error names the file it looked for, the package path plus ".minisig".
  EXPECT_NE(unsigned_.err.find(d / "p.tvl.minisig"), std::string::npos) << unsigned_.err;
  // Signing with the other key creates the signature file, so the next refusal is about the key,
  // not a missing file.
  ASSERT_EQ(Cli({"sign", d / "p.tvl", "--key", d / "other.key"}).status, 0);
  const CliRun other = Cli({"mount", d / "p.tvl", d / "mnt", "--pubkey", d / "mine.pub"});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("signed by another key"), std::string::npos) << other.err;
  EXPECT_EQ(ListFolder(d / "mnt"), "");
}

// qorv-pack mount run as a process of its own, its stderr kept in a file;
// killed and unmounted at the end whatever the test did.
class MountProcess {
 public:
  MountProcess(const std::string& package, const std::string& dir, const std::string& errFile,
               const std::vector<std::string>& extra = {})
      : m_dir(dir) {
    // QORV_BIN_DIR is a string literal, so it joins "/qorv-pack" at compile time.
    std::vector<std::string> words = {QORV_BIN_DIR "/qorv-pack", "mount", package, dir};
    words.insert(words.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // argv points into words, which stays alive until posix_spawn has returned.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stderr goes to errFile, truncated first, so a test can read exactly what the
    // mount printed; stdout is inherited.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // m_pid stays -1 when the spawn fails, so the destructor neither kills nor waits.
    if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // The process is killed and reaped first. A mount it left behind is then lazily unmounted with
  // fusermount3 -uz, unless WaitDetached handed the mount over to the test.
  ~MountProcess() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      Wait();
    }
    if (m_detached) return;  // the detached mount is the test's own
    if (Mounted(m_dir)) {
      const std::string command = "fusermount3 -uz '" + m_dir + "' 2>/dev/null";
      [[maybe_unused]] const int r = std::system(command.c_str());
    }
  }
  // The exit status once the process ended (-1 when killed by a signal).
  int Wait() {
    int status = 0;
    // waitpid is retried when a signal interrupts it. Clearing m_pid afterwards stops the
    // destructor from killing and waiting a second time.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t Pid() const { return m_pid; }
  // For --background: the exit status of the process that detached.
  int WaitDetached() {
    m_detached = true;
    return Wait();
  }

  // The folder must appear with a space on each side in a mountinfo line, so a longer path that
  // only starts with dir does not count.
  static bool Mounted(const std::string& dir) {
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);)
      if (line.find(" " + dir + " ") != std::string::npos) return true;
    return false;
  }
  // Waits up to 20 s for the mount to appear.
  bool WaitMounted() const {
    // Polling every 10 ms lets a test go on as soon as the mount is in place.
    for (int i = 0; i < 2000; ++i) {
      if (Mounted(m_dir)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  std::string m_dir;
  pid_t m_pid = -1;
  bool m_detached = false;
};

// A short read at the end shrinks the result, and a failed pread gives an empty string.
std::string PreadRange(int fd, uint64_t at, size_t n) {
  std::string bytes(n, '\0');
  const ssize_t got = ::pread(fd, bytes.data(), n, off_t(at));
  bytes.resize(got < 0 ? 0 : size_t(got));
  return bytes;
}

TEST_F(MountFixture, EveryFileReadsThroughTheMountAsInTheSource) {
  SKIP_WITHOUT_FUSE();
  TempDir d;
  d.MakeDir("mnt");
  const std::string mnt = d / "mnt";
  // The mount runs in the foreground as a child process, so the test can signal it and wait for
  // it.
  MountProcess mount(Package(), mnt, d / "err");
  ASSERT_TRUE(mount.WaitMounted());
  for (const char* rel : {"main.tvx", "empty.txt", "images/logo.gif", "images/deep/er/note.txt", "data/three.bin",
                          "data/big.bin"}) {
    SCOPED_TRACE(rel);
    EXPECT_TRUE(ReadFileBytes(mnt + "/" + rel) == ReadFileBytes(Dir() / "p/" + rel));
    struct stat st{}, source{};
    ASSERT_EQ(::stat((mnt + "/" + rel).c_str(), &st), 0);
    ASSERT_EQ(::stat((Dir() / "p/" + rel).c_str(), &source), 0);
    // Files are read-only 0444 and folders 0555, owned by the user who mounted, with the size and
    // time of the source.
    EXPECT_EQ(st.st_mode, S_IFREG | 0444);
    EXPECT_EQ(st.st_size, source.st_size);
    EXPECT_EQ(st.st_mtime, source.st_mtime);
    EXPECT_EQ(st.st_uid, ::getuid());
  }
  struct stat folder{};
  ASSERT_EQ(::stat((mnt + "/images/deep").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode, S_IFDIR | 0555);
  // ListFolder gives the names sorted and separated by spaces.
  EXPECT_EQ(ListFolder(mnt), "data empty.txt images main.tvx");
  // Opening for writing fails with EROFS because the mount is read-only.
  EXPECT_EQ(::open((mnt + "/main.tvx").c_str(), O_WRONLY), -1);
  EXPECT_EQ(errno, EROFS);

  // 4 KiB at 1,000 random offsets of the file in pieces.
  const int fd = ::open((mnt + "/data/big.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::string big = ReadFileBytes(Dir() / "p/data/big.bin");
  for (const uint64_t at : RandomOffsets(kBigSize, 1000, 21)) {
    ASSERT_EQ(PreadRange(fd, at, 4096), big.substr(at, 4096)) << at;
  }
  ::close(fd);

  // The unmount command ends the foreground process with status 0, leaves the folder empty and
  // leaves stderr empty.
  EXPECT_EQ(Cli({"unmount", mnt}).status, 0);
  EXPECT_EQ(mount.Wait(), 0);
  EXPECT_FALSE(MountProcess::Mounted(mnt));
  EXPECT_EQ(ListFolder(mnt), "");
  EXPECT_EQ(ReadFileBytes(d / "err"), "");
}

TEST(MountedPackageFuse, ADamagedBlockIsEioAndNamedWhileOtherFilesRead) {
  SKIP_WITHOUT_FUSE();
  TempDir d;
  std::string big;
  WriteFileBytes(d / "p.tvl", PackageWithALyingRecord(big));
  d.MakeDir("mnt");
  const std::string mnt = d / "mnt";
  MountProcess mount(d / "p.tvl", mnt, d / "err");
  ASSERT_TRUE(mount.WaitMounted());
  const int fd = ::open((mnt + "/big.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // A read well before the missing byte still returns the source bytes.
  EXPECT_EQ(PreadRange(fd, 1000, 100), big.substr(1000, 100));
  char byte;
  EXPECT_EQ(::pread(fd, &byte, 1, off_t(big.size())), -1);  // the byte the record claims beyond the block
  // The failed read surfaces as EIO, while good.txt below still reads.
  EXPECT_EQ(errno, EIO);
  ::close(fd);
  EXPECT_EQ(ReadFileBytes(mnt + "/good.txt"), "good bytes");
  // SIGINT ends the mount with 130, and its stderr names the file and the reason for the failed
  // read.
  ASSERT_EQ(::kill(mount.Pid(), SIGINT), 0);
  EXPECT_EQ(mount.Wait(), 130);
  EXPECT_EQ(ReadFileBytes(d / "err"),
            "qorv-pack mount: big.bin: cannot be read: " + d / "p.tvl" +
                ": \"\\big.bin\" holds 6291456 bytes, its record says 6291457\n");
}

TEST_F(MountFixture, SigtermDuringReadsUnmountsAndLeavesNothing) {
  SKIP_WITHOUT_FUSE();
  TempDir d;
  d.MakeDir("mnt");
  const std::string mnt = d / "mnt";
  MountProcess mount(Package(), mnt, d / "err");
  ASSERT_TRUE(mount.WaitMounted());
  std::atomic<uint64_t> reads{0};
  std::atomic<bool> done{false};
  // The reader reopens big.bin until done is set, and returns when open fails once the mount is
  // gone.
  std::thread reader([&] {
    std::vector<char> buffer(65536);
    while (!done) {
      const int fd = ::open((mnt + "/data/big.bin").c_str(), O_RDONLY);
      if (fd < 0) return;
      for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) ++reads;
      ::close(fd);
    }
  });
  // Up to 60 s for 50 reads of 64 KiB, so the signal arrives while reads are under way.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (reads < 50 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(reads, 50u);
  ASSERT_EQ(::kill(mount.Pid(), SIGTERM), 0);
  // SIGTERM gives 143, and the mount is gone when the process ends.
  EXPECT_EQ(mount.Wait(), 143);
  // done is set only after the process ended; join waits for the reader to notice done or a failed
  // open.
  done = true;
  reader.join();
  EXPECT_FALSE(MountProcess::Mounted(mnt));
  EXPECT_EQ(ListFolder(mnt), "");
}

TEST_F(MountFixture, BackgroundReturnsOnceMountedAndUnmountEndsIt) {
  SKIP_WITHOUT_FUSE();
  TempDir d;
  d.MakeDir("mnt");
  const std::string mnt = d / "mnt";
  // The detached process is unmounted at the end whatever happens here.
  struct UnmountAtEnd {
    std::string dir;
    ~UnmountAtEnd() {
      if (MountProcess::Mounted(dir)) {
        EXPECT_EQ(std::system(("fusermount3 -uz '" + dir + "'").c_str()), 0);
      }
    }
  } guard{mnt};
  MountProcess parent(Package(), mnt, d / "err", {"--background"});
  // The process that detached exits 0 only once the mount is in place.
  EXPECT_EQ(parent.WaitDetached(), 0);
  ASSERT_TRUE(MountProcess::Mounted(mnt));  // in place when the command returned
  EXPECT_EQ(ReadFileBytes(mnt + "/main.tvx"), "the main page");
  EXPECT_EQ(Cli({"unmount", mnt}).status, 0);
  EXPECT_FALSE(MountProcess::Mounted(mnt));
  // A second unmount finds nothing mounted there and exits 1.
  EXPECT_EQ(Cli({"unmount", mnt}).status, 1);  // no longer mounted
}

}  // namespace
}  // namespace qorv::test
