// What the build worker reads and whom it tells. The wizard implements both
// over its controls (blocking calls onto the UI thread); qorv-pack over a
// folder scan and the folder's project file.
#pragma once

#include <cstddef>
#include <string>

namespace qorv {

// One row of the source list as the build sees it.
struct BuildRow {
  bool checked = false;
  std::string name;      // Name: relative, lower case, '\'-separated
  bool folder = false;   // a folder: its record has no size, time or content
  std::string realPath;  // relative path on disk: original case, '/'-separated
  std::string problem;   // why the row cannot be packed faithfully; empty when it can
};

class IBuildSettings {
 public:
  virtual ~IBuildSettings() = default;
  // The project folder, absolute, ending with '/'.
  virtual std::string Folder() = 0;
  // The output box: absolute, or relative to the project folder.
  virtual std::string OutputName() = 0;
  virtual bool IsLibrary() = 0;
  virtual bool IsApplication() = 0;
  // The selected startup page (a Name), empty when none.
  virtual std::string StartupPage() = 0;
  virtual size_t RowCount() = 0;
  virtual BuildRow Row(size_t index) = 0;
};

class IBuildLog {
 public:
  virtual ~IBuildLog() = default;
  // Shows a log text (lines end with "\r\n"). Returns true to go on, false
  // once the user has asked to stop. An empty text only asks.
  virtual bool Log(const std::string& text) = 0;
  // The build is over (the posted IDOK); called last, from the worker thread.
  virtual void BuildFinished() {}
};

}  // namespace qorv
