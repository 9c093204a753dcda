// qorv-pack build --watch: one build, then a watch of the project folder
// and a build again each time changes settle, until a stop signal.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace qorv::cli {

// What one build left behind, for the line a rebuild prints and for telling
// the build's own writes from the user's.
struct BuildPass {
  bool succeeded = false;
  std::string identifier;               // empty unless it succeeded
  std::string folder;                   // the project folder, ending in '/'
  std::string output;                   // the package as the project names it
  std::string projectFile;              // its full path
  std::optional<struct stat> savedProject;  // the project file just after --save wrote it
};

struct WatchSettings {
  std::string folder;  // the project folder
  bool quiet = false;  // print only errors
  // How long the folder must stay quiet before a build starts.
  std::chrono::milliseconds settle{300};
  // How long changes that never settle (a log written to all the time, a
  // long copy) may put a build off after the first of them.
  std::chrono::milliseconds longestWait{5000};
};

// Runs build(true) once, as a build without --watch would, then builds again
// (build(false)) after each settled set of changes, or once changes have
// kept coming for longestWait; never two at once, and
// changes during a build start one more after it. Returns the exit status:
// 0 after a stop signal (also one that stopped a build part-way), 1 when
// watching cannot start or the folder itself goes away.
int WatchAndRebuild(const WatchSettings& settings, const std::function<BuildPass(bool first)>& build,
                    std::ostream& out, std::ostream& err);

}  // namespace qorv::cli
