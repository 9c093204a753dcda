// The shape of a script application: 20,000 files of 0.2 to 8 KiB (about
// 80 MiB) of text cut from the machine's C headers and documentation, in 100
// folders. Build, extract and verify are each run in pairs beside their peer,
// in turns (qorv-pack first in even pairs, the peer first in odd ones):
//   - build:   qorv-pack build --jobs 2 --no-cache  beside  tar cf - | pigz -p 2 -6 > file
//   - extract: qorv-pack extract         beside  pigz -dc | tar x
//   - verify:  qorv-pack verify          beside  pigz -t
// Each case reports the median wall and CPU ratio of its pairs (qorv-pack /
// peer; below 1 is faster) and qorv-pack's peak resident memory. The time
// shown is qorv-pack's. pigz comes with `make bench`; without it every case
// is skipped.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 20000;
constexpr int kFolders = 100;
constexpr size_t kMinSize = 200;
constexpr size_t kMaxSize = 8192;

struct ScratchFolder {
  fs::path path = qorv::bench::BenchPath("smalltree", "scratch");
  ScratchFolder() { fs::create_directories(path); }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
} scratch;

std::string QorvPack() { return (fs::read_symlink("/proc/self/exe").parent_path() / "qorv-pack").string(); }
std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }
bool HavePigz() { return std::system("command -v pigz >/dev/null 2>&1") == 0; }

void MustRun(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "small_tree_bench: failed: %s\n", command.c_str());
    std::exit(1);
  }
}

using RunResult = qorv::bench::ShellRun;

// The text the files are cut from: headers and plain-text docs, in name
// order so that the tree is the same on the same machine.
std::vector<fs::path> TextSources() {
  std::vector<fs::path> found;
  for (const char* root : {"/usr/include", "/usr/share/doc"}) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::path& p = it->path();
      const std::string ext = p.extension().string();
      if (it->is_regular_file(ec) && !it->is_symlink(ec) && (ext == ".h" || ext == ".txt" || ext == ".html")) {
        found.push_back(p);
      }
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

struct Data {
  fs::path root = scratch.path / "tree", package = scratch.path / "tree.tvl", archive = scratch.path / "tree.tar.gz";
  uint64_t bytes = 0;
};

// Cuts the sources, read one after another (again from the first if they
// run out), into files of sizes spread evenly from kMinSize to kMaxSize.
const Data& Tree() {
  static const Data data = [] {
    Data d;
    const std::vector<fs::path> sources = TextSources();
    if (sources.empty()) {
      std::fprintf(stderr, "small_tree_bench: no text under /usr/include or /usr/share/doc\n");
      std::exit(1);
    }
    size_t next = 0;
    std::string text;
    size_t used = 0;
    uint32_t state = 12345;
    std::vector<char> piece;
    for (int i = 0; i < kFiles; ++i) {
      state = state * 1664525u + 1013904223u;
      const size_t size = kMinSize + (state >> 8) % (kMaxSize - kMinSize + 1);
      while (text.size() - used < size) {
        text.erase(0, used);
        used = 0;
        std::ifstream in(sources[next++ % sources.size()], std::ios::binary);
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      const fs::path folder = d.root / ("d" + std::to_string(i % kFolders));
      fs::create_directories(folder);
      std::ofstream(folder / ("f" + std::to_string(i) + ".txt"), std::ios::binary).write(text.data() + used,
                                                                                          std::streamsize(size));
      used += size;
      d.bytes += size;
    }
    MustRun("sync");
    return d;
  }();
  return data;
}

const Data& TreeWithPackages() {
  static const Data& data = [] () -> const Data& {
    const Data& d = Tree();
    MustRun(QorvPack() + " build " + Quoted(d.root) + " --library --jobs 2 --no-cache --quiet --output " + Quoted(d.package));
    MustRun("tar cf - -C " + Quoted(d.root) + " . | pigz -p 2 -6 > " + Quoted(d.archive));
    MustRun("sync");
    return d;
  }();
  return data;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One pair per iteration: ours and the peer, each after prepare (not timed).
void MeasurePairs(benchmark::State& state, const std::string& ours, const std::string& peer,
                  const std::function<void()>& prepare) {
  std::vector<double> wall, cpu;
  double peak = 0, peerPeak = 0;
  int turn = 0;
  for (auto _ : state) {
    RunResult mine, theirs;
    for (int k = 0; k < 2; ++k) {
      const bool oursNow = (k == 0) == (turn % 2 == 0);
      prepare();
      const RunResult r = qorv::bench::RunShell(oursNow ? ours : peer);
      if (r.exitCode != 0) {
        state.SkipWithError(("exit " + std::to_string(r.exitCode) + ": " + (oursNow ? ours : peer)).c_str());
        return;
      }
      (oursNow ? mine : theirs) = r;
    }
    ++turn;
    state.SetIterationTime(mine.seconds);
    wall.push_back(mine.seconds / theirs.seconds);
    cpu.push_back(mine.cpuSeconds / std::max(theirs.cpuSeconds, 1e-6));
    peak = std::max(peak, mine.peakMiB);
    peerPeak = std::max(peerPeak, theirs.peakMiB);
  }
  state.counters["wall_ratio"] = Median(wall);
  state.counters["cpu_ratio"] = Median(cpu);
  state.counters["peak_MiB"] = peak;
  state.counters["peer_peak_MiB"] = peerPeak;
}

// A fresh output folder, and nothing left unwritten by an earlier run: an
// extract that syncs before it reports success must flush only its own files.
void Fresh(const fs::path& out) { MustRun("rm -rf " + Quoted(out) + " && mkdir -p " + Quoted(out) + " && sync"); }

void BM_SmallTreeBuild(benchmark::State& state) {
  if (!HavePigz()) return state.SkipWithError("pigz is not installed");
  const Data& d = TreeWithPackages();
  const fs::path package = scratch.path / "build.tvl", archive = scratch.path / "build.tar.gz";
  MeasurePairs(state,
               QorvPack() + " build " + Quoted(d.root) + " --library --jobs 2 --no-cache --quiet --output " + Quoted(package),
               "tar cf - -C " + Quoted(d.root) + " . | pigz -p 2 -6 > " + Quoted(archive),
               [&] { MustRun("rm -f " + Quoted(package) + " " + Quoted(archive) + " && sync"); });
  state.counters["tree_MiB"] = double(d.bytes) / (1 << 20);
}

void BM_SmallTreeExtract(benchmark::State& state) {
  if (!HavePigz()) return state.SkipWithError("pigz is not installed");
  const Data& d = TreeWithPackages();
  const fs::path out = scratch.path / "out";
  MeasurePairs(state, QorvPack() + " extract " + Quoted(d.package) + " " + Quoted(out) + " >/dev/null",
               "pigz -dc " + Quoted(d.archive) + " | tar xf - -C " + Quoted(out), [&] { Fresh(out); });
}

void BM_SmallTreeVerify(benchmark::State& state) {
  if (!HavePigz()) return state.SkipWithError("pigz is not installed");
  const Data& d = TreeWithPackages();
  MeasurePairs(state, QorvPack() + " verify " + Quoted(d.package) + " >/dev/null", "pigz -t " + Quoted(d.archive),
               [] {});
}

BENCHMARK(BM_SmallTreeBuild)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallTreeExtract)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallTreeVerify)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
