#include "abi_feed.h"

#include <cstring>
#include <string>
#include <vector>

#include "accessor/record_writer.h"
#include "common/coding.h"
#include "riveder/riveder_feed.h"

namespace abi_feed {
namespace {

namespace Period = NQService::Period;
namespace QuoteField = NQService::QuoteField;
namespace TickField = NQService::TickField;
namespace TickKind = NQService::TickKind;

void FeedStockData() {
  std::vector<NQService::NQMinTickRecord> minutes(kStockMinutes);
  for (std::int32_t n = 1; n <= kStockMinutes; ++n) {
    std::uint8_t* r = minutes[static_cast<std::size_t>(n - 1)].bytes;
    // Minute n sits at index n - 1 and its time is in seconds of the day: minute 1 gets 32400,
    // which is 09:00:00, and minute 4 gets 32580, which is 09:03:00.
    NQService::StoreI32(r + NQService::NQMinTickRecord::kTime, 32400 + 60 * (n - 1));
    NQService::StoreI32(r + NQService::NQMinTickRecord::kOpen, 5800 + n);
    NQService::StoreI32(r + NQService::NQMinTickRecord::kHigh, 5805 + n);
    NQService::StoreI32(r + NQService::NQMinTickRecord::kLow, 5795 + n);
    NQService::StoreI32(r + NQService::NQMinTickRecord::kClose, 5802 + n);
    NQService::StoreI32(r + NQService::NQMinTickRecord::kVolume, 10 * n);
  }
  riveder::SetMinRecords(kStockCode, TickKind::kTrades, minutes);

  // One zero-filled buffer holds the bars back to back, so bar i begins at i * kSize and fields
  // not stored below stay 0. Bar 2 is dated 20240103 and closes at 60.5.
  std::vector<std::uint8_t> bars(kStockBars * NQService::NQHistBarRecord::kSize);
  for (std::int32_t i = 0; i < kStockBars; ++i) {
    std::uint8_t* r = bars.data() + i * NQService::NQHistBarRecord::kSize;
    NQService::StoreI32(r + NQService::NQHistBarRecord::kDate, 20240101 + i);
    NQService::StoreF64(r + NQService::NQHistBarRecord::kClose, 58.5 + i);
  }
  riveder::SetHistRecords(kStockCode, Period::kDay, bars);
  riveder::SetHistAckDate(kStockCode, Period::kDay, kStockAckDate);
  std::vector<std::uint8_t> ticks(kStockHistTicks * NQService::NQHistTickRecord::kSize);
  for (std::int32_t i = 0; i < kStockHistTicks; ++i) {
    std::uint8_t* r = ticks.data() + i * NQService::NQHistTickRecord::kSize;
    NQService::StoreI32(r + NQService::NQHistTickRecord::kDate, 20240105);
    NQService::StoreF64(r + NQService::NQHistTickRecord::kPrice, 58.25 + i);
  }
  riveder::SetHistRecords(kStockCode, Period::kTicks, ticks);
}

}  // namespace

void AppendFutureTicks(std::int32_t from, std::int32_t to) {
  constexpr std::int32_t kKind = 10;
  constexpr std::size_t kSize = 33;
  for (std::int32_t n = from; n <= to; ++n) {
    // Kind 10 and 33 bytes repeat the future's tick_kinds entry in DefineSymbols and have to
    // change together with it. When from is above to, nothing is appended.
    std::vector<std::uint8_t> record(kSize);
    NQService::SetTickField(kKind, record.data(), kSize, TickField::kTime, TickTime(n));
    NQService::SetTickField(kKind, record.data(), kSize, TickField::kPrice, TickPrice(n));
    NQService::SetTickField(kKind, record.data(), kSize, TickField::kVolume, TickVolume(n));
    riveder::AppendTick(kFutureCode, TickKind::kTrades, record);
  }
}

void SetStockQuote(std::int32_t time_stamp, std::int32_t open, std::int32_t high, std::int32_t low,
                   std::int32_t last, std::int32_t total_volume) {
  std::vector<std::uint8_t> quote(360);
  NQService::SetQuoteField(2, quote.data(), quote.size(), QuoteField::kTimeStamp, time_stamp);
  NQService::SetQuoteField(2, quote.data(), quote.size(), QuoteField::kOpen, open);
  NQService::SetQuoteField(2, quote.data(), quote.size(), QuoteField::kHigh, high);
  NQService::SetQuoteField(2, quote.data(), quote.size(), QuoteField::kLow, low);
  NQService::SetQuoteField(2, quote.data(), quote.size(), QuoteField::kTotalVolume, total_volume);
  riveder::SetQuoteRecord(kStockCode, quote);
  // The last price travels in a tick record of kind 1 and 34 bytes, not in the quote record. Each
  // call appends one more tick, so repeated quotes lengthen the stock's tick kind 1.
  std::vector<std::uint8_t> tick(34);
  NQService::SetTickField(1, tick.data(), tick.size(), TickField::kPrice, last);
  riveder::AppendTick(kStockCode, TickKind::kTrades, tick);
}

void SetStockMinuteRange(const char* text) { riveder::SetMinUpdateRange(kStockCode, 1, text); }

int ProxyCalls(const char* function_name) {
  for (int f = 0; f < static_cast<int>(riveder::Fn::kCount); ++f) {
    const auto fn = static_cast<riveder::Fn>(f);
    if (std::strcmp(riveder::FnName(fn), function_name) == 0) return riveder::CallCount(fn);
  }
  // A name that matches no function gives -1, which a test can tell from a known function with 0
  // calls.
  return -1;
}

void DefineSymbols() {
  riveder::Reset();

  riveder::SymbolDef stock;
  stock.code = kStockCode;
  stock.type = kStockType;
  stock.market_kind = kStockMarketKind;
  stock.market_sub_kind = kStockSubKind;
  stock.price_decimals = kStockDecimals;
  stock.spread_rule_id = kStockSpreadRule;
  stock.sessions = {9001330};
  stock.lot_multiplier = 1000;
  stock.quote_record_kind = 2;
  stock.quote_record_size = 360;
  stock.tick_kinds = {{1, 1, 34, true, false}, {2, 12, 12, false, false}};
  riveder::DefineSymbol(stock);
  riveder::SetLotSize(kStockCode, 0, kStockLotSize);
  // Period 8 gets a lot size of its own, so a lookup that fell back to period 0 would answer 1000
  // instead of 2000.
  riveder::SetLotSize(kStockCode, 8, kStockDayLotSize);

  riveder::SymbolDef future;
  future.code = kFutureCode;
  future.alt_code = kFutureAltCode;
  future.type = kFutureType;
  future.market_kind = kFutureMarketKind;
  future.market_sub_kind = kFutureSubKind;
  future.price_decimals = kFutureDecimals;
  future.spread_rule_id = kFutureSpreadRule;
  future.sessions = {8451345, 15000500};
  future.lot_multiplier = 200;
  future.quote_record_kind = 9;
  future.quote_record_size = 32;
  future.tick_kinds = {{1, 10, 33, true, true}};
  riveder::DefineSymbol(future);

  FeedStockData();
  AppendFutureTicks(1, kFutureTicks);
  // Comes after the feeding, so that ProxyCalls starts from zero and tests can expect absolute
  // counts.
  riveder::ClearJournal();
}

int QuoteSubscriptions(const char* code) { return riveder::QuoteSubscriptions(code); }

int TickSubscriptions(const char* code, std::int32_t tick_kind) {
  return riveder::TickSubscriptions(code, tick_kind);
}

int HistSubscriptions(const char* code, std::int32_t period) {
  return riveder::HistSubscriptions(code, period);
}

int MinSubscriptions(const char* code) { return riveder::MinSubscriptions(code); }

int OpenHandles() { return riveder::OpenHandles(); }

}  // namespace abi_feed
