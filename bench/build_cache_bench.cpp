// Wall time and peak resident memory of builds with the block cache over a
// generated tree of about 150 MB in 3,000 files, with one worker per online
// processor: a cold build without the cache and with an empty one, a warm
// build with nothing changed, and one with a single 1 MB file changed; then
// each goal's pair run side by side.
// Every run happens in a child process, so each peak is that run's own; what
// a case needs first (an empty or a filled cache, a changed file) is done
// outside the timing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "bench_support.h"
#include "package/build/block_cache.h"
#include "package/build/build_thread.h"

namespace {

namespace fs = std::filesystem;
using namespace qorv::bench;

using Tree = ProjectFiles;

fs::path BenchRoot(const std::string& name) { return BenchPath("cachebench", name); }

Tree& ProjectTree() {
  static Tree tree = MakeProjectFiles(BenchRoot("tree"));
  return tree;
}

// Named once, in the parent: the runs happen in children with pids of their own.
const fs::path& CacheFolder() {
  static const fs::path folder = BenchRoot("cache");
  return folder;
}

bool Build(const Tree& t, bool cached) {
  LibrarySettings s(t.root, t.root.string() + ".tvl", t.files);
  SilentLog log;
  qorv::CacheSettings settings;
  settings.folder = CacheFolder().string();
  qorv::CBlockCache cache(settings);
  qorv::CBuildThread worker(nullptr, "");
  worker.SetStartDelay(std::chrono::milliseconds(0));
  if (cached) worker.SetBlockCache(&cache);
  worker.Run(s, log);
  return worker.Succeeded();
}

enum Case { kNoCache, kColdCache, kWarm, kOneChanged };

// Sets up what the case needs, outside the timing, and runs its build in a
// child process.
bool RunCase(Tree& t, Case which, uint32_t& round, ChildRun& run) {
  std::error_code ec;
  fs::remove(t.root.string() + ".tvl", ec);
  if (which == kColdCache) fs::remove_all(CacheFolder(), ec);
  if (which == kWarm || which == kOneChanged) Build(t, true);  // fills what is missing
  if (which == kOneChanged) WriteContent(t.root / t.changing, uint64_t(1) << 20, true, 1000 + ++round);
  return RunInChild([&] { return Build(t, which != kNoCache); }, run);
}

void BM_Build(benchmark::State& state) {
  Tree& t = ProjectTree();
  const Case which = Case(state.range(0));
  ChildRun run;
  double cpuTotal = 0;
  uint32_t round = 0;
  for (auto _ : state) {
    if (!RunCase(t, which, round, run)) return state.SkipWithError("the build failed");
    state.SetIterationTime(run.seconds);
    cpuTotal += run.cpuSeconds;
  }
  state.counters["peak_MiB"] = run.peakMiB;
  state.counters["child_cpu_s"] = cpuTotal / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations() * t.bytes));
}

// A case and the build it is judged against, run side by side in every
// iteration, in turns, so that the machine's drift over a minute touches
// both: ratio is the case's wall time over the reference's, summed.
void BM_Paired(benchmark::State& state) {
  Tree& t = ProjectTree();
  const Case which = Case(state.range(0)), reference = Case(state.range(1));
  double mine = 0, theirs = 0;
  uint32_t round = 0;
  bool referenceFirst = false;
  for (auto _ : state) {
    ChildRun a, b;
    referenceFirst = !referenceFirst;
    const bool ran = referenceFirst ? RunCase(t, reference, round, b) && RunCase(t, which, round, a)
                                    : RunCase(t, which, round, a) && RunCase(t, reference, round, b);
    if (!ran) return state.SkipWithError("the build failed");
    state.SetIterationTime(a.seconds);
    mine += a.seconds;
    theirs += b.seconds;
  }
  state.counters["ratio"] = mine / theirs;
}

BENCHMARK(BM_Build)
    ->ArgName("case")  // 0 no cache, 1 cold cache, 2 warm, 3 one 1 MB file changed
    ->Arg(kNoCache)
    ->Arg(kColdCache)
    ->Arg(kWarm)
    ->Arg(kOneChanged)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The goals: cold against no cache, warm and one changed against cold.
BENCHMARK(BM_Paired)
    ->ArgNames({"case", "against"})
    ->Args({kColdCache, kNoCache})
    ->Args({kWarm, kColdCache})
    ->Args({kOneChanged, kColdCache})
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(BenchRoot("tree"), ec);
  fs::remove(BenchRoot("tree").string() + ".tvl", ec);
  fs::remove_all(CacheFolder(), ec);
  return 0;
}
