// The market feed against the stand-in's proxy functions, the library's accessors and quote
// snapshot, and hand-computed history bars.
#include "market/market_feed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "accessor/accessor.h"
#include "accessor/accessor_registry.h"
#include "accessor/record_layout.h"
#include "common/coding.h"
#include "market/market_calendar.h"
#include "proxy/riveder.h"
#include "service/service.h"
#include "symbol/quote.h"
#include "symbol/symbol.h"

namespace riveder {
namespace {

using NQService::NO_VALUE;
using NQService::NQCurrentIndex;
using NQService::NQHistBarRecord;
using NQService::NQMinTickRecord;
using NQService::NQQuoteLayout;
using NQService::NQTickRequest;
using Bytes = std::vector<std::uint8_t>;
namespace QuoteField = NQService::QuoteField;
namespace TickField = NQService::TickField;

constexpr std::int32_t Hms(int h, int m, int s) { return h * 3600 + m * 60 + s; }

// Seconds since 1970-01-01 UTC of `seconds` after midnight (UTC) of `date`.
std::int64_t Stamp(std::int32_t date, std::int32_t seconds) {
  namespace c = std::chrono;
  const c::sys_days midnight{c::year{date / 10000} /
                             c::month{static_cast<unsigned>(date / 100 % 100)} /
                             c::day{static_cast<unsigned>(date % 100)}};
  return midnight.time_since_epoch().count() * 86400LL + seconds;
}

FeedTrade At(std::int32_t date, std::int32_t seconds, std::int32_t price, std::int32_t volume,
             std::int32_t bid = NO_VALUE, std::int32_t ask = NO_VALUE) {
  return FeedTrade{date, seconds, Stamp(date, seconds), price, volume, bid, ask};
}

// A stock: two price decimals, sessions 09:00-11:30 and 13:00-15:00, quote kind 18 (3, 6..9, 47,
// 49..52 but no price), tick kind 1 of layout 1 carried in the quote.
SymbolDef Stock(const std::string& code = "STK") {
  SymbolDef def;
  def.code = code;
  def.type = 1;
  def.price_decimals = 2;
  def.sessions = {9001130, 13001500};
  def.lot_multiplier = 1000;
  def.quote_record_kind = 18;
  def.quote_record_size = 403;
  def.tick_kinds = {{1, 1, 34, true, false}};
  return def;
}

// A future of symbol type 7 (lot multiplier 200, whole-number prices) trading 08:45-13:45 and
// 15:00-05:00 (past midnight); quote kind 10 (3, 6..9, 52). Tick kind 1 (layout 7) rides in the
// quote; tick kind 5 (layout 11) carries no price, tick kind 9 (layout 8) time and price only.
SymbolDef Future() {
  SymbolDef def;
  def.code = "FUT";
  def.type = 7;
  def.price_decimals = 0;
  def.sessions = {8451345, 15000500};
  def.lot_multiplier = 200;
  def.quote_record_kind = 10;
  def.quote_record_size = 88;
  def.tick_kinds = {{1, 7, 37, true, true}, {5, 11, 24, false, false}, {9, 8, 8, false, false}};
  return def;
}

const NQService::CAccessorRegistry& Registry() {
  return *NQService::GetService().GetAccessorRegistry();
}

// The tick-kind index of `kind` in `def`.
int IndexOf(const SymbolDef& def, std::int32_t kind) {
  for (std::size_t i = 0; i < def.tick_kinds.size(); ++i) {
    if (def.tick_kinds[i].tick_kind == kind) return static_cast<int>(i);
  }
  return -1;
}

std::int32_t CurrentIndex(const SymbolDef& def, std::int32_t kind) {
  const std::int32_t h = NQGetSymbol(def.code.c_str());
  NQCurrentIndex index{};
  NQGetSymbolCurrentIndex(h, &index);
  NQReleaseSymbol(h);
  return NQService::LoadI32(index.bytes + NQCurrentIndex::kIndexes + 4 * IndexOf(def, kind));
}

// Records 1..n of a tick kind as the proxy hands them out in the base attributes' record size,
// each in a buffer long enough for every read of its accessor (zeros past the record).
std::vector<Bytes> TickRecords(const SymbolDef& def, std::int32_t kind) {
  const TickKindDef& k = def.tick_kinds[static_cast<std::size_t>(IndexOf(def, kind))];
  const std::int32_t n = CurrentIndex(def, kind);
  if (n == 0) return {};
  Bytes all(static_cast<std::size_t>(n * k.record_size));
  NQTickRequest request{};
  NQService::StoreI16(request.bytes + NQTickRequest::kTickKind, kind);
  NQService::StoreI32(request.bytes + NQTickRequest::kStart, 1);
  NQService::StoreI32(request.bytes + NQTickRequest::kCount, n);
  NQService::StoreI16(request.bytes + NQTickRequest::kRecordSize, k.record_size);
  const std::int32_t h = NQGetSymbol(def.code.c_str());
  EXPECT_EQ(NQGetSymbolTick(h, all.data(), &request, "id"), n);
  NQReleaseSymbol(h);
  const std::size_t room = std::max<std::size_t>(static_cast<std::size_t>(k.record_size),
                                                 NQService::TickLayoutCovers(k.record_kind));
  std::vector<Bytes> out;
  for (std::int32_t i = 0; i < n; ++i) {
    Bytes r(room, 0);
    std::memcpy(r.data(), all.data() + i * k.record_size, static_cast<std::size_t>(k.record_size));
    out.push_back(r);
  }
  return out;
}

// The quote record alone, as the proxy delivers it, in a buffer long enough for its accessor.
Bytes QuoteRecord(const SymbolDef& def) {
  NQQuoteLayout layout{};
  NQService::StoreI16(layout.bytes + NQQuoteLayout::kQuoteRecordSize, def.quote_record_size);
  Bytes buffer(std::max<std::size_t>(static_cast<std::size_t>(def.quote_record_size),
                                     NQService::QuoteLayoutCovers(def.quote_record_kind)),
               0);
  const std::int32_t h = NQGetSymbol(def.code.c_str());
  EXPECT_EQ(NQGetSymbolQuote(h, buffer.data(), &layout, nullptr, "id"), 1);
  NQReleaseSymbol(h);
  return buffer;
}

std::int32_t QuoteValue(const SymbolDef& def, const Bytes& quote, std::int32_t id) {
  return Registry().GetQuoteAccessor(def.quote_record_kind - 1)->GetValue(quote.data(), id);
}

// Bytes of a record that the given field ids of its layout occupy, within `size` bytes.
std::vector<bool> FieldBytes(const NQService::CRecordLayout& layout, std::size_t size,
                             std::initializer_list<std::int32_t> ids) {
  std::vector<bool> used(size, false);
  for (std::int32_t id : ids) {
    const NQService::FieldPlace place = layout.Find(id);
    if (place.width == 0 || static_cast<std::size_t>(place.offset + place.width) > size) continue;
    for (int b = 0; b < place.width; ++b) used[static_cast<std::size_t>(place.offset + b)] = true;
  }
  return used;
}

std::string UpdateRange(const std::string& code, std::int32_t kind, int start, int count) {
  char text[260] = {};
  const std::int32_t h = NQGetSymbol(code.c_str());
  EXPECT_EQ(NQSymbolGetMinDataUpdateRange(h, kind, start, count, text), 1);
  NQReleaseSymbol(h);
  return text;
}

std::vector<NQMinTickRecord> MinRecords(const std::string& code, std::int32_t kind) {
  const std::int32_t h = NQGetSymbol(code.c_str());
  void* block = nullptr;
  const std::int32_t n = NQSymbolGetMinTick(h, kind, 1, 0, &block);
  NQReleaseSymbol(h);
  std::vector<NQMinTickRecord> out(static_cast<std::size_t>(n));
  if (n > 0) std::memcpy(out.data(), block, out.size() * sizeof(NQMinTickRecord));
  std::free(block);
  return out;
}

struct Bar {
  std::int32_t date, time;
  double open, high, low, close, volume;
  bool operator==(const Bar&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Bar& b) {
  return os << "{" << b.date << " " << b.time << " o" << b.open << " h" << b.high << " l" << b.low
            << " c" << b.close << " v" << b.volume << "}";
}

std::vector<Bar> Bars(const Bytes& bytes) {
  std::vector<Bar> out;
  for (std::size_t at = 0; at + NQHistBarRecord::kSize <= bytes.size();
       at += NQHistBarRecord::kSize) {
    const std::uint8_t* r = bytes.data() + at;
    out.push_back({NQService::LoadI32(r + NQHistBarRecord::kDate),
                   NQService::LoadI32(r + NQHistBarRecord::kTime),
                   NQService::LoadF64(r + NQHistBarRecord::kOpen),
                   NQService::LoadF64(r + NQHistBarRecord::kHigh),
                   NQService::LoadF64(r + NQHistBarRecord::kLow),
                   NQService::LoadF64(r + NQHistBarRecord::kClose),
                   NQService::LoadF64(r + NQHistBarRecord::kVolume)});
  }
  return out;
}

class MarketFeedTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
};

TEST_F(MarketFeedTest, AddInstrumentDefinesTheSymbolAndStartsItFresh) {
  // Whatever the store held for the code before is gone.
  DefineSymbol(Stock());
  AppendTick("STK", 1, Bytes(34, 1), 1);
  SetMinRecords("STK", 1, std::vector<NQMinTickRecord>(2));
  SetHistRecords("STK", 8, Bytes(64, 1));
  SetHistAckDate("STK", 8, 20240101);
  SetQuoteRecord("STK", Bytes(403, 0xFF));

  MarketFeed feed;
  EXPECT_EQ(feed.AddInstrument(Stock(), 1000, 13137), 0);
  EXPECT_EQ(feed.AddInstrument(Future(), 1, 20150), 1);
  for (const char* code : {"STK", "", "ABCDEFGHIJKLMNOPQRST"}) {
    EXPECT_EQ(feed.AddInstrument(Stock(code), 1, 1), -1) << '"' << code << '"';
  }
  EXPECT_EQ(feed.InstrumentCount(), 2);
  EXPECT_EQ(feed.Definition(1)->code, "FUT");
  EXPECT_EQ(feed.Definition(2), nullptr);
  EXPECT_EQ(feed.Definition(-1), nullptr);
  EXPECT_EQ(feed.MinuteTickKind(0), 1);

  const std::int32_t h = NQGetSymbol("STK");
  EXPECT_EQ(NQGetSymbolLotSize(h, 3), 1000);
  EXPECT_EQ(NQGetSymbolLotSize(h, 0), 1000);
  EXPECT_EQ(CurrentIndex(Stock(), 1), 0);
  EXPECT_EQ(NQSymbolGetMinTickCount(h, 1), 0);
  EXPECT_EQ(NQGetSymbolHistDataCount(h, 8, "id"), 0);
  EXPECT_EQ(NQGetSymbolHistAckDate(h, 8), 0);
  EXPECT_EQ(UpdateRange("STK", 1, 2, 3), "2,3");  // no minute numbers left
  const Bytes quote = QuoteRecord(Stock());
  EXPECT_EQ(QuoteValue(Stock(), quote, QuoteField::kReference), 13137);
  for (std::int32_t id : {QuoteField::kTimeStamp, QuoteField::kOpen, QuoteField::kHigh,
                          QuoteField::kLow, QuoteField::kTime, QuoteField::kBid, QuoteField::kAsk,
                          QuoteField::kVolume, QuoteField::kTotalVolume}) {
    EXPECT_EQ(QuoteValue(Stock(), quote, id), 0) << id;
  }
  NQReleaseSymbol(h);
}

TEST_F(MarketFeedTest, TicksCarryTheTradeInEveryKindWithAPrice) {
  // Layouts 1 (every field), 12 (no price: no ticks), 13 (price and volume only, unaligned), 31
  // (price only), 10 in a record longer than its layout, 24 in a record too short for its ask.
  SymbolDef def;
  def.code = "TKS";
  def.sessions = {9001330};
  def.quote_record_kind = 1;
  def.quote_record_size = 51;
  def.tick_kinds = {{1, 1, 34, true, false},  {2, 12, 12, false, false}, {3, 13, 9, false, false},
                    {4, 31, 8, false, false}, {6, 10, 40, false, false}, {7, 24, 20, false, false}};
  MarketFeed feed;
  ASSERT_EQ(feed.AddInstrument(def, 1, 100), 0);
  struct Case {
    FeedTrade trade;
    std::int32_t in_out;  // the flag field 53 must hold
  };
  const Case cases[] = {
      {At(20240102, Hms(9, 0, 0), 100, 5, 99, 100), 'B'},   // at the ask
      {At(20240102, Hms(9, 0, 10), 99, 3, 99, 101), 'S'},   // at the bid
      {At(20240102, Hms(9, 1, 0), 100, 2, 99, 101), 0},     // between them
      {At(20240102, Hms(9, 2, 0), 102, 1, 103, 101), 'B'},  // crossed: the ask decides
      {At(20240102, Hms(9, 3, 0), 101, 4), 0},              // neither given
  };
  for (const Case& c : cases) ASSERT_TRUE(feed.Trade(0, c.trade));
  EXPECT_EQ(feed.TradesToday(0), 5);

  EXPECT_EQ(CurrentIndex(def, 2), 0);
  for (const TickKindDef& k : def.tick_kinds) {
    if (k.tick_kind == 2) continue;
    const std::vector<Bytes> records = TickRecords(def, k.tick_kind);
    ASSERT_EQ(records.size(), std::size(cases)) << "tick kind " << k.tick_kind;
    const NQService::CTickAccessor* accessor = Registry().GetTickAccessor(k.record_kind - 1);
    const NQService::CRecordLayout& layout = *NQService::TickLayout(k.record_kind);
    const std::vector<bool> written =
        FieldBytes(layout, static_cast<std::size_t>(k.record_size), {47, 48, 49, 50, 51, 52, 53});
    std::int32_t total = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const FeedTrade& t = cases[i].trade;
      total += t.volume;
      const std::pair<std::int32_t, std::int32_t> want[] = {
          {47, t.trading_seconds}, {48, t.price}, {49, t.bid},          {50, t.ask},
          {51, t.volume},          {52, total},   {53, cases[i].in_out}};
      for (const auto& [id, value] : want) {
        const NQService::FieldPlace place = layout.Find(id);
        if (place.width == 0) continue;
        // A field that does not fit in the record reads the zeros after it.
        const bool fits = place.offset + place.width <= k.record_size;
        EXPECT_EQ(accessor->GetValue(records[i].data(), id), fits ? value : 0)
            << "tick kind " << k.tick_kind << " record " << i + 1 << " field " << id;
      }
      for (std::size_t b = 0; b < written.size(); ++b) {
        if (!written[b]) {
          EXPECT_EQ(records[i][b], 0) << "tick kind " << k.tick_kind << " byte " << b;
        }
      }
    }
  }
}

TEST_F(MarketFeedTest, QuoteFieldsFollowTheDayInEveryQuoteKind) {
  const FeedTrade trades[] = {
      At(20240102, Hms(9, 0, 0), 100, 5, 99, 100),
      At(20240102, Hms(9, 0, 10), 99, 3),
      At(20240102, Hms(9, 1, 0), 102, 2, 101, 103),
      At(20240102, Hms(9, 2, 0), 101, 1, 100, 102),
  };
  const FeedTrade& last = trades[3];
  const std::pair<std::int32_t, std::int32_t> want[] = {
      {3, static_cast<std::int32_t>(last.time_stamp)},
      {6, 5000},  // the reference before the first day ends
      {7, 100},
      {8, 102},
      {9, 99},
      {47, last.trading_seconds},
      {48, 101},
      {49, 100},
      {50, 102},
      {51, 1},
      {52, 11}};
  NQService::wzNQServiceGetNQService("client");
  for (const std::int16_t kind : {1, 7, 9, 12, 18}) {
    Reset();
    SymbolDef def = Stock("Q" + std::to_string(kind));
    def.quote_record_kind = kind;
    def.quote_record_size = static_cast<std::int16_t>(NQService::QuoteLayoutCovers(kind));
    MarketFeed feed;
    ASSERT_EQ(feed.AddInstrument(def, 1, 5000), 0);
    for (const FeedTrade& t : trades) ASSERT_TRUE(feed.Trade(0, t));

    const Bytes quote = QuoteRecord(def);
    const NQService::CRecordLayout& layout = *NQService::QuoteLayout(kind);
    for (const auto& [id, value] : want) {
      EXPECT_EQ(QuoteValue(def, quote, id), layout.Find(id).width != 0 ? value : NO_VALUE)
          << "quote kind " << kind << " field " << id;
    }
    const std::vector<bool> written =
        FieldBytes(layout, quote.size(), {3, 6, 7, 8, 9, 47, 48, 49, 50, 51, 52});
    for (std::size_t b = 0; b < quote.size(); ++b) {
      if (!written[b]) {
        EXPECT_EQ(quote[b], 0) << "quote kind " << kind << " byte " << b;
      }
    }

    // Through the library's quote snapshot: what the quote record lacks comes from the carried
    // tick record of tick kind 1.
    auto* symbol =
        static_cast<NQService::CNQSymbol*>(NQService::GetService().CreateSymbol(def.code.c_str()));
    ASSERT_NE(symbol, nullptr);
    auto* snapshot = static_cast<NQService::CNQQuote*>(symbol->CreateQuote());
    ASSERT_EQ(snapshot->Refresh(1), 1);
    for (const auto& [id, value] : want) {
      const bool answered = layout.Find(id).width != 0 || NQService::TickLayout(1)->Find(id).width;
      EXPECT_EQ(snapshot->GetValue(id), answered ? value : NO_VALUE)
          << "quote kind " << kind << " field " << id;
    }
    EXPECT_EQ(snapshot->GetCurrentIndexAt(0), 4);
    snapshot->Release();
    symbol->Release();
  }
  NQService::wzNQServiceGetNQService("");
}

TEST_F(MarketFeedTest, MinuteRecordsAndTheUpdateRangesOfTheirTicks) {
  MarketFeed feed;
  ASSERT_EQ(feed.AddInstrument(Stock(), 1, 100), 0);
  const FeedTrade trades[] = {
      At(20240102, Hms(9, 0, 5), 100, 1), At(20240102, Hms(9, 0, 30), 102, 2),
      At(20240102, Hms(9, 0, 59), 99, 3), At(20240102, Hms(9, 1, 0), 101, 4),
      At(20240102, Hms(9, 3, 10), 98, 5),  // 09:02 has no trade
  };
  for (const FeedTrade& t : trades) ASSERT_TRUE(feed.Trade(0, t));

  struct Minute {
    std::int32_t time, open, high, low, close, volume;
  };
  const Minute want[] = {{Hms(9, 0, 59), 100, 102, 99, 99, 6},
                         {Hms(9, 1, 0), 101, 101, 101, 101, 4},
                         {Hms(9, 3, 10), 98, 98, 98, 98, 5}};
  const std::vector<NQMinTickRecord> got = MinRecords("STK", 1);
  ASSERT_EQ(got.size(), std::size(want));
  for (std::size_t i = 0; i < got.size(); ++i) {
    const std::uint8_t* r = got[i].bytes;
    EXPECT_EQ(NQService::LoadI32(r + NQMinTickRecord::kTime), want[i].time) << i;
    EXPECT_EQ(NQService::LoadI32(r + NQMinTickRecord::kOpen), want[i].open) << i;
    EXPECT_EQ(NQService::LoadI32(r + NQMinTickRecord::kHigh), want[i].high) << i;
    EXPECT_EQ(NQService::LoadI32(r + NQMinTickRecord::kLow), want[i].low) << i;
    EXPECT_EQ(NQService::LoadI32(r + NQMinTickRecord::kClose), want[i].close) << i;
    EXPECT_EQ(NQService::LoadI32(r + NQMinTickRecord::kVolume), want[i].volume) << i;
    for (int b = 24; b < NQMinTickRecord::kSize; ++b) EXPECT_EQ(r[b], 0) << i << " byte " << b;
  }

  struct Range {
    int start, count;
    const char* want;
  };
  const Range ranges[] = {
      {1, 3, "1,1"},   // ticks of one minute
      {3, 2, "1,2"},   // across a minute's end
      {1, 5, "1,3"},   // the whole day: the empty minute has no record
      {5, 1, "3,1"},   // the newest tick
      {4, 10, "2,2"},  // a window past the newest tick
      {6, 1, "0,0"},   // no tick in the window
      {1, 0, "0,0"},
  };
  for (const Range& r : ranges) {
    EXPECT_EQ(UpdateRange("STK", 1, r.start, r.count), r.want) << r.start << "+" << r.count;
  }
  // A range text set in the store still wins.
  SetMinUpdateRange("STK", 1, "7,7");
  EXPECT_EQ(UpdateRange("STK", 1, 1, 5), "7,7");

  // Without tick kind 1 the minute records are those of the first listed kind.
  SymbolDef other = Stock("OTH");
  other.tick_kinds = {{7, 1, 34, true, false}, {9, 8, 8, false, false}};
  ASSERT_EQ(feed.AddInstrument(other, 1, 100), 1);
  EXPECT_EQ(feed.MinuteTickKind(1), 7);
  ASSERT_TRUE(feed.Trade(1, At(20240102, Hms(9, 0, 5), 100, 1)));
  EXPECT_EQ(MinRecords("OTH", 7).size(), 1u);
  EXPECT_TRUE(MinRecords("OTH", 9).empty());
  EXPECT_EQ(UpdateRange("OTH", 7, 2, 5), "0,0");
  EXPECT_EQ(UpdateRange("OTH", 9, 2, 5), "2,5");  // no minute numbers: echoed
}

TEST_F(MarketFeedTest, RefusedTradesChangeNothing) {
  MarketFeed feed;
  ASSERT_EQ(feed.AddInstrument(Stock(), 1, 100), 0);
  const FeedTrade first = At(20240102, Hms(9, 0, 10), 100, 1);
  ASSERT_TRUE(feed.Trade(0, first));
  const Bytes quote = QuoteRecord(Stock());

  const auto with = [&](auto change) {
    FeedTrade t = At(20240102, Hms(9, 0, 20), 101, 2);
    change(t);
    return t;
  };
  struct Case {
    const char* name;
    int instrument;
    FeedTrade trade;
  };
  const Case cases[] = {
      {"negative volume", 0, with([](FeedTrade& t) { t.volume = -4; })},
      {"negative seconds", 0, with([](FeedTrade& t) { t.trading_seconds = -1; })},
      {"two days of seconds", 0, with([](FeedTrade& t) { t.trading_seconds = 2 * 86400; })},
      {"an earlier second", 0, with([](FeedTrade& t) { t.trading_seconds = Hms(9, 0, 9); })},
      {"an earlier time stamp", 0,
       with([&](FeedTrade& t) { t.time_stamp = first.time_stamp - 1; })},
      {"a negative time stamp", 0, with([](FeedTrade& t) { t.time_stamp = -1; })},
      {"a time stamp past 32 bits", 0, with([](FeedTrade& t) { t.time_stamp = 1LL << 31; })},
      {"another trading date", 0, At(20240103, Hms(9, 0, 0), 101, 2)},
      {"no date", 0, with([](FeedTrade& t) { t.trading_date = 20240132; })},
      {"no instrument", -1, with([](FeedTrade&) {})},
      {"an unknown instrument", 1, with([](FeedTrade&) {})},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(feed.Trade(c.instrument, c.trade)) << c.name;
    EXPECT_EQ(feed.TradesToday(0), 1) << c.name;
    EXPECT_EQ(CurrentIndex(Stock(), 1), 1) << c.name;
    EXPECT_EQ(MinRecords("STK", 1).size(), 1u) << c.name;
    EXPECT_EQ(QuoteRecord(Stock()), quote) << c.name;
  }
  // The same second and time stamp again is a trade, and so is a print without size: it moves
  // the prices, not the volumes.
  EXPECT_TRUE(feed.Trade(0, At(20240102, Hms(9, 0, 10), 101, 1)));
  EXPECT_TRUE(feed.Trade(0, At(20240102, Hms(9, 0, 11), 102, 0)));
  EXPECT_EQ(feed.TradesToday(0), 3);

  feed.EndDay();
  struct Next {
    std::int32_t date;
    bool ok;
  };
  const Next next[] = {
      {20240102, false},  // the day that ended
      {20240101, false},  // before it
      {20230229, false},  // not a date
      {20241301, false}, {20240103, true},
  };
  for (const Next& n : next) {
    EXPECT_EQ(feed.Trade(0, At(n.date, Hms(9, 0, 0), 100, 1)), n.ok) << n.date;
  }
  EXPECT_EQ(feed.OpenDate(0), 20240103);

  // A store Reset ends the feed's hold on the symbol.
  Reset();
  DefineSymbol(Stock());
  EXPECT_FALSE(feed.Trade(0, At(20240103, Hms(9, 1, 0), 100, 1)));
  EXPECT_EQ(feed.TradesToday(0), 1);
}

TEST_F(MarketFeedTest, EndDayBarsOfATwoSessionDay) {
  // Sessions 09:00-11:30 and 13:00-15:00; prices in hundredths.
  MarketFeed feed;
  ASSERT_EQ(feed.AddInstrument(Stock(), 1000, 10000), 0);
  constexpr std::int32_t kDate = 20240102;
  const FeedTrade trades[] = {
      At(kDate, Hms(8, 59, 0), 10000, 1),    // before the open: bar 1
      At(kDate, Hms(9, 0, 0), 10010, 2),     //
      At(kDate, Hms(9, 4, 59), 10020, 3),    //
      At(kDate, Hms(9, 5, 0), 10030, 4),     //
      At(kDate, Hms(11, 29, 59), 10040, 5),  // the first session's last minute
      At(kDate, Hms(11, 45, 0), 10050, 6),   // break, but inside the 11:00-12:00 window
      At(kDate, Hms(12, 0, 0), 10060, 7),    // break
      At(kDate, Hms(13, 0, 0), 10070, 8),    //
      At(kDate, Hms(15, 0, 30), 10080, 9),   // after the close, within a minute
      At(kDate, Hms(15, 10, 0), 10090, 10),  // after the close, beyond five minutes
  };
  for (const FeedTrade& t : trades) ASSERT_TRUE(feed.Trade(0, t));
  feed.EndDay();

  // The tick period keeps no history: the day's ticks went with it.
  EXPECT_TRUE(feed.History(0, 1).empty());

  const auto bar = [&](std::int32_t time, std::vector<int> members) {
    // Trades are numbered from 1 as listed above; prices in display units.
    Bar b{kDate, time, 0, 0, 1e9, 0, 0};
    b.open = trades[members.front() - 1].price / 100.0;
    b.close = trades[members.back() - 1].price / 100.0;
    for (int m : members) {
      b.high = std::max(b.high, trades[m - 1].price / 100.0);
      b.low = std::min(b.low, trades[m - 1].price / 100.0);
      b.volume += trades[m - 1].volume;
    }
    return b;
  };
  struct Case {
    std::int32_t period;
    std::vector<Bar> want;
  };
  const Case cases[] = {
      {2,
       {bar(90000, {1, 2}), bar(90400, {3}), bar(90500, {4}), bar(112900, {5}), bar(130000, {8}),
        bar(145900, {9})}},
      {3,
       {bar(90000, {1, 2, 3}), bar(90500, {4}), bar(112500, {5}), bar(130000, {8}),
        bar(145500, {9})}},
      // 15:10:00 is exactly one bar length after the close: no bar.
      {4, {bar(90000, {1, 2, 3, 4}), bar(112000, {5}), bar(130000, {8}), bar(145000, {9})}},
      {5, {bar(90000, {1, 2, 3, 4}), bar(111500, {5}), bar(130000, {8}), bar(144500, {9, 10})}},
      {6, {bar(90000, {1, 2, 3, 4}), bar(110000, {5}), bar(130000, {8}), bar(143000, {9, 10})}},
      {7, {bar(90000, {1, 2, 3, 4}), bar(110000, {5, 6}), bar(130000, {8}), bar(140000, {9, 10})}},
  };
  for (const Case& c : cases) EXPECT_EQ(Bars(feed.History(0, c.period)), c.want) << c.period;

  // The day bar holds every trade, breaks included; type 1 volumes are not multiplied.
  EXPECT_EQ(Bars(feed.History(0, 8)), std::vector<Bar>{bar(0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})});
  const std::int32_t h = NQGetSymbol("STK");
  for (std::int32_t period = 1; period <= 16; ++period) {
    EXPECT_EQ(NQGetSymbolHistAckDate(h, period), kDate) << period;
  }
  EXPECT_EQ(NQGetSymbolHistDataCount(h, 1, "id"), 0);  // every period acknowledged, ticks kept none
  EXPECT_EQ(NQGetSymbolHistDataCount(h, 2, "id"), 6);
  NQReleaseSymbol(h);
}

