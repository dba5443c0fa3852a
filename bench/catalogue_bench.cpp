// Reading the server catalogue: our decode, grouping and conversion into
// records against a bare JSON parse of the same bytes, the floor any
// reading must pay.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "catalogue_generator.h"
#include "servers/record_choice.h"
#include "servers/server_grouping.h"
#include "servers/vpn_servers.h"

namespace {

const std::string& catalogue() {
  static const std::string text = vessora::bench::generatedCatalogue(2000);
  return text;
}

void BM_BareParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(catalogue()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * catalogue().size()));
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);

void BM_DecodeAndConvert(benchmark::State& state) {
  for (auto _ : state) {
    auto decoded = vessora::coding::decodeJSON<vessora::VPNServers>(catalogue());
    if (decoded.isFailure()) {
      state.SkipWithError(decoded.error().description().c_str());
      return;
    }
    auto records = vessora::buildRecords(vessora::groupServers(decoded->servers));
    benchmark::DoNotOptimize(records);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * catalogue().size()));
}
BENCHMARK(BM_DecodeAndConvert)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
