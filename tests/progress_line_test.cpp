// The terminal progress line of qorv-pack build: its text, its rate and
// that it is gone at the end.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "cli/progress_line.h"

namespace qorv::cli {
namespace {

TEST(ProgressLine, Text) {
  struct Case {
    uint64_t done, total;
    std::string current;
    size_t width;
    std::string line;
  } cases[] = {
      {0, 0, "", 80, "0.0 MiB"},
      {1536 * 1024, 3 * 1048576, "File: a.bin", 80, "1.5 MiB of 3.0 MiB  50%  File: a.bin"},
      {3 * 1048576, 3 * 1048576, "Writing index...", 80, "3.0 MiB of 3.0 MiB  100%  Writing index..."},
      {1048576, 3 * 1048576, "File: a long name", 30, "1.0 MiB of 3.0 MiB  33%  File:"},
      {1048576, 0, "File: \xC3\xA9t\xC3\xA9", 16, "1.0 MiB  File: "},  // no half character
      {1048576, 0, "File: \xC3\xA9t\xC3\xA9", 17, "1.0 MiB  File: \xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CBuildProgress::Snapshot s;
    s.buildDone = c.done;
    s.buildTotal = c.total;
    EXPECT_EQ(FormatProgress(s, c.current, c.width), c.line);
  }
}

TEST(ProgressLine, RedrawsAtMostTenTimesASecondAndLeavesNothing) {
  std::ostringstream out;
  CBuildProgress progress;
  progress.SetTotal(2 * 1048576);
  progress.BeginFile(2 * 1048576);
  progress.Advance(1048576);
  const auto start = std::chrono::steady_clock::now();
  {
    CProgressLine line(progress, out, 81);
    line.Print("File: a.bin\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    line.Print("Done\n");
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const std::string text = out.str();
  size_t draws = 0;
  for (size_t at = 0; (at = text.find("\r\033[K1.0 MiB of 2.0 MiB  50%  File: a.bin", at)) != std::string::npos; ++at) ++draws;
  EXPECT_GE(draws, 1u) << text;
  EXPECT_LE(draws, size_t(elapsed / CProgressLine::kInterval) + 1) << text;
  // Log text starts on a cleared line and nothing of the line is left after it.
  EXPECT_EQ(text.rfind("File: a.bin\r\n", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with("\r\033[KDone\n")) << text;
}

}  // namespace
}  // namespace qorv::cli
