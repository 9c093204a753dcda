/*
 * Installs handlers for SIGINT, SIGTERM and SIGHUP that record the stop in process-wide atomics
 * and write one byte to a non-blocking wake pipe, and ignores SIGPIPE; the destructor puts back
 * the dispositions it replaced. Only the outermost scope clears the flag, the signal number and
 * the pipe, so an inner scope keeps a stop the outer one already saw.
 */
#include "cli/interrupt_scope.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace qorv::cli {
namespace {

std::atomic<bool> g_interrupted{false};
std::atomic<int> g_stopSignal{0};
std::atomic<int> g_depth{0};
// The wake pipe lives as long as the process: made once, never closed.
int g_wake[2] = {-1, -1};

extern "C" void OnInterrupt(int signal) {
  g_stopSignal = signal;
  g_interrupted = true;
  if (g_wake[1] >= 0) {
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(g_wake[1], "!", 1);  // full pipe: already awake
    errno = saved;
  }
}

void EmptyWakePipe() {
  char drained[64];
  while (g_wake[0] >= 0 && ::read(g_wake[0], drained, sizeof drained) > 0) {
  }
}

}  // namespace

InterruptScope::InterruptScope() {
  // The pipe is made by the first scope; if pipe2 fails both ends stay -1, so the handler skips
  // its write and WakeFd returns -1.
  if (g_wake[0] < 0 && ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
  if (g_depth++ == 0) {
    g_interrupted = false;
    g_stopSignal = 0;
    EmptyWakePipe();
  }
  struct sigaction stop{}, ignore{};
  stop.sa_handler = OnInterrupt;
  sigemptyset(&stop.sa_mask);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (size_t i = 0; i < kStopSignals.size(); ++i) sigaction(kStopSignals[i], &stop, &m_old[i]);
  sigaction(SIGPIPE, &ignore, &m_oldPipe);
}

InterruptScope::~InterruptScope() {
  for (size_t i = 0; i < kStopSignals.size(); ++i) sigaction(kStopSignals[i], &m_old[i], nullptr);
  sigaction(SIGPIPE, &m_oldPipe, nullptr);
  --g_depth;
}

bool InterruptScope::Requested() { return g_interrupted; }

int InterruptScope::Signal() { return g_stopSignal; }

int InterruptScope::WakeFd() { return g_wake[0]; }

}  // namespace qorv::cli
