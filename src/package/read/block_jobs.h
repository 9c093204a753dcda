// Runs the blocks of a package on a few worker threads. Blocks are
// independent, so they are decoded in any order; tasks are numbered in the
// order they are given, and the failure that counts is the one of the
// earliest task, as a reading in order would have found it. The queue of
// waiting tasks is bounded, so memory does not grow with the package.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/status.h"

namespace qorv {

class CBlockJobs {
 public:
  // A task gets its number; it asks Abandoned(number) between pieces.
  using Task = std::function<Status(uint64_t number)>;

  // workers as WorkersFor gives them: 0 for one per online processor.
  explicit CBlockJobs(unsigned workers);
  // Waits for the tasks already given.
  ~CBlockJobs();
  CBlockJobs(const CBlockJobs&) = delete;
  CBlockJobs& operator=(const CBlockJobs&) = delete;

  // Queues task, waiting while the queue is full. False (the task dropped)
  // once a task failed: nothing after a failure is worth starting.
  bool Submit(Task task);
  // Waits for every task given; the failure of the earliest one that
  // failed, else success.
  Status Finish();
  // True when a task given before number failed or everything was called
  // off: the task can stop, its result no longer counts.
  bool Abandoned(uint64_t number) const;
  // Calls everything off (a stop); the tasks running see it at their next piece.
  void CallOff();

  unsigned Workers() const { return unsigned(m_threads.size()); }

 private:
  void Work();
  Status Run(const Task& task, uint64_t number) const;

  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<std::pair<uint64_t, Task>> m_waiting;
  std::vector<std::thread> m_threads;
  size_t m_depth;
  uint64_t m_next = 0;
  uint64_t m_running = 0;
  bool m_closing = false;
  bool m_calledOff = false;
  uint64_t m_failedNumber = UINT64_MAX;
  Status m_failure;
};

// Asks a caller's stop function from many threads, one call at a time, and
// remembers a yes, so the function need not be thread-safe and is not asked
// again after it said stop.
class CSharedStop {
 public:
  explicit CSharedStop(const std::function<bool()>& ask) : m_ask(ask) {}
  bool Requested() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_stopped && m_ask) m_stopped = m_ask();
    return m_stopped;
  }

 private:
  const std::function<bool()>& m_ask;
  std::mutex m_lock;
  bool m_stopped = false;
};

}  // namespace qorv
