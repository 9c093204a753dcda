// Build settings and a log for driving CBuildThread without a window.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "package/build/build_settings.h"
#include "package/build/build_thread.h"

namespace qorv::test {

// An earlier output that a build may replace: it ends in the package trailer's "9465".
inline constexpr char kPreviousPackage[] = "the previous package, ending like one: 9465";

struct FakeSettings : IBuildSettings {
  std::string folder;
  std::string output;
  bool library = true;
  std::string startup;
  std::vector<BuildRow> rows;

  std::string Folder() override { return folder; }
  std::string OutputName() override { return output; }
  bool IsLibrary() override { return library; }
  bool IsApplication() override { return !library; }
  std::string StartupPage() override { return startup; }
  size_t RowCount() override { return rows.size(); }
  BuildRow Row(size_t i) override { return rows[i]; }

  // A checked row, or a folder row when folder is set.
  void Add(const std::string& name, const std::string& realPath, bool folder, bool checked = true);
};

struct RecordingLog : IBuildLog {
  std::vector<std::string> texts;
  // Answer "stop" once this many empty texts (copy pieces) were seen; -1 never.
  int stopAfterPieces = -1;
  int pieces = 0;
  std::atomic<bool> finished{false};

  bool Log(const std::string& text) override;
  void BuildFinished() override { finished = true; }
  // Everything shown, joined.
  std::string Joined() const;
};

// Message texts are the message names themselves, so tests see which was
// used; a name that the shipped language file lacks fails the test.
MessageLookup NameAsText();

// Runs one build synchronously with no start delay and, when given, a
// repeatable random source (each draw fills bytes with seed, seed+1, ...),
// with jobs workers (0: one per online processor) and, when given, a watch
// on those workers, and when given, a block cache.
bool RunBuild(FakeSettings& settings, RecordingLog& log, const std::string& stub = "", int seed = -1,
              std::string* identifier = nullptr, unsigned jobs = 0, const PoolWatch& watch = {},
              CBlockCache* cache = nullptr);

// A random source for tests: the byte at position i of a draw is f(i).
CPackageWriter::RandomSource CountingRandom(int seed);

}  // namespace qorv::test
