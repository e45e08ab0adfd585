// The bar series over the in-memory proxy: tick, minute and day-class bars, the trading date of
// sessions past midnight, the array's growth and bounds, failures, and a whole day of minute bars
// against a plain recomputation from the trades.
#include "view/bar_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "accessor/record_writer.h"
#include "common/coding.h"
#include "market/market_feed.h"
#include "support/time_zone.h"
#include "view/hist_data.h"
#include "view/min_tick.h"
#include "view/tick_data.h"
#include "view_test_support.h"

namespace NQService {
namespace {

using riveder::Fn;
using testing_support::TaipeiStamp;
using view_testing::AppendTrades;
using view_testing::Owned;
using view_testing::PriceOf;
using view_testing::TimeOf;
using view_testing::VolumeOf;
using Args = std::vector<std::int64_t>;

constexpr const char* kCode = "2330";
constexpr std::int16_t kTickKind = 1;
constexpr std::int16_t kTickRecordKind = 1;  // 47 time, 48 price, 51 volume, 52 total volume
constexpr std::int16_t kTickSize = 34;
constexpr std::int16_t kQuoteKind = 2;  // 3 time stamp, 6..9, 52; the last price rides in the tick
constexpr std::int16_t kQuoteSize = 360;

const std::vector<std::int32_t> kDaySessions = {9301130, 13001500};
const std::vector<std::int32_t> kNightSession = {21000230};
const std::vector<std::int32_t> kFuturesSessions = {8451345, 15000500};

constexpr std::int32_t Hms(std::int32_t h, std::int32_t m, std::int32_t s = 0) {
  return h * 3600 + m * 60 + s;
}

// Two price decimals, no spread rule: prices display with their two decimals.
riveder::SymbolDef Def(const std::vector<std::int32_t>& sessions = kDaySessions,
                       std::int16_t type = 1) {
  riveder::SymbolDef def;
  def.code = kCode;
  def.type = type;
  def.market_kind = 1;
  def.price_decimals = 2;
  def.sessions = sessions;
  def.lot_multiplier = 100;
  def.quote_record_kind = kQuoteKind;
  def.quote_record_size = kQuoteSize;
  def.tick_kinds = {{kTickKind, kTickRecordKind, kTickSize, true, true}};
  return def;
}

// The display value of a price of two decimals: its text read back.
double Display(std::int32_t price) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", price / 100.0);
  return std::strtod(text, nullptr);
}

// One bar as plain values (the tick layout's price is the close).
struct Bar {
  std::int32_t date = 0;
  std::int32_t time = 0;
  double volume = 0;
  double close = 0;
  double open = 0;
  double high = 0;
  double low = 0;
};

void PutBar(std::vector<std::uint8_t>* out, const Bar& bar) {
  NQHistBarRecord r{};
  StoreI32(At(r.bytes, NQHistBarRecord::kDate), bar.date);
  StoreI32(At(r.bytes, NQHistBarRecord::kTime), bar.time);
  StoreF64(At(r.bytes, NQHistBarRecord::kVolume), bar.volume);
  StoreF64(At(r.bytes, NQHistBarRecord::kClose), bar.close);
  StoreF64(At(r.bytes, NQHistBarRecord::kOpen), bar.open);
  StoreF64(At(r.bytes, NQHistBarRecord::kHigh), bar.high);
  StoreF64(At(r.bytes, NQHistBarRecord::kLow), bar.low);
  out->insert(out->end(), r.bytes, r.bytes + sizeof r.bytes);
}

NQMinTickRecord Minute(std::int32_t time, std::int32_t open, std::int32_t high, std::int32_t low,
                       std::int32_t close, std::int32_t volume) {
  NQMinTickRecord r{};
  StoreI32(At(r.bytes, NQMinTickRecord::kTime), time);
  StoreI32(At(r.bytes, NQMinTickRecord::kOpen), open);
  StoreI32(At(r.bytes, NQMinTickRecord::kHigh), high);
  StoreI32(At(r.bytes, NQMinTickRecord::kLow), low);
  StoreI32(At(r.bytes, NQMinTickRecord::kClose), close);
  StoreI32(At(r.bytes, NQMinTickRecord::kVolume), volume);
  return r;
}

// A minute whose prices all derive from one number.
NQMinTickRecord Minute(std::int32_t time, std::int32_t price, std::int32_t volume) {
  return Minute(time, price, price + 7, price - 5, price + 2, volume);
}

class BarSeriesTest : public view_testing::ViewTest {
 protected:
  void TearDown() override {
    series_.clear();  // before the symbol
    ViewTest::TearDown();
  }

  // A fresh store with `def` opened, for one case of a table.
  void Fresh(const riveder::SymbolDef& def) {
    series_.clear();
    if (symbol_ != nullptr) symbol_->Release();
    symbol_ = nullptr;
    riveder::Reset();
    Open(def);
  }

  CNQBarSeries* Create(std::int32_t period, std::int32_t tick_kind = kTickKind) {
    INQBarSeries* made = symbol_->CreateBarSeries(tick_kind, period);
    EXPECT_NE(made, nullptr);
    if (made == nullptr) return nullptr;
    series_.emplace_back(static_cast<CNQBarSeries*>(made));
    return series_.back().get();
  }

  // The quote record: time stamp, open, high, low and total volume; the last price is the newest
  // tick's, which the quote carries.
  static void SetQuote(std::int64_t time_stamp, std::int32_t open = 0, std::int32_t high = 0,
                       std::int32_t low = 0, std::int32_t total = 0) {
    std::vector<std::uint8_t> record(kQuoteSize);
    SetQuoteField(kQuoteKind, record.data(), record.size(), QuoteField::kTimeStamp,
                  static_cast<std::int32_t>(time_stamp));
    SetQuoteField(kQuoteKind, record.data(), record.size(), QuoteField::kOpen, open);
    SetQuoteField(kQuoteKind, record.data(), record.size(), QuoteField::kHigh, high);
    SetQuoteField(kQuoteKind, record.data(), record.size(), QuoteField::kLow, low);
    SetQuoteField(kQuoteKind, record.data(), record.size(), QuoteField::kTotalVolume, total);
    riveder::SetQuoteRecord(kCode, record);
  }
  // A tick of `price` at `time` (seconds of the day): the quote's last price.
  static void AppendTick(std::int32_t time, std::int32_t price, std::int32_t volume = 1) {
    std::vector<std::uint8_t> record(kTickSize);
    SetTickField(kTickRecordKind, record.data(), record.size(), TickField::kTime, time);
    SetTickField(kTickRecordKind, record.data(), record.size(), TickField::kPrice, price);
    SetTickField(kTickRecordKind, record.data(), record.size(), TickField::kVolume, volume);
    riveder::AppendTick(kCode, kTickKind, record);
  }
  static void SetHistory(std::int32_t period, const std::vector<Bar>& bars,
                         std::int32_t ack_date = 0) {
    std::vector<std::uint8_t> bytes;
    for (const Bar& bar : bars) PutBar(&bytes, bar);
    riveder::SetHistRecords(kCode, period, bytes);
    riveder::SetHistAckDate(kCode, period, ack_date);
  }
  // Tick history records (period 1) dated `dates`, oldest first; nothing else of them is set.
  static void SetTickHistory(const std::vector<std::int32_t>& dates) {
    std::vector<std::uint8_t> bytes(dates.size() * NQHistTickRecord::kSize);
    for (std::size_t i = 0; i < dates.size(); ++i) {
      StoreI32(bytes.data() + i * NQHistTickRecord::kSize + NQHistTickRecord::kDate, dates[i]);
    }
    riveder::SetHistRecords(kCode, Period::kTicks, bytes);
  }
  static void SetMinutes(const std::vector<NQMinTickRecord>& minutes, const std::string& range) {
    riveder::SetMinRecords(kCode, kTickKind, minutes);
    riveder::SetMinUpdateRange(kCode, kTickKind, range);
  }

  // Bar `index` of a series' array.
  static Bar BarAt(CNQBarSeries* series, std::int32_t index) {
    const auto* bytes = static_cast<const std::uint8_t*>(series->GetBars());
    EXPECT_NE(bytes, nullptr);
    EXPECT_LT(index, series->GetCount());
    Bar bar;
    if (bytes == nullptr) return bar;
    if (series->GetKind() == 1) {
      const std::uint8_t* r = bytes + index * NQHistTickRecord::kSize;
      bar.date = LoadI32(r + NQHistTickRecord::kDate);
      bar.time = LoadI32(r + NQHistTickRecord::kTime);
      bar.volume = LoadF64(r + NQHistTickRecord::kVolume);
      bar.close = LoadF64(r + NQHistTickRecord::kPrice);
      return bar;
    }
    const std::uint8_t* r = bytes + index * NQHistBarRecord::kSize;
    bar.date = LoadI32(r + NQHistBarRecord::kDate);
    bar.time = LoadI32(r + NQHistBarRecord::kTime);
    bar.volume = LoadF64(r + NQHistBarRecord::kVolume);
    bar.close = LoadF64(r + NQHistBarRecord::kClose);
    bar.open = LoadF64(r + NQHistBarRecord::kOpen);
    bar.high = LoadF64(r + NQHistBarRecord::kHigh);
    bar.low = LoadF64(r + NQHistBarRecord::kLow);
    return bar;
  }
  static void ExpectBar(const Bar& actual, const Bar& expected) {
    EXPECT_EQ(actual.date, expected.date);
    EXPECT_EQ(actual.time, expected.time);
    EXPECT_EQ(actual.volume, expected.volume);
    EXPECT_EQ(actual.close, expected.close);
    EXPECT_EQ(actual.open, expected.open);
    EXPECT_EQ(actual.high, expected.high);
    EXPECT_EQ(actual.low, expected.low);
  }
  // The array's bytes, to show that something left it alone.
  static std::vector<std::uint8_t> Bytes(CNQBarSeries* series) {
    const auto* bytes = static_cast<const std::uint8_t*>(series->GetBars());
    if (bytes == nullptr) return {};
    const std::size_t size = series->GetKind() == 1 ? 40 : 64;
    return std::vector<std::uint8_t>(bytes,
                                     bytes + size * static_cast<std::size_t>(series->GetCount()));
  }

