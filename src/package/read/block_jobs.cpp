#include "package/read/block_jobs.h"

#include <algorithm>

#include "package/format/exception_door.h"
#include "platform/processors.h"

namespace qorv {

CBlockJobs::CBlockJobs(unsigned workers) {
  workers = WorkersFor(workers);
  // Two waiting tasks per worker keep every worker busy while the giver
  // reads the index; more would only hold descriptors and memory.
  m_depth = size_t(workers) * 2;
  m_threads.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) m_threads.emplace_back([this] { Work(); });
}

CBlockJobs::~CBlockJobs() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_closing = true;
  }
  m_changed.notify_all();
  for (std::thread& t : m_threads) t.join();
}

bool CBlockJobs::Submit(Task task) {
  std::unique_lock<std::mutex> hold(m_lock);
  m_changed.wait(hold, [&] { return m_waiting.size() < m_depth || m_failedNumber != UINT64_MAX || m_calledOff; });
  if (m_failedNumber != UINT64_MAX || m_calledOff) return false;
  m_waiting.emplace_back(m_next++, std::move(task));
  hold.unlock();
  m_changed.notify_all();
  return true;
}

Status CBlockJobs::Finish() {
  std::unique_lock<std::mutex> hold(m_lock);
  m_changed.wait(hold, [&] { return m_waiting.empty() && m_running == 0; });
  return m_failedNumber == UINT64_MAX ? Status::Success() : m_failure;
}

bool CBlockJobs::Abandoned(uint64_t number) const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_calledOff || m_failedNumber < number;
}

void CBlockJobs::CallOff() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_calledOff = true;
  }
  m_changed.notify_all();
}

Status CBlockJobs::Run(const Task& task, uint64_t number) const {
  if (Abandoned(number)) return Status::Success();
  // A worker thread is a door too: what still throws from inside the codec
  // (an allocation that fails) becomes the task's failure.
  return RunAtDoor({}, [&] { return task(number); });
}

void CBlockJobs::Work() {
  std::unique_lock<std::mutex> hold(m_lock);
  for (;;) {
    m_changed.wait(hold, [&] { return !m_waiting.empty() || m_closing; });
    if (m_waiting.empty()) return;
    auto [number, task] = std::move(m_waiting.front());
    m_waiting.pop_front();
    ++m_running;
    hold.unlock();
    m_changed.notify_all();  // room in the queue
    Status done = Run(task, number);
    task = nullptr;  // what the task holds (descriptors) goes now, not at the next one
    hold.lock();
    --m_running;
    if (!done && number < m_failedNumber && !m_calledOff) {
      m_failedNumber = number;
      m_failure = std::move(done);
    }
    m_changed.notify_all();
  }
}

}  // namespace qorv
