// The stand-in's feed path and the market feed against plain byte vectors doing the same copying:
// appending tick records through a feed reference, fetching a window of a long tick series through
// the proxy, and one trade of the market feed (tick record, quote record, minute record).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "accessor/record_writer.h"
#include "market/market_feed.h"
#include "proxy/riveder.h"
#include "riveder/riveder_feed.h"

namespace {

using NQService::NQTickRequest;

// The tick kind, record size, quote kind and quote size used by Def() are repeated in the vector
// baselines, so a change on one side has to be made on the other or the pairs stop copying the
// same bytes.
constexpr std::int16_t kRecordKind = 7;  // 37-byte trade records
constexpr std::int16_t kRecordSize = 37;
// A fixed iteration count for benchmarks that keep every record they append, so both sides of a
// pair grow to the same size: 2,000,000 records of 37 bytes are 74,000,000 bytes.
constexpr std::int64_t kAppends = 2'000'000;
constexpr std::int32_t kHeld = 1'000'000;
constexpr std::int32_t kWindow = 100;

// The symbol behind every store-side benchmark here. Its 88-byte quote of kind 10 matches the
// quote buffer that BM_MarketTrade_vectors fills.
riveder::SymbolDef Def() {
  riveder::SymbolDef def;
  def.code = "BENCH";
  def.type = 1;
  def.price_decimals = 2;
  def.sessions = {9001330};
  def.quote_record_kind = 10;
  def.quote_record_size = 88;
  def.tick_kinds = {{1, kRecordKind, kRecordSize, true, false}};
  return def;
}

void BM_TickAppend_store(benchmark::State& state) {
  riveder::Reset();
  riveder::DefineSymbol(Def());
  // Resolved once, after the symbol is defined, so the loop does not look it up by code.
  const riveder::FeedRef ref = riveder::FeedSymbol("BENCH");
  const std::vector<std::uint8_t> record(kRecordSize, 1);
  std::int32_t minute = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(riveder::AppendTick(ref, 1, record, minute));
    minute += static_cast<std::int32_t>(state.iterations() % 60 == 0);
  }
  // Drops the appended records so the next benchmark starts from an empty store.
  riveder::Reset();
}

// The baseline keeps a minute beside each record in a second vector, and its time includes the
// vectors' reallocations as they grow.
void BM_TickAppend_vector(benchmark::State& state) {
  std::vector<std::uint8_t> bytes;
  std::vector<std::int32_t> minutes;
  const std::vector<std::uint8_t> record(kRecordSize, 1);
  std::int32_t minute = 1;
  for (auto _ : state) {
    bytes.insert(bytes.end(), record.begin(), record.end());
    minutes.push_back(minute);
    benchmark::DoNotOptimize(bytes.data());
    minute += static_cast<std::int32_t>(state.iterations() % 60 == 0);
  }
}

void BM_TickWindow_store(benchmark::State& state) {
  riveder::Reset();
  riveder::DefineSymbol(Def());
  riveder::EnableJournal(false);
  const riveder::FeedRef ref = riveder::FeedSymbol("BENCH");
  const std::vector<std::uint8_t> record(kRecordSize, 1);
  // The million records are appended before the loop, so only the window fetch is timed.
  for (std::int32_t i = 0; i < kHeld; ++i) riveder::AppendTick(ref, 1, record);
  const std::int32_t h = NQGetSymbol("BENCH");
  NQTickRequest request{};
  const std::int16_t kind = 1;
  // Counted from 1, the last 100 of 1,000,000 records start at 999,901. The memcpy baseline starts
  // at the same record, counted from 0 as 999,900.
  const std::int32_t start = kHeld - kWindow + 1;
  // The request is a plain byte block, so each field is copied to its named offset. The lengths 2,
  // 4, 4 and 2 must match the types of the variables copied; bytes not set here stay zero.
  std::memcpy(request.bytes + NQTickRequest::kTickKind, &kind, 2);
  std::memcpy(request.bytes + NQTickRequest::kStart, &start, 4);
  std::memcpy(request.bytes + NQTickRequest::kCount, &kWindow, 4);
  std::memcpy(request.bytes + NQTickRequest::kRecordSize, &kRecordSize, 2);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kWindow) * kRecordSize);
  for (auto _ : state) benchmark::DoNotOptimize(NQGetSymbolTick(h, out.data(), &request, "id"));
  riveder::Reset();
}

