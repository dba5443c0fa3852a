// The tunnel counter is read every three seconds for as long as the
// application runs. One read of the interface list is compared with the
// per-interface files a reader could use instead.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "platform/net/interface_statistics.h"

namespace {

void BM_InterfaceList(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vessora::net::readInterfaceStatistics());
}
BENCHMARK(BM_InterfaceList);

// Baseline: two files per interface under /sys/class/net.
void BM_PerInterfaceFiles(benchmark::State& state) {
  for (auto _ : state) {
    std::uint64_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
      for (const char* counter : {"statistics/rx_bytes", "statistics/tx_bytes"}) {
        std::uint64_t value = 0;
        std::ifstream(entry.path() / counter) >> value;
        total += value;
      }
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_PerInterfaceFiles);

}  // namespace

BENCHMARK_MAIN();
