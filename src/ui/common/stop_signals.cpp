#include "ui/common/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fd.h"

namespace qorv::ui {
namespace {

// The pipe the handler writes to; a handler can reach only globals.
int g_pipe[2] = {-1, -1};

extern "C" void OnStopSignal(int signalNumber) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  // A full pipe already holds a stop; nothing is lost by dropping this one.
  (void)!::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

CStopSignals::CStopSignals(QObject* parent) : QObject(parent) {
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return;  // no pipe: the signals keep their default action
  }
  m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
  connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { OnReadable(); });
  struct sigaction stop{};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kStopSignals.size(); ++i) sigaction(kStopSignals[i], &stop, &m_old[i]);
}

CStopSignals::~CStopSignals() {
  if (g_pipe[0] < 0) return;
  for (size_t i = 0; i < kStopSignals.size(); ++i) sigaction(kStopSignals[i], &m_old[i], nullptr);
  m_notifier.reset();
  const UniqueFd readEnd(g_pipe[0]), writeEnd(g_pipe[1]);  // closed on return
  g_pipe[0] = g_pipe[1] = -1;
}

void CStopSignals::OnReadable() {
  unsigned char bytes[16];
  ssize_t n;
  while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (m_received == 0) m_received = bytes[i];
      emit stopRequested(bytes[i]);
    }
  }
}

}  // namespace qorv::ui
