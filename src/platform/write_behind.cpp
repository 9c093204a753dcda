#include "platform/write_behind.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "platform/fd.h"

namespace qorv {

// What the flushing thread shares with the writer. It outlives an abandoned
// writer until the flush under way ends, and closes the duplicate then.
struct CWriteBehind::State {
  State(int fd, Flush flush) : fd(fd), flush(std::move(flush)) {}

  const UniqueFd fd;
  const Flush flush;
  std::mutex mutex;
  std::condition_variable wake;
  uint64_t written = 0;
  uint64_t flushed = 0;
  bool stop = false;
  int error = 0;
};

CWriteBehind::CWriteBehind(int fd, uint64_t step, Flush flush) : m_step(step ? step : 1) {
  if (!flush) flush = [](int f) { return ::fdatasync(f) == 0 ? 0 : errno; };
  // Without a duplicate there is no flushing ahead; the final flush still
  // does all of it.
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own >= 0) m_state = std::make_shared<State>(own, std::move(flush));
}

void CWriteBehind::Written(uint64_t end) {
  if (!m_state || end < m_noted + m_step) return;
  m_noted = end;
  {
    std::lock_guard lock(m_state->mutex);
    if (m_state->stop) return;
    m_state->written = end;
  }
  // The thread starts with the first step, so a small file never has one.
  if (!m_thread.joinable()) m_thread = std::thread(&CWriteBehind::Run, m_state);
  m_state->wake.notify_one();
}

void CWriteBehind::Run(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->wake.wait(lock, [&] { return state->stop || state->written > state->flushed; });
    if (state->stop) return;
    const uint64_t target = state->written;
    lock.unlock();
    const int err = state->flush(state->fd.Get());
    lock.lock();
    if (err != 0 && state->error == 0) state->error = err;
    state->flushed = target;
  }
}

void CWriteBehind::Stop() {
  if (!m_state) return;
  {
    std::lock_guard lock(m_state->mutex);
    m_state->stop = true;
  }
  m_state->wake.notify_one();
}

int CWriteBehind::Finish() {
  Stop();
  if (m_thread.joinable()) m_thread.join();
  if (!m_state) return 0;
  std::lock_guard lock(m_state->mutex);
  return m_state->error;
}

void CWriteBehind::Abandon() {
  Stop();
  if (m_thread.joinable()) m_thread.detach();
}

}  // namespace qorv
