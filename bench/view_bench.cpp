// The data views' hot paths against their baselines:
// - TickRefresh: one incremental Refresh(x, 1) that brings one new record into a tick view holding
//   a million records, against the same into one holding a thousand (cost follows what is new);
// - MinRefresh: a one-minute Refresh of a minute view holding a whole day of minutes, against one
//   holding 20;
// - TickValue: GetRecordValue of three fields over many records, called by slot as a host calls
//   it, against plain loads at offsets worked out in advance;
// - TickDouble: GetValueAsDouble against printing the same value with snprintf and reading it back
//   with strtod.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "accessor/record_layout.h"
#include "accessor/record_writer.h"
#include "bench_symbol.h"
#include "common/coding.h"
#include "format/formatter.h"
#include "riveder/riveder_feed.h"
#include "service/service.h"
#include "symbol/symbol.h"
#include "view/min_tick.h"
#include "view/tick_data.h"

namespace {

using namespace NQService;

constexpr const char* kCode = "BENCH";
constexpr std::int16_t kRecordKind = 24;  // trade block: 47 time, 48 price, 51 volume
constexpr std::int16_t kSize = 30;
constexpr std::int32_t kIds[] = {47, 48, 51};
// Records beyond those held, so that each new record lands in the buffer already allocated.
constexpr std::int32_t kSpare = 900;

std::vector<std::uint8_t> Trade(std::int32_t n) {
  std::vector<std::uint8_t> record(kSize);
  SetTickField(kRecordKind, record.data(), record.size(), TickField::kTime, 32400 + n % 16200);
  // Prices across the steps of the spread rule below (5.00 .. 2004.99).
  SetTickField(kRecordKind, record.data(), record.size(), TickField::kPrice,
               500 + (n * 7919) % 200000);
  SetTickField(kRecordKind, record.data(), record.size(), TickField::kVolume, n % 50 + 1);
  return record;
}

// A symbol with tick kind 1 of `ticks` records (and kSpare more) and `minutes` minute records,
// under a spread rule with steps, opened through the service.
struct Market {
  Market(std::int32_t ticks, std::int32_t minutes) {
    bench_support::QuietStore();
    SpreadRule rule{};
    rule.id = 1;
    rule.decimals = 2;
    const std::int32_t bounds[][3] = {{0, 1000, 1},       {1000, 5000, 5},      {5000, 10000, 10},
                                      {10000, 50000, 50}, {50000, 100000, 100}, {100000, -1, 500}};
    for (int i = 0; i < 6; ++i) {
      rule.ranges[i] = {bounds[i][0], bounds[i][1], static_cast<std::int16_t>(bounds[i][2]), 0};
    }
    riveder::SetSpreadRules({&rule, 1});
    wzNQServiceRelease();  // the formatter is built again with the rule
    wzNQServiceGetNQService("bench");
    riveder::SymbolDef def = bench_support::TradeSymbol(kCode, kRecordKind, kSize);
    def.spread_rule_id = 1;
    riveder::DefineSymbol(def);
    for (std::int32_t n = 1; n <= ticks + kSpare; ++n) riveder::AppendTick(kCode, 1, Trade(n));
    riveder::SetCurrentIndex(kCode, 1, ticks);
    std::vector<NQMinTickRecord> records(static_cast<std::size_t>(minutes));
    for (std::int32_t i = 0; i < minutes; ++i) {
      StoreI32(At(records[static_cast<std::size_t>(i)].bytes, NQMinTickRecord::kTime), 60 * i);
      StoreI32(At(records[static_cast<std::size_t>(i)].bytes, NQMinTickRecord::kVolume), i + 1);
    }
    riveder::SetMinRecords(kCode, 1, records);
    symbol = static_cast<CNQSymbol*>(GetService().CreateSymbol(kCode));
  }
  ~Market() {
    symbol->Release();
    riveder::Reset();
  }
  CNQSymbol* symbol = nullptr;
};

// Holds `held` records; each iteration makes one more record the newest and refreshes it in.
void TickRefresh(benchmark::State& state, std::int32_t held) {
  Market market(held, 0);
  INQTickData* view = market.symbol->CreateTickData(1);
  view->Refresh(0, 0);
  if (view->GetCount() != held) state.SkipWithError("setup");
  std::int32_t step = 0;
  for (auto _ : state) {
    const std::int32_t newest = held + 1 + step;
    step = step + 1 == kSpare ? 0 : step + 1;
    riveder::SetCurrentIndex(kCode, 1, newest);
    view->Refresh(newest, 1);
  }
  if (view->GetCount() < held) state.SkipWithError("refresh");
  view->Release();
}

void BM_TickRefresh_held_1M(benchmark::State& state) { TickRefresh(state, 1000100); }
void BM_TickRefresh_held_1k(benchmark::State& state) { TickRefresh(state, 1100); }

// Holds `minutes` minutes; each iteration refreshes the last one.
void MinRefresh(benchmark::State& state, std::int32_t minutes) {
  Market market(10, minutes);
  INQMinTick* view = market.symbol->CreateMinTick();
  view->RefreshAll();
  riveder::SetMinUpdateRange(kCode, 1, std::to_string(minutes) + ",1");
  for (auto _ : state) benchmark::DoNotOptimize(view->Refresh(0, 1));
  if (view->GetCount() != minutes) state.SkipWithError("refresh");
  view->Release();
}

void BM_MinRefresh_day(benchmark::State& state) { MinRefresh(state, 1440); }
void BM_MinRefresh_start(benchmark::State& state) { MinRefresh(state, 20); }

constexpr std::int32_t kReadRecords = 10000;

void BM_TickValue_ours(benchmark::State& state) {
  Market market(kReadRecords, 0);
  INQTickData* view = market.symbol->CreateTickData(1);
  view->Refresh(0, 0);
  view->GetRecordValue(0, TickField::kPrice);  // binds the accessor
  for (auto _ : state) {
    INQTickData* host = view;  // called by slot, as a host does
    benchmark::DoNotOptimize(host);
    for (std::int32_t i = 0; i < kReadRecords; ++i) {
      for (std::int32_t id : kIds) benchmark::DoNotOptimize(host->GetRecordValue(i, id));
    }
  }
  state.SetItemsProcessed(state.iterations() * kReadRecords * 3);
  view->Release();
}

std::int32_t LoadField(const std::uint8_t* p, std::int32_t width) {
  switch (width) {
    case 1:
      return LoadI8(p);
    case 2:
      return LoadI16(p);
    default:
      return LoadI32(p);
  }
}

void BM_TickValue_raw(benchmark::State& state) {
  Market market(kReadRecords, 0);
  CNQTickData* view = static_cast<CNQTickData*>(market.symbol->CreateTickData(1));
  view->Refresh(0, 0);
  std::vector<FieldPlace> places;
  for (std::int32_t id : kIds) places.push_back(TickLayout(kRecordKind)->Find(id));
  const std::uint8_t* buffer = view->records().buffer();
  for (auto _ : state) {
    benchmark::DoNotOptimize(places.data());
    for (std::int32_t i = 0; i < kReadRecords; ++i) {
      const std::uint8_t* record = buffer + i * kSize;
      for (const FieldPlace& p : places) {
        benchmark::DoNotOptimize(LoadField(record + p.offset, p.width));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kReadRecords * 3);
  view->Release();
}

void BM_TickDouble_ours(benchmark::State& state) {
  Market market(kReadRecords, 0);
  CNQTickData* view = static_cast<CNQTickData*>(market.symbol->CreateTickData(1));
  view->Refresh(0, 0);
  for (auto _ : state) {
    for (std::int32_t i = 0; i < kReadRecords; ++i) {
      benchmark::DoNotOptimize(view->GetValueAsDouble(i, TickField::kPrice));
    }
  }
  state.SetItemsProcessed(state.iterations() * kReadRecords);
  view->Release();
}

// The same steps done through the text: the field, its display decimals, the value cut to them
// and printed as the formatter prints it, read back with strtod.
void BM_TickDouble_text(benchmark::State& state) {
  Market market(kReadRecords, 0);
  INQTickData* view = market.symbol->CreateTickData(1);
  view->Refresh(0, 0);
  CNQFormatter* formatter = GetService().GetFormatter();
  const NQSymbolInfo* info = market.symbol->GetBaseAttr(0);
  for (auto _ : state) {
    for (std::int32_t i = 0; i < kReadRecords; ++i) {
      std::int32_t value = view->GetRecordValue(i, TickField::kPrice);
      std::int32_t decimals = 0;
      formatter->GetTickSize(info, value, &decimals);
      const std::int32_t step = static_cast<std::int32_t>(std::pow(10.0, 2 - decimals) + 0.0001);
      if (step > 0) value -= value % step;
      const double x = value / 100.0 + (value >= 0 ? 0.000001 : -0.000001);
      char text[64];
      std::snprintf(text, sizeof text, "%.*f", decimals, x);
      benchmark::DoNotOptimize(std::strtod(text, nullptr));
    }
  }
  state.SetItemsProcessed(state.iterations() * kReadRecords);
  view->Release();
}

}  // namespace

BENCHMARK(BM_TickRefresh_held_1M)->Name("TickRefresh/held_1M");
BENCHMARK(BM_TickRefresh_held_1k)->Name("TickRefresh/held_1k");
BENCHMARK(BM_MinRefresh_day)->Name("MinRefresh/day");
BENCHMARK(BM_MinRefresh_start)->Name("MinRefresh/start");
BENCHMARK(BM_TickValue_ours)->Name("TickValue/ours");
BENCHMARK(BM_TickValue_raw)->Name("TickValue/raw");
BENCHMARK(BM_TickDouble_ours)->Name("TickDouble/ours");
BENCHMARK(BM_TickDouble_text)->Name("TickDouble/text");
