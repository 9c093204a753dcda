/*
 * Drives a CBuildThread in tests: FakeSettings holds the build rows, RecordingLog keeps every text
 * and can stop the run after a number of pieces, NameAsText answers each message with its own name
 * and fails the test on an unknown one, and CountingRandom makes the random bytes repeatable.
 */
#include "support/fake_build.h"

#include <gtest/gtest.h>

#include "support/shipped_messages.h"

namespace qorv::test {

void FakeSettings::Add(const std::string& name, const std::string& realPath, bool folder, bool checked) {
  BuildRow row;
  row.checked = checked;
  row.name = name;
  row.realPath = realPath;
  row.folder = folder;
  rows.push_back(row);
}

bool RecordingLog::Log(const std::string& text) {
  texts.push_back(text);
  if (text.empty()) ++pieces;
  // An empty text ends a piece; with stopAfterPieces 2, the second empty text returns false, and a
  // negative limit never does.
  return stopAfterPieces < 0 || pieces < stopAfterPieces;
}

std::string RecordingLog::Joined() const {
  std::string all;
  for (const auto& t : texts) all += t;
  return all;
}

MessageLookup NameAsText() {
  return [](const char* name) {
    // The worker asks from its own thread; gtest records failures from any.
    if (!IsShippedMessageName(name)) ADD_FAILURE() << "the language file has no message \"" << name << "\"";
    return std::string(name);
  };
}

CPackageWriter::RandomSource CountingRandom(int seed) {
  return [seed](uint8_t* p, size_t n) {
    // Bytes step by 7 from the seed and wrap modulo 256, e.g. seed 3 gives 3, 10, 17.
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(seed + int(i) * 7);
    return true;
  };
}

bool RunBuild(FakeSettings& settings, RecordingLog& log, const std::string& stub, int seed, std::string* identifier,
              unsigned jobs, const PoolWatch& watch, CBlockCache* cache) {
  CBuildThread worker(NameAsText(), stub);
  worker.SetJobs(jobs);
  worker.SetBlockCache(cache);
  worker.SetPoolWatch(watch);
  worker.SetStartDelay(std::chrono::milliseconds(0));
  // A negative seed keeps the worker's own random source.
  if (seed >= 0) worker.SetRandomSource(CountingRandom(seed));
  worker.Run(settings, log);
  if (identifier) *identifier = worker.Identifier();
  return worker.Succeeded();
}

}  // namespace qorv::test
