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

struct Tree {
  fs::path root;
  std::vector<std::string> files;
  uint64_t bytes = 0;
  std::string changing;  // the 1 MB file the last case rewrites
};

fs::path BenchRoot(const std::string& name) { return BenchPath("cachebench", name); }

// Small pages, middling scripts and a few large resources, text and noise
// mixed as in a real project: about 150 MB.
Tree& ProjectTree() {
  static Tree tree = [] {
    Tree t;
    t.root = BenchRoot("tree");
    for (int d = 0; d < 30; ++d) fs::create_directories(t.root / ("d" + std::to_string(d)));
    for (int i = 0; i < 3000; ++i) {
      uint64_t size = 0;
      if (i % 30 == 0) {
        size = (uint64_t(1) << 19) + uint64_t(i % 7) * 100000;  // 100 files of 0.5 to 1.1 MB
      } else if (i % 3 == 0) {
        size = 20000 + uint64_t(i % 11) * 9000;  // 900 files of 20 to 110 KB
      } else {
        size = 1000 + uint64_t(i % 13) * 1200;  // 2000 pages of 1 to 15 KB
      }
      if (i == 30) size = uint64_t(1) << 20;
      const std::string rel = "d" + std::to_string(i % 30) + "/f" + std::to_string(i) + (i % 5 == 4 ? ".dat" : ".tvx");
      WriteContent(t.root / rel, size, i % 5 != 4, uint32_t(i));
      t.files.push_back(rel);
      t.bytes += size;
    }
    t.changing = "d0/f30.tvx";
    return t;
  }();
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
