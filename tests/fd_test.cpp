// The descriptor helpers: reads and writes that finish across short
// transfers and signals, the single read that only outlasts signals, their errors, the end of a file, the capped read
// of small files, and the owning descriptor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/fd.h"
#include "platform/win32_error.h"
#include "support/temp_dir.h"

namespace qorv {
namespace {

std::atomic<unsigned> g_ticks{0};
void OnTick(int) { g_ticks.fetch_add(1); }

// SIGALRM every millisecond with a handler installed without SA_RESTART,
// so a call blocked in the test's thread comes back with EINTR or with
// part of its bytes. Helper threads are started with the signal blocked
// (StartHelper), so every tick lands on the thread under test.
class SignalTicks {
 public:
  SignalTicks() {
    struct sigaction action {};
    action.sa_handler = OnTick;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGALRM, &action, &m_oldAction);
    const itimerval every{{0, 1000}, {0, 1000}};
    setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~SignalTicks() {
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &m_oldAction, nullptr);
  }
  SignalTicks(const SignalTicks&) = delete;
  SignalTicks& operator=(const SignalTicks&) = delete;

  // Waits until n more ticks have reached the thread under test; the
  // pacing of a helper thread, never a measure of time.
  static void WaitTicks(unsigned n) {
    const unsigned start = g_ticks.load();
    while (g_ticks.load() - start < n) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }

 private:
  struct sigaction m_oldAction {};
};

std::thread StartHelper(std::function<void()> body) {
  sigset_t alarm, old;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, &old);
  std::thread helper(std::move(body));
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return helper;
}

// A pipe that holds one page, so a larger write must wait for the reader.
struct Pipe {
  UniqueFd read, write;
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2";
    read.Reset(ends[0]);
    write.Reset(ends[1]);
    ::fcntl(write.Get(), F_SETPIPE_SZ, 4096);
  }
};

// Waits until the reader has taken everything the pipe held, so its read
// came back with less than it asked for.
void WaitDrained(int readEnd) {
  int pending = 1;
  while (::ioctl(readEnd, FIONREAD, &pending) == 0 && pending > 0)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// The rest of a pipe up to its end, read in the test's own loop.
std::string DrainToEnd(int readEnd) {
  std::string rest;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(readEnd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return rest;
    rest.append(chunk, size_t(n));
  }
}

std::string Pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = char('a' + (i * 7 + i / 26) % 26);
  return text;
}

TEST(FdFixture, RawCallsComeBackShortOrInterrupted) {
  // What the helpers must hide: without them the test's calls fail or stop early.
  {
    Pipe pipe;
    SignalTicks ticks;
    char byte;
    errno = 0;
    EXPECT_EQ(::read(pipe.read.Get(), &byte, 1), -1);
    EXPECT_EQ(errno, EINTR);
  }
  {
    Pipe pipe;
    SignalTicks ticks;
    const std::string payload = Pattern(256 * 1024);  // more than any pipe holds by default
    const ssize_t n = ::write(pipe.write.Get(), payload.data(), payload.size());
    EXPECT_GT(n, 0);
    EXPECT_LT(n, ssize_t(payload.size()));
  }
  {
    Pipe pipe;
    ASSERT_EQ(::write(pipe.write.Get(), "abc", 3), 3);
    char buffer[16];
    EXPECT_EQ(::read(pipe.read.Get(), buffer, sizeof buffer), 3);
  }
}

enum class Direction { kRead, kReadSome, kWrite };

struct TransferCase {
  const char* name;
  Direction direction;
  bool signals;
  size_t piece;  // bytes the other end moves at a time
  size_t total;
};

class Transfers : public ::testing::TestWithParam<TransferCase> {};

// Reads with ReadSome until the end of the file, each read into the rest of
// buffer. With maxPiece, no single read may return more: the writer puts a
// piece in only once the pipe is empty, so a read that went on waiting for
// more would show here.
Result<size_t> ReadSomeToEnd(int fd, std::string& buffer, size_t maxPiece, size_t& done) {
  done = 0;
  for (;;) {
    const Result<size_t> n = ReadSome(fd, buffer.data() + done, buffer.size() - done, "pipe");
    if (!n || *n == 0) return n ? Result<size_t>(done) : n;
    if (maxPiece) {
      EXPECT_LE(*n, maxPiece);
    }
    done += *n;
  }
}