TEST_F(MarketFeedTest, EndDayBarsOfASessionPastMidnight) {
  // Sessions 08:45-13:45 and 15:00-05:00: the night belongs to the day it opened on, its trading
  // seconds run past 86400, while times of day in ticks and minute records stay below it.
  MarketFeed feed;
  ASSERT_EQ(feed.AddInstrument(Future(), 1, 20000), 0);
  constexpr std::int32_t kDate = 20240102;
  const FeedTrade trades[] = {
      At(kDate, Hms(8, 44, 0), 20000, 1),    // before the open: bar 1
      At(kDate, Hms(13, 44, 59), 20010, 2),  //
      At(kDate, Hms(15, 0, 0), 20020, 3),    //
      At(kDate, Hms(23, 59, 30), 20030, 4),  //
      At(kDate, Hms(25, 0, 0), 20040, 5),    // 01:00 of the next calendar day
      At(kDate, Hms(28, 59, 59), 20050, 6),  // the night's last minute
      At(kDate, Hms(29, 0, 30), 20060, 7),   // after the close, within a minute
      At(kDate, Hms(29, 1, 0), 20070, 8),    // after the close, beyond a minute
  };
  for (const FeedTrade& t : trades) ASSERT_TRUE(feed.Trade(0, t));

  const std::vector<Bytes> ticks = TickRecords(Future(), 1);
  ASSERT_EQ(ticks.size(), 8u);
  const NQService::CTickAccessor* accessor = Registry().GetTickAccessor(7 - 1);
  EXPECT_EQ(accessor->GetValue(ticks[4].data(), TickField::kTime), Hms(1, 0, 0));
  EXPECT_EQ(accessor->GetValue(ticks[7].data(), TickField::kTime), Hms(5, 1, 0));
  const std::vector<NQMinTickRecord> minutes = MinRecords("FUT", 1);
  ASSERT_EQ(minutes.size(), 8u);
  EXPECT_EQ(NQService::LoadI32(minutes[4].bytes + NQMinTickRecord::kTime), Hms(1, 0, 0));
  EXPECT_EQ(NQService::LoadI32(minutes[7].bytes + NQMinTickRecord::kTime), Hms(5, 1, 0));
  feed.EndDay();

  EXPECT_TRUE(feed.History(0, 1).empty());

  // The future is of type 7: every period counts 200 units per contract traded.
  const auto bar = [&](std::int32_t time, std::vector<int> members, double factor = 200) {
    Bar b{kDate, time, trades[members.front() - 1].price * 1.0,
          0,     1e9,  trades[members.back() - 1].price * 1.0,
          0};
    for (int m : members) {
      b.high = std::max(b.high, trades[m - 1].price * 1.0);
      b.low = std::min(b.low, trades[m - 1].price * 1.0);
      b.volume += trades[m - 1].volume * factor;
    }
    return b;
  };
  EXPECT_EQ(Bars(feed.History(0, 2)),
            (std::vector<Bar>{bar(84500, {1}), bar(134400, {2}), bar(150000, {3}), bar(235900, {4}),
                              bar(250000, {5}), bar(285900, {6, 7})}));
  EXPECT_EQ(Bars(feed.History(0, 3)),
            (std::vector<Bar>{bar(84500, {1}), bar(134000, {2}), bar(150000, {3}), bar(235500, {4}),
                              bar(250000, {5}), bar(285500, {6, 7, 8})}));
  EXPECT_EQ(Bars(feed.History(0, 8)), (std::vector<Bar>{bar(0, {1, 2, 3, 4, 5, 6, 7, 8})}));
  Bar year = bar(0, {1, 2, 3, 4, 5, 6, 7, 8});
  year.date = 20241231;
  EXPECT_EQ(Bars(feed.History(0, 16)), std::vector<Bar>{year});
}

