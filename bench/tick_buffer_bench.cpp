// The raw tick buffer's incremental refresh against folding the same records directly:
// - TickFold/buffer: Refresh(x, 1) when the proxy holds 100 new trade ticks (record kind 7): the
//   quote, the current index, one fetch of the 100 records straight into the buffer held, and
//   their fold onto the bars held;
// - TickFold/fold: FoldMinuteBars of the same 100 records onto bars of the same records.
// Both walk the same records in the same steps of 100 from the same start, so the bars grow
// alike; the difference is what the refresh adds around the fold.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "accessor/minute_bars.h"
#include "accessor/record_writer.h"
#include "bench_symbol.h"
#include "common/record_alloc.h"
#include "riveder/riveder_feed.h"
#include "service/service.h"
#include "symbol/symbol.h"
#include "view/tick_buffer.h"

namespace {

using namespace NQService;

constexpr const char* kCode = "FOLD";
constexpr std::int32_t kKind = 7;
constexpr std::int32_t kSize = 37;
constexpr std::int32_t kBase = 1000;    // records folded before the first step
constexpr std::int32_t kStep = 100;     // new records per step
constexpr std::int32_t kTotal = 50000;  // a busy day's ticks; the walk starts over after them

// Trade tick n: 100 ticks a minute, rising total volume.
std::vector<std::uint8_t> Trade(std::int32_t n) {
  std::vector<std::uint8_t> r(kSize);
  SetTickField(kKind, r.data(), r.size(), TickField::kTime, 32400 + n * 6 / 10);
  SetTickField(kKind, r.data(), r.size(), TickField::kPrice, 10000 + n % 300);
  SetTickField(kKind, r.data(), r.size(), TickField::kVolume, n % 9 + 1);
  SetTickField(kKind, r.data(), r.size(), TickField::kTotalVolume, n * 5);
  SetTickField(kKind, r.data(), r.size(), TickField::kBid, 9999 + n % 300);
  SetTickField(kKind, r.data(), r.size(), TickField::kAsk, 10001 + n % 300);
  SetTickField(kKind, r.data(), r.size(), TickField::kInOut, n % 2 != 0 ? 'B' : 'S');
  return r;
}

// Starts the walk over from kBase, outside the timing, when the next step would pass kTotal.
template <typename Restart>
void StartOverAtTheEnd(benchmark::State& state, const Restart& restart, std::int32_t* newest) {
  if (*newest + kStep <= kTotal) return;
  state.PauseTiming();
  restart();
  *newest = kBase;
  state.ResumeTiming();
}

void BM_TickFold_buffer(benchmark::State& state) {
  bench_support::QuietStore();
  wzNQServiceGetNQService("bench");
  riveder::DefineSymbol(bench_support::TradeSymbol(kCode, kKind, kSize));
  for (std::int32_t n = 1; n <= kTotal; ++n) riveder::AppendTick(kCode, 1, Trade(n));
  INQSymbol* symbol = GetService().CreateSymbol(kCode);
  auto* buffer = static_cast<CNQTickBuffer*>(symbol->CreateTickBuffer(1));
  // Sized once for every record, then refolded from the first kBase records: every step below
  // fetches in place.
  buffer->Refresh(0, 0);
  const auto restart = [buffer] {
    riveder::SetCurrentIndex(kCode, 1, kBase);
    buffer->Refresh(0, 0);
  };
  restart();
  if (buffer->fold_mark() != kBase + 1) state.SkipWithError("setup");
  std::int32_t newest = kBase;
  for (auto _ : state) {
    StartOverAtTheEnd(state, restart, &newest);
    newest += kStep;
    riveder::SetCurrentIndex(kCode, 1, newest);
    benchmark::DoNotOptimize(buffer->Refresh(newest, 1));
  }
  if (buffer->fold_mark() != newest + 1) state.SkipWithError("refresh");
  state.SetItemsProcessed(state.iterations() * kStep);
  buffer->Release();
  symbol->Release();
  riveder::Reset();
}

void BM_TickFold_fold(benchmark::State& state) {
  std::vector<std::uint8_t> records;
  records.reserve(static_cast<std::size_t>(kTotal) * kSize);
  for (std::int32_t n = 1; n <= kTotal; ++n) {
    const std::vector<std::uint8_t> r = Trade(n);
    records.insert(records.end(), r.begin(), r.end());
  }
  void* bars = nullptr;
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  const auto restart = [&] {
    RecordFree(bars);
    bars = nullptr;
    count = 0;
    capacity = 0;
    FoldMinuteBars(kKind, records.data(), 0, kBase, &bars, &count, &capacity);
  };
  restart();
  std::int32_t newest = kBase;
  for (auto _ : state) {
    StartOverAtTheEnd(state, restart, &newest);
    benchmark::DoNotOptimize(
        FoldMinuteBars(kKind, records.data(), newest, kStep, &bars, &count, &capacity));
    newest += kStep;
  }
  state.SetItemsProcessed(state.iterations() * kStep);
  RecordFree(bars);
}

BENCHMARK(BM_TickFold_buffer)->Name("TickFold/buffer");
BENCHMARK(BM_TickFold_fold)->Name("TickFold/fold");

}  // namespace
