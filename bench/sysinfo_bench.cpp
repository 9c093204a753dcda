// How long one Update of the system-information object takes on this machine.
#include <benchmark/benchmark.h>

#include "objects/sysinfo/sys_info.h"

namespace {

void BM_SysInfoUpdate(benchmark::State& state) {
  auto info = qorv::CSysInfo::Create();
  for (auto _ : state) {
    info->Update();
    benchmark::DoNotOptimize(info->Count());
  }
}
BENCHMARK(BM_SysInfoUpdate)->Unit(benchmark::kMicrosecond);

void BM_SysInfoPersistedForm(benchmark::State& state) {
  auto info = qorv::CSysInfo::Create();
  for (auto _ : state) benchmark::DoNotOptimize(info->PersistedBytes());
}
BENCHMARK(BM_SysInfoPersistedForm)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
