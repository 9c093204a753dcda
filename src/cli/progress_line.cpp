/*
 * Draws a build's progress line on the terminal and lets log text pass above it. A thread started
 * in the constructor redraws the line every kInterval from CBuildProgress and the current file
 * name. Print and Note update that name, and Print clears the line before writing. Every write to
 * the terminal, and every change to m_current or m_shown, happens under m_lock, so the thread and
 * the callers never interleave. The destructor stops and joins the thread before clearing the line
 * for the last time.
 */
#include "cli/progress_line.h"

#include <cstdio>
#include <ostream>

namespace qorv::cli {
namespace {

std::string Mebibytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / (1024.0 * 1024.0));
  return text;
}

// The last non-empty line of a log text.
std::string LastLine(const std::string& text) {
  size_t end = text.find_last_not_of("\r\n");
  if (end == std::string::npos) return {};
  const size_t start = text.rfind('\n', end);
  // Takes from the character after the last '\n' before end up to end. For "a\nb\n\n", end is 2
  // and start is 1, which gives "b".
  return text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
}

}  // namespace

std::string FormatProgress(const CBuildProgress::Snapshot& s, const std::string& current, size_t width) {
  std::string line = Mebibytes(s.buildDone);
  if (s.buildTotal > 0) {
    // Capped at 100 so that done passing total still reads well: 5 MiB of 4 MiB shows 100%.
    const uint64_t percent = std::min<uint64_t>(100, s.buildDone * 100 / s.buildTotal);
    line += " of " + Mebibytes(s.buildTotal) + "  " + std::to_string(percent) + "%";
  }
  if (!current.empty()) line += "  " + current;
  // Cut at a character boundary so a long name never wraps the line.
  if (line.size() > width) {
    size_t cut = width;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
  }
  return line;
}

CProgressLine::CProgressLine(const CBuildProgress& progress, std::ostream& terminal, size_t width)
    : m_progress(progress), m_out(terminal), m_width(width > 1 ? width - 1 : 1), m_thread([this] { Run(); }) {}

CProgressLine::~CProgressLine() {
  {
    std::lock_guard lock(m_lock);
    m_stop = true;
  }
  m_wake.notify_all();
  m_thread.join();
  Clear();
  m_out.flush();
}

void CProgressLine::Print(const std::string& text) {
  std::lock_guard lock(m_lock);
  Clear();
  m_out << text << std::flush;
  if (std::string last = LastLine(text); !last.empty()) m_current = std::move(last);
}

void CProgressLine::Note(const std::string& text) {
  std::lock_guard lock(m_lock);
  if (std::string last = LastLine(text); !last.empty()) m_current = std::move(last);
}

void CProgressLine::Clear() {
  if (m_shown) m_out << "\r\033[K";
  m_shown = false;
}

void CProgressLine::Run() {
  std::unique_lock lock(m_lock);
  // wait_for returns false on a timeout while m_stop is still false, which draws the line. It
  // returns true as soon as the destructor sets m_stop.
  while (!m_wake.wait_for(lock, kInterval, [this] { return m_stop; })) {
    m_out << "\r\033[K" << FormatProgress(m_progress.Read(), m_current, m_width) << std::flush;
    m_shown = true;
  }
}

}  // namespace qorv::cli
