// SIGINT, SIGTERM and SIGHUP (Ctrl-C, a logout, a closed terminal) for the
// wizard: the handler only writes the signal's number into a pipe, and a
// QSocketNotifier on the pipe brings it into the Qt event loop, where the
// wizard stops its build like Cancel and closes. One object at a time; the
// earlier handlers come back when it goes.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <array>
#include <csignal>
#include <memory>

namespace qorv::ui {

class CStopSignals : public QObject {
  Q_OBJECT
 public:
  explicit CStopSignals(QObject* parent = nullptr);
  ~CStopSignals() override;
  CStopSignals(const CStopSignals&) = delete;
  CStopSignals& operator=(const CStopSignals&) = delete;

  // The first stop signal that arrived, 0 while none has.
  int Received() const { return m_received; }

 signals:
  // Once per signal that arrives, on the thread of the event loop.
  void stopRequested(int signalNumber);

 private:
  void OnReadable();

  static constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};
  std::array<struct sigaction, 3> m_old{};
  std::unique_ptr<QSocketNotifier> m_notifier;
  int m_received = 0;
};

}  // namespace qorv::ui