TEST_P(Transfers, AllBytesArriveInOrder) {
  const TransferCase& c = GetParam();
  Pipe pipe;
  std::optional<SignalTicks> ticks;
  if (c.signals) ticks.emplace();
  const std::string payload = Pattern(c.total);

  if (c.direction == Direction::kRead || c.direction == Direction::kReadSome) {
    std::thread writer = StartHelper([&] {
      for (size_t at = 0; at < payload.size(); at += c.piece) {
        if (c.signals) SignalTicks::WaitTicks(2);
        else WaitDrained(pipe.read.Get());
        const size_t n = std::min(c.piece, payload.size() - at);
        if (!WriteFull(pipe.write.Get(), payload.data() + at, n)) break;
      }
      pipe.write.Reset();  // the end of the file after the last piece
    });
    // Asking for more than comes: the end of the file ends the read.
    std::string got(payload.size() + 16, '\0');
    size_t done = 0;
    const Result<size_t> n = c.direction == Direction::kRead
                                 ? ReadFull(pipe.read.Get(), got.data(), got.size(), "pipe", &done)
                                 : ReadSomeToEnd(pipe.read.Get(), got, c.signals ? 0 : c.piece, done);
    // Whatever a failed read left behind is taken too, so the writer ends.
    EXPECT_EQ(DrainToEnd(pipe.read.Get()), "");
    writer.join();
    ASSERT_TRUE(n) << n.error().Describe();
    EXPECT_EQ(*n, payload.size());
    EXPECT_EQ(done, payload.size());
    EXPECT_EQ(got.substr(0, *n), payload);
  } else {
    std::string received;
    std::thread reader = StartHelper([&] {
      std::string chunk(c.piece, '\0');
      for (;;) {
        if (c.signals) SignalTicks::WaitTicks(1);
        const ssize_t n = ::read(pipe.read.Get(), chunk.data(), chunk.size());
        if (n <= 0) break;
        received.append(chunk.data(), size_t(n));
      }
    });
    size_t done = 0;
    const Status written = WriteFull(pipe.write.Get(), payload.data(), payload.size(), "pipe", &done);
    pipe.write.Reset();
    reader.join();
    EXPECT_TRUE(written) << written.Describe();
    EXPECT_EQ(done, payload.size());
    EXPECT_EQ(received, payload);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fd, Transfers,
    ::testing::Values(TransferCase{"ReadInShortPieces", Direction::kRead, false, 7, 200},
                      TransferCase{"ReadThroughSignals", Direction::kRead, true, 1000, 8000},
                      TransferCase{"ReadSomeInShortPieces", Direction::kReadSome, false, 7, 200},
                      TransferCase{"ReadSomeThroughSignals", Direction::kReadSome, true, 1000, 8000},
                      TransferCase{"WriteToASlowReader", Direction::kWrite, false, 333, 64 * 1024},
                      TransferCase{"WriteThroughSignals", Direction::kWrite, true, 1000, 64 * 1024}),
    [](const ::testing::TestParamInfo<TransferCase>& info) { return std::string(info.param.name); });

// Ignores SIGXFSZ and limits the size of files this process writes, so a
// write past the limit first comes back short and then fails with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    m_oldSignal = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit limited = m_old;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    ::signal(SIGXFSZ, m_oldSignal);
  }

 private:
  rlimit m_old{};
  sighandler_t m_oldSignal;
};

enum class Call { kRead, kReadSome, kWrite, kReadAt, kWriteAt };

struct ErrorCase {
  const char* name;
  std::function<int(const test::TempDir&)> open;  // the descriptor to use; the test closes it
  Call call;
  uint64_t offset;
  uint32_t expected;     // Win32 error
  size_t expectedDone;   // bytes moved before the failure
  rlim_t fileSizeLimit;  // 0 for none
  int expectedErrno;     // left by the failed system call
};

