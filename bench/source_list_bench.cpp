// Loads a folder of 100,000 files (200 folders of 500) into the source list,
// next to `find` walking the same folder and stating every file as the scan
// must (`find -printf '%s %T@'`), which is the floor for the walk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "package/project/source_list.h"

namespace {

namespace fs = std::filesystem;

// The folder's name alone: the clean-up uses it, so a run that selects no
// benchmark does not make the tree only to remove it.
fs::path TreePath() { return fs::temp_directory_path() / ("qorv-list-bench-" + std::to_string(::getpid())); }

const fs::path& Tree() {
  static const fs::path root = [] {
    fs::path r = TreePath();
    for (int d = 0; d < 200; ++d) {
      const fs::path dir = r / ("Folder" + std::to_string(d));
      fs::create_directories(dir);
      for (int f = 0; f < 500; ++f) {
        const std::string name = (dir / ("File" + std::to_string(f) + (f % 3 ? ".txt" : ".tvx"))).string();
        ::close(::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
      }
    }
    return r;
  }();
  return root;
}

void BM_SourceListLoad(benchmark::State& state) {
  const std::string folder = Tree().string() + "/";
  size_t rows = 0;
  for (auto _ : state) {
    qorv::CSourceList list;
    list.Load(folder);
    rows = list.RowCount();
  }
  state.counters["rows"] = double(rows);
}

// find without -printf reads only the folders, no file status: a floor the
// scan cannot reach, shown for comparison.
void BM_FindNamesOnly(benchmark::State& state) {
  const std::string command = "find '" + Tree().string() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
  }
}

void BM_Find(benchmark::State& state) {
  const std::string command = "find '" + Tree().string() + "' -printf '%s %T@\\n' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
  }
}

BENCHMARK(BM_SourceListLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindNamesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(TreePath(), ec);
  return 0;
}