// Symbol type 7 trades lots of its lot multiplier's units (200 for the future): its quote counts
// lots, so that a bar series' day-class bars (the quote's lots times the multiplier) count units,
// and its ticks and minute records count units too. Other types count the volume as traded.
TEST_F(MarketFeedTest, TypeSevenCountsUnitsEverywhereButInTheQuote) {
  MarketFeed feed;
  ASSERT_EQ(feed.AddInstrument(Future(), 1, 20000), 0);
  ASSERT_EQ(feed.AddInstrument(Stock(), 1, 20000), 1);
  constexpr std::int32_t kDate = 20240102;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(feed.Trade(i, At(kDate, Hms(9, 0, 0), 20000, 2)));
    ASSERT_TRUE(feed.Trade(i, At(kDate, Hms(9, 0, 30), 20010, 3)));
    ASSERT_TRUE(feed.Trade(i, At(kDate, Hms(9, 1, 0), 20020, 20000000)));  // 4e9 units: held
  }
  struct Case {
    SymbolDef def;
    std::int32_t units;  // per lot
  };
  const Case cases[] = {{Future(), 200}, {Stock(), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.def.code);
    const std::int32_t record_kind = c.def.tick_kinds[0].record_kind;
    const NQService::CTickAccessor* accessor = Registry().GetTickAccessor(record_kind - 1);
    const std::vector<Bytes> ticks = TickRecords(c.def, 1);
    ASSERT_EQ(ticks.size(), 3u);
    const std::int32_t held = std::numeric_limits<std::int32_t>::max();
    const std::int64_t big = std::int64_t{20000000} * c.units;
    const std::int32_t volumes[] = {2 * c.units, 3 * c.units,
                                    static_cast<std::int32_t>(std::min<std::int64_t>(big, held))};
    const std::int32_t totals[] = {
        2 * c.units, 5 * c.units,
        static_cast<std::int32_t>(std::min<std::int64_t>(big + 5 * c.units, held))};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(accessor->GetValue(ticks[i].data(), TickField::kVolume), volumes[i]) << i;
      if (NQService::TickLayout(record_kind)->Find(TickField::kTotalVolume).width != 0) {
        EXPECT_EQ(accessor->GetValue(ticks[i].data(), TickField::kTotalVolume), totals[i]) << i;
      }
    }
    const std::vector<NQMinTickRecord> minutes = MinRecords(c.def.code, 1);
    ASSERT_EQ(minutes.size(), 2u);
    EXPECT_EQ(NQService::LoadI32(minutes[0].bytes + NQMinTickRecord::kVolume), 5 * c.units);
    EXPECT_EQ(NQService::LoadI32(minutes[1].bytes + NQMinTickRecord::kVolume), volumes[2]);
    EXPECT_EQ(QuoteValue(c.def, QuoteRecord(c.def), QuoteField::kTotalVolume), 20000005);
  }
}

