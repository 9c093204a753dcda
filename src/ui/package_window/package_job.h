// One piece of the core's work on a package (verify, extract) on a worker
// thread, so the package window stays responsive: the work counts its
// progress and asks StopRequested, the window reads both, and finished
// arrives on the window's thread once the thread has ended.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace qorv::ui {

class CPackageJob : public QObject {
  Q_OBJECT
 public:
  explicit CPackageJob(QObject* parent = nullptr) : QObject(parent) {}
  // Stops the work and waits for it: nothing runs on after its window.
  ~CPackageJob() override;

  // Runs work on a new thread; false while an earlier one still runs.
  bool Start(std::function<void(CPackageJob&)> work);
  bool Running() const { return m_thread.joinable(); }
  void RequestStop() { m_stop = true; }
  bool StopRequested() const { return m_stop; }

  // Set by the work: how far it is, in whatever unit it counts.
  std::atomic<uint64_t> done{0};
  std::atomic<uint64_t> total{0};

 signals:
  void finished();

 private:
  void Ended();

  std::thread m_thread;
  std::atomic<bool> m_stop{false};
};

}  // namespace qorv::ui
