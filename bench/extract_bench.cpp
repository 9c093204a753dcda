// qorv-pack extract and verify as a user runs them, each run a child
// process whose wall time and peak resident memory are reported:
//   - hostile indexes: 1,000,000 and 5,000,000 folder records "\x" with
//     DIR/x a file (the peak must not grow with the count), 5,000,000
//     different names (verify; the table of the name check), and 500
//     folder records each 16,000 levels deep;
//   - beside their peers on generated data: a tree of many small and medium
//     files (`pigz -dc | tar x`), one big file of mixed compressibility
//     (`pigz -dc >`), and verify of both (`pigz -t`). pigz comes with
//     `make bench`; without it the peer cases are skipped.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "bench_support.h"
#include "support/package_composer.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qorv::test::CPackageComposer;
using qorv::test::WriteFileBytes;

// The scratch folder of this run, removed with everything in it at exit.
struct ScratchFolder {
  fs::path path = fs::temp_directory_path() / ("qorv-xbench-" + std::to_string(::getpid()));
  ScratchFolder() { fs::create_directories(path); }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
} scratch;

const fs::path& Scratch() { return scratch.path; }

std::string QorvPack() { return (fs::read_symlink("/proc/self/exe").parent_path() / "qorv-pack").string(); }

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

using RunResult = qorv::bench::ShellRun;

// Runs command under sh; its wall time and the largest peak of the
// processes it ran. A process's peak counts what it had before exec, so the
// commands are started by a small launcher forked before any data was made,
// not by this process with the data in memory.
RunResult RunDirectly(const std::string& command) { return qorv::bench::RunShell(command); }

class Launcher {
 public:
  // Forks the launcher; call before anything large is in memory.
  void Start() {
    int commands[2], results[2];
    if (::pipe(commands) != 0 || ::pipe(results) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(commands[1]);
      ::close(results[0]);
      for (std::string command; ReadCommand(commands[0], command);) {
        const RunResult r = RunDirectly(command);
        if (::write(results[1], &r, sizeof r) != sizeof r) break;
      }
      ::_exit(0);
    }
    ::close(commands[0]);
    ::close(results[1]);
    m_to = commands[1];
    m_from = results[0];
  }
  RunResult Run(const std::string& command) {
    if (m_to < 0) return RunDirectly(command);
    const uint32_t n = uint32_t(command.size());
    RunResult r;
    if (::write(m_to, &n, sizeof n) != sizeof n || ::write(m_to, command.data(), n) != ssize_t(n) ||
        ::read(m_from, &r, sizeof r) != sizeof r) {
      return RunResult{};
    }
    return r;
  }

 private:
  static bool ReadCommand(int fd, std::string& command) {
    uint32_t n = 0;
    if (::read(fd, &n, sizeof n) != sizeof n) return false;
    command.assign(n, '\0');
    for (size_t got = 0; got < n;) {
      const ssize_t k = ::read(fd, command.data() + got, n - got);
      if (k <= 0) return false;
      got += size_t(k);
    }
    return true;
  }
  int m_to = -1, m_from = -1;
} launcher;

RunResult Run(const std::string& command) { return launcher.Run(command); }

// Times command once per iteration after prepare (not timed); every run
// must end with the expected exit code.
void Measure(benchmark::State& state, const std::string& command, int expectedExit,
             const std::function<void()>& prepare = {}) {
  double peak = 0;
  for (auto _ : state) {
    if (prepare) prepare();
    const RunResult r = Run(command);
    if (r.exitCode != expectedExit) {
      state.SkipWithError(("exit " + std::to_string(r.exitCode) + ": " + command).c_str());
      return;
    }
    state.SetIterationTime(r.seconds);
    peak = std::max(peak, r.peakMiB);
  }
  state.counters["peak_MiB"] = peak;
}

bool HavePigz() { return std::system("command -v pigz >/dev/null 2>&1") == 0; }

