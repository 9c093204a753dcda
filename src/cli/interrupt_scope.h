// Signals during a long command (build, extract): Ctrl-C, SIGTERM and a
// closed terminal (SIGHUP) ask the command to stop, which it does like the
// log window's Cancel, removing its temporary file; a reader of the output
// that goes away (SIGPIPE) is ignored, so the work goes on without it.
// Scopes nest: an inner one (a build inside a watch) keeps a stop that the
// outer one has already seen.
#pragma once

#include <array>
#include <csignal>

namespace qorv::cli {

class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

  // True once a stop signal arrived while a scope was active.
  static bool Requested();
  // The signal that asked for the stop, 0 when none did.
  static int Signal();
  // Readable once a stop signal arrived: a loop that waits in poll() for
  // other descriptors too wakes at once, with no window between looking at
  // Requested and starting to wait.
  static int WakeFd();

 private:
  static constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};
  std::array<struct sigaction, 3> m_old{};
  struct sigaction m_oldPipe{};
};

}  // namespace qorv::cli
