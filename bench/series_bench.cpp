// The bar series' updates against their baselines:
// - BarUpdate/tick_hist100k against BarUpdate/tick_hist1k: one Update(newest, 1) for one new tick
//   on a tick series behind 100 000 history bars, against one behind 1 000 (the array's growth
//   must not make the cost follow the history: a re-layout copies the whole array);
// - BarUpdate/minute_day against BarUpdate/minute_start: one Update for a new tick in the current
//   minute late in the trading day (260 minutes held, 260 live bars), against the same two minutes
//   into the day (the minute walk must stop at the newest bar's window).
// Each iteration feeds the stand-in its tick first (and, for minutes, the minute it went into), the
// same work on both sides of a pair.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <vector>

#include "accessor/record_writer.h"
#include "bench_symbol.h"
#include "common/coding.h"
#include "riveder/riveder_feed.h"
#include "service/service.h"
#include "symbol/symbol.h"
#include "view/bar_series.h"

namespace {

using namespace NQService;

constexpr const char* kCode = "BARS";
constexpr std::int16_t kRecordKind = 24;  // trade block: 47 time, 48 price, 51 volume
constexpr std::int16_t kSize = 30;
using bench_support::kQuoteKind;
using bench_support::kQuoteSize;
// 2024-01-03 10:00 UTC: a trading day after the history's, in any zone within ten hours of UTC.
constexpr std::int32_t kNow = 1704276000;

std::vector<std::uint8_t> Trade(std::int32_t n) {
  std::vector<std::uint8_t> record(kSize);
  SetTickField(kRecordKind, record.data(), record.size(), TickField::kTime, 32400 + n % 16200);
  SetTickField(kRecordKind, record.data(), record.size(), TickField::kPrice, 50000 + n % 977);
  SetTickField(kRecordKind, record.data(), record.size(), TickField::kVolume, n % 50 + 1);
  return record;
}

NQMinTickRecord Minute(std::int32_t n, std::int32_t volume) {
  NQMinTickRecord r{};
  StoreI32(At(r.bytes, NQMinTickRecord::kTime), 32400 + 60 * (n - 1) + 30);
  StoreI32(At(r.bytes, NQMinTickRecord::kOpen), 50000 + n);
  StoreI32(At(r.bytes, NQMinTickRecord::kHigh), 50010 + n);
  StoreI32(At(r.bytes, NQMinTickRecord::kLow), 49990 + n);
  StoreI32(At(r.bytes, NQMinTickRecord::kClose), 50005 + n);
  StoreI32(At(r.bytes, NQMinTickRecord::kVolume), volume);
  return r;
}

// A symbol trading 09:00-13:30 with tick kind 1, opened through the service; `history_ticks`
// tick history records and `history_bars` one-minute history bars of the day before.
struct Market {
  Market(std::int32_t history_ticks, std::int32_t history_bars) {
    bench_support::QuietStore();
    wzNQServiceGetNQService("bench");
    riveder::SymbolDef def = bench_support::TradeSymbol(kCode, kRecordKind, kSize);
    def.sessions = {9001330};
    def.tick_kinds[0].in_quote = false;
    riveder::DefineSymbol(def);
    std::vector<std::uint8_t> quote(kQuoteSize);
    SetQuoteField(kQuoteKind, quote.data(), quote.size(), QuoteField::kTimeStamp, kNow);
    riveder::SetQuoteRecord(kCode, quote);

    std::vector<std::uint8_t> ticks(static_cast<std::size_t>(history_ticks) * 40);
    for (std::int32_t i = 0; i < history_ticks; ++i) {
      StoreI32(ticks.data() + i * 40, 20240102);
      StoreF64(ticks.data() + i * 40 + 32, 500.0 + i % 100);
    }
    riveder::SetHistRecords(kCode, Period::kTicks, ticks);
    std::vector<std::uint8_t> bars(static_cast<std::size_t>(history_bars) * 64);
    for (std::int32_t i = 0; i < history_bars; ++i) StoreI32(bars.data() + i * 64, 20240102);
    riveder::SetHistRecords(kCode, Period::kMinute1, bars);
    riveder::SetHistAckDate(kCode, 2, 20240102);
    symbol = static_cast<CNQSymbol*>(GetService().CreateSymbol(kCode));
    ref = riveder::FeedSymbol(kCode);
  }
  ~Market() {
    symbol->Release();
    riveder::Reset();
  }
  CNQSymbol* symbol = nullptr;
  riveder::FeedRef ref;
};

// 100 ticks of today first; then each iteration appends one tick and announces it.
void TickUpdate(benchmark::State& state, std::int32_t history) {
  Market market(history, 0);
  for (std::int32_t n = 1; n <= 100; ++n) riveder::AppendTick(market.ref, 1, Trade(n));
  auto* series =
      static_cast<CNQBarSeries*>(market.symbol->CreateBarSeries(TickKind::kTrades, Period::kTicks));
  series->LoadHistory(0, 0, -1, -1, 0);
  series->Update(1, 0);
  if (series->GetCount() != history + 100) state.SkipWithError("setup");
  const std::vector<std::uint8_t> record = Trade(7);
  std::int32_t newest = 100;
  for (auto _ : state) {
    riveder::AppendTick(market.ref, 1, record);
    series->Update(++newest, 1);
  }
  if (series->GetCount() != history + newest) state.SkipWithError("update");
  series->Release();
}

void BM_BarUpdate_tick_hist100k(benchmark::State& state) { TickUpdate(state, 100000); }
void BM_BarUpdate_tick_hist1k(benchmark::State& state) { TickUpdate(state, 1000); }

// `minutes` minutes of today, each of one tick; then each iteration adds a tick to the newest
// minute (the minute record grows) and announces it: the same minute bar is written again.
void MinuteUpdate(benchmark::State& state, std::int32_t minutes) {
  Market market(0, 270);
  std::int32_t ticks = 0;
  for (std::int32_t n = 1; n <= minutes; ++n) {
    riveder::AppendTick(market.ref, 1, Trade(++ticks), n);
    riveder::PutMinRecord(market.ref, 1, n, Minute(n, 1));
  }
  auto* series = static_cast<CNQBarSeries*>(
      market.symbol->CreateBarSeries(TickKind::kTrades, Period::kMinute1));
  series->LoadHistory(0, 0, -1, -1, 0);
  series->Rebuild();
  series->Update(ticks, 1);
  if (series->GetCount() != 270 + minutes) state.SkipWithError("setup");
  const std::vector<std::uint8_t> record = Trade(7);
  std::int32_t volume = 1;
  for (auto _ : state) {
    riveder::AppendTick(market.ref, 1, record, minutes);
    riveder::PutMinRecord(market.ref, 1, minutes, Minute(minutes, ++volume));
    series->Update(++ticks, 1);
  }
  if (series->GetCount() != 270 + minutes) state.SkipWithError("update");
  series->Release();
}

void BM_BarUpdate_minute_day(benchmark::State& state) { MinuteUpdate(state, 260); }
void BM_BarUpdate_minute_start(benchmark::State& state) { MinuteUpdate(state, 2); }

}  // namespace

// A fixed number of ticks on both sides: enough to cross a re-layout of the long series (its
// capacity is half again its size), few enough that the tick view's own block growth stays small.
constexpr benchmark::IterationCount kTicks = 100000;
BENCHMARK(BM_BarUpdate_tick_hist100k)->Name("BarUpdate/tick_hist100k")->Iterations(kTicks);
BENCHMARK(BM_BarUpdate_tick_hist1k)->Name("BarUpdate/tick_hist1k")->Iterations(kTicks);
BENCHMARK(BM_BarUpdate_minute_day)->Name("BarUpdate/minute_day");
BENCHMARK(BM_BarUpdate_minute_start)->Name("BarUpdate/minute_start");