TEST_F(MarketFeedTest, EndDayDatesAndMergesTheMultiDayBars) {
  // Seven trading days across a month, a year and a half-year end; two trades a day (open, then
  // close). The future is of type 7: volumes count 200 units per contract.
  struct Day {
    std::int32_t date;
    std::int32_t first, second;  // prices
    std::int32_t v1, v2;
  };
  const Day days[] = {
      {20231228, 100, 104, 1, 2},  // Thursday
      {20231229, 103, 99, 1, 1},   // Friday, same week
      {20240102, 98, 101, 2, 2},   // Tuesday: the week began on Sunday 2023-12-31
      {20240105, 105, 102, 1, 1},  // Friday, same week
      {20240108, 102, 100, 3, 1},  // Monday: a new week
      {20240201, 110, 111, 1, 1},  // a new month, same quarter
      {20240702, 120, 119, 1, 1},  // a new quarter and half year
  };
  MarketFeed feed;
  ASSERT_EQ(feed.AddInstrument(Future(), 1, 100), 0);
  for (const Day& d : days) {
    ASSERT_TRUE(feed.Trade(0, At(d.date, Hms(9, 0, 0), d.first, d.v1))) << d.date;
    ASSERT_TRUE(feed.Trade(0, At(d.date, Hms(10, 0, 0), d.second, d.v2))) << d.date;
    feed.EndDay();
    const std::int32_t h = NQGetSymbol("FUT");
    for (std::int32_t period = 1; period <= 16; ++period) {
      EXPECT_EQ(NQGetSymbolHistAckDate(h, period), d.date) << period;
    }
    NQReleaseSymbol(h);
    // The next day's reference is this day's close.
    EXPECT_EQ(QuoteValue(Future(), QuoteRecord(Future()), QuoteField::kReference), d.second)
        << d.date;
  }

  // The bar dated `date` of the days numbered (from 0) first..last.
  const auto bar = [&](std::int32_t date, int first, int last) {
    Bar b{date, 0, days[first].first * 1.0, 0, 1e9, days[last].second * 1.0, 0};
    for (int i = first; i <= last; ++i) {
      b.high = std::max({b.high, days[i].first * 1.0, days[i].second * 1.0});
      b.low = std::min({b.low, days[i].first * 1.0, days[i].second * 1.0});
      b.volume += (days[i].v1 + days[i].v2) * 200.0;
    }
    return b;
  };
  std::vector<Bar> daily;
  for (int i = 0; i < static_cast<int>(std::size(days)); ++i)
    daily.push_back(bar(days[i].date, i, i));
  const std::vector<Bar> weekly = {bar(20231224, 0, 1), bar(20231231, 2, 3), bar(20240107, 4, 4),
                                   bar(20240128, 5, 5), bar(20240630, 6, 6)};
  const std::vector<Bar> monthly = {bar(20231201, 0, 1), bar(20240101, 2, 4), bar(20240201, 5, 5),
                                    bar(20240701, 6, 6)};
  struct Case {
    std::int32_t period;
    std::vector<Bar> want;
  };
  const Case cases[] = {
      {8, daily},
      {11, daily},
      {9, weekly},
      {12, weekly},
      {10, monthly},
      {13, monthly},
      {14, {bar(20231231, 0, 1), bar(20240331, 2, 5), bar(20240930, 6, 6)}},
      {15, {bar(20231231, 0, 1), bar(20240630, 2, 5), bar(20241231, 6, 6)}},
      {16, {bar(20231231, 0, 1), bar(20241231, 2, 6)}},
  };
  for (const Case& c : cases) EXPECT_EQ(Bars(feed.History(0, c.period)), c.want) << c.period;
  // Minute-class history keeps every day, oldest first; the tick period none.
  EXPECT_TRUE(feed.History(0, 1).empty());
  const std::vector<Bar> hours = Bars(feed.History(0, 7));
  ASSERT_EQ(hours.size(), 14u);
  EXPECT_EQ(hours.front().date, 20231228);
  EXPECT_EQ(hours.back().date, 20240702);
  EXPECT_EQ(hours.back().time, 94500);  // 10:00 lies in the 09:45-10:45 window
}

