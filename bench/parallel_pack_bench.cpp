// Wall time and peak resident memory of a build with one worker and with one
// per online processor, beside the one-core raw-deflate floor and
// `tar cf - | pigz -p N` (into a file, and into /dev/null) over the same mixed
// tree (about 60 MiB in 48 files).
// One big generated file (256 MiB, text and noise in uneven stretches) is
// built the same way beside `pigz -p N -6 -c` of it, and the size its
// pieces deflate to is set beside one deflate stream of it.
// Every run happens in a child process, so each peak is that run's own.
// QORV_BENCH_LARGE=1 adds the memory cases: one 1 GiB file, the same beside a
// small one (so the workers run and its block waits in a temporary file),
// and 100,000 small files, all with two workers.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "bench_support.h"
#include "package/build/build_thread.h"
#include "package/format/piece_deflate.h"
#include "platform/processors.h"

namespace {

namespace fs = std::filesystem;
using namespace qorv::bench;

struct Tree {
  fs::path root;
  std::vector<std::string> files;
  uint64_t bytes = 0;
};

fs::path BenchRoot(const std::string& name) { return BenchPath("ppbench", name); }

// 48 files of 40 KiB to 5 MiB, text and noise in turn: about 60 MiB.
Tree& MixedTree() {
  static Tree tree = [] {
    Tree t;
    t.root = BenchRoot("mixed");
    fs::create_directories(t.root);
    for (int i = 0; i < 48; ++i) {
      const uint64_t size = (uint64_t(40) << 10) << (i % 8);
      const std::string rel = "f" + std::to_string(i) + (i % 3 == 2 ? ".dat" : ".tvx");
      WriteContent(t.root / rel, size, i % 3 != 2, uint32_t(i));
      t.files.push_back(rel);
      t.bytes += size;
    }
    return t;
  }();
  return tree;
}

bool Build(const Tree& t, unsigned jobs) {
  LibrarySettings s(t.root, t.root.string() + ".tvl", t.files);
  SilentLog log;
  qorv::CBuildThread worker(nullptr, "");
  worker.SetStartDelay(std::chrono::milliseconds(0));
  worker.SetJobs(jobs);
  worker.Run(s, log);
  return worker.Succeeded();
}

// Each build writes a new package: the one before is removed first, outside
// the timing, as the other cases leave no file to remove either.
void RemoveOutput(const Tree& t) {
  std::error_code ec;
  fs::remove(t.root.string() + ".tvl", ec);
  fs::remove(t.root.string() + ".tar.gz", ec);
  fs::remove(t.root.string() + ".gz", ec);
}

bool RawDeflate(const Tree& t) {
  uint64_t total = 0;
  for (const auto& f : t.files) total += RawDeflateFile(t.root / f);
  benchmark::DoNotOptimize(total);
  return true;
}

void Measure(benchmark::State& state, const Tree& t, const std::function<bool()>& work) {
  ChildRun run;
  for (auto _ : state) {
    RemoveOutput(t);
    if (!RunInChild(work, run)) {
      state.SkipWithError("the run failed");
      return;
    }
    state.SetIterationTime(run.seconds);
  }
  state.counters["peak_MiB"] = run.peakMiB;
  state.SetBytesProcessed(int64_t(state.iterations() * t.bytes));
}

void BM_RawDeflateOneCore(benchmark::State& state) {
  Tree& t = MixedTree();
  Measure(state, t, [&] { return RawDeflate(t); });
}

void BM_Build(benchmark::State& state) {
  Tree& t = MixedTree();
  const unsigned jobs = unsigned(state.range(0));
  Measure(state, t, [&] { return Build(t, jobs); });
}

void BM_TarPigz(benchmark::State& state) {
  if (std::system("command -v pigz >/dev/null 2>&1") != 0) {
    state.SkipWithError("pigz is not installed");
    return;
  }
  Tree& t = MixedTree();
  // A pack ends as a file beside the tree, as a package does; /dev/null
  // shows the compression alone.
  const std::string output = state.range(1) != 0 ? "'" + t.root.string() + ".tar.gz'" : "/dev/null";
  const std::string command =
      "tar cf - -C '" + t.root.string() + "' . | pigz -p " + std::to_string(state.range(0)) + " > " + output;
  Measure(state, t, [&] { return std::system(command.c_str()) == 0; });
}

// Stretches of 256 KiB to 4 MiB, two of text to one of noise, that do not
// line up with the pieces, so some pieces hold both.
void WriteMixedFile(const fs::path& path, uint64_t size) {
  const fs::path part = path.string() + ".part";
  std::ofstream out(path, std::ios::binary);
  uint32_t state = 77;
  for (uint64_t done = 0, stretch = 0; done < size; ++stretch) {
    state = state * 1664525u + 1013904223u;
    const uint64_t length = std::min<uint64_t>(size - done, (uint64_t(256) << 10) + (state >> 10));
    WriteContent(part, length, stretch % 3 != 2, uint32_t(stretch));
    std::ifstream in(part, std::ios::binary);
    out << in.rdbuf();
    done += length;
  }
  fs::remove(part);
}

Tree& BigMixedFile() {
  static Tree tree = [] {
    Tree t;
    t.root = BenchRoot("big");
    fs::create_directories(t.root);
    t.bytes = uint64_t(256) << 20;
    WriteMixedFile(t.root / "big.dat", t.bytes);
    t.files = {"big.dat"};
    return t;
  }();
  return tree;
}

void BM_BuildBigFile(benchmark::State& state) {
  Tree& t = BigMixedFile();
  const unsigned jobs = unsigned(state.range(0));
  Measure(state, t, [&] { return Build(t, jobs); });
}

void BM_PigzBigFile(benchmark::State& state) {
  if (std::system("command -v pigz >/dev/null 2>&1") != 0) {
    state.SkipWithError("pigz is not installed");
    return;
  }
  Tree& t = BigMixedFile();
  const std::string command = "pigz -p " + std::to_string(state.range(0)) + " -6 -c '" +
                              (t.root / "big.dat").string() + "' > '" + t.root.string() + ".gz'";
  Measure(state, t, [&] { return std::system(command.c_str()) == 0; });
}

// What deflating in pieces costs in size: the big file as pieces and as one
// stream, both on one core, without the cipher.
void BM_PiecesVersusOneStream(benchmark::State& state) {
  Tree& t = BigMixedFile();
  uint64_t pieced = 0, whole = 0;
  for (auto _ : state) {
    whole = qorv::bench::RawDeflateFile(t.root / "big.dat");
    std::ifstream in(t.root / "big.dat", std::ios::binary);
    std::vector<uint8_t> input(qorv::kPieceDictionary + qorv::kPieceSize);
    qorv::PieceBytes out;
    pieced = 0;
    for (size_t k = 0, count = qorv::PieceCount(t.bytes); k < count; ++k) {
      const size_t dictionary = qorv::PieceDictionaryLength(k), length = qorv::PieceLength(t.bytes, k);
      const size_t kept = qorv::PieceDictionaryLength(k - (k > 0)) + qorv::kPieceSize;  // end of the piece before
      if (k > 0) std::copy(input.begin() + std::ptrdiff_t(kept - dictionary), input.begin() + std::ptrdiff_t(kept), input.begin());
      in.read(reinterpret_cast<char*>(input.data() + dictionary), std::streamsize(length));
      if (!qorv::DeflatePiece(input.data(), dictionary, length, k + 1 == count, out)) {
        state.SkipWithError("a piece did not deflate");
        return;
      }
      pieced += out.size;
    }
  }
  state.counters["one_stream_bytes"] = double(whole);
  state.counters["pieces_bytes"] = double(pieced);
  state.counters["growth_pct"] = 100.0 * (double(pieced) - double(whole)) / double(whole);
}

Tree& OneLargeFile(bool withSmall) {
  static Tree tree = [] {
    Tree t;
    t.root = BenchRoot("large");
    fs::create_directories(t.root);
    WriteContent(t.root / "large.dat", uint64_t(1) << 30, true, 7);
    WriteContent(t.root / "small.tvx", 1000, true, 8);
    t.files = {"large.dat"};
    t.bytes = uint64_t(1) << 30;
    return t;
  }();
  static Tree both = [] {
    Tree t = tree;
    t.files.push_back("small.tvx");
    return t;
  }();
  return withSmall ? both : tree;
}

Tree& ManySmallFiles() {
  static Tree tree = [] {
    Tree t;
    t.root = BenchRoot("small");
    for (int d = 0; d < 100; ++d) fs::create_directories(t.root / ("d" + std::to_string(d)));
    for (int i = 0; i < 100000; ++i) {
      const std::string rel = "d" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".tvx";
      const uint64_t size = 200 + uint64_t(i % 37) * 100;
      WriteContent(t.root / rel, size, true, uint32_t(i));
      t.files.push_back(rel);
      t.bytes += size;
    }
    return t;
  }();
  return tree;
}

void BM_OneGiBFile(benchmark::State& state) {
  Tree& t = OneLargeFile(state.range(0) != 0);
  Measure(state, t, [&] { return Build(t, 2); });
}

void BM_HundredThousandFiles(benchmark::State& state) {
  Tree& t = ManySmallFiles();
  Measure(state, t, [&] { return Build(t, 2); });
}

const int kOnline = int(qorv::OnlineProcessors());

BENCHMARK(BM_RawDeflateOneCore)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build)->ArgName("jobs")->Arg(1)->Arg(kOnline)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TarPigz)->ArgNames({"p", "to_file"})->Args({kOnline, 1})->Args({kOnline, 0})->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildBigFile)->ArgName("jobs")->Arg(1)->Arg(kOnline)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PigzBigFile)->ArgName("p")->Arg(kOnline)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PiecesVersusOneStream)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const char* large = std::getenv("QORV_BENCH_LARGE");
  if (large && std::string(large) == "1") {
    BENCHMARK(BM_OneGiBFile)->ArgName("plus_small")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(
        benchmark::kMillisecond);
    BENCHMARK(BM_HundredThousandFiles)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  for (const char* name : {"mixed", "large", "small", "big"}) {
    fs::remove_all(BenchRoot(name), ec);
    fs::remove(BenchRoot(name).string() + ".tvl", ec);
    fs::remove(BenchRoot(name).string() + ".tar.gz", ec);
    fs::remove(BenchRoot(name).string() + ".gz", ec);
  }
  return 0;
}
