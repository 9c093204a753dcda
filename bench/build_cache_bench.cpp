// Wall time and peak resident memory of builds with the block cache over a
// generated tree of about 150 MB in 3,000 files, with one worker per online
// processor: a cold build without the cache and with an empty one, a warm
// build with nothing changed, and one with a single 1 MB file changed.
// Every run happens in a child process, so each peak is that run's own; what
// a case needs first (an empty or a filled cache, a changed file) is done
// outside the timing.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "bench_support.h"
#include "package/block_cache.h"
#include "package/build_thread.h"

namespace {

namespace fs = std::filesystem;
using namespace qorv::bench;

struct Tree {
  fs::path root;
  std::vector<std::string> files;
  uint64_t bytes = 0;
  std::string changing;  // the 1 MB file the last case rewrites
};

fs::path BenchRoot(const std::string& name) {
  return fs::temp_directory_path() / ("qorv-cachebench-" + std::to_string(::getpid()) + "-" + name);
}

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

struct ChildUse {
  long peakKiB = 0;
  double cpuSeconds = 0;  // user and system: what the run cost, however busy the machine was
};

// Runs work in a child process; returns its wall seconds, peak resident MiB
// and processor seconds.
bool InChild(const std::function<bool()>& work, double& seconds, double& peakMiB, double& cpuSeconds) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::close(fds[0]);
    const bool ok = work();
    struct rusage self{};
    getrusage(RUSAGE_SELF, &self);
    const ChildUse use{self.ru_maxrss, double(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
                                           double(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6};
    (void)!::write(fds[1], &use, sizeof use);
    ::_exit(ok ? 0 : 1);
  }
  ::close(fds[1]);
  ChildUse use;
  const bool got = ::read(fds[0], &use, sizeof use) == sizeof use;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  peakMiB = double(use.peakKiB) / 1024.0;
  cpuSeconds = use.cpuSeconds;
  return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

enum Case { kNoCache, kColdCache, kWarm, kOneChanged };

void BM_Build(benchmark::State& state) {
  Tree& t = ProjectTree();
  const Case which = Case(state.range(0));
  double seconds = 0, peak = 0, cpu = 0, cpuTotal = 0;
  uint32_t round = 0;
  for (auto _ : state) {
    std::error_code ec;
    fs::remove(t.root.string() + ".tvl", ec);
    if (which == kColdCache) fs::remove_all(CacheFolder(), ec);
    if (which == kWarm || which == kOneChanged) Build(t, true);  // fills what is missing
    if (which == kOneChanged) WriteContent(t.root / t.changing, uint64_t(1) << 20, true, 1000 + ++round);
    if (!InChild([&] { return Build(t, which != kNoCache); }, seconds, peak, cpu)) {
      state.SkipWithError("the build failed");
      return;
    }
    state.SetIterationTime(seconds);
    cpuTotal += cpu;
  }
  state.counters["peak_MiB"] = peak;
  state.counters["child_cpu_s"] = cpuTotal / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations() * t.bytes));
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