// One copy of 100 * 37 = 3,700 bytes out of an equally long series, with both buffers allocated
// before timing.
void BM_TickWindow_memcpy(benchmark::State& state) {
  const std::vector<std::uint8_t> held(static_cast<std::size_t>(kHeld) * kRecordSize, 1);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kWindow) * kRecordSize);
  const std::size_t from = static_cast<std::size_t>(kHeld - kWindow) * kRecordSize;
  for (auto _ : state) {
    std::memcpy(out.data(), held.data() + from, out.size());
    benchmark::DoNotOptimize(out.data());
  }
}

// Derives a trade from its number alone, so both market benchmarks see the same sequence at 20
// trades a second. Trade 45 has 32402 seconds, price 10006 (45 % 13 = 6), volume 1, bid 10005 and
// ask 10007.
riveder::FeedTrade TradeNumber(std::int64_t i) {
  riveder::FeedTrade t;
  t.trading_date = 20240102;
  t.trading_seconds = 32400 + static_cast<std::int32_t>(i / 20);
  t.time_stamp = 1704186000 + i / 20;
  t.price = 10000 + static_cast<std::int32_t>(i % 13);
  t.volume = 1 + static_cast<std::int32_t>(i % 5);
  t.bid = t.price - 1;
  t.ask = t.price + 1;
  return t;
}

void BM_MarketTrade_feed(benchmark::State& state) {
  riveder::Reset();
  riveder::MarketFeed feed;
  // Must come before the first trade, which addresses this instrument by index 0.
  feed.AddInstrument(Def(), 1, 10000);
  std::int64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(feed.Trade(0, TradeNumber(i++)));
  riveder::Reset();
}

// The same records written into plain vectors: a tick record, the quote record and a minute record
// per trade, without the store.
void BM_MarketTrade_vectors(benchmark::State& state) {
  std::vector<std::uint8_t> ticks;
  std::vector<std::uint8_t> quote(88);
  std::vector<NQService::NQMinTickRecord> minutes;
  std::vector<std::uint8_t> record(kRecordSize);
  std::int64_t i = 0;
  std::int64_t total = 0;
  for (auto _ : state) {
    const riveder::FeedTrade t = TradeNumber(i++);
    total += t.volume;
    // The record buffer is reused, so it is cleared to keep bytes outside the six fields from
    // carrying over.
    std::memset(record.data(), 0, record.size());
    const std::pair<std::int32_t, std::int32_t> fields[] = {{47, t.trading_seconds},
                                                            {48, t.price},
                                                            {49, t.bid},
                                                            {50, t.ask},
                                                            {51, t.volume},
                                                            {52, static_cast<std::int32_t>(total)}};
    for (const auto& [id, v] : fields) {
      NQService::SetTickField(kRecordKind, record.data(), record.size(), id, v);
    }
    ticks.insert(ticks.end(), record.begin(), record.end());
    std::memset(quote.data(), 0, quote.size());
    // Every quote field gets the price, since the baseline stands for the cost of eleven field
    // writes and not for a meaningful quote.
    for (std::int32_t id : {3, 6, 7, 8, 9, 47, 48, 49, 50, 51, 52}) {
      NQService::SetQuoteField(10, quote.data(), quote.size(), id, t.price);
    }
    // i has already been advanced, so the first record takes trades 1 to 59 and the next one
    // starts at trade 60. Records change by trade count here, not by clock.
    if (minutes.empty() || i % 60 == 0) minutes.emplace_back();
    std::memcpy(minutes.back().bytes, record.data(), 24);
    benchmark::DoNotOptimize(ticks.data());
  }
}

BENCHMARK(BM_TickAppend_store)->Name("TickAppend/store")->Iterations(kAppends);
BENCHMARK(BM_TickAppend_vector)->Name("TickAppend/vector")->Iterations(kAppends);
BENCHMARK(BM_TickWindow_store)->Name("TickWindow/store");
BENCHMARK(BM_TickWindow_memcpy)->Name("TickWindow/memcpy");
BENCHMARK(BM_MarketTrade_feed)->Name("MarketTrade/feed")->Iterations(kAppends);
BENCHMARK(BM_MarketTrade_vectors)->Name("MarketTrade/vectors")->Iterations(kAppends);

}  // namespace