  std::vector<Owned<CNQBarSeries>> series_;

 private:
  testing_support::ScopedTimeZone time_zone_{"Asia/Taipei"};  // the zone TaipeiStamp assumes
};

// ---- Tick period ----

// The requests of NQGetSymbolTick since the journal was cleared: {tick kind, start, count, size}.
std::vector<Args> TickRequests() {
  std::vector<Args> out;
  for (const riveder::Call& call : riveder::Journal(Fn::GetSymbolTick)) {
    out.push_back(Args(call.args.begin() + 1, call.args.end()));
  }
  return out;
}

// A tick number below 1 announces no tick: whatever the proxy holds, such an Update builds no bar
// (and reads or writes nothing outside the array); a later Update(n, 1) builds them all.
TEST_F(BarSeriesTest, ATickNumberBelowOneBuildsNothing) {
  Open(Def());
  AppendTrades(kCode, kTickKind, kTickRecordKind, kTickSize, 1, 5);
  SetQuote(TaipeiStamp(2024, 1, 2, 10, 0));
  CNQBarSeries* series = Create(Period::kTicks);
  series->LoadHistory(0, 0, -1, -1, 0);
  for (const std::int32_t a : {0, -1, INT32_MIN}) {
    series->Update(a, 1);
    EXPECT_EQ(series->GetCount(), 0) << a;
  }
  series->Update(5, 1);
  EXPECT_EQ(series->GetCount(), 5);
  EXPECT_EQ(BarAt(series, 0).close, Display(PriceOf(1)));
}

// A tick series after 500 history records and 30 ticks of today, then one new tick, then four
// that arrive while the series lacks three of them.
TEST_F(BarSeriesTest, TickBarsFollowTheHistoryAndCatchUpOnMissedTicks) {
  Open(Def());
  std::vector<std::uint8_t> history;
  for (std::int32_t i = 0; i < 500; ++i) {
    NQHistTickRecord r{};
    StoreI32(At(r.bytes, NQHistTickRecord::kDate), 20240101);
    StoreI32(At(r.bytes, NQHistTickRecord::kTime), 90000 + i);
    StoreF64(At(r.bytes, NQHistTickRecord::kVolume), i + 1);
    StoreF64(At(r.bytes, NQHistTickRecord::kPrice), 50.0 + i);
    history.insert(history.end(), r.bytes, r.bytes + sizeof r.bytes);
  }
  riveder::SetHistRecords(kCode, Period::kTicks, history);
  AppendTrades(kCode, kTickKind, kTickRecordKind, kTickSize, 1, 30);
  SetQuote(TaipeiStamp(2024, 1, 2, 10, 0));

  CNQBarSeries* series = Create(Period::kTicks);
  ASSERT_NE(series, nullptr);
  EXPECT_EQ(series->GetKind(), 1);
  EXPECT_EQ(series->GetCount(), 0);
  EXPECT_EQ(series->GetBars(), nullptr);
  series->LoadHistory(0, 0, -1, -1, 0);
  EXPECT_EQ(series->GetHistoryCount(), 500);
  series->Update(1, 0);
  ASSERT_EQ(series->GetHistoryCount(), 500);
  ASSERT_EQ(series->live_count(), 30);
  ASSERT_EQ(series->GetCount(), 530);
  EXPECT_EQ(series->GetBarArray(), series->GetBars());
  EXPECT_EQ(std::memcmp(series->GetBars(), history.data(), history.size()), 0);

  const auto expect_tick = [&](std::int32_t index, std::int32_t n) {
    SCOPED_TRACE(index);
    // No tick layout carries field 128: the volume is the tick's own.
    ExpectBar(BarAt(series, index), {20240102, HHMMSSOfSeconds(TimeOf(n)),
                                     static_cast<double>(VolumeOf(n)), Display(PriceOf(n))});
  };
  for (std::int32_t n = 1; n <= 30; ++n) expect_tick(499 + n, n);

  // One new tick: a windowed refresh from where the live part ends, bar 530 from tick 31.
  AppendTrades(kCode, kTickKind, kTickRecordKind, kTickSize, 31, 31);
  riveder::ClearJournal();
  series->Update(31, 1);
  EXPECT_EQ(TickRequests(), (std::vector<Args>{{kTickKind, 31, 1, kTickSize}}));
  EXPECT_EQ(series->ticks()->high_water(), 32);
  ASSERT_EQ(series->GetCount(), 531);
  expect_tick(530, 31);

  // Tick 35 is announced while the series holds 31: only ticks 32..35 are fetched, from where the
  // live part ends (the tick view holds 1..31), and bars 531..534 written.
  AppendTrades(kCode, kTickKind, kTickRecordKind, kTickSize, 32, 35);
  riveder::ClearJournal();
  series->Update(35, 1);
  EXPECT_EQ(TickRequests(), (std::vector<Args>{{kTickKind, 32, 4, kTickSize}}));
  EXPECT_EQ(series->ticks()->high_water(), 36);
  ASSERT_EQ(series->GetCount(), 535);
  for (std::int32_t n = 32; n <= 35; ++n) expect_tick(499 + n, n);

  // One notification missed (a gap of one): ticks 36 and 37 both become bars.
  AppendTrades(kCode, kTickKind, kTickRecordKind, kTickSize, 36, 37);
  riveder::ClearJournal();
  series->Update(37, 1);
  EXPECT_EQ(TickRequests(), (std::vector<Args>{{kTickKind, 36, 2, kTickSize}}));
  ASSERT_EQ(series->GetCount(), 537);
  for (std::int32_t n = 36; n <= 37; ++n) expect_tick(499 + n, n);
  EXPECT_EQ(std::memcmp(series->GetBars(), history.data(), history.size()), 0);

  // What the catch-ups left in the tick view is what a full refresh gives.
  CNQTickData full(kTickKind, symbol_);
  ASSERT_EQ(full.Init(), 1);
  full.Refresh(0, 0);
  const CTickRecordBuffer& caught = series->ticks()->records();
  ASSERT_EQ(caught.Readable(), full.records().Readable());
  ASSERT_EQ(series->ticks()->GetCount(), full.GetCount());
  EXPECT_EQ(std::memcmp(caught.buffer(), full.records().buffer(),
                        static_cast<std::size_t>(37 * kTickSize)),
            0);
}

// A proxy filled on another thread may hold more ticks than the host was told of by the time it
// updates: each update still writes its bar from the tick it names, on the first day and after a
// day change (where the tick view's mark is still the last day's).
TEST_F(BarSeriesTest, EachTickBarComesFromItsTickWhenTheProxyHoldsMoreThanAnnounced) {
  Open(Def());
  AppendTrades(kCode, kTickKind, kTickRecordKind, kTickSize, 1, 40);
  SetQuote(TaipeiStamp(2024, 1, 2, 10, 0));
  CNQBarSeries* series = Create(Period::kTicks);
  ASSERT_NE(series, nullptr);
  series->LoadHistory(0, 0, -1, -1, 0);
  const auto expect_bars = [&](std::int32_t first_bar, std::int32_t date, std::int32_t from,
                               std::int32_t to) {
    for (std::int32_t n = from; n <= to; ++n) {
      SCOPED_TRACE(n);
      ExpectBar(BarAt(series, first_bar + n - from),
                {date, HHMMSSOfSeconds(TimeOf(n)), static_cast<double>(VolumeOf(n)),
                 Display(PriceOf(n))});
    }
  };
  for (std::int32_t n = 1; n <= 40; ++n) series->Update(n, 1);
  ASSERT_EQ(series->GetCount(), 40);
  expect_bars(0, 20240102, 1, 40);

  // The day ends into the history; the next day's ticks (numbered from 1 again, other prices)
  // arrive three at a time while the host is told of them one by one.
  SetTickHistory(std::vector<std::int32_t>(40, 20240102));
  riveder::ClearTicks(kCode, kTickKind);
  SetQuote(TaipeiStamp(2024, 1, 3, 10, 0));
  series->LoadHistory(20240103, 0, -1, -1, 0);
  ASSERT_EQ(series->GetCount(), 40);
  AppendTrades(kCode, kTickKind, kTickRecordKind, kTickSize, 101, 103);
  for (std::int32_t n = 1; n <= 3; ++n) series->Update(n, 1);
  ASSERT_EQ(series->GetCount(), 43);
  expect_bars(40, 20240103, 101, 103);
}

// Ticks of a day whose history already holds today's trading date are not live bars.
TEST_F(BarSeriesTest, TickBarsWaitForADayLaterThanTheHistory) {
  Open(Def());
  SetTickHistory({20240102});
  AppendTrades(kCode, kTickKind, kTickRecordKind, kTickSize, 1, 5);
  SetQuote(TaipeiStamp(2024, 1, 2, 10, 0));
  CNQBarSeries* series = Create(Period::kTicks);
  series->LoadHistory(0, 0, -1, -1, 0);
  series->Update(1, 0);
  EXPECT_EQ(series->GetCount(), 1);
  EXPECT_EQ(series->live_count(), 0);

  SetQuote(TaipeiStamp(2024, 1, 3, 9, 0));
  series->Update(1, 0);
  EXPECT_EQ(series->GetCount(), 6);
  EXPECT_EQ(BarAt(series, 1).date, 20240103);
}

// ---- Minute periods ----

TEST_F(BarSeriesTest, MinuteBarsOfTheFirstAndTheLastWindowOfTheDay) {
  Open(Def());
  SetQuote(TaipeiStamp(2024, 1, 2, 15, 0, 5));
  CNQBarSeries* series = Create(Period::kMinute1);
  ASSERT_NE(series, nullptr);
  EXPECT_EQ(series->bars_per_day(), 240);
  EXPECT_FALSE(series->overnight());
  series->LoadHistory(0, 0, -1, -1, 0);

  // A minute before the open and one in the first window: both go to the first bar, stamped with
  // the open; its open is the earlier minute's, its close the newer one's.
  SetMinutes({Minute(Hms(9, 20, 10), 1000, 1010, 990, 1005, 3),
              Minute(Hms(9, 30, 30), 1006, 1020, 1001, 1015, 4)},
             "1,2");
  series->Update(2, 1);
  ASSERT_EQ(series->GetCount(), 1);
  ExpectBar(BarAt(series, 0),
            {20240102, 93000, 7.0, Display(1015), Display(1000), Display(1020), Display(990)});

  // The day's end: the last bar takes its window's minute and the one stamped 15:00:00.
  SetMinutes({Minute(Hms(9, 20, 10), 1000, 1010, 990, 1005, 3),
              Minute(Hms(9, 30, 30), 1006, 1020, 1001, 1015, 4),
              Minute(Hms(14, 59, 30), 1100, 1110, 1090, 1105, 5),
              Minute(Hms(15, 0, 0), 1104, 1130, 1095, 1120, 6)},
             "1,4");
  series->Update(4, 1);
  ASSERT_EQ(series->GetCount(), 240);
  ExpectBar(BarAt(series, 239),
            {20240102, 145900, 11.0, Display(1120), Display(1100), Display(1130), Display(1090)});
  // The bars between hold no minute: each shows the prices of the one before, volume 0.
  ExpectBar(BarAt(series, 238),
            {20240102, 145800, 0.0, Display(1015), Display(1000), Display(1020), Display(990)});
  ExpectBar(BarAt(series, 120),
            {20240102, 130000, 0.0, Display(1015), Display(1000), Display(1020), Display(990)});
}

// With an empty minute view, a refresh that brings several minutes fills the day's bars from the
// first one; bars without a minute inherit the prices before them, the first one from the newest
// history bar.
TEST_F(BarSeriesTest, MinuteBarsWithoutMinutesInheritThePricesBeforeThem) {
  Open(Def());
  SetHistory(Period::kMinute1, {{20240101, 145900, 9.0, 50.0, 49.0, 51.0, 48.0}}, 20240101);
  SetQuote(TaipeiStamp(2024, 1, 2, 9, 33));
  CNQBarSeries* series = Create(Period::kMinute1);
  series->LoadHistory(0, 0, -1, -1, 0);
  ASSERT_EQ(series->GetHistoryCount(), 1);

  SetMinutes({Minute(Hms(9, 32, 30), 5000, 8)}, "1,1");
  series->Update(1, 1);
  ASSERT_EQ(series->GetCount(), 4);
  ExpectBar(BarAt(series, 1), {20240102, 93000, 0.0, 50.0, 49.0, 51.0, 48.0});
  ExpectBar(BarAt(series, 2), {20240102, 93100, 0.0, 50.0, 49.0, 51.0, 48.0});
  ExpectBar(BarAt(series, 3),
            {20240102, 93200, 8.0, Display(5002), Display(5000), Display(5007), Display(4995)});
}

// An update writes the previously newest bar through the new newest one: the minutes that reached
// the previous bar since its last fill are not lost when the count moves on. Bars before it stay,
// which earlier minutes that changed (as no proxy changes them) show.
TEST_F(BarSeriesTest, MinuteUpdatesRewriteOnlyTheBarsTheNewMinutesCanTouch) {
  Open(Def());
  SetQuote(TaipeiStamp(2024, 1, 2, 9, 40));
  CNQBarSeries* series = Create(Period::kMinute1);
  series->LoadHistory(0, 0, -1, -1, 0);
  const auto minutes = [](std::int32_t count, std::int32_t changed, std::int32_t price) {
    std::vector<NQMinTickRecord> out;
    for (std::int32_t n = 1; n <= count; ++n) {
      out.push_back(Minute(Hms(9, 29 + n, 30), n <= changed ? price + n : 1000 + n, n));
    }
    return out;
  };
  SetMinutes(minutes(2, 0, 0), "1,2");
  series->Update(1, 1);
  ASSERT_EQ(series->GetCount(), 2);

  // 2 -> 3 bars with minutes 1..3 fetched again, all changed: bars 2 and 3 are written.
  SetMinutes(minutes(3, 3, 2000), "1,3");
  series->Update(1, 1);
  ASSERT_EQ(series->GetCount(), 3);
  EXPECT_EQ(BarAt(series, 0).close, Display(1001 + 2));
  EXPECT_EQ(BarAt(series, 1).close, Display(2002 + 2));
  EXPECT_EQ(BarAt(series, 2).close, Display(2003 + 2));

  // 3 -> 5 bars: bars 3, 4 and 5 are written; 1 and 2 stay as they were last written.
  SetMinutes(minutes(5, 5, 3000), "1,5");
  series->Update(1, 1);
  ASSERT_EQ(series->GetCount(), 5);
  EXPECT_EQ(BarAt(series, 0).close, Display(1001 + 2));
  EXPECT_EQ(BarAt(series, 1).close, Display(2002 + 2));
  for (std::int32_t n = 3; n <= 5; ++n) EXPECT_EQ(BarAt(series, n - 1).close, Display(3002 + n));

  // A count that does not move rewrites the newest bar alone.
  SetMinutes(minutes(5, 5, 4000), "5,1");
  series->Update(1, 1);
  EXPECT_EQ(BarAt(series, 3).close, Display(3004 + 2));
  EXPECT_EQ(BarAt(series, 4).close, Display(4005 + 2));
}

TEST_F(BarSeriesTest, PeriodArithmeticThroughTheSeries) {
  Open(Def());
  CNQBarSeries* five = Create(Period::kMinute5);
  std::int32_t start = -1;
  std::int32_t end = -1;
  EXPECT_TRUE(five->BarWindow(25, &start, &end));
  EXPECT_EQ(start, 46800);
  EXPECT_EQ(end, 47100);
  start = end = -1;
  EXPECT_FALSE(five->BarWindow(49, &start, &end));
  EXPECT_EQ(start, -1);
  EXPECT_EQ(end, -1);
  EXPECT_EQ(five->bars_per_day(), 48);

  // The bar of the newest minute record the minute view holds.
  CNQBarSeries* one = Create(Period::kMinute1);
  struct Case {
    std::int32_t time, expected;
  };
  const Case cases[] = {{Hms(9, 30), 1},   {Hms(9, 31), 2},   {Hms(11, 30), 120},
                        {Hms(12, 0), 121}, {Hms(13, 1), 122}, {Hms(15, 0), 240}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    riveder::SetMinRecords(kCode, kTickKind, std::vector<NQMinTickRecord>{Minute(c.time, 100, 1)});
    ASSERT_EQ(one->minutes()->RefreshAll(), 1);
    EXPECT_EQ(one->MinuteBarCount(1), c.expected);
  }
  EXPECT_EQ(one->MinuteBarCount(0), 0);
  EXPECT_EQ(one->MinuteBarCount(2), 0);  // beyond the records held
}

// ---- Sessions past midnight ----

// Minutes on both sides of midnight belong to one trading day: the live bars carry its date (the
// day a night session that opens the trading day ends; else the day the first session starts),
// and their windows (and times) run on past 24:00.
TEST_F(BarSeriesTest, MinutesAfterMidnightStayOnTheTradingDay) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> sessions;
    std::int32_t date;
    std::int32_t period;
    std::int32_t bars_per_day;
    std::int32_t evening_minute;  // seconds of the day
    std::int32_t night_minute;    // after midnight
    std::int32_t evening_bar, night_bar;
    std::int32_t evening_time, night_time;
  };
  const Case cases[] = {
      {"night, 1 min", kNightSession, 20240103, 2, 330, Hms(23, 59, 30), Hms(0, 0, 30), 180, 181,
       235900, 240000},
      {"night, 60 min", kNightSession, 20240103, 7, 6, Hms(23, 30), Hms(1, 10), 3, 5, 230000,
       250000},
      {"futures, 1 min", kFuturesSessions, 20240102, 2, 1140, Hms(23, 59, 30), Hms(1, 0, 30),
       300 + 540, 300 + 601, 235900, 250000},
      {"futures, 15 min", kFuturesSessions, 20240102, 5, 20 + 56, Hms(23, 50), Hms(4, 59), 20 + 36,
       20 + 56, 234500, 284500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh(Def(c.sessions));
    SetQuote(TaipeiStamp(2024, 1, 3, 5, 0));  // after the night close
    CNQBarSeries* series = Create(c.period);
    ASSERT_NE(series, nullptr);
    EXPECT_TRUE(series->overnight());
    EXPECT_EQ(series->bars_per_day(), c.bars_per_day);
    series->LoadHistory(0, 0, -1, -1, 0);
    SetMinutes({Minute(c.evening_minute, 5000, 2), Minute(c.night_minute, 6000, 3)}, "1,2");
    series->Update(1, 1);
    ASSERT_EQ(series->GetCount(), c.night_bar);
    const Bar evening = BarAt(series, c.evening_bar - 1);
    EXPECT_EQ(evening.date, c.date);
    EXPECT_EQ(evening.time, c.evening_time);
    EXPECT_EQ(evening.close, Display(5002));
    const Bar night = BarAt(series, c.night_bar - 1);
    EXPECT_EQ(night.date, c.date);
    EXPECT_EQ(night.time, c.night_time);
    EXPECT_EQ(night.close, Display(6002));
    EXPECT_EQ(night.volume, 3.0);
  }
}

