#include "platform/write_behind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "platform/atomic_file.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

using namespace std::chrono_literals;

// A flush the test drives: it answers from a script of errors, may be held
// until released, and tells what it saw. Shared, because an abandoned
// flusher may still run it after the test's own objects are gone.
struct FakeFlush {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> answers;  // one per call; 0 once they run out
  int calls = 0;
  int returned = 0;
  bool hold = false;
  bool fdWasOpen = true;

  static CWriteBehind::Flush Of(const std::shared_ptr<FakeFlush>& fake) {
    return [fake](int fd) {
      std::unique_lock lock(fake->mutex);
      const int call = fake->calls++;
      fake->changed.notify_all();
      fake->changed.wait(lock, [&] { return !fake->hold; });
      if (::fcntl(fd, F_GETFD) == -1) fake->fdWasOpen = false;
      ++fake->returned;
      fake->changed.notify_all();
      return size_t(call) < fake->answers.size() ? fake->answers[size_t(call)] : 0;
    };
  }
  void WaitForReturns(int n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return returned >= n; });
  }
  void WaitForCalls(int n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return calls >= n; });
  }
  void Release() {
    std::lock_guard lock(mutex);
    hold = false;
    changed.notify_all();
  }
};

// Flushes start once a step is written, each waits for the one before, and
// the first failure is the one Finish reports.
TEST(WriteBehind, FlushesEachStepAndReportsTheFirstFailure) {
  struct Case {
    const char* name;
    std::vector<uint64_t> ends;  // each Written call, waiting for its flush when it crosses a step
    std::vector<int> answers;
    int flushes;
    int finished;
  };
  const Case cases[] = {
      {"less than a step", {10, 99}, {}, 0, 0},
      {"three steps", {100, 150, 200, 300}, {}, 3, 0},
      {"a failure", {100}, {EIO}, 1, EIO},
      {"the first of two failures", {100, 200, 300}, {0, EIO, ENOSPC}, 3, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_shared<FakeFlush>();
    fake->answers = c.answers;
    int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    CWriteBehind behind(fd, 100, FakeFlush::Of(fake));
    uint64_t last = 0;
    int expected = 0;
    for (const uint64_t end : c.ends) {
      behind.Written(end);
      if (end >= last + 100) {
        last = end;
        fake->WaitForReturns(++expected);
      }
    }
    EXPECT_EQ(behind.Finish(), c.finished);
    EXPECT_EQ(fake->calls, c.flushes);
    ::close(fd);
  }
}

// Finish waits for a flush under way, so nothing is renamed before its data
// is down; Abandon does not, and the flush still has a file to work on after
// its owner has closed it.
TEST(WriteBehind, FinishWaitsForTheFlushUnderWayAndAbandonDoesNot) {
  for (const bool finish : {true, false}) {
    SCOPED_TRACE(finish ? "Finish" : "Abandon");
    auto fake = std::make_shared<FakeFlush>();
    fake->hold = true;
    fake->answers = {EIO};
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto behind = std::make_unique<CWriteBehind>(fd, 1, FakeFlush::Of(fake));
    behind->Written(1);
    fake->WaitForCalls(1);
    if (finish) {
      auto finished = std::async(std::launch::async, [&] { return behind->Finish(); });
      EXPECT_EQ(finished.wait_for(100ms), std::future_status::timeout);
      fake->Release();
      EXPECT_EQ(finished.get(), EIO);
    } else {
      behind->Abandon();
      behind.reset();
      ::close(fd);
      fake->Release();
      fake->WaitForReturns(1);
      EXPECT_TRUE(fake->fdWasOpen);
    }
  }
}

// The package goes in place only when every flush of it worked: a failed
// background flush keeps the old file and leaves no temporary one.
TEST(WriteBehind, ACommitAfterAFailedBackgroundFlushKeepsTheOldFile) {
  for (const int flushError : {0, EIO}) {
    SCOPED_TRACE(flushError);
    TempDir dir;
    dir.WriteFile("out.tvl", "old");
    const std::string content(size_t(CAtomicFile::kWriteBehindStep) * 2 + 5, 'x');
    auto fake = std::make_shared<FakeFlush>();
    fake->answers = {flushError};
    CAtomicFile file;
    ASSERT_TRUE(file.Open(dir / "out.tvl"));
    file.SetBackgroundFlush(FakeFlush::Of(fake));
    for (size_t at = 0; at < content.size(); at += 1 << 20) {
      const size_t n = std::min<size_t>(1 << 20, content.size() - at);
      ASSERT_TRUE(file.File().Write(content.data() + at, n));
      file.Written(at + n);
    }
    // The commit must come after the background flush has answered: on a
    // busy machine its thread may not have run yet, and a commit that stops
    // it first leaves the whole file to the final, real flush.
    fake->WaitForReturns(1);
    const Status committed = file.Commit();
    if (flushError == 0) {
      EXPECT_TRUE(committed) << committed.message;
      EXPECT_EQ(ReadFileBytes(dir / "out.tvl"), content);
    } else {
      EXPECT_FALSE(committed);
      EXPECT_NE(committed.message.find("cannot write"), std::string::npos) << committed.message;
      EXPECT_EQ(ReadFileBytes(dir / "out.tvl"), "old");
    }
    EXPECT_EQ(ListFolder(dir.Path()), "out.tvl");
  }
}

}  // namespace
}  // namespace qorv::test
