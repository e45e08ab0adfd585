// Minute folding of a day of ticks against copying the same record bytes once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "accessor/minute_bars.h"
#include "common/coding.h"
#include "common/record_alloc.h"

namespace {

using NQService::MinuteBarSize;

// A trading day of ticks of `kind`: 09:00 to 13:30, a tick every 0..2 seconds, rising totals.
std::vector<std::uint8_t> Day(std::int32_t kind) {
  // Ticks are laid out at the bar size of their kind, the same stride Fold divides by to get the
  // record count.
  const int size = MinuteBarSize(kind);
  std::mt19937 random(7);
  std::vector<std::uint8_t> records;
  std::int32_t total = 0;
  for (std::int32_t t = 32400; t < 48600; t += static_cast<std::int32_t>(random() % 3)) {
    records.resize(records.size() + static_cast<std::size_t>(size));
    // Taken after the resize, which may move the buffer.
    std::uint8_t* r = records.data() + records.size() - size;
    // Random bytes fill the whole record first; the stores below then overwrite time at 0, volume
    // at 8 and running total at 12.
    for (int b = 0; b < size; ++b) r[b] = static_cast<std::uint8_t>(random());
    // Volumes run from 1 to 50, so the total rises with every tick.
    const std::int32_t volume = static_cast<std::int32_t>(random() % 50) + 1;
    total += volume;
    NQService::StoreI32(r, t);
    NQService::StoreI32(r + 8, volume);
    NQService::StoreI32(r + 12, total);
    // Moves on after a tick at a multiple of 3, so 32400 is followed by 32401 to 32403, while
    // other seconds can hold several ticks.
    if (t % 3 == 0) ++t;
  }
  return records;
}

struct DayOfTicks {
  std::vector<std::uint8_t> kind1 = Day(1);
  std::vector<std::uint8_t> kind7 = Day(7);
  std::int64_t Bytes() const { return static_cast<std::int64_t>(kind1.size() + kind7.size()); }
};

// Built on first call, which both benchmarks make before their timed loop.
const DayOfTicks& Ticks() {
  static const DayOfTicks ticks;
  return ticks;
}

// A full rebuild of the bars, as a refresh that is not incremental does it.
void Fold(std::int32_t kind, const std::vector<std::uint8_t>& records) {
  // Starting from null with no capacity leaves the allocation to the fold. The caller owns the
  // result, so allocation and RecordFree are both part of the measured time.
  void* bars = nullptr;
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  const auto n = static_cast<std::int32_t>(records.size() / MinuteBarSize(kind));
  NQService::FoldMinuteBars(kind, records.data(), 0, n, &bars, &count, &capacity);
  benchmark::DoNotOptimize(bars);
  benchmark::DoNotOptimize(count);
  NQService::RecordFree(bars);
}

void BM_MinuteFold_ours(benchmark::State& state) {
  const DayOfTicks& ticks = Ticks();
  for (auto _ : state) {
    Fold(1, ticks.kind1);
    Fold(7, ticks.kind7);
  }
  state.SetBytesProcessed(state.iterations() * ticks.Bytes());
}

void BM_MinuteFold_memcpy(benchmark::State& state) {
  const DayOfTicks& ticks = Ticks();
  // Allocated once outside the loop, so the baseline times copying alone.
  std::vector<std::uint8_t> copy1(ticks.kind1.size());
  std::vector<std::uint8_t> copy7(ticks.kind7.size());
  for (auto _ : state) {
    std::memcpy(copy1.data(), ticks.kind1.data(), ticks.kind1.size());
    std::memcpy(copy7.data(), ticks.kind7.data(), ticks.kind7.size());
    benchmark::DoNotOptimize(copy1.data());
    benchmark::DoNotOptimize(copy7.data());
    // Makes the compiler treat the copied bytes as read, so the copies are not dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * ticks.Bytes());
}

BENCHMARK(BM_MinuteFold_ours)->Name("MinuteFold/ours");
BENCHMARK(BM_MinuteFold_memcpy)->Name("MinuteFold/memcpy");

}  // namespace