// Ticks after midnight: the trade date, and the time of day counted on past 24:00; a symbol
// without a night session keeps the calendar date and the plain time.
TEST_F(BarSeriesTest, TickBarsAfterMidnightCarryTheTradingDayAndTime) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> sessions;
    std::int32_t date, evening_time, night_time;
  };
  const Case cases[] = {
      {"night", kNightSession, 20240103, 213000, 250000},
      {"futures", kFuturesSessions, 20240102, 213000, 250000},
      {"day", kDaySessions, 20240103, 213000, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh(Def(c.sessions));
    AppendTick(Hms(21, 30), 5000);
    AppendTick(Hms(1, 0), 5010);
    SetQuote(TaipeiStamp(2024, 1, 3, 1, 0, 5));
    CNQBarSeries* series = Create(Period::kTicks);
    series->LoadHistory(0, 0, -1, -1, 0);
    series->Update(1, 0);
    ASSERT_EQ(series->GetCount(), 2);
    EXPECT_EQ(BarAt(series, 0).date, c.date);
    EXPECT_EQ(BarAt(series, 0).time, c.evening_time);
    EXPECT_EQ(BarAt(series, 1).date, c.date);
    EXPECT_EQ(BarAt(series, 1).time, c.night_time);
  }
}

// After midnight the live bars are those of the trading day that is still running: its history
// (dated with its trade date) replaces them when it arrives, and the previous calendar day's does
// not. For a night session that opens the trading day that day is the calendar day; for a night
// session after a day session it is the day before.
TEST_F(BarSeriesTest, HistoryOfTheRunningTradingDayReplacesTheLiveBars) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> sessions;
    std::int32_t period;
    std::int32_t date;  // of the live bars at Jan 3 01:00
    bool live_after_load;
  };
  const Case cases[] = {
      {"night, ticks", kNightSession, 1, 20240103, true},
      {"futures, ticks", kFuturesSessions, 1, 20240102, false},
      {"day, ticks", kDaySessions, 1, 20240103, true},
      {"night, days", kNightSession, 8, 20240103, true},
      {"futures, days", kFuturesSessions, 8, 20240102, false},
      {"day, days", kDaySessions, 8, 20240103, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh(Def(c.sessions));
    AppendTick(Hms(21, 30), 5000);
    SetQuote(TaipeiStamp(2024, 1, 3, 1, 0), 5000, 5000, 5000, 10);
    if (c.period == 1) {
      SetTickHistory({20240101});
    } else {
      SetHistory(Period::kDay, {{20240101, 0, 1.0, 50.0, 50.0, 50.0, 50.0}}, 20240101);
    }
    CNQBarSeries* series = Create(c.period);
    series->LoadHistory(0, 0, -1, -1, 0);
    series->Update(1, 0);
    ASSERT_EQ(series->live_count(), 1);
    EXPECT_EQ(BarAt(series, 1).date, c.date);

    // The history now holds 2024-01-02.
    if (c.period == 1) {
      SetTickHistory({20240101, 20240102});
    } else {
      SetHistory(Period::kDay, {{20240101, 0, 1.0, 50.0, 50.0, 50.0, 50.0}}, 20240102);
    }
    series->LoadHistory(0, 0, -1, -1, 0);
    EXPECT_EQ(series->live_count(), c.live_after_load ? 1 : 0);
  }
}

