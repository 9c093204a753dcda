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

#include "package/build_thread.h"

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
    static const char* kWords[] = {"function ", "page ", "var ", "return ", "tarvel ", "\n", "= ", "if (", ") {\n", "}\n"};
    uint32_t state = 12345;
    std::vector<char> chunk(1 << 16);
    for (int n = 0; c.bytes < target; ++n) {
      const bool text = n % 2 == 0;
      const uint64_t size = std::min<uint64_t>(target - c.bytes, uint64_t(4096) << (n % 12));  // 4 KiB .. 8 MiB
      const std::string rel = (text ? "text/f" : "bin/f") + std::to_string(n) + (text ? ".tvx" : ".dat");
      std::ofstream out(c.root / rel, std::ios::binary);
      for (uint64_t done = 0; done < size;) {
        size_t k = 0;
        while (k < chunk.size()) {
          state = state * 1664525u + 1013904223u;
          if (text) {
            for (const char* w = kWords[(state >> 24) % 10]; *w && k < chunk.size(); ++w) chunk[k++] = *w;
          } else {
            chunk[k++] = char(state >> 24);
          }
        }
        const size_t put = size_t(std::min<uint64_t>(chunk.size(), size - done));
        out.write(chunk.data(), std::streamsize(put));
        done += put;
      }
      c.files.push_back(rel);
      c.bytes += size;
    }
    return c;
  }();
  return corpus;
}

struct Settings : qorv::IBuildSettings {
  std::string folder, output;
  std::vector<qorv::BuildRow> rows;
  std::string Folder() override { return folder; }
  std::string OutputName() override { return output; }
  bool IsLibrary() override { return true; }
  bool IsApplication() override { return false; }
  std::string StartupPage() override { return {}; }
  size_t RowCount() override { return rows.size(); }
  qorv::BuildRow Row(size_t i) override { return rows[i]; }
};

struct SilentLog : qorv::IBuildLog {
  bool Log(const std::string&) override { return true; }
};

double g_buildSeconds = 0, g_deflateSeconds = 0;
double g_buildCpu = 0, g_deflateCpu = 0;

// CPU time of the calling thread; both runs do all their work on it.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void BM_Build(benchmark::State& state) {
  Corpus& c = TheCorpus();
  Settings s;
  s.folder = c.root.string() + "/";
  s.output = (c.root.parent_path() / (c.root.filename().string() + ".tvl")).string();
  for (const auto& f : c.files) s.rows.push_back({true, f, "1 KB", f, ""});
  for (auto _ : state) {
    SilentLog log;
    qorv::CBuildThread worker(nullptr, "");
    worker.SetStartDelay(std::chrono::milliseconds(0));
    worker.SetJobs(1);  // the ratio to one-core deflate is about one core
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = ThreadCpuSeconds();
    worker.Run(s, log);
    g_buildCpu = ThreadCpuSeconds() - c0;
    g_buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!worker.Succeeded()) state.SkipWithError("build failed");
  }
  fs::remove(s.output);
  state.SetBytesProcessed(int64_t(state.iterations() * c.bytes));
}

void BM_RawDeflate(benchmark::State& state) {
  Corpus& c = TheCorpus();
  std::vector<char> in(10240), out(16384);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = ThreadCpuSeconds();
    uint64_t total = 0;
    for (const auto& f : c.files) {
      z_stream z{};
      deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
      std::ifstream src(c.root / f, std::ios::binary);
      int flush = Z_NO_FLUSH;
      do {
        src.read(in.data(), std::streamsize(in.size()));
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = uInt(src.gcount());
        flush = src.eof() ? Z_FINISH : Z_NO_FLUSH;
        do {
          z.next_out = reinterpret_cast<Bytef*>(out.data());
          z.avail_out = uInt(out.size());
          deflate(&z, flush);
          total += out.size() - z.avail_out;
        } while (z.avail_out == 0);
      } while (flush != Z_FINISH);
      deflateEnd(&z);
    }
    benchmark::DoNotOptimize(total);
    g_deflateCpu = ThreadCpuSeconds() - c0;
    g_deflateSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * c.bytes));
}

BENCHMARK(BM_RawDeflate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build)->Iterations(1)->Unit(benchmark::kMillisecond);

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