TEST_F(MarketFeedTest, EndDayStartsTheNextDayAfresh) {
  MarketFeed feed;
  ASSERT_EQ(feed.AddInstrument(Stock(), 1, 5000), 0);
  ASSERT_EQ(feed.AddInstrument(Stock("SECOND"), 1, 7000), 1);
  ASSERT_EQ(feed.AddInstrument(Stock("IDLE"), 1, 9000), 2);
  const FeedTrade last = At(20240102, Hms(9, 1, 0), 5020, 3, 5010, 5030);
  ASSERT_TRUE(feed.Trade(0, At(20240102, Hms(9, 0, 0), 5010, 2, 5000, 5020)));
  ASSERT_TRUE(feed.Trade(0, last));
  ASSERT_TRUE(feed.Trade(1, At(20240102, Hms(9, 0, 0), 7010, 1)));

  // One instrument's day ends; the other's stays open.
  feed.EndDay(0);
  EXPECT_EQ(feed.OpenDate(0), 0);
  EXPECT_EQ(feed.TradesToday(0), 0);
  EXPECT_EQ(feed.OpenDate(1), 20240102);
  EXPECT_EQ(CurrentIndex(Stock(), 1), 0);
  EXPECT_EQ(CurrentIndex(Stock("SECOND"), 1), 1);
  EXPECT_TRUE(MinRecords("STK", 1).empty());
  EXPECT_EQ(UpdateRange("STK", 1, 1, 2), "1,2");  // the minute numbers went with the ticks

  const Bytes quote = QuoteRecord(Stock());
  const std::pair<std::int32_t, std::int32_t> want[] = {
      {QuoteField::kTimeStamp, static_cast<std::int32_t>(last.time_stamp)},
      {QuoteField::kReference, 5020},
      {QuoteField::kTime, last.trading_seconds},
      {QuoteField::kOpen, 0},
      {QuoteField::kHigh, 0},
      {QuoteField::kLow, 0},
      {QuoteField::kBid, 0},
      {QuoteField::kAsk, 0},
      {QuoteField::kVolume, 0},
      {QuoteField::kTotalVolume, 0}};
  for (const auto& [id, value] : want) EXPECT_EQ(QuoteValue(Stock(), quote, id), value) << id;

  // The next day numbers its ticks and minute records from 1 again.
  const FeedTrade next = At(20240103, Hms(9, 0, 0), 5030, 4);
  ASSERT_TRUE(feed.Trade(0, next));
  const std::vector<Bytes> ticks = TickRecords(Stock(), 1);
  ASSERT_EQ(ticks.size(), 1u);
  const NQService::CTickAccessor* accessor = Registry().GetTickAccessor(1 - 1);
  EXPECT_EQ(accessor->GetValue(ticks[0].data(), TickField::kPrice), 5030);
  EXPECT_EQ(accessor->GetValue(ticks[0].data(), TickField::kTotalVolume),
            4);  // the day's total starts again
  EXPECT_EQ(MinRecords("STK", 1).size(), 1u);
  EXPECT_EQ(UpdateRange("STK", 1, 1, 1), "1,1");
  EXPECT_EQ(QuoteValue(Stock(), QuoteRecord(Stock()), QuoteField::kOpen), 5030);

  // Ending every day: the second instrument's ends too; one without trades gets no history.
  feed.EndDay();
  EXPECT_EQ(feed.OpenDate(1), 0);
  EXPECT_EQ(Bars(feed.History(1, 8)).size(), 1u);
  EXPECT_EQ(Bars(feed.History(0, 8)).size(), 2u);
  EXPECT_TRUE(feed.History(2, 8).empty());
  const std::int32_t h = NQGetSymbol("IDLE");
  EXPECT_EQ(NQGetSymbolHistAckDate(h, 8), 0);
  NQReleaseSymbol(h);
  feed.EndDay();  // nothing open: nothing changes
  EXPECT_EQ(Bars(feed.History(0, 8)).size(), 2u);
  EXPECT_TRUE(feed.History(0, 1).empty());
}

