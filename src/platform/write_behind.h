// Flushes a growing file to disk in the background, a step at a time, while
// its writer goes on. The flush before the file is renamed into place then
// has only the last step left to wait for instead of the whole file, and on
// a disk that commits its journal with each flush that wait is most of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace qorv {

class CWriteBehind {
 public:
  // Flushes a file descriptor to disk; 0 or an errno. fdatasync by default.
  using Flush = std::function<int(int fd)>;

  // Works on its own duplicate of fd, so the caller may close fd at any time.
  CWriteBehind(int fd, uint64_t step, Flush flush = {});
  ~CWriteBehind() { Abandon(); }
  CWriteBehind(const CWriteBehind&) = delete;
  CWriteBehind& operator=(const CWriteBehind&) = delete;

  // The file now holds end bytes. Called by one writer; takes no lock
  // unless a new step is due, and never waits for a flush.
  void Written(uint64_t end);
  // Waits for the flush under way, if any, and stops. Returns the errno of
  // the first flush that failed, or 0. A later fsync of the same open file
  // need not report that failure again, so the caller must heed it.
  int Finish();
  // Stops without waiting: the file is being thrown away, and a flush under
  // way ends on its own.
  void Abandon();

 private:
  struct State;
  static void Run(const std::shared_ptr<State>& state);
  void Stop();

  const uint64_t m_step;
  uint64_t m_noted = 0;  // the writer's own view, so most calls take no lock
  std::shared_ptr<State> m_state;
  std::thread m_thread;
};

}  // namespace qorv