// The trade-date table over the stand-in and the feed: one trade at a moment of exchange time,
// fed through the market feed with the trade date and clock seconds of the table; the library's
// live bars (ticks, one-minute, day) carry that date and place the trade in the bar the table
// names, and the feed's history of the day does the same. 2024-01-07 is a Sunday.
TEST_F(BarSeriesTest, TheTradeDateTableHoldsForLiveBarsAndHistory) {
  // A local moment of January 2024.
  const auto at = [](int day, int hour, int minute) {
    return TaipeiStamp(2024, 1, day, hour, minute);
  };
  struct Case {
    const char* name;
    std::vector<std::int32_t> sessions;
    std::int64_t stamp;
    std::int32_t trade_date;
    std::int32_t clock;       // seconds on the trading day's clock
    std::int32_t minute_bar;  // 0: no one-minute bar
  };
  const std::vector<std::int32_t> gold = {18001700};
  const std::vector<std::int32_t> night_first = {21000230, 9001130, 13301500};
  const std::vector<std::int32_t> night_second = {8451345, 15000500};
  const Case cases[] = {
      {"gold: Sunday evening", gold, at(7, 18, 0), 20240108, Hms(18, 0), 1},
      {"gold: Monday afternoon", gold, at(8, 16, 59), 20240108, Hms(40, 59), 1380},
      {"gold: the break, after the close", gold, at(8, 17, 5), 20240108, Hms(41, 5), 0},
      {"gold: the break, before the open", gold, at(8, 17, 50), 20240109, Hms(17, 50), 1},
      {"night first: its open", night_first, at(8, 21, 0), 20240109, Hms(21, 0), 1},
      {"night first: 09:10", night_first, at(9, 9, 10), 20240109, Hms(33, 10), 341},
      {"night second: the night's close", night_second, at(10, 5, 0), 20240109, Hms(29, 0), 1140},
      {"night second: before the open", night_second, at(10, 8, 40), 20240110, Hms(8, 40), 1},
      {"day: before the open", {9001330}, at(9, 8, 55), 20240109, Hms(8, 55), 1},
      {"day: after the close", {9001330}, at(9, 13, 35), 20240109, Hms(13, 35), 0},
      {"fx: Sunday's open", {17001700}, at(7, 17, 0), 20240108, Hms(17, 0), 1},
      {"fx: Monday's last minute", {17001700}, at(8, 16, 59), 20240108, Hms(40, 59), 1440},
      {"crypto: Saturday noon", {2400}, at(13, 12, 0), 20240113, Hms(12, 0), 721},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    series_.clear();
    if (symbol_ != nullptr) symbol_->Release();
    symbol_ = nullptr;
    riveder::Reset();
    riveder::MarketFeed feed;
    ASSERT_EQ(feed.AddInstrument(Def(c.sessions), 1000, 10000), 0);
    ASSERT_TRUE(feed.Trade(0, {c.trade_date, c.clock, c.stamp, 10050, 7}));
    symbol_ = static_cast<CNQSymbol*>(GetService().CreateSymbol(kCode));
    ASSERT_NE(symbol_, nullptr);
    CNQBarSeries* ticks = Create(Period::kTicks);
    CNQBarSeries* minutes = Create(Period::kMinute1);
    CNQBarSeries* days = Create(Period::kDay);
    for (CNQBarSeries* series : {ticks, minutes, days}) {
      series->LoadHistory(0, 0, -1, -1, 0);
      series->Update(1, 1);
    }
    ASSERT_EQ(ticks->GetCount(), 1);
    ExpectBar(BarAt(ticks, 0), {c.trade_date, HHMMSSOfSeconds(c.clock), 7.0, Display(10050)});
    ASSERT_EQ(days->GetCount(), 1);
    EXPECT_EQ(BarAt(days, 0).date, c.trade_date);
    EXPECT_EQ(BarAt(days, 0).volume, 7.0);
    double minute_volume = 0;
    for (std::int32_t i = 0; i < minutes->GetCount(); ++i) {
      const Bar bar = BarAt(minutes, i);
      EXPECT_EQ(bar.date, c.trade_date);
      minute_volume += bar.volume;
      if (i + 1 == c.minute_bar) {
        EXPECT_EQ(bar.volume, 7.0);
      }
    }
    EXPECT_EQ(minute_volume, c.minute_bar > 0 ? 7.0 : 0.0);
    if (c.minute_bar > 0) {
      EXPECT_GE(minutes->GetCount(), c.minute_bar);
    }

    // The feed's history of the day: the same date, the same bar.
    feed.EndDay();
    const std::vector<std::uint8_t> history = feed.History(0, 2);
    ASSERT_EQ(history.size(), c.minute_bar > 0 ? NQHistBarRecord::kSize : 0u);
    if (c.minute_bar > 0) {
      std::int32_t start = 0;
      std::int32_t end = 0;
      ASSERT_TRUE(minutes->BarWindow(c.minute_bar, &start, &end));
      EXPECT_EQ(LoadI32(history.data() + NQHistBarRecord::kDate), c.trade_date);
      EXPECT_EQ(LoadI32(history.data() + NQHistBarRecord::kTime), HHMMSSOfSeconds(start));
      EXPECT_EQ(LoadF64(history.data() + NQHistBarRecord::kVolume), 7.0);
    }
    const std::vector<std::uint8_t> day = feed.History(0, 8);
    ASSERT_EQ(day.size(), NQHistBarRecord::kSize);
    EXPECT_EQ(LoadI32(day.data() + NQHistBarRecord::kDate), c.trade_date);
  }
}