// A day's end lets go of the memory that held the day's ticks and minute records, not only of the
// records: over many days the store holds the history bars and the open day, nothing more.
TEST_F(MarketFeedTest, EndDayLetsGoOfTheDaysTicksAndMinutes) {
  MarketFeed feed;
  ASSERT_EQ(feed.AddInstrument(Future(), 1, 20000), 0);
  std::size_t history = 0;
  for (std::int32_t day = 0; day < 3; ++day) {
    const std::int32_t date = 20240102 + day;
    // A busy day: a trade a second for two hours, every minute traded.
    for (std::int32_t i = 0; i < 7200; ++i) {
      ASSERT_TRUE(feed.Trade(0, At(date, Hms(9, 0, 0) + i, 20000 + i % 9, 1)));
    }
    const riveder::HeldBytes open = riveder::Held("FUT");
    EXPECT_GE(open.ticks, 7200u * (37 + 8));  // kinds 1 and 9 carry a price
    EXPECT_GE(open.minutes, 120u * NQMinTickRecord::kSize);
    feed.EndDay();
    const riveder::HeldBytes ended = riveder::Held("FUT");
    EXPECT_EQ(ended.ticks, 0u) << date;
    EXPECT_EQ(ended.minutes, 0u) << date;
    // The history grows by the day's bars only (the tick period keeps none): at most a few
    // hundred bars of 64 bytes a day, with the store's vectors' spare room.
    EXPECT_GT(ended.history, history);
    EXPECT_LT(ended.history - history, 2u * 400u * NQHistBarRecord::kSize) << date;
    history = ended.history;
  }
}