int OpenIn(const test::TempDir& dir, const char* name, int flags) {
  dir.WriteFile(name, "0123456789");
  return ::open((dir / name).c_str(), flags | O_CLOEXEC);
}

class Errors : public ::testing::TestWithParam<ErrorCase> {
 protected:
  test::TempDir m_dir;
};

TEST_P(Errors, SayWhichFileAndWhatWentWrong) {
  const ErrorCase& c = GetParam();
  const int fd = c.open(m_dir);
  const std::string path = m_dir / "named";
  std::string buffer(100, 'x');
  size_t done = 12345;
  Status status;
  errno = 0;
  int errnoAfter = 0;
  {
    std::optional<FileSizeLimit> limit;
    if (c.fileSizeLimit) limit.emplace(c.fileSizeLimit);
    switch (c.call) {
      case Call::kRead: status = ReadFull(fd, buffer.data(), buffer.size(), path, &done).status(); break;
      case Call::kReadSome:
        status = ReadSome(fd, buffer.data(), buffer.size(), path).status();
        break;
      case Call::kReadAt:
        status = ReadFullAt(fd, buffer.data(), buffer.size(), c.offset, path, &done).status();
        break;
      case Call::kWrite: status = WriteFull(fd, buffer.data(), buffer.size(), path, &done); break;
      case Call::kWriteAt: status = WriteFullAt(fd, buffer.data(), buffer.size(), c.offset, path, &done); break;
    }
    errnoAfter = errno;
  }
  if (fd >= 0) ::close(fd);
  EXPECT_FALSE(status);
  EXPECT_EQ(status.error, c.expected) << status.Describe();
  EXPECT_EQ(status.path, path);
  EXPECT_EQ(errnoAfter, c.expectedErrno);
  const bool reading = c.call == Call::kRead || c.call == Call::kReadSome || c.call == Call::kReadAt;
  EXPECT_EQ(status.message.rfind(reading ? "cannot read: " : "cannot write: ", 0), 0u) << status.message;
  if (c.call != Call::kReadSome) {  // ReadSome reports no count
    EXPECT_EQ(done, c.expectedDone);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fd, Errors,
    ::testing::Values(
        ErrorCase{"ReadFromAClosedDescriptor",
                  [](const test::TempDir& d) {
                    const int fd = OpenIn(d, "f", O_RDONLY);
                    ::close(fd);
                    return fd;
                  },
                  Call::kRead, 0, kErrorInvalidHandle, 0, 0, EBADF},
        ErrorCase{"ReadFromNoDescriptor", [](const test::TempDir&) { return -1; }, Call::kRead, 0,
                  kErrorInvalidHandle, 0, 0, EBADF},
        ErrorCase{"ReadSomeFromAWriteOnlyDescriptor",
                  [](const test::TempDir& d) { return OpenIn(d, "f", O_WRONLY); }, Call::kReadSome, 0,
                  kErrorInvalidHandle, 0, 0, EBADF},
        ErrorCase{"WriteToAReadOnlyDescriptor", [](const test::TempDir& d) { return OpenIn(d, "f", O_RDONLY); },
                  Call::kWrite, 0, kErrorInvalidHandle, 0, 0, EBADF},
        ErrorCase{"ReadAFolder", [](const test::TempDir& d) { return ::open(d.Path().c_str(), O_RDONLY); },
                  Call::kRead, 0, kErrorDirectory, 0, 0, EISDIR},
        ErrorCase{"WriteToAFullDevice", [](const test::TempDir&) { return ::open("/dev/full", O_WRONLY); },
                  Call::kWrite, 0, kErrorDiskFull, 0, 0, ENOSPC},
        ErrorCase{"WritePastTheFileSizeLimitAfterAShortWrite",
                  [](const test::TempDir& d) { return OpenIn(d, "f", O_WRONLY | O_TRUNC); }, Call::kWrite, 0,
                  kErrorDiskFull, 10, 10, EFBIG},
        ErrorCase{"ReadAtAnOffsetOfAPipe",
                  [](const test::TempDir&) {
                    int ends[2];
                    if (::pipe(ends) != 0) return -1;
                    ::close(ends[1]);
                    return ends[0];
                  },
                  Call::kReadAt, 0, kErrorGenFailure, 0, 0, ESPIPE},
        ErrorCase{"WriteAtAnOffsetBeyondAnyFile",
                  [](const test::TempDir& d) { return OpenIn(d, "f", O_WRONLY); }, Call::kWriteAt,
                  UINT64_MAX, kErrorInvalidParameter, 0, 0, EINVAL}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(FdEndOfFile, ReadsStopThereAndTheOffsetCallsLeaveThePositionAlone) {
  test::TempDir dir;
  dir.WriteFile("ten", "0123456789");
  UniqueFd fd(::open((dir / "ten").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(fd.IsOpen());
  const struct {
    bool at;
    uint64_t offset;
    size_t count;
    std::string expected;
  } cases[] = {
      {false, 0, 4, "0123"},  {false, 0, 20, "456789"},  // the second goes on from the first
      {false, 0, 5, ""},      {true, 6, 10, "6789"},    {true, 0, 3, "012"},
      {true, 10, 4, ""},      {true, 100, 4, ""},
  };
  for (const auto& c : cases) {
    std::string buffer(c.count, '\0');
    const Result<size_t> n = c.at ? ReadFullAt(fd.Get(), buffer.data(), c.count, c.offset)
                                  : ReadFull(fd.Get(), buffer.data(), c.count);
    ASSERT_TRUE(n) << n.error().Describe();
    EXPECT_EQ(buffer.substr(0, *n), c.expected) << "at " << c.at << " offset " << c.offset << " count " << c.count;
  }
  EXPECT_EQ(::lseek(fd.Get(), 0, SEEK_CUR), 10);
  ASSERT_TRUE(WriteFullAt(fd.Get(), "ab", 2, 12));
  EXPECT_EQ(::lseek(fd.Get(), 0, SEEK_CUR), 10);
  EXPECT_EQ(test::ReadFileBytes(dir / "ten"), std::string("0123456789\0\0ab", 14));
}

TEST(FdReadSmallFile, ReadsAtMostTheCap) {
  test::TempDir dir;
  const struct {
    size_t size, cap, expected;
  } cases[] = {
      {0, 64, 0}, {10, 64, 10}, {10, 10, 10}, {10, 4, 4}, {10, 0, 0},
      {10000, 64 * 1024, 10000},  // more than one chunk
      {10000, 5000, 5000},        // stops inside the second chunk
      {8192, 4096, 4096},         // the cap on a chunk boundary
  };
  for (const auto& c : cases) {
    const std::string content = Pattern(c.size);
    dir.WriteFile("f", content);
    const Result<std::string> text = ReadSmallFile(dir / "f", c.cap);
    ASSERT_TRUE(text) << text.error().Describe();
    EXPECT_EQ(*text, content.substr(0, c.expected)) << "size " << c.size << " cap " << c.cap;
  }
}

TEST(FdReadSmallFile, ReadsWhatTheFileSystemGivesAndReportsWhatFails) {
  // /proc entries say they are empty until read.
  const Result<std::string> stat = ReadSmallFile("/proc/self/stat");
  ASSERT_TRUE(stat) << stat.error().Describe();
  EXPECT_EQ(stat->rfind(std::to_string(::getpid()) + " (", 0), 0u) << *stat;

  test::TempDir dir;
  const struct {
    std::string path;
    uint32_t expected;
    const char* what;
  } cases[] = {
      {dir / "missing", kErrorFileNotFound, "cannot open: "},
      {dir.Path(), kErrorAccessDenied, "cannot open: it is a folder"},
      {"/dev/null", kErrorOpenFailed, "cannot open: it is a device"},
  };
  for (const auto& c : cases) {
    const Result<std::string> text = ReadSmallFile(c.path);
    ASSERT_FALSE(text) << c.path;
    EXPECT_EQ(text.error().error, c.expected) << c.path;
    EXPECT_EQ(text.error().path, c.path);
    EXPECT_EQ(text.error().message.rfind(c.what, 0), 0u) << text.error().message;
  }
}

bool IsOpenDescriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(FdUniqueFd, OwnsOneDescriptorAcrossMovesAndClosesIt) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const int a = ends[0], b = ends[1];
  {
    UniqueFd first(a);
    UniqueFd moved(std::move(first));
    EXPECT_EQ(first.Get(), -1);
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(moved.Get(), a);

    UniqueFd other(b);
    other = std::move(moved);  // closes b, takes a
    EXPECT_FALSE(IsOpenDescriptor(b));
    EXPECT_EQ(other.Get(), a);
    EXPECT_EQ(moved.Get(), -1);

    auto& self = other;
    other = std::move(self);
    EXPECT_EQ(other.Get(), a);
    EXPECT_TRUE(IsOpenDescriptor(a));
  }
  EXPECT_FALSE(IsOpenDescriptor(a));  // closed on destruction

  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  {
    UniqueFd kept(ends[0]);
    EXPECT_EQ(kept.Release(), ends[0]);
    EXPECT_EQ(kept.Get(), -1);
  }
  EXPECT_TRUE(IsOpenDescriptor(ends[0]));  // released, so not closed
  UniqueFd reset(ends[0]);
  reset.Reset(ends[1]);
  EXPECT_FALSE(IsOpenDescriptor(ends[0]));
  EXPECT_EQ(reset.Get(), ends[1]);
  reset.Reset();
  EXPECT_FALSE(IsOpenDescriptor(ends[1]));
}

TEST(FdUniqueFd, CloseReportsAFailedClose) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  UniqueFd good(ends[0]);
  const Status closed = good.Close("good");
  EXPECT_TRUE(closed) << closed.Describe();
  EXPECT_FALSE(good.IsOpen());
  EXPECT_FALSE(IsOpenDescriptor(ends[0]));
  EXPECT_TRUE(good.Close());  // nothing left to close

  // Closed behind its owner's back: the owner's close fails and says so.
  UniqueFd stale(ends[1]);
  ::close(ends[1]);
  const Status failed = stale.Close("stale");
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error, kErrorInvalidHandle);
  EXPECT_EQ(failed.Describe().rfind("stale: cannot close: ", 0), 0u) << failed.Describe();
  EXPECT_FALSE(stale.IsOpen());
}

// Only a regular file is taken, and a FIFO in a file's place is refused at
// once instead of holding the open until something writes to it.
TEST(OpenForReading, TakesARegularFileAndRefusesTheRestWithoutWaiting) {
  test::TempDir dir;
  dir.WriteFile("f.txt", "text");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const struct {
    std::string path;
    uint32_t error;
    const char* message;
  } cases[] = {
      {dir / "f.txt", kErrorSuccess, ""},
      {dir / "missing", kErrorFileNotFound, "cannot open: "},
      {dir / "none/f.txt", kErrorPathNotFound, "cannot open: "},
      {dir.Path(), kErrorAccessDenied, "cannot open: it is a folder"},
      {dir / "fifo", kErrorOpenFailed, "cannot open: it is a FIFO (named pipe)"},
      {"/dev/null", kErrorOpenFailed, "cannot open: it is a device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    struct stat st{};
    Result<UniqueFd> fd = OpenForReading(c.path, st);
    EXPECT_EQ(fd.status().error, c.error);
    if (!fd) {
      EXPECT_EQ(fd.error().path, c.path);
      EXPECT_EQ(fd.error().message.rfind(c.message, 0), 0u) << fd.error().message;
      continue;
    }
    EXPECT_EQ(st.st_size, 4);
    // The descriptor reads blocking again, as any other.
    EXPECT_EQ(::fcntl(fd->Get(), F_GETFL) & O_NONBLOCK, 0);
    char text[8];
    EXPECT_EQ(::read(fd->Get(), text, sizeof text), 4);
  }
}

}  // namespace
}  // namespace qorv