// A trade before the day session's open of a market whose night session follows it belongs to
// the new day: its volume is in the day's first bar with the open's, and the tick bars' times run
// forward.
TEST_F(BarSeriesTest, ATradeBeforeTheOpenStartsTheNewDay) {
  riveder::MarketFeed feed;
  ASSERT_EQ(feed.AddInstrument(Def(kFuturesSessions), 1000, 10000), 0);
  const std::int64_t midnight = TaipeiStamp(2024, 1, 10, 0, 0);
  ASSERT_TRUE(feed.Trade(0, {20240110, Hms(8, 40), midnight + Hms(8, 40), 10050, 5}));
  ASSERT_TRUE(feed.Trade(0, {20240110, Hms(8, 45, 30), midnight + Hms(8, 45, 30), 10060, 2}));
  symbol_ = static_cast<CNQSymbol*>(GetService().CreateSymbol(kCode));
  ASSERT_NE(symbol_, nullptr);
  CNQBarSeries* ticks = Create(Period::kTicks);
  CNQBarSeries* minutes = Create(Period::kMinute1);
  ticks->LoadHistory(0, 0, -1, -1, 0);
  minutes->LoadHistory(0, 0, -1, -1, 0);
  ticks->Update(2, 1);
  minutes->Update(2, 1);
  ASSERT_EQ(ticks->GetCount(), 2);
  EXPECT_EQ(BarAt(ticks, 0).time, 84000);
  EXPECT_EQ(BarAt(ticks, 1).time, 84530);
  EXPECT_EQ(BarAt(ticks, 1).date, 20240110);
  ASSERT_EQ(minutes->GetCount(), 1);
  ExpectBar(BarAt(minutes, 0),
            {20240110, 84500, 7.0, Display(10060), Display(10050), Display(10060), Display(10050)});
}

// LoadHistory with a date: the history's own last date keeps the live bars; a later date (the
// host moving to a new day before the proxy's history has it) drops them.
TEST_F(BarSeriesTest, LoadHistoryDropsTheLiveBarsOnlyForALaterDate) {
  for (const std::int32_t period : {1, 2, 8}) {
    SCOPED_TRACE(period);
    Fresh(Def());
    if (period == 1) {
      SetTickHistory({20240101});
    } else {
      SetHistory(period, {{20240101, period == 2 ? 145900 : 0, 1.0, 50.0, 50.0, 50.0, 50.0}},
                 20240101);
    }
    AppendTick(Hms(9, 40, 10), 5000);
    SetMinutes({Minute(Hms(9, 40, 10), 5000, 1)}, "1,1");
    SetQuote(TaipeiStamp(2024, 1, 2, 9, 40, 10), 5000, 5000, 5000, 1);
    CNQBarSeries* series = Create(period);
    series->LoadHistory(0, 0, -1, -1, 0);
    series->Update(1, 0);
    const std::int32_t live = series->live_count();
    ASSERT_GT(live, 0);
    series->LoadHistory(20240101, 0, -1, -1, 0);
    EXPECT_EQ(series->live_count(), live);
    EXPECT_EQ(series->GetHistoryCount(), 1);
    series->LoadHistory(20240102, 0, -1, -1, 0);
    EXPECT_EQ(series->live_count(), 0);
    EXPECT_EQ(series->GetHistoryCount(), 1);
  }
}

// ---- Day-class periods ----

TEST_F(BarSeriesTest, DayBarFromTheQuoteUntilTheHistoryReachesToday) {
  Open(Def());
  SetHistory(Period::kDay,
             {{20231227, 0, 1.0, 50.0, 50.0, 50.0, 50.0},
              {20231228, 0, 2.0, 51.0, 51.0, 51.0, 51.0},
              {20231229, 0, 3.0, 52.0, 52.0, 52.0, 52.0}},
             20231229);
  AppendTick(Hms(10, 0), 5850);
  SetQuote(TaipeiStamp(2024, 1, 2, 10, 0), 5800, 5900, 5700, 2500);
  CNQBarSeries* series = Create(Period::kDay);
  series->LoadHistory(0, 0, -1, -1, 0);
  ASSERT_EQ(series->GetHistoryCount(), 3);
  series->Update(0, 0);
  ASSERT_EQ(series->GetCount(), 4);
  EXPECT_EQ(series->live_count(), 1);
  ExpectBar(BarAt(series, 3), {20240102, 0, 2500.0, 58.5, 58.0, 59.0, 57.0});

  // A repeated update rewrites the same bar.
  AppendTick(Hms(10, 5), 5950);
  SetQuote(TaipeiStamp(2024, 1, 2, 10, 5), 5800, 6000, 5600, 3000);
  series->Update(0, 0);
  ASSERT_EQ(series->GetCount(), 4);
  ExpectBar(BarAt(series, 3), {20240102, 0, 3000.0, 59.5, 58.0, 60.0, 56.0});

  // Once the history's last date is today, Update leaves the array, and the next LoadHistory
  // drops the live bar.
  riveder::SetHistAckDate(kCode, 8, 20240102);
  const std::vector<std::uint8_t> before = Bytes(series);
  AppendTick(Hms(10, 6), 6100);
  SetQuote(TaipeiStamp(2024, 1, 2, 10, 6), 5800, 6100, 5600, 3100);
  series->Update(0, 0);
  EXPECT_EQ(Bytes(series), before);
  series->LoadHistory(0, 0, -1, -1, 0);
  EXPECT_EQ(series->GetCount(), 3);
  EXPECT_EQ(series->live_count(), 0);
}

TEST_F(BarSeriesTest, DayBarWaitsForTheFirstTickAndVolume) {
  Open(Def());
  SetHistory(Period::kDay, {{20231229, 0, 3.0, 52.0, 52.0, 52.0, 52.0}}, 20231229);
  SetQuote(TaipeiStamp(2024, 1, 2, 8, 0), 5800, 5900, 5700, 2500);  // no tick yet
  CNQBarSeries* series = Create(Period::kDay);
  series->LoadHistory(0, 0, -1, -1, 0);
  series->Update(0, 0);
  EXPECT_EQ(series->live_count(), 0);
  AppendTick(Hms(9, 0), 5800);
  SetQuote(TaipeiStamp(2024, 1, 2, 9, 0), 5800, 5900, 5700, 0);  // no volume yet
  series->Update(0, 0);
  EXPECT_EQ(series->live_count(), 0);
  SetQuote(TaipeiStamp(2024, 1, 2, 9, 0), 5800, 5900, 5700, 1);
  series->Update(0, 0);
  EXPECT_EQ(series->live_count(), 1);
}

TEST_F(BarSeriesTest, LotMultiplierAppliesToSymbolType7) {
  struct Case {
    std::int16_t type;
    double volume;
  };
  for (const Case& c : {Case{1, 2500.0}, Case{7, 250000.0}}) {
    SCOPED_TRACE(c.type);
    Fresh(Def(kDaySessions, c.type));
    AppendTick(Hms(10, 0), 5850);
    SetQuote(TaipeiStamp(2024, 1, 2, 10, 0), 5800, 5900, 5700, 2500);
    CNQBarSeries* series = Create(Period::kDayAlt);
    EXPECT_EQ(series->LotAdjust(2500), c.type == 7 ? 250000 : 2500);
    series->LoadHistory(0, 0, -1, -1, 0);
    series->Update(0, 0);
    ASSERT_EQ(series->GetCount(), 1);
    EXPECT_EQ(BarAt(series, 0).volume, c.volume);
  }
}

// A multi-day bar that still covers today takes today in (close, widened high and low, volume
// added, no live bar); otherwise today is a bar of its own.
TEST_F(BarSeriesTest, MultiDayBarsTakeTodayInWhileTheirPeriodLasts) {
  struct Case {
    std::int32_t period, bar_date, ack_date, today;
    bool merged;
  };
  // Quarter, half-year and year bars are dated at their period's end; their history's last date
  // is the acknowledged one.
  const Case cases[] = {
      {9, 20240129, 20240129, 20240202, true},  // across a month end, within the week
      {9, 20240129, 20240129, 20240205, false},
      {12, 20240130, 20240130, 20240301, false},  // a week bar of a month before
      {10, 20240105, 20240105, 20240131, true},
      {13, 20231205, 20231205, 20240103, false},
      {14, 20240331, 20240327, 20240328, true},
      {14, 20231231, 20231229, 20240105, false},  // January opens a new quarter
      {15, 20231231, 20231229, 20240102, false},
      {16, 20241231, 20240102, 20240105, true},
      {16, 20231231, 20231229, 20240102, false},  // across a year end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.period << " " << c.bar_date << " " << c.today);
    Fresh(Def());
    SetHistory(c.period,
               {{c.bar_date - 10000, 0, 1.0, 40.0, 40.0, 40.0, 40.0},
                {c.bar_date, 0, 1000.0, 58.0, 55.0, 58.5, 57.5}},
               c.ack_date);
    AppendTick(Hms(10, 0), 5900);
    const std::int64_t stamp =
        TaipeiStamp(c.today / 10000, c.today / 100 % 100, c.today % 100, 10, 0);
    SetQuote(stamp, 5800, 6000, 5600, 2500);
    CNQBarSeries* series = Create(c.period);
    series->LoadHistory(0, 0, -1, -1, 0);
    ASSERT_EQ(series->GetHistoryCount(), 2);
    series->Update(0, 0);
    series->Update(0, 0);  // a repeated merge counts today once
    if (c.merged) {
      ASSERT_EQ(series->GetCount(), 2);
      EXPECT_EQ(series->live_count(), 0);
      ExpectBar(BarAt(series, 1), {c.today, 0, 3500.0, 59.0, 55.0, 60.0, 56.0});
    } else {
      ASSERT_EQ(series->GetCount(), 3);
      EXPECT_EQ(series->live_count(), 1);
      ExpectBar(BarAt(series, 1), {c.bar_date, 0, 1000.0, 58.0, 55.0, 58.5, 57.5});
      ExpectBar(BarAt(series, 2), {c.today, 0, 2500.0, 59.0, 58.0, 60.0, 56.0});
    }
  }
}

