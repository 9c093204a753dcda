#include "cli/interrupt_scope.h"

#include <atomic>

namespace qorv::cli {
namespace {

std::atomic<bool> g_interrupted{false};
std::atomic<int> g_stopSignal{0};

extern "C" void OnInterrupt(int signal) {
  g_stopSignal = signal;
  g_interrupted = true;
}

}  // namespace

InterruptScope::InterruptScope() {
  g_interrupted = false;
  g_stopSignal = 0;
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
}

bool InterruptScope::Requested() { return g_interrupted; }

int InterruptScope::Signal() { return g_stopSignal; }

}  // namespace qorv::cli