TEST_F(MarketFeedTest, ReadersSeeEachTradeWhole) {
  // One thread trades, another reads through the proxy: the quote, the newest carried tick, the
  // current index and the minute records always describe the same trade.
  MarketFeed feed;
  ASSERT_EQ(feed.AddInstrument(Stock(), 1, 100), 0);
  constexpr int kTrades = 3000;
  std::thread feeder([&] {
    for (int i = 0; i < kTrades; ++i) {
      feed.Trade(0, At(20240102, Hms(9, 0, 0) + i, 100 + i % 7, 1));
    }
  });
  const std::int32_t h = NQGetSymbol("STK");
  NQQuoteLayout layout{};
  NQService::StoreI32(layout.bytes + NQQuoteLayout::kCarriedCount, 1);
  NQService::StoreI16(layout.bytes + NQQuoteLayout::kQuoteRecordSize, 403);
  NQService::StoreI16(layout.bytes + NQQuoteLayout::kTickKinds, 1);
  NQService::StoreI16(layout.bytes + NQQuoteLayout::kTickSizes, 34);
  const NQService::CRecordLayout& quote_layout = *NQService::QuoteLayout(18);
  const NQService::CRecordLayout& tick_layout = *NQService::TickLayout(1);
  Bytes buffer(403 + 34);
  int mismatches = 0;
  std::int32_t index = 0;
  while (index < kTrades) {
    NQCurrentIndex current{};
    ASSERT_EQ(NQGetSymbolQuote(h, buffer.data(), &layout, &current, "id"), 1);
    index = NQService::LoadI32(current.bytes + NQCurrentIndex::kIndexes);
    const std::int32_t total = quote_layout.Read(buffer.data(), QuoteField::kTotalVolume);
    const std::int32_t tick_total = tick_layout.Read(buffer.data() + 403, TickField::kTotalVolume);
    if (total != index || tick_total != index) ++mismatches;
  }
  feeder.join();
  NQReleaseSymbol(h);
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(MinRecords("STK", 1).size(), static_cast<std::size_t>((kTrades + 59) / 60));
}

