// Opening a package's tree for the package window: 100,000 files in 1,000
// folders (three levels), one tiny block each, read from a file in the page
// cache. The window must have its tree well under a second. Also the
// deepest tree a package may ask for: 1,000 names of the longest path,
// each in folders of its own, with the process's peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "package/read/package_tree.h"
#include "support/package_composer.h"

namespace {

namespace fs = std::filesystem;
using qorv::test::CPackageComposer;

std::u16string Ascii16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Writes the package once; removed at exit.
struct BigIndexPackage {
  fs::path path = fs::temp_directory_path() / ("qorv-treebench-" + std::to_string(::getpid()) + ".tvl");
  BigIndexPackage() {
    CPackageComposer c;
    std::string index;
    for (int folder = 0; folder < 1000; ++folder) {
      const std::string dir = "\\group" + std::to_string(folder / 100) + "\\folder" + std::to_string(folder);
      if (folder % 100 == 0) index += CPackageComposer::FolderRecord(Ascii16("\\group" + std::to_string(folder / 100)));
      index += CPackageComposer::FolderRecord(Ascii16(dir));
      for (int file = 0; file < 100; ++file) {
        const std::string content = "file " + std::to_string(folder * 100 + file);
        const uint32_t offset = c.AddBlock(content);
        index += CPackageComposer::FileRecord(Ascii16(dir + "\\page" + std::to_string(file) + ".tvx"), offset,
                                              content.size(), 45000 + file);
      }
    }
    std::ofstream(path, std::ios::binary) << c.Finish(index + CPackageComposer::Terminator());
  }
  ~BigIndexPackage() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

void BM_OpenTree100k(benchmark::State& state) {
  static BigIndexPackage package;
  for (auto _ : state) {
    qorv::Result<qorv::CPackageTree> tree = qorv::CPackageTree::Load(package.path.string());
    if (!tree || tree->Summary().files != 100000) {
      state.SkipWithError("the package did not open with 100,000 files");
      break;
    }
    benchmark::DoNotOptimize(tree->NodeCount());
  }
}
BENCHMARK(BM_OpenTree100k)->Unit(benchmark::kMillisecond);

void BM_SortTree100kBySize(benchmark::State& state) {
  static BigIndexPackage package;
  qorv::Result<qorv::CPackageTree> tree = qorv::CPackageTree::Load(package.path.string());
  if (!tree) {
    state.SkipWithError("the package did not open");
    return;
  }
  bool descending = false;
  for (auto _ : state) {
    tree->Sort(qorv::CPackageTree::SortKey::Size, descending = !descending);
    benchmark::DoNotOptimize(tree->Node(qorv::CPackageTree::kRoot).children.data());
  }
}
BENCHMARK(BM_SortTree100kBySize)->Unit(benchmark::kMillisecond);

// 1,000 files, each 2,047 one-letter folders deep below a folder of its own:
// names of 4,095 bytes, the longest path a package may hold.
struct DeepestPackage {
  fs::path path = fs::temp_directory_path() / ("qorv-treebench-deep-" + std::to_string(::getpid()) + ".tvl");
  DeepestPackage() {
    CPackageComposer c;
    const uint32_t offset = c.AddBlock("x");
    std::string index;
    for (int name = 0; name < 1000; ++name) {
      std::string text = "\\" + std::to_string(1000 + name);  // 4 bytes
      while (text.size() < 4096) text += "\\d";
      index += CPackageComposer::FileRecord(Ascii16(text.substr(0, 4096)), offset, 1);
    }
    std::ofstream(path, std::ios::binary) << c.Finish(index + CPackageComposer::Terminator());
  }
  ~DeepestPackage() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

void BM_OpenDeepestTree(benchmark::State& state) {
  static DeepestPackage package;
  size_t nodes = 0;
  for (auto _ : state) {
    qorv::Result<qorv::CPackageTree> tree = qorv::CPackageTree::Load(package.path.string());
    if (!tree) {
      state.SkipWithError("the package did not open");
      break;
    }
    nodes = tree->NodeCount();
  }
  struct rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["nodes"] = double(nodes);
  state.counters["peak_MiB"] = double(usage.ru_maxrss) / 1024;
  state.counters["package_KiB"] = double(fs::file_size(package.path)) / 1024;
}
BENCHMARK(BM_OpenDeepestTree)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
