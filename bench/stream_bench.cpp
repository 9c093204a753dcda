// Throughput of the stream object on a 256 MiB file: ReadLine over 80-byte
// lines, Read, Write and CopyTo, with CopyTo set against `cp` of the same
// file. Each benchmark reports MB/s and the process's peak resident memory,
// which must stay small whatever the file size.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "automation/automation_values.h"
#include "objects/streams/file_stream.h"
#include "platform/unicode.h"

// posix_spawnp hands this environment to the child, so `cp` runs with the benchmark's own
// settings.
extern char** environ;

namespace {

using namespace qorv;

// 256 << 20 is 268,435,456 bytes, written as 256 copies of the 1 MiB block, and every benchmark
// credits this many bytes per iteration.
constexpr uint64_t kFileSize = 256ull << 20;
constexpr size_t kLine = 80;  // 78 characters and CR LF

// The benchmark's folder and its 256 MiB file of lines, made once.
struct Fixture {
  // The write and copy benchmarks all overwrite target, so each run replaces the previous one's
  // file.
  std::filesystem::path folder, source, target;
  Fixture() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; the process id keeps two runs at once from
    // sharing a folder.
    folder = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("qorv-stream-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    source = folder / "lines.txt";
    target = folder / "copy.txt";
    std::ofstream out(source, std::ios::binary);
    std::string block;
    // The letter advances with each line, and the block grows by 80 bytes until it reaches 1 MiB:
    // 13,108 lines make 1,048,640 bytes.
    for (size_t i = 0; block.size() < (1 << 20); ++i) {
      std::string line(kLine - 2, char('a' + i % 26));
      block += line + "\r\n";
    }
    block.resize(1 << 20);  // 1 MiB is not a multiple of 80: lines run across blocks
    // Each pass adds 1 MiB, so 256 writes give exactly kFileSize.
    for (uint64_t done = 0; done < kFileSize; done += block.size()) out.write(block.data(), std::streamsize(block.size()));
  }
  // Runs at static destruction after the benchmarks finish, removing the file and its copy.
  ~Fixture() { std::filesystem::remove_all(folder); }
};

// The static is built on the first call, so the 256 MiB file is written only when a selected
// benchmark asks for it.
Fixture& Files() {
  static Fixture fixture;
  return fixture;
}

// The UTF-8 path becomes a UTF-16 BSTR that the caller frees with SysFreeString.
BSTR PathText(const std::filesystem::path& path) { return SysAllocString(Utf8ToUtf16(path.string())); }

// The path text is freed once Open has returned; the result is the stream, or null when Open
// reports failure.
ComPtr<CFileStream> OpenStream(const std::filesystem::path& path, SHORT mode) {
  ComPtr<CFileStream> file = CFileStream::Create();
  BSTR text = PathText(path);
  const HRESULT hr = static_cast<IFileStream*>(file.Get())->Open(text, mode, 3);
  SysFreeString(text);
  return SUCCEEDED(hr) ? file : nullptr;
}

// On Linux ru_maxrss is in KiB, so dividing by 1024 gives MiB; it is the peak over the whole
// process, so a later benchmark reports at least every earlier one's peak.
void ReportMemory(benchmark::State& state) {
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  state.counters["peak_rss_MiB"] = double(self.ru_maxrss) / 1024.0;
}

void BM_ReadByteLine(benchmark::State& state) {
  Fixture& f = Files();
  for (auto _ : state) {
    ComPtr<CFileStream> file = OpenStream(f.source, 1);
    std::string line;
    size_t lines = 0;
    while (SUCCEEDED(file->ReadByteLine(line))) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  // Credits the whole file per iteration so the framework reports bytes per second.
  state.SetBytesProcessed(int64_t(state.iterations() * kFileSize));
  ReportMemory(state);
}
// Two fixed iterations read the whole 256 MiB twice, rather than letting the framework pick a
// count.
BENCHMARK(BM_ReadByteLine)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ReadLineAutomation(benchmark::State& state) {
  Fixture& f = Files();
  for (auto _ : state) {
    ComPtr<CFileStream> file = OpenStream(f.source, 1);
    IBaseStream* stream = file.Get();
    BSTR line = nullptr;
    while (SUCCEEDED(stream->ReadLine(&line))) SysFreeString(line);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kFileSize));
  ReportMemory(state);
}
BENCHMARK(BM_ReadLineAutomation)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Read(count) as a script calls it, 64 KiB per call.
void BM_ReadAutomation(benchmark::State& state) {
  Fixture& f = Files();
  for (auto _ : state) {
    ComPtr<CFileStream> file = OpenStream(f.source, 1);
    IBaseStream* stream = file.Get();
    VARIANT bytes;
    uint64_t total = 0;
    // Each call returns a SAFEARRAY in a VARIANT whose first bound counts the bytes delivered;
    // 4,096 calls of 64 KiB cover the file.
    while (SUCCEEDED(stream->Read(64 * 1024, &bytes))) {
      total += bytes.parray->rgsabound[0].cElements;
      VariantClear(&bytes);
    }
    // The byte count confirms the loop read the whole file rather than stopping early on a failed
    // call.
    if (total != kFileSize) state.SkipWithError("Read delivered a different size");
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kFileSize));
  ReportMemory(state);
}
BENCHMARK(BM_ReadAutomation)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Write(bytes) as a script calls it, 64 KiB per call.
void BM_WriteAutomation(benchmark::State& state) {
  Fixture& f = Files();
  VARIANT piece;
  VariantInit(&piece);
  // The 64 KiB piece is built once, outside the timed loop, so only the Write calls are measured.
  StoreBytes(std::vector<uint8_t>(64 * 1024, 'w'), &piece);
  for (auto _ : state) {
    ComPtr<CFileStream> file = CFileStream::Create();
    BSTR text = PathText(f.target);
    static_cast<IFileStream*>(file.Get())->Create(text, VARIANT_TRUE);
    SysFreeString(text);
    IBaseStream* stream = file.Get();
    // 4,096 writes of 64 KiB give kFileSize; the ComPtr releases the file at the end of each
    // iteration.
    for (uint64_t done = 0; done < kFileSize; done += 64 * 1024) stream->Write(piece);
  }
  VariantClear(&piece);
  state.SetBytesProcessed(int64_t(state.iterations() * kFileSize));
  ReportMemory(state);
}
BENCHMARK(BM_WriteAutomation)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_CopyToPath(benchmark::State& state) {
  Fixture& f = Files();
  for (auto _ : state) {
    ComPtr<CFileStream> file = OpenStream(f.source, 1);
    VARIANT destination;
    VariantInit(&destination);
    destination.vt = VT_BSTR;
    destination.bstrVal = PathText(f.target);
    const HRESULT hr = static_cast<IBaseStream*>(file.Get())->CopyTo(destination, -1);
    // Clearing the VARIANT frees the BSTR made by PathText.
    VariantClear(&destination);
    if (FAILED(hr)) state.SkipWithError("CopyTo failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kFileSize));
  ReportMemory(state);
}
BENCHMARK(BM_CopyToPath)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Not what CopyTo does: the same copy through the same stream objects in
// 64 KiB pieces instead of 1 KiB, to weigh a larger piece size.
void BM_CopyLoop64KiB(benchmark::State& state) {
  Fixture& f = Files();
  std::vector<uint8_t> piece(64 * 1024);
  for (auto _ : state) {
    ComPtr<CFileStream> from = OpenStream(f.source, 1);
    ComPtr<CFileStream> to = CFileStream::Create();
    BSTR text = PathText(f.target);
    static_cast<IFileStream*>(to.Get())->Create(text, VARIANT_TRUE);
    SysFreeString(text);
    for (;;) {
      ULONG got = 0, put = 0;
      // The loop ends on a failed read or on a read of zero bytes.
      if (FAILED(from->StreamInterface()->Read(piece.data(), ULONG(piece.size()), &got)) || got == 0) break;
      if (FAILED(to->StreamInterface()->Write(piece.data(), got, &put))) break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kFileSize));
  ReportMemory(state);
}
BENCHMARK(BM_CopyLoop64KiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same copy by `cp`, started as a process and waited for.
void BM_CpProcess(benchmark::State& state) {
  Fixture& f = Files();
  const std::string source = f.source.string(), target = f.target.string();
  for (auto _ : state) {
    // posix_spawnp takes non-const strings; the std::string copies outlive the call.
    char* argv[] = {const_cast<char*>("cp"), const_cast<char*>(source.c_str()), const_cast<char*>(target.c_str()),
                    nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("cannot start cp");
      break;
    }
    int status = 0;
    // Waiting for cp keeps its whole copy inside the timed iteration.
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kFileSize));
  ReportMemory(state);
}
BENCHMARK(BM_CpProcess)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