TEST(MarketCalendarTest, DatesOfMultiDayBars) {
  struct Case {
    std::int32_t period, date, want;
  };
  const Case cases[] = {
      {9, 20240303, 20240303},   // a Sunday starts its own week
      {9, 20240302, 20240225},   // Saturday ends it
      {12, 20240301, 20240225},  // across February's leap day
      {9, 20210101, 20201227},   // across a year end
      {10, 20240229, 20240201}, {14, 20240229, 20240331}, {14, 20241001, 20241231},
      {14, 20240630, 20240630}, {15, 20240701, 20241231}, {15, 20240101, 20240630},
      {16, 20240105, 20241231}, {8, 20240105, 20240105},  {11, 20240105, 20240105},
      {7, 20240105, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(market::BarDate(c.period, c.date), c.want) << c.period << " " << c.date;
  }
  for (std::int32_t date : {20240229, 20000229, 99991231, 10101}) {
    EXPECT_TRUE(market::IsValidDate(date)) << date;
  }
  for (std::int32_t date : {20230229, 19000229, 20241301, 20240100, 20240431, 0, -20240101}) {
    EXPECT_FALSE(market::IsValidDate(date)) << date;
  }
}

TEST(MarketCalendarTest, DisplayPricesAreTheDecimalText) {
  struct Case {
    std::int32_t price;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {13137, 1, "1313.7"},
      {13137, 2, "131.37"},
      {5, 3, "0.005"},
      {-5, 1, "-0.5"},
      {20150, 0, "20150"},
      {7, -1, "7"},
      {0, 2, "0"},
      {std::numeric_limits<std::int32_t>::min(), 2, "-21474836.48"},
      {123456789, 12, "0.000123456789"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(market::DisplayPrice(c.price, c.decimals), std::strtod(c.text, nullptr))
        << c.price << " " << c.decimals;
  }
  // Every decimals count against the decimal text read back, over prices of every magnitude.
  std::uint64_t seed = 88172645463325252ull;
  for (int i = 0; i < 200000; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    const auto price = static_cast<std::int32_t>(static_cast<std::uint32_t>(seed) >> (seed >> 59));
    const int decimals = static_cast<int>((seed >> 40) % 31);
    char text[80];
    const std::int64_t magnitude = price < 0 ? -std::int64_t{price} : price;
    std::int64_t scale = 1;
    for (int d = 0; d < decimals && d < 18; ++d) scale *= 10;
    // The exact text: integer part, point, the fraction with its leading zeros.
    if (decimals <= 18) {
      std::snprintf(text, sizeof text, "%s%lld.%0*lld", price < 0 ? "-" : "",
                    static_cast<long long>(magnitude / scale), decimals,
                    static_cast<long long>(magnitude % scale));
    } else {
      std::snprintf(text, sizeof text, "%s0.%0*lld", price < 0 ? "-" : "", decimals,
                    static_cast<long long>(magnitude));
    }
    ASSERT_EQ(market::DisplayPrice(price, decimals), std::strtod(text, nullptr))
        << price << " " << decimals << " " << text;
  }
}

}  // namespace
}  // namespace riveder
