// Placeholder group removed once real pairs land: the unaligned 32-bit load of the coding helpers
// against a plain memcpy, as a sanity check of the benchmark harness.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/coding.h"

namespace {

std::vector<std::uint8_t> Bytes() { return std::vector<std::uint8_t>(4096 + 8, 0x5A); }

void BM_LoadI32_ours(benchmark::State& state) {
  const auto bytes = Bytes();
  for (auto _ : state) {
    for (std::size_t i = 0; i < 4096; i += 3) benchmark::DoNotOptimize(NQService::LoadI32(&bytes[i]));
  }
}
void BM_LoadI32_memcpy(benchmark::State& state) {
  const auto bytes = Bytes();
  for (auto _ : state) {
    for (std::size_t i = 0; i < 4096; i += 3) {
      std::int32_t v;
      std::memcpy(&v, &bytes[i], 4);
      benchmark::DoNotOptimize(v);
    }
  }
}
BENCHMARK(BM_LoadI32_ours)->Name("LoadI32/ours");
BENCHMARK(BM_LoadI32_memcpy)->Name("LoadI32/memcpy");

}  // namespace
