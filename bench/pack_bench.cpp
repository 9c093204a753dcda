// Packs a folder of mixed text and binary files (256 MiB unless
// QORV_BENCH_MB says otherwise) and, over the same bytes, runs plain raw
// deflate with the package's settings: the floor for this format. Prints
// the ratio of the two and the peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench_support.h"
#include "package/build/build_thread.h"

namespace {

namespace fs = std::filesystem;

struct Corpus {
  fs::path root;
  std::vector<std::string> files;  // relative paths
  uint64_t bytes = 0;
};

// Text-like and binary-like files of varied sizes, made deterministically.
Corpus& TheCorpus() {
  static Corpus corpus = [] {
    Corpus c;
    const char* mb = std::getenv("QORV_BENCH_MB");
    const uint64_t target = uint64_t(mb ? std::atoll(mb) : 256) << 20;
    c.root = fs::temp_directory_path() / ("qorv-bench-" + std::to_string(::getpid()));
    fs::create_directories(c.root / "text");
    fs::create_directories(c.root / "bin");
    for (int n = 0; c.bytes < target; ++n) {
      const bool text = n % 2 == 0;
      const uint64_t size = std::min<uint64_t>(target - c.bytes, uint64_t(4096) << (n % 12));  // 4 KiB .. 8 MiB
      const std::string rel = (text ? "text/f" : "bin/f") + std::to_string(n) + (text ? ".tvx" : ".dat");
      qorv::bench::WriteContent(c.root / rel, size, text, uint32_t(n));
      c.files.push_back(rel);
      c.bytes += size;
    }
    return c;
  }();
  return corpus;
}

double g_buildSeconds = 0, g_deflateSeconds = 0;
double g_buildCpu = 0, g_deflateCpu = 0;

// CPU time of the whole process: the build compresses on its pool's worker
// and writes on the calling thread; nothing else runs meanwhile.
double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void BM_Build(benchmark::State& state) {
  Corpus& c = TheCorpus();
  qorv::bench::LibrarySettings s(c.root, (c.root.parent_path() / (c.root.filename().string() + ".tvl")).string(),
                                 c.files);
  for (auto _ : state) {
    qorv::bench::SilentLog log;
    qorv::CBuildThread worker(nullptr, "");
    worker.SetStartDelay(std::chrono::milliseconds(0));
    worker.SetJobs(1);  // one worker: the ratio to one-core deflate is about one core
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = ProcessCpuSeconds();
    worker.Run(s, log);
    g_buildCpu = ProcessCpuSeconds() - c0;
    g_buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!worker.Succeeded()) state.SkipWithError("build failed");
  }
  fs::remove(s.output);
  state.SetBytesProcessed(int64_t(state.iterations() * c.bytes));
}

void BM_RawDeflate(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = ProcessCpuSeconds();
    uint64_t total = 0;
    for (const auto& f : c.files) total += qorv::bench::RawDeflateFile(c.root / f);
    benchmark::DoNotOptimize(total);
    g_deflateCpu = ProcessCpuSeconds() - c0;
    g_deflateSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * c.bytes));
}

BENCHMARK(BM_RawDeflate)->Iterations(1)->Unit(benchmark::kMillisecond);
// The build compresses on its pool's worker: its CPU time is the process's.
BENCHMARK(BM_Build)->Iterations(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_deflateSeconds > 0 && g_buildSeconds > 0) {
    struct rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("corpus: %.1f MiB in %zu files\n", double(TheCorpus().bytes) / (1 << 20), TheCorpus().files.size());
    std::printf("build / raw deflate, CPU time:  %.3f (%.2f s / %.2f s)\n", g_buildCpu / g_deflateCpu, g_buildCpu,
                g_deflateCpu);
    // Wall time also holds the writing of the package and its fsync.
    std::printf("build / raw deflate, wall time: %.3f (%.2f s / %.2f s)\n", g_buildSeconds / g_deflateSeconds,
                g_buildSeconds, g_deflateSeconds);
    std::printf("peak resident memory: %.1f MiB\n", double(ru.ru_maxrss) / 1024.0);
  }
  std::error_code ec;
  fs::remove_all(TheCorpus().root, ec);
  return 0;
}
