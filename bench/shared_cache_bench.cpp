// Wall time of builds with the build cache shared over HTTP, on the tree of
// build_cache_bench (about 150 MB in 3,000 files), one worker per online
// processor, each run in a child process: with an empty local cache and a
// warm nginx on a loopback port, and with an empty local cache and a server
// that cannot be reached (a loopback port nothing listens on), each run side
// by side with a cold build (an empty local cache and no server).
// Goals: the warm server at most 0.30 of the cold build; the unreachable one
// at most 1.10.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "package/build/block_cache.h"
#include "package/build/build_thread.h"
#include "package/build/remote_cache.h"
#include "support/cache_server.h"

namespace {

namespace fs = std::filesystem;
using namespace qorv::bench;

using Tree = ProjectFiles;

fs::path BenchRoot(const std::string& name) { return BenchPath("sharedcachebench", name); }

Tree& ProjectTree() {
  static Tree tree = MakeProjectFiles(BenchRoot("tree"));
  return tree;
}

qorv::test::NginxServer* Server() {
  static std::unique_ptr<qorv::test::NginxServer> server = [] {
    fs::create_directories(BenchRoot("nginx"));
    return std::make_unique<qorv::test::NginxServer>(BenchRoot("nginx").string());
  }();
  return server->Started() ? server.get() : nullptr;
}

const fs::path& LocalCache() {
  static const fs::path folder = BenchRoot("cache");
  return folder;
}

bool Build(const Tree& t, const fs::path& localCache, const std::string& url) {
  LibrarySettings s(t.root, t.root.string() + ".tvl", t.files);
  SilentLog log;
  qorv::CacheSettings settings;
  settings.folder = localCache.string();
  qorv::CBlockCache cache(settings);
  qorv::RemoteCacheSettings shared;
  shared.url = url;
  qorv::CRemoteCache remote(shared);
  if (!url.empty()) cache.SetRemote(&remote);
  qorv::CBuildThread worker(nullptr, "");
  worker.SetStartDelay(std::chrono::milliseconds(0));
  worker.SetBlockCache(&cache);
  worker.Run(s, log);
  return worker.Succeeded();
}

enum Case { kCold, kWarmServer, kUnreachable };

// The server is filled once, from a local cache of its own, outside the timing.
bool WarmServer(const Tree& t) {
  static const bool warm = [&t] {
    std::error_code ec;
    fs::remove_all(BenchRoot("filler"), ec);
    return Build(t, BenchRoot("filler"), Server()->Url());
  }();
  return warm;
}

bool RunCase(Tree& t, Case which, ChildRun& run) {
  std::error_code ec;
  fs::remove(t.root.string() + ".tvl", ec);
  fs::remove_all(LocalCache(), ec);
  std::string url;
  if (which == kWarmServer) {
    if (!WarmServer(t)) return false;
    url = Server()->Url();
  } else if (which == kUnreachable) {
    url = "http://127.0.0.1:" + std::to_string(qorv::test::FreeLoopbackPort());
  }
  return RunInChild([&] { return Build(t, LocalCache(), url); }, run);
}

// A case and the cold build, side by side in every iteration, in turns, so
// that the machine's drift touches both: ratio is the case's wall time over
// the cold build's, summed.
void BM_Paired(benchmark::State& state) {
  if (!Server()) return state.SkipWithError("nginx is not installed or did not start");
  Tree& t = ProjectTree();
  const Case which = Case(state.range(0));
  double mine = 0, cold = 0;
  bool coldFirst = false;
  for (auto _ : state) {
    ChildRun a, b;
    coldFirst = !coldFirst;
    const bool ran = coldFirst ? RunCase(t, kCold, b) && RunCase(t, which, a)
                               : RunCase(t, which, a) && RunCase(t, kCold, b);
    if (!ran) return state.SkipWithError("the build failed");
    state.SetIterationTime(a.seconds);
    mine += a.seconds;
    cold += b.seconds;
  }
  state.counters["ratio"] = mine / cold;
  state.counters["cold_s"] = cold / double(state.iterations());
}

BENCHMARK(BM_Paired)
    ->ArgName("case")  // 1 warm server, 2 unreachable server; each against a cold build
    ->Arg(kWarmServer)
    ->Arg(kUnreachable)
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  if (qorv::test::NginxServer* server = Server()) server->Kill();
  fs::remove_all(BenchRoot("tree"), ec);
  fs::remove(BenchRoot("tree").string() + ".tvl", ec);
  fs::remove_all(LocalCache(), ec);
  fs::remove_all(BenchRoot("filler"), ec);
  fs::remove_all(BenchRoot("nginx"), ec);
  return 0;
}