// Runs a shell command the data depends on; a failure ends the benchmark,
// since every figure after it would measure something else.
void MustRun(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "extract_bench: failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// N folder records "\x": the index compresses to almost nothing.
fs::path ClashingPackage(int64_t records) {
  const fs::path path = Scratch() / ("clash-" + std::to_string(records) + ".tvl");
  if (fs::exists(path)) return path;
  const std::string record = CPackageComposer::FolderRecord(u"\\x");
  std::string index;
  index.reserve(size_t(records) * record.size() + 2);
  for (int64_t i = 0; i < records; ++i) index += record;
  WriteFileBytes(path, CPackageComposer().Finish(index + CPackageComposer::Terminator()));
  return path;
}

void BM_ExtractClashingRecords(benchmark::State& state) {
  const fs::path package = ClashingPackage(state.range(0));
  const fs::path out = Scratch() / "clash-out";
  fs::create_directories(out);
  WriteFileBytes(out / "x", "a file where the folders go");
  Measure(state, QorvPack() + " extract " + Quoted(package) + " " + Quoted(out) + " 2>/dev/null", 1);
}

// N different folder names: the index is read as a stream; the name check
// keeps one hash per name.
void BM_VerifyManyNames(benchmark::State& state) {
  const int64_t records = state.range(0);
  const fs::path package = Scratch() / ("names-" + std::to_string(records) + ".tvl");
  if (!fs::exists(package)) {
    std::string index;
    for (int64_t i = 0; i < records; ++i) {
      const std::string n = std::to_string(i);
      index += CPackageComposer::FolderRecord(u"\\n" + std::u16string(n.begin(), n.end()));
    }
    WriteFileBytes(package, CPackageComposer().Finish(index + CPackageComposer::Terminator()));
  }
  Measure(state, QorvPack() + " verify " + Quoted(package) + " >/dev/null", 0);
}

// 500 folder records each 16,000 levels deep ("\d\d...\d\N").
void BM_ExtractDeepNames(benchmark::State& state) {
  const fs::path package = Scratch() / "deep.tvl";
  if (!fs::exists(package)) {
    std::u16string prefix;
    for (int i = 0; i < 15999; ++i) prefix += u"\\d";
    std::string index;
    for (int i = 0; i < 500; ++i) {
      const std::string n = std::to_string(i);
      index += CPackageComposer::FolderRecord(prefix + u"\\" + std::u16string(n.begin(), n.end()));
    }
    WriteFileBytes(package, CPackageComposer().Finish(index + CPackageComposer::Terminator()));
  }
  const fs::path out = Scratch() / "deep-out";
  Measure(state, QorvPack() + " extract " + Quoted(package) + " " + Quoted(out) + " >/dev/null", 0,
          [&] { MustRun("rm -rf " + Quoted(out)); });
}

// The tree: 2,000 files of 1 KiB to 256 KiB, text and noise, in 40 folders
// (about 150 MiB); the big file: 256 MiB of text and noise in turns of 8 MiB.
// Each as a package (two workers) and as a .tar.gz / .gz of pigz -6.
struct Data {
  fs::path root, package, archive;
};

const Data& Tree() {
  static const Data data = [] {
    Data d{Scratch() / "tree", Scratch() / "tree.tvl", Scratch() / "tree.tar.gz"};
    for (int i = 0; i < 2000; ++i) {
      const fs::path folder = d.root / ("d" + std::to_string(i % 40));
      fs::create_directories(folder);
      qorv::bench::WriteContent(folder / ("f" + std::to_string(i)), uint64_t(1024) << (i % 9), i % 4 != 3, uint32_t(i));
    }
    MustRun(QorvPack() + " build " + Quoted(d.root) + " --library --jobs 2 --quiet --output " + Quoted(d.package));
    MustRun("tar cf - -C " + Quoted(d.root) + " . | pigz -p 2 -6 > " + Quoted(d.archive));
    return d;
  }();
  return data;
}

const Data& BigFile() {
  static const Data data = [] {
    Data d{Scratch() / "big", Scratch() / "big.tvl", Scratch() / "big.dat.gz"};
    fs::create_directories(d.root);
    const fs::path file = d.root / "big.dat";
    FILE* out = std::fopen(file.c_str(), "wb");
    for (int part = 0; part < 32; ++part) {
      const fs::path piece = Scratch() / "piece";
      qorv::bench::WriteContent(piece, uint64_t(8) << 20, part % 2 == 0, uint32_t(part));
      FILE* in = std::fopen(piece.c_str(), "rb");
      char buffer[1 << 16];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) std::fwrite(buffer, 1, n, out);
      std::fclose(in);
    }
    std::fclose(out);
    MustRun(QorvPack() + " build " + Quoted(d.root) + " --library --jobs 2 --quiet --output " + Quoted(d.package));
    MustRun("pigz -p 2 -6 -c " + Quoted(file) + " > " + Quoted(d.archive));
    return d;
  }();
  return data;
}

// An empty output folder, and nothing left unwritten by an earlier run: an
// extract that syncs before it reports success must flush only its own files.
void Fresh(const fs::path& out) { MustRun("rm -rf " + Quoted(out) + " && mkdir -p " + Quoted(out) + " && sync"); }

void BM_ExtractTree(benchmark::State& state) {
  if (!HavePigz()) return state.SkipWithError("pigz is not installed");
  const Data& d = Tree();
  const fs::path out = Scratch() / "tree-out";
  const std::string command = state.range(0) == 0
                                  ? QorvPack() + " extract " + Quoted(d.package) + " " + Quoted(out) + " >/dev/null"
                                  : "pigz -dc " + Quoted(d.archive) + " | tar xf - -C " + Quoted(out);
  Measure(state, command, 0, [&] { Fresh(out); });
}

void BM_ExtractBigFile(benchmark::State& state) {
  if (!HavePigz()) return state.SkipWithError("pigz is not installed");
  const Data& d = BigFile();
  const fs::path out = Scratch() / "big-out";
  const std::string command = state.range(0) == 0
                                  ? QorvPack() + " extract " + Quoted(d.package) + " " + Quoted(out) + " >/dev/null"
                                  : "pigz -dc " + Quoted(d.archive) + " > " + Quoted(out / "big.dat");
  Measure(state, command, 0, [&] { Fresh(out); });
}

void BM_Verify(benchmark::State& state) {
  if (!HavePigz()) return state.SkipWithError("pigz is not installed");
  const Data& d = state.range(0) == 0 ? Tree() : BigFile();
  const std::string command = state.range(1) == 0 ? QorvPack() + " verify " + Quoted(d.package) + " >/dev/null"
                                                  : "pigz -t " + Quoted(d.archive);
  Measure(state, command, 0);
}

BENCHMARK(BM_ExtractClashingRecords)->ArgName("records")->Arg(1000000)->Arg(5000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyManyNames)->ArgName("records")->Arg(5000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractDeepNames)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractTree)->ArgName("pigz_tar")->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractBigFile)->ArgName("pigz")->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Verify)->ArgNames({"big", "pigz"})->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  launcher.Start();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
