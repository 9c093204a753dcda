// Opening a package's tree for the package window: 100,000 files in 1,000
// folders (three levels), one tiny block each, read from a file in the page
// cache. The window must have its tree well under a second.
#include <benchmark/benchmark.h>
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

}  // namespace

BENCHMARK_MAIN();
