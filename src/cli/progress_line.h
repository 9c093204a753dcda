// The progress line of a build on a terminal: bytes done, the total, a
// percentage and the current file, redrawn in place at most ten times a
// second and removed when the build ends. Log text goes through Print, which
// takes the line away first, so the two never mix.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <iosfwd>
#include <string>
#include <thread>

#include "package/build/build_progress.h"

namespace qorv::cli {

// "12.5 MiB of 40.0 MiB  31%  File: images\logo.gif", cut to width columns.
std::string FormatProgress(const CBuildProgress::Snapshot& s, const std::string& current, size_t width);

class CProgressLine {
 public:
  static constexpr std::chrono::milliseconds kInterval{100};

  CProgressLine(const CBuildProgress& progress, std::ostream& terminal, size_t width);
  ~CProgressLine();  // removes the line
  CProgressLine(const CProgressLine&) = delete;
  CProgressLine& operator=(const CProgressLine&) = delete;

  // Writes log text above the line; its last line becomes the current file.
  void Print(const std::string& text);
  // The same current file, where the log itself is not shown.
  void Note(const std::string& text);

 private:
  void Run();
  void Clear();

  const CBuildProgress& m_progress;
  std::ostream& m_out;
  size_t m_width;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_stop = false;
  bool m_shown = false;
  std::string m_current;
  std::thread m_thread;
};

}  // namespace qorv::cli
