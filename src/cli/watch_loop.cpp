/*
 * Runs a build, then watches the project folder and builds again once changes settle, until an
 * interrupt arrives or watching fails. WatchSession owns the folder watch, the set of pending
 * changes and the record of files the last build wrote, so the build's own output is not taken as
 * a change. Each turn of the loop waits on the watch descriptor and the interrupt wake descriptor,
 * with a deadline only while changes are pending. Events move the first and last change times, and
 * a rebuild runs once BuildDue has passed.
 */
#include "cli/watch_loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <unordered_set>

#include "cli/build_own_files.h"
#include "cli/command.h"
#include "cli/interrupt_scope.h"
#include "package/project/folder_watch.h"
#include "platform/system_text.h"

namespace qorv::cli {
namespace {

using Clock = std::chrono::steady_clock;

// The distinct items changed since the last build. Past a cap only the fact
// is kept, so a tree rewritten wholesale costs no more memory than the cap.
class ChangeSet {
 public:
  void Add(const std::string& path) {
    // An empty path counts as lost events, and Describe then says the files cannot be named.
    if (path.empty()) {
      m_lost = true;
    } else if (m_names.size() < kMaxNamed) {
      m_names.insert(path);
    } else if (!m_names.contains(path)) {
      m_more = true;
    }
  }
  bool Empty() const { return m_names.empty() && !m_lost && !m_more; }
  void Clear() {
    m_names.clear();
    m_lost = m_more = false;
  }
  std::string Describe() const {
    // Lost events take precedence over both the overflow and the count.
    if (m_lost) return "files changed (too many events to name them)";
    if (m_more) return "more than " + std::to_string(kMaxNamed) + " files changed";
    return std::to_string(m_names.size()) + (m_names.size() == 1 ? " file changed" : " files changed");
  }

 private:
  static constexpr size_t kMaxNamed = 65536;
  std::unordered_set<std::string> m_names;
  bool m_lost = false, m_more = false;
};

std::string TimeOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

std::string Seconds(Clock::duration d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(d).count());
  return text;
}

void Remember(BuildOwnFiles& own, const BuildPass& pass) {
  own.Record(pass.folder, pass.output, pass.projectFile, pass.savedProject ? &*pass.savedProject : nullptr);
}

// Waits for events or a stop signal, at most until deadline when given.
// False when poll itself fails.
bool Wait(const FolderWatch& watch, std::optional<Clock::time_point> deadline) {
  pollfd fds[2] = {{watch.Fd(), POLLIN, 0}, {InterruptScope::WakeFd(), POLLIN, 0}};
  int timeout = -1;
  if (deadline) {
    // Rounded up so poll does not wake just before the deadline. A deadline already past gives 0,
    // which only checks for events.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    timeout = left > 0 ? int(left) : 0;
  }
  // EINTR counts as success: the loop's Requested check deals with the signal that woke poll.
  return ::poll(fds, 2, timeout) >= 0 || errno == EINTR;
}

class WatchSession {
 public:
  WatchSession(const WatchSettings& settings, std::ostream& out, std::ostream& err)
      : m_settings(settings), m_out(out), m_err(err) {}

  int Run(const std::function<BuildPass(bool first)>& build) {
    if (const Status started = m_watch.Start(m_settings.folder); !started) {
      m_err << "qorv-pack build: " << started.Describe() << "\n";
      return kExitFailed;
    }
    const BuildPass first = build(true);
    Remember(m_own, first);
    // An interrupt during the first build ends the session with kExitOk, before any watching
    // message.
    if (InterruptScope::Requested()) return kExitOk;
    TellLimit();
    if (!m_settings.quiet) {
      m_out << (first.succeeded ? "Watching " : "The build failed; watching ") << m_settings.folder
            << " for changes, to build again when they settle (Ctrl-C ends).\n"
            << std::flush;
    }
    while (!InterruptScope::Requested()) {
      // With nothing pending the wait has no deadline; with changes pending it wakes at BuildDue.
      const std::optional<Clock::time_point> due = m_changes.Empty() ? std::nullopt : std::optional(BuildDue());
      if (!Wait(m_watch, due)) {
        m_err << "qorv-pack build: " << m_settings.folder << ": cannot wait for changes: " << SystemText(errno) << "\n";
        return kExitFailed;
      }
      if (InterruptScope::Requested()) break;
      if (const int status = TakeEvents(); status != kExitOk) return status;
      // Rebuilds only once the deadline has passed. An event that moved m_lastChange later just
      // leads to another wait.
      if (!m_changes.Empty() && Clock::now() >= BuildDue()) Rebuild(build);
    }
    return kExitOk;
  }