// The week is judged by the history's own bar: once Friday was merged into it (and the merged
// copy carries Friday's date), the next Monday still opens a new week.
TEST_F(BarSeriesTest, AMergedDayDoesNotMoveTheWeekOn) {
  Open(Def());
  SetHistory(Period::kWeek, {{20240129, 0, 1000.0, 58.0, 55.0, 58.5, 57.5}}, 20240129);
  AppendTick(Hms(10, 0), 5900);
  SetQuote(TaipeiStamp(2024, 2, 2, 10, 0), 5800, 6000, 5600, 2500);
  CNQBarSeries* series = Create(Period::kWeek);
  series->LoadHistory(0, 0, -1, -1, 0);
  series->Update(0, 0);
  ASSERT_EQ(series->GetCount(), 1);
  EXPECT_EQ(BarAt(series, 0).date, 20240202);
  SetQuote(TaipeiStamp(2024, 2, 5, 10, 0), 5900, 5900, 5900, 100);
  series->Update(0, 0);
  ASSERT_EQ(series->GetCount(), 2);
  EXPECT_EQ(BarAt(series, 1).date, 20240205);
  EXPECT_EQ(BarAt(series, 1).volume, 100.0);
}

TEST_F(BarSeriesTest, FindBarComparesDateAndTimeEachOnItsOwn) {
  Open(Def());
  SetHistory(Period::kDay,
             {{20240101, 0, 1.0, 50.0, 50.0, 50.0, 50.0},
              {20240102, 0, 1.0, 50.0, 50.0, 50.0, 50.0},
              {20240103, 90000, 1.0, 50.0, 50.0, 50.0, 50.0},
              {20240104, 100000, 1.0, 50.0, 50.0, 50.0, 50.0}},
             20240104);
  CNQBarSeries* series = Create(Period::kDay);
  EXPECT_EQ(series->FindBar(20240101, 0), 0);  // nothing held yet
  series->LoadHistory(0, 0, -1, -1, 0);
  ASSERT_EQ(series->GetCount(), 4);
  struct Case {
    std::int32_t date, time, expected;
  };
  const Case cases[] = {
      {20240102, 0, 1}, {20240102, 93000, 3}, {20240103, 90000, 2},
      {0, 0, 0},        {20240105, 0, 4},     {20240101, 100001, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(series->FindBar(c.date, c.time), c.expected) << c.date << " " << c.time;
  }
}

// ---- The array ----

// Growth is geometric outside a forced re-layout, which sizes for what it needs; the array always
// holds the history and every live bar, also when the views count fewer.
TEST_F(BarSeriesTest, TheArrayGrowsGeometricallyAndAlwaysHoldsTheLiveBars) {
  Open(Def());
  SetTickHistory(std::vector<std::int32_t>(1000, 20240101));
  AppendTrades(kCode, kTickKind, kTickRecordKind, kTickSize, 1, 15);
  SetQuote(TaipeiStamp(2024, 1, 2, 10, 0));
  CNQBarSeries* series = Create(Period::kTicks);
  series->LoadHistory(0, 0, -1, -1, 0);
  EXPECT_EQ(series->capacity(), 1000 + 10);  // the tick view holds nothing yet
  series->Update(1, 0);
  ASSERT_EQ(series->GetCount(), 1015);
  EXPECT_EQ(series->capacity(), 1515);  // 1.5 times, more than need + 10

  // Ticks one by one: few re-layouts, each at least half again as large.
  std::int32_t moves = 0;
  std::int32_t capacity = series->capacity();
  for (std::int32_t n = 16; n <= 3000; ++n) {
    AppendTrades(kCode, kTickKind, kTickRecordKind, kTickSize, n, n);
    const void* before = series->GetBars();
    series->Update(n, 1);
    ASSERT_EQ(series->GetCount(), 1000 + n);
    ASSERT_LE(series->GetCount(), series->capacity());
    if (series->GetBars() != before) {
      ++moves;
      EXPECT_GE(series->capacity(), capacity + capacity / 2);
      capacity = series->capacity();
    }
  }
  EXPECT_LE(moves, 3);
  EXPECT_EQ(BarAt(series, 3999).close, Display(PriceOf(3000)));

  // The tick view now counts nothing, but the live bars stay: the forced re-layout holds them.
  series->ticks()->Reset();
  series->LoadHistory(0, 0, -1, -1, 0);
  EXPECT_EQ(series->GetCount(), 4000);
  EXPECT_EQ(series->capacity(), 4000 + 10);
  EXPECT_EQ(BarAt(series, 3999).close, Display(PriceOf(3000)));
  EXPECT_EQ(BarAt(series, 1000).close, Display(PriceOf(1)));
}

// Counts and indexes the proxy or the host hand in never make the series write outside its array
// (the sanitizer runs check each write); the live count stays within the capacity.
TEST_F(BarSeriesTest, NonsenseCountsNeverWriteOutsideTheArray) {
  struct Case {
    const char* name;
    std::int32_t period;
    std::int32_t current_index;  // overriding the tick kind's, 0 = as appended
    std::string range;           // the minute update range
    std::int32_t a, b;
  };
  const Case cases[] = {
      {"ticks: huge index", 1, INT32_MAX, "", INT32_MAX, 1},
      {"ticks: negative index", 1, -5, "", 3, 1},
      {"ticks: host's huge count", 1, 0, "", 1, INT32_MAX},
      {"ticks: host's negative numbers", 1, 0, "", INT32_MIN, -7},
      {"ticks: index below the live bars", 1, 2, "", 2, 1},
      {"minutes: huge range", 2, 0, "2147483647,1", 1, 1},
      {"minutes: range beyond the buffer", 2, 0, "60000000,2", 1, 1},
      {"minutes: negative range", 2, 0, "-4,3", 1, 1},
      {"minutes: shrinking count", 2, 0, "1,1", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh(Def());
    AppendTrades(kCode, kTickKind, kTickRecordKind, kTickSize, 1, 40);
    SetQuote(TaipeiStamp(2024, 1, 2, 10, 0));
    std::vector<NQMinTickRecord> day;
    for (std::int32_t i = 0; i < 40; ++i) day.push_back(Minute(Hms(9, 30, 30) + 60 * i, 100, 1));
    SetMinutes(day, "1,40");
    CNQBarSeries* series = Create(c.period);
    series->LoadHistory(0, 0, -1, -1, 0);
    series->Update(1, c.period == 1 ? 0 : 1);
    ASSERT_EQ(series->GetCount(), 40);
    if (c.current_index != 0) riveder::SetCurrentIndex(kCode, kTickKind, c.current_index);
    if (!c.range.empty()) riveder::SetMinUpdateRange(kCode, kTickKind, c.range);
    if (c.name == std::string("minutes: shrinking count")) series->minutes()->Reset();
    series->Update(c.a, c.b);
    series->Update(1, 0);
    EXPECT_LE(series->GetCount(), series->capacity());
    EXPECT_GE(series->live_count(), 40);
    Bytes(series);  // every counted bar is readable
  }
}

// ---- Failures ----

TEST_F(BarSeriesTest, AFailedAllocationLeavesTheArrayAndItsBars) {
  Open(Def());
  SetTickHistory({20240101, 20240101, 20240101});
  AppendTrades(kCode, kTickKind, kTickRecordKind, kTickSize, 1, 12);
  SetQuote(TaipeiStamp(2024, 1, 2, 10, 0));
  CNQBarSeries* series = Create(Period::kTicks);
  series->LoadHistory(0, 0, -1, -1, 0);
  series->Update(1, 0);
  ASSERT_EQ(series->GetCount(), 15);
  ASSERT_EQ(series->capacity(), 26);
  series->Update(1, 0);  // warms every buffer of the views up

  const auto check_unchanged = [&](const char* what, const auto& step) {
    SCOPED_TRACE(what);
    const void* address = series->GetBars();
    const std::int32_t count = series->GetCount();
    const std::int32_t held = series->GetHistoryCount();
    const std::vector<std::uint8_t> bytes = Bytes(series);
    RecordAllocFailAfter(0, 1000);
    step();
    RecordAllocFailNone();
    EXPECT_EQ(series->GetBars(), address);
    EXPECT_EQ(series->GetCount(), count);
    EXPECT_EQ(series->GetHistoryCount(), held);
    EXPECT_EQ(Bytes(series), bytes);
  };
  // Growth for new ticks.
  AppendTrades(kCode, kTickKind, kTickRecordKind, kTickSize, 13, 40);
  check_unchanged("update", [&] { series->Update(1, 0); });
  // The history grows by one record: the view takes it, the re-layout fails.
  SetTickHistory({20240101, 20240101, 20240101, 20240101});
  check_unchanged("history", [&] {
    RecordAllocFailAfter(1, 1000);  // the history view's own buffer succeeds
    series->LoadHistory(0, 0, -1, -1, 0);
  });
  EXPECT_EQ(series->history()->GetCount(), 4);
  // The history reaches today: the live bars would go, but the array, grown for 40 ticks, is far
  // larger than the history alone, and the smaller one cannot be had.
  series->Update(1, 0);
  ASSERT_EQ(series->GetCount(), 43);
  SetTickHistory({20240101, 20240101, 20240101, 20240102});
  series->history()->Clear();
  check_unchanged("dropping the live bars", [&] {
    RecordAllocFailAfter(1, 1000);
    series->LoadHistory(0, 0, -1, -1, 0);
  });

  // Once allocations work again, everything catches up.
  series->LoadHistory(0, 0, -1, -1, 0);
  EXPECT_EQ(series->GetCount(), 4);
  EXPECT_EQ(series->live_count(), 0);
}

// The live bars go in place: the array fits the history and a day of minutes, so nothing is
// allocated (and nothing can fail), and the bars that were live read as zeros again.
TEST_F(BarSeriesTest, ReloadMinutesDropsTheLiveBarsInPlace) {
  Open(Def());
  SetQuote(TaipeiStamp(2024, 1, 2, 9, 40));
  SetHistory(Period::kMinute1, {{20240101, 145900, 9.0, 50.0, 49.0, 51.0, 48.0}}, 20240101);
  CNQBarSeries* series = Create(Period::kMinute1);
  series->LoadHistory(0, 0, -1, -1, 0);
  SetMinutes({Minute(Hms(9, 30, 30), 5000, 1), Minute(Hms(9, 31, 30), 5000, 1)}, "1,2");
  series->Update(1, 1);
  ASSERT_EQ(series->GetCount(), 3);

  const void* address = series->GetBars();
  RecordAllocFailAfter(0, 1000);
  series->ReloadMinutes();
  RecordAllocFailNone();
  EXPECT_EQ(series->minutes()->GetCount(), 0);
  EXPECT_EQ(series->GetBars(), address);
  EXPECT_EQ(series->GetCount(), 1);
  EXPECT_EQ(series->live_count(), 0);
  EXPECT_EQ(BarAt(series, 0).close, 50.0);
  const auto* bytes = static_cast<const std::uint8_t*>(series->GetBars());
  EXPECT_TRUE(std::all_of(bytes + NQHistBarRecord::kSize, bytes + 3 * NQHistBarRecord::kSize,
                          [](std::uint8_t b) { return b == 0; }));
  // Rebuild loads every minute again.
  series->Rebuild();
  EXPECT_EQ(series->GetCount(), 3);
  EXPECT_EQ(BarAt(series, 2).close, Display(5002));
}

// Day after day the proxy's minute history grows by a day of bars: each day change (ReloadMinutes,
// then LoadHistory with the new day) asks the proxy for that day's bars and a few held ones, and
// drops the live bars in place, the array holding the whole history byte for byte.
TEST_F(BarSeriesTest, ADayChangeFetchesAndCopiesOnlyWhatTheHistoryGained) {
  Open(Def());
  constexpr std::int32_t kBarsPerDay = 240;  // 09:30-11:30 and 13:00-15:00
  std::vector<Bar> history;
  CNQBarSeries* series = Create(Period::kMinute1);
  for (std::int32_t day = 0; day < 6; ++day) {
    SCOPED_TRACE(day);
    const std::int32_t date = 20240102 + day;
    SetQuote(TaipeiStamp(2024, 1, 2 + day, 15, 0));
    std::vector<NQMinTickRecord> minutes;
    for (std::int32_t i = 0; i < kBarsPerDay; ++i) {
      const std::int32_t start = i < 120 ? Hms(9, 30) + 60 * i : Hms(13, 0) + 60 * (i - 120);
      minutes.push_back(Minute(start + 30, 5000 + day * 10 + i % 7, 1 + i % 3));
    }
    SetMinutes(minutes, "1," + std::to_string(kBarsPerDay));
    if (day == 0) series->LoadHistory(0, 0, -1, -1, 0);
    series->Update(1, 1);
    ASSERT_EQ(series->GetCount(), static_cast<std::int32_t>(history.size()) + kBarsPerDay);

    // The day ends: its bars join the history, and the next day begins.
    const auto first_live = static_cast<std::int32_t>(history.size());
    for (std::int32_t i = 0; i < kBarsPerDay; ++i) {
      const Bar live = BarAt(series, first_live + i);
      history.push_back({date, live.time, live.volume, live.close, live.open, live.high, live.low});
    }
    SetHistory(Period::kMinute1, history, date);
    const void* address = series->GetBars();
    riveder::ClearJournal();
    series->ReloadMinutes();
    series->LoadHistory(date + 1, 0, -1, -1, 0);
    std::vector<std::int64_t> asked;
    for (const riveder::Call& call : riveder::Journal(Fn::GetSymbolHistDataBefore2)) {
      asked.push_back(call.args[5]);  // the count asked for
    }
    EXPECT_EQ(asked, (std::vector<std::int64_t>{
                         day == 0 ? kBarsPerDay : kBarsPerDay + CNQHistData::kOverlapRecords}));
    EXPECT_EQ(series->GetBars(), address) << "the day change laid the array out again";
    ASSERT_EQ(series->GetHistoryCount(), static_cast<std::int32_t>(history.size()));
    EXPECT_EQ(series->live_count(), 0);
    std::vector<std::uint8_t> want;
    for (const Bar& bar : history) PutBar(&want, bar);
    EXPECT_EQ(Bytes(series), want);
  }
}

TEST_F(BarSeriesTest, CreationFailsWithoutTheViewsItNeeds) {
  Open(Def());
  riveder::SetMinRecords(kCode, kTickKind, std::vector<NQMinTickRecord>(30));
  // Without the proxy's first block the minute view must make room for its minutes itself, and
  // cannot; the tick and day series need no record buffer to start.
  riveder::Fail(Fn::SymbolGetMinTick);
  RecordAllocFailAfter(0, 1000);
  EXPECT_EQ(symbol_->CreateBarSeries(kTickKind, Period::kMinute1), nullptr);
  INQBarSeries* ticks = symbol_->CreateBarSeries(kTickKind, Period::kTicks);
  INQBarSeries* days = symbol_->CreateBarSeries(kTickKind, Period::kDay);
  RecordAllocFailNone();
  riveder::ClearFaults();
  ASSERT_NE(ticks, nullptr);
  ASSERT_NE(days, nullptr);
  ticks->Release();
  days->Release();
  INQBarSeries* minutes = symbol_->CreateBarSeries(kTickKind, Period::kMinute1);
  ASSERT_NE(minutes, nullptr);
  EXPECT_EQ(minutes->GetKind(), 2);
  EXPECT_EQ(minutes->ReservedA(), 0);
  minutes->Release();
  // A tick kind the symbol does not list still gives a series; it never has live bars.
  INQBarSeries* other = symbol_->CreateBarSeries(9, Period::kTicks);
  ASSERT_NE(other, nullptr);
  other->Update(1, 0);
  EXPECT_EQ(other->GetCount(), 0);
  other->Release();
}

// A period outside 1..16 names no bars at all: the series would exist and never hold one, so there
// is none, and nothing is asked of the proxy for it.
TEST_F(BarSeriesTest, APeriodOutsideOneToSixteenGivesNoSeries) {
  Open(Def());
  for (const std::int32_t period : {0, 17, -5, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(period);
    riveder::ClearJournal();
    EXPECT_EQ(symbol_->CreateBarSeries(kTickKind, period), nullptr);
    EXPECT_TRUE(riveder::Journal().empty());
  }
  for (const std::int32_t period : {Period::kFirst, Period::kLast}) {
    INQBarSeries* series = symbol_->CreateBarSeries(kTickKind, period);
    ASSERT_NE(series, nullptr) << period;
    EXPECT_EQ(series->GetKind(), period);
    series->Release();
  }
}

// ---- Whole days against a plain recomputation ----

// Trades of one trading day at seconds of its clock; after every refresh, whatever the cadence,
// the live bars of every minute period and of the tick period must equal what a plain fold of the
// trades received so far gives, bar by bar.
struct DayTrade {
  std::int32_t seconds;
  std::int32_t price;
  std::int32_t volume;
};

struct Window {
  std::int32_t start, end;
};

// The bar windows of a day over `sessions` (seconds of the day's clock, in order), for bars of
// `length` seconds.
std::vector<Window> Windows(const std::vector<Window>& sessions, std::int32_t length) {
  std::vector<Window> out;
  for (const Window& s : sessions) {
    for (std::int32_t start = s.start; start < s.end; start += length) {
      out.push_back({start, start + length});
    }
  }
  return out;
}

// How many bars a day shows when its newest trade is at `t`: a minute before a session counts for
// that session's first bar, a trade on a window's first second for that window, a session's end
// for its last window, a trade after the last session for the day's last bar.
std::int32_t ShownBars(const std::vector<Window>& sessions, std::int32_t length, std::int32_t t) {
  std::int32_t r = 0;
  for (const Window& s : sessions) {
    const std::int32_t bars = (s.end - s.start + length - 1) / length;
    if (t < s.start) return r + 1;
    if (t <= s.end) return r + std::min((t - s.start) / length + 1, bars);
    r += bars;
  }
  return r;
}

// The bar (from 1) a trade at `t` goes to: the window holding it; bar 1 before the first window;
// the last bar up to one length after the last window; 0 in a break or later.
std::int32_t BarOfTrade(const std::vector<Window>& windows, std::int32_t length, std::int32_t t) {
  const auto it = std::upper_bound(windows.begin(), windows.end(), t,
                                   [](std::int32_t x, const Window& w) { return x < w.start; });
  if (it == windows.begin()) return 1;
  const auto n = static_cast<std::int32_t>(it - windows.begin());
  if (t < windows[static_cast<std::size_t>(n - 1)].end) return n;
  const std::int32_t last_end = windows.back().end;
  return it == windows.end() && t < last_end + length ? n : 0;
}

std::vector<Bar> ExpectedLiveBars(const std::vector<Window>& sessions, std::int32_t length,
                                  const std::vector<DayTrade>& trades, std::int32_t date,
                                  const Bar& before) {
  const std::vector<Window> windows = Windows(sessions, length);
  struct Fold {
    bool any = false;
    std::int32_t open = 0, high = 0, low = 0, close = 0;
    std::int64_t volume = 0;
  };
  std::vector<Fold> folds(windows.size() + 1);
  std::int32_t shown = 0;
  for (const DayTrade& t : trades) {
    shown = std::max(shown, ShownBars(sessions, length, t.seconds));
    Fold& f = folds[static_cast<std::size_t>(BarOfTrade(windows, length, t.seconds))];
    if (!f.any) f.open = f.high = f.low = t.price;
    f.any = true;
    f.high = std::max(f.high, t.price);
    f.low = std::min(f.low, t.price);
    f.close = t.price;
    f.volume += t.volume;
  }
  std::vector<Bar> bars;
  Bar previous = before;
  for (std::int32_t n = 1; n <= shown; ++n) {
    const Fold& f = folds[static_cast<std::size_t>(n)];
    Bar bar{date, HHMMSSOfSeconds(windows[static_cast<std::size_t>(n - 1)].start)};
    if (f.any) {
      bar.open = Display(f.open);
      bar.high = Display(f.high);
      bar.low = Display(f.low);
      bar.close = Display(f.close);
    } else {
      bar.open = previous.open;
      bar.high = previous.high;
      bar.low = previous.low;
      bar.close = previous.close;
    }
    bar.volume = static_cast<double>(f.volume);
    bars.push_back(bar);
    previous = bar;
  }
  return bars;
}

// One trading day's shape: the symbol's session values, the same sessions on the day's clock as
// the test reads them, the trade date, and the calendar day whose midnight starts the clock.
struct DayShape {
  const char* name;
  std::vector<std::int32_t> values;
  std::vector<Window> sessions;
  std::int32_t date;
  std::int32_t clock_origin;
  std::vector<std::int32_t> edges;  // seconds worth a trade of their own
};

// Trades over the sessions of `shape`: a random walk through every session, and one trade at each
// of its edges (before the open, session starts and ends, breaks, after the close), in time order.
std::vector<DayTrade> DayOfTrades(const DayShape& shape, std::int32_t step) {
  std::vector<DayTrade> day;
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::int32_t>(seed >> 16 & 0x7fff);
  };
  std::vector<std::int32_t> times = shape.edges;
  for (const Window& s : shape.sessions) {
    for (std::int32_t t = s.start + 5; t < s.end; t += step + next() % step) times.push_back(t);
  }
  std::sort(times.begin(), times.end());
  std::int32_t price = 10000;
  for (const std::int32_t t : times) {
    price = std::max(100, price + next() % 21 - 10);
    day.push_back({t, price, 1 + next() % 50});
  }
  return day;
}

TEST_F(BarSeriesTest, WholeDaysOfBarsEqualAPlainFoldAfterEveryRefreshAtAnyCadence) {
  const DayShape shapes[] = {
      {"day sessions",
       kDaySessions,
       {{Hms(9, 30), Hms(11, 30)}, {Hms(13, 0), Hms(15, 0)}},
       20240103,
       20240103,
       {Hms(9, 20, 15), Hms(9, 29, 59), Hms(9, 30), Hms(9, 35), Hms(11, 30), Hms(12, 0), Hms(13, 0),
        Hms(14, 0), Hms(15, 0), Hms(15, 0, 30), Hms(15, 1, 30), Hms(15, 30)}},
      {"night session after a day session",
       kFuturesSessions,
       {{Hms(8, 45), Hms(13, 45)}, {Hms(15, 0), Hms(29, 0)}},
       20240103,
       20240103,
       {Hms(8, 30), Hms(8, 45), Hms(13, 45), Hms(14, 0), Hms(15, 0), Hms(24, 0), Hms(29, 0),
        Hms(29, 0, 40), Hms(30, 0)}},
      {"night session first",
       {21000230, 9001130, 13301500},
       {{Hms(21, 0), Hms(26, 30)}, {Hms(33, 0), Hms(35, 30)}, {Hms(37, 30), Hms(39, 0)}},
       20240103,
       20240102,
       {Hms(20, 0), Hms(21, 0), Hms(24, 0), Hms(26, 30), Hms(30, 0), Hms(33, 0), Hms(33, 10),
        Hms(35, 30), Hms(36, 0), Hms(39, 0), Hms(40, 0)}},
      // An hour bar of the morning runs past its session's end into the break (09:00-11:45),
      // and trades there reach it after the bar count has moved to the afternoon's first bar.
      {"a window past a session's end",
       {9001145, 13001500},
       {{Hms(9, 0), Hms(11, 45)}, {Hms(13, 0), Hms(15, 0)}},
       20240103,
       20240103,
       {Hms(8, 0), Hms(11, 40), Hms(11, 45), Hms(11, 50), Hms(11, 55), Hms(11, 59, 59), Hms(12, 30),
        Hms(13, 0), Hms(15, 0), Hms(15, 59)}},
      {"round the clock from 17:00",
       {17001700},
       {{Hms(17, 0), Hms(41, 0)}},
       20240103,
       20240102,
       {Hms(17, 0), Hms(24, 0), Hms(40, 59, 59)}},
  };
  const std::vector<std::int32_t> lengths = {60, 300, 600, 900, 1800, 3600};
  for (const DayShape& shape : shapes) {
    const std::vector<DayTrade> day = DayOfTrades(shape, 90);
    for (const std::size_t cadence :
         {std::size_t{1}, std::size_t{4}, std::size_t{37}, day.size()}) {
      SCOPED_TRACE(testing::Message()
                   << shape.name << ", a refresh every " << cadence << " trades");
      series_.clear();
      if (symbol_ != nullptr) symbol_->Release();
      symbol_ = nullptr;
      riveder::Reset();
      riveder::MarketFeed feed;
      ASSERT_EQ(feed.AddInstrument(Def(shape.values), 1000, 10000), 0);
      const std::int32_t y = shape.clock_origin / 10000;
      const std::int32_t m = shape.clock_origin / 100 % 100;
      const std::int32_t d = shape.clock_origin % 100;
      const auto trade = [&](std::int32_t date, std::int32_t origin_shift, const DayTrade& t) {
        const std::int64_t stamp = TaipeiStamp(y, m, d, 0, 0) + origin_shift + t.seconds;
        return feed.Trade(0, {date, t.seconds, stamp, t.price, t.volume});
      };
      // The history: the trading day before, of a few trades.
      for (const DayTrade& t : {day.front(), day.back()}) {
        ASSERT_TRUE(trade(AddDays(shape.date, -1), -kSecondsPerDay, t));
      }
      feed.EndDay();

      symbol_ = static_cast<CNQSymbol*>(GetService().CreateSymbol(kCode));
      ASSERT_NE(symbol_, nullptr);
      std::vector<CNQBarSeries*> minute_series;
      for (std::int32_t period = 2; period <= 7; ++period) {
        minute_series.push_back(Create(period));
        minute_series.back()->LoadHistory(0, 0, -1, -1, 0);
      }
      CNQBarSeries* tick_series = Create(Period::kTicks);
      tick_series->LoadHistory(0, 0, -1, -1, 0);

      std::vector<DayTrade> done;
      for (std::size_t i = 0; i < day.size(); ++i) {
        ASSERT_TRUE(trade(shape.date, 0, day[i]));
        done.push_back(day[i]);
        if ((i + 1) % cadence != 0 && i + 1 != day.size()) continue;
        const auto newest = static_cast<std::int32_t>(i + 1);
        SCOPED_TRACE(testing::Message() << "after trade " << newest);
        tick_series->Update(newest, 1);
        ASSERT_EQ(tick_series->live_count(), newest);
        for (std::int32_t n = 1; n <= newest; ++n) {
          const Bar tick = BarAt(tick_series, tick_series->GetHistoryCount() + n - 1);
          const DayTrade& t = done[static_cast<std::size_t>(n - 1)];
          ASSERT_EQ(tick.date, shape.date) << n;
          ASSERT_EQ(tick.time, HHMMSSOfSeconds(t.seconds)) << n;
          ASSERT_EQ(tick.close, Display(t.price)) << n;
          ASSERT_EQ(tick.volume, t.volume) << n;
        }
        for (std::size_t p = 0; p < minute_series.size(); ++p) {
          CNQBarSeries* series = minute_series[p];
          series->Update(newest, 1);
          SCOPED_TRACE(testing::Message() << "period " << p + 2);
          const std::int32_t held = series->GetHistoryCount();
          ASSERT_GT(held, 0);
          const std::vector<Bar> expected = ExpectedLiveBars(shape.sessions, lengths[p], done,
                                                             shape.date, BarAt(series, held - 1));
          ASSERT_EQ(series->live_count(), static_cast<std::int32_t>(expected.size()));
          for (std::size_t n = 0; n < expected.size(); ++n) {
            SCOPED_TRACE(n + 1);
            ExpectBar(BarAt(series, held + static_cast<std::int32_t>(n)), expected[n]);
            if (HasFailure()) return;
          }
        }
      }
      EXPECT_EQ(minute_series[0]->live_count(), minute_series[0]->bars_per_day());
    }
  }
}

}  // namespace
}  // namespace NQService