 private:
  // When the pending changes are built: once they settle, but no later than
  // longestWait after the first, so a folder that never rests is still built.
  Clock::time_point BuildDue() const {
    // If settle is 500 ms and longestWait 10 s, a single change at t=0 is built at 0.5 s, while
    // changes every 200 ms from t=0 are built at 10 s.
    return std::min(m_lastChange + m_settings.settle, m_firstChange + m_settings.longestWait);
  }

  // Reads what the watch has, keeping the changes that are not the build's own.
  int TakeEvents() {
    const Status read = m_watch.ReadEvents([&](const std::string& path) {
      // Own-file events are dropped before they touch the times. An empty path is never checked
      // against the own files.
      if (!path.empty() && m_own.Owns(path)) return;
      m_lastChange = Clock::now();
      // Only the first change after a build sets m_firstChange, which bounds how long BuildDue can
      // move.
      if (m_changes.Empty()) m_firstChange = m_lastChange;
      m_changes.Add(path);
    });
    // Limit warnings are passed on even when reading the events failed.
    TellLimit();
    if (!read) {
      m_err << "qorv-pack build: " << read.Describe() << "\n";
      return kExitFailed;
    }
    if (m_watch.RootGone()) {
      m_err << "qorv-pack build: " << m_settings.folder
            << ": the project folder was removed or renamed; stopped watching\n";
      return kExitFailed;
    }
    return kExitOk;
  }

  void Rebuild(const std::function<BuildPass(bool first)>& build) {
    const std::string changed = m_changes.Describe();
    // Cleared before building, so events that arrive during the build are read afterwards as a new
    // batch.
    m_changes.Clear();
    const Clock::time_point start = Clock::now();
    const BuildPass pass = build(false);
    const Clock::duration took = Clock::now() - start;
    // The pass is remembered even when it failed or was stopped, so what it wrote is filtered from
    // later events.
    Remember(m_own, pass);
    if (m_settings.quiet) return;
    m_out << TimeOfDay() << " ";
    if (pass.succeeded) {
      m_out << "rebuilt: " << changed << ", " << Seconds(took) << ", identifier " << pass.identifier << "\n";
    } else if (InterruptScope::Requested()) {
      m_out << "rebuild stopped: " << changed << ", " << Seconds(took) << "\n";
    } else {
      m_out << "rebuild failed: " << changed << ", " << Seconds(took) << "; still watching\n";
    }
    m_out << std::flush;
  }

  void TellLimit() {
    if (const std::string warning = m_watch.TakeLimitWarning(); !warning.empty())
      m_err << "qorv-pack build: warning: " << warning << "\n";
  }

  const WatchSettings& m_settings;
  std::ostream& m_out;
  std::ostream& m_err;
  FolderWatch m_watch;
  BuildOwnFiles m_own;
  ChangeSet m_changes;
  Clock::time_point m_firstChange, m_lastChange;  // of the changes not yet built
};

}  // namespace

int WatchAndRebuild(const WatchSettings& settings, const std::function<BuildPass(bool first)>& build,
                    std::ostream& out, std::ostream& err) {
  InterruptScope interrupts;  // the whole session: a stop between builds ends it too
  WatchSession session(settings, out, err);
  return session.Run(build);
}

}  // namespace qorv::cli
