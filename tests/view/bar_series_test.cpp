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
#include "riveder/market/market_feed.h"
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
    SetQuoteField(kQuoteKind, record.data(), record.size(), 3,
                  static_cast<std::int32_t>(time_stamp));
    SetQuoteField(kQuoteKind, record.data(), record.size(), 7, open);
    SetQuoteField(kQuoteKind, record.data(), record.size(), 8, high);
    SetQuoteField(kQuoteKind, record.data(), record.size(), 9, low);
    SetQuoteField(kQuoteKind, record.data(), record.size(), 52, total);
    riveder::SetQuoteRecord(kCode, record);
  }
  // A tick of `price` at `time` (seconds of the day): the quote's last price.
  static void AppendTick(std::int32_t time, std::int32_t price, std::int32_t volume = 1) {
    std::vector<std::uint8_t> record(kTickSize);
    SetTickField(kTickRecordKind, record.data(), record.size(), 47, time);
    SetTickField(kTickRecordKind, record.data(), record.size(), 48, price);
    SetTickField(kTickRecordKind, record.data(), record.size(), 51, volume);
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
    riveder::SetHistRecords(kCode, 1, bytes);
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
  riveder::SetHistRecords(kCode, 1, history);
  AppendTrades(kCode, kTickKind, kTickRecordKind, kTickSize, 1, 30);
  SetQuote(TaipeiStamp(2024, 1, 2, 10, 0));

  CNQBarSeries* series = Create(1);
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

  // One new tick: a windowed refresh from the tick view's mark, bar 530 from tick 31.
  AppendTrades(kCode, kTickKind, kTickRecordKind, kTickSize, 31, 31);
  riveder::ClearJournal();
  series->Update(31, 1);
  EXPECT_EQ(TickRequests(), (std::vector<Args>{{kTickKind, 1, 31, kTickSize}}));
  EXPECT_EQ(series->ticks()->high_water(), 32);
  ASSERT_EQ(series->GetCount(), 531);
  expect_tick(530, 31);

  // Tick 35 is announced while the series holds 31: ticks 32..35 are refreshed (32, 4), which the
  // tick view does in full, and bars 531..534 written.
  AppendTrades(kCode, kTickKind, kTickRecordKind, kTickSize, 32, 35);
  riveder::ClearJournal();
  series->Update(35, 1);
  EXPECT_EQ(TickRequests(), (std::vector<Args>{{kTickKind, 1, 35, kTickSize}}));
  EXPECT_EQ(series->ticks()->high_water(), 36);
  ASSERT_EQ(series->GetCount(), 535);
  for (std::int32_t n = 32; n <= 35; ++n) expect_tick(499 + n, n);
  EXPECT_EQ(std::memcmp(series->GetBars(), history.data(), history.size()), 0);
}

// Ticks of a day whose history already holds today's trading date are not live bars.
TEST_F(BarSeriesTest, TickBarsWaitForADayLaterThanTheHistory) {
  Open(Def());
  SetTickHistory({20240102});
  AppendTrades(kCode, kTickKind, kTickRecordKind, kTickSize, 1, 5);
  SetQuote(TaipeiStamp(2024, 1, 2, 10, 0));
  CNQBarSeries* series = Create(1);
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
  CNQBarSeries* series = Create(2);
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
  SetHistory(2, {{20240101, 145900, 9.0, 50.0, 49.0, 51.0, 48.0}}, 20240101);
  SetQuote(TaipeiStamp(2024, 1, 2, 9, 33));
  CNQBarSeries* series = Create(2);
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

// When the bar count moves by one only the newest bar is written; when it jumps, the previously
// newest bar through the new newest one. Earlier minutes that changed show that.
TEST_F(BarSeriesTest, MinuteUpdatesRewriteOnlyTheBarsTheNewMinutesCanTouch) {
  Open(Def());
  SetQuote(TaipeiStamp(2024, 1, 2, 9, 40));
  CNQBarSeries* series = Create(2);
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

  // 2 -> 3 bars with minutes 1..3 fetched again, 1 and 2 changed: only bar 3 is written.
  SetMinutes(minutes(3, 3, 2000), "1,3");
  series->Update(1, 1);
  ASSERT_EQ(series->GetCount(), 3);
  EXPECT_EQ(BarAt(series, 0).close, Display(1001 + 2));
  EXPECT_EQ(BarAt(series, 1).close, Display(1002 + 2));
  EXPECT_EQ(BarAt(series, 2).close, Display(2003 + 2));

  // 3 -> 5 bars: bars 3, 4 and 5 are written; 1 and 2 stay.
  SetMinutes(minutes(5, 5, 3000), "1,5");
  series->Update(1, 1);
  ASSERT_EQ(series->GetCount(), 5);
  EXPECT_EQ(BarAt(series, 0).close, Display(1001 + 2));
  EXPECT_EQ(BarAt(series, 1).close, Display(1002 + 2));
  for (std::int32_t n = 3; n <= 5; ++n) EXPECT_EQ(BarAt(series, n - 1).close, Display(3002 + n));

  // A count that does not move rewrites the newest bar alone.
  SetMinutes(minutes(5, 5, 4000), "5,1");
  series->Update(1, 1);
  EXPECT_EQ(BarAt(series, 3).close, Display(3004 + 2));
  EXPECT_EQ(BarAt(series, 4).close, Display(4005 + 2));
}

TEST_F(BarSeriesTest, PeriodArithmeticThroughTheSeries) {
  Open(Def());
  CNQBarSeries* five = Create(3);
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
  CNQBarSeries* one = Create(2);
  struct Case {
    std::int32_t time, expected;
  };
  const Case cases[] = {{Hms(9, 30), 0},   {Hms(9, 31), 1},   {Hms(11, 30), 120},
                        {Hms(12, 0), 121}, {Hms(13, 1), 121}, {Hms(15, 0), 240}};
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

// Minutes after midnight belong to the trading day that opened the evening before: the live bars
// carry its date, and their windows (and times) run on past 24:00.
TEST_F(BarSeriesTest, MinutesAfterMidnightStayOnTheTradingDay) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> sessions;
    std::int32_t period;
    std::int32_t bars_per_day;
    std::int32_t evening_minute;  // seconds of the day
    std::int32_t night_minute;    // after midnight
    std::int32_t evening_bar, night_bar;
    std::int32_t evening_time, night_time;
  };
  const Case cases[] = {
      {"night, 1 min", kNightSession, 2, 330, Hms(23, 59, 30), Hms(0, 0, 30), 180, 181, 235900,
       240000},
      {"night, 60 min", kNightSession, 7, 6, Hms(23, 30), Hms(1, 10), 3, 5, 230000, 250000},
      {"futures, 1 min", kFuturesSessions, 2, 1140, Hms(23, 59, 30), Hms(1, 0, 30), 300 + 540,
       300 + 601, 235900, 250000},
      {"futures, 15 min", kFuturesSessions, 5, 20 + 56, Hms(23, 50), Hms(4, 59), 20 + 36, 20 + 56,
       234500, 284500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh(Def(c.sessions));
    SetQuote(TaipeiStamp(2024, 1, 3, 5, 0));  // trading day 2024-01-02
    CNQBarSeries* series = Create(c.period);
    ASSERT_NE(series, nullptr);
    EXPECT_TRUE(series->overnight());
    EXPECT_EQ(series->bars_per_day(), c.bars_per_day);
    series->LoadHistory(0, 0, -1, -1, 0);
    SetMinutes({Minute(c.evening_minute, 5000, 2), Minute(c.night_minute, 6000, 3)}, "1,2");
    series->Update(1, 1);
    ASSERT_EQ(series->GetCount(), c.night_bar);
    const Bar evening = BarAt(series, c.evening_bar - 1);
    EXPECT_EQ(evening.date, 20240102);
    EXPECT_EQ(evening.time, c.evening_time);
    EXPECT_EQ(evening.close, Display(5002));
    const Bar night = BarAt(series, c.night_bar - 1);
    EXPECT_EQ(night.date, 20240102);
    EXPECT_EQ(night.time, c.night_time);
    EXPECT_EQ(night.close, Display(6002));
    EXPECT_EQ(night.volume, 3.0);
  }
}

// Ticks after midnight: the trading date, and the time of day counted on past 24:00; a symbol
// without a night session keeps the calendar date and the plain time.
TEST_F(BarSeriesTest, TickBarsAfterMidnightCarryTheTradingDayAndTime) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> sessions;
    std::int32_t date, evening_time, night_time;
  };
  const Case cases[] = {
      {"night", kNightSession, 20240102, 213000, 250000},
      {"futures", kFuturesSessions, 20240102, 213000, 250000},
      {"day", kDaySessions, 20240103, 213000, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh(Def(c.sessions));
    AppendTick(Hms(21, 30), 5000);
    AppendTick(Hms(1, 0), 5010);
    SetQuote(TaipeiStamp(2024, 1, 3, 1, 0, 5));
    CNQBarSeries* series = Create(1);
    series->LoadHistory(0, 0, -1, -1, 0);
    series->Update(1, 0);
    ASSERT_EQ(series->GetCount(), 2);
    EXPECT_EQ(BarAt(series, 0).date, c.date);
    EXPECT_EQ(BarAt(series, 0).time, c.evening_time);
    EXPECT_EQ(BarAt(series, 1).date, c.date);
    EXPECT_EQ(BarAt(series, 1).time, c.night_time);
  }
}

// After midnight the history of the trading day that is still running already "reaches" it only
// for a symbol whose session runs past midnight: its live bars are then those of that day, which
// the history holds, and go.
TEST_F(BarSeriesTest, HistoryOfTheTradingDayAfterMidnightReplacesTheLiveBars) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> sessions;
    std::int32_t period;
    bool live_after_load;
  };
  const Case cases[] = {
      {"night, ticks", kNightSession, 1, false},
      {"day, ticks", kDaySessions, 1, true},
      {"night, days", kNightSession, 8, false},
      {"day, days", kDaySessions, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh(Def(c.sessions));
    AppendTick(Hms(21, 30), 5000);
    SetQuote(TaipeiStamp(2024, 1, 3, 1, 0), 5000, 5000, 5000, 10);
    if (c.period == 1) {
      SetTickHistory({20240101});
    } else {
      SetHistory(8, {{20240101, 0, 1.0, 50.0, 50.0, 50.0, 50.0}}, 20240101);
    }
    CNQBarSeries* series = Create(c.period);
    series->LoadHistory(0, 0, -1, -1, 0);
    series->Update(1, 0);
    ASSERT_EQ(series->live_count(), 1);
    EXPECT_EQ(BarAt(series, 1).date, c.live_after_load ? 20240103 : 20240102);

    // The day that was live moves into the history.
    if (c.period == 1) {
      SetTickHistory({20240101, 20240102});
    } else {
      SetHistory(8, {{20240101, 0, 1.0, 50.0, 50.0, 50.0, 50.0}}, 20240102);
    }
    series->LoadHistory(0, 0, -1, -1, 0);
    EXPECT_EQ(series->live_count(), c.live_after_load ? 1 : 0);
  }
}

// ---- Day-class periods ----

TEST_F(BarSeriesTest, DayBarFromTheQuoteUntilTheHistoryReachesToday) {
  Open(Def());
  SetHistory(8,
             {{20231227, 0, 1.0, 50.0, 50.0, 50.0, 50.0},
              {20231228, 0, 2.0, 51.0, 51.0, 51.0, 51.0},
              {20231229, 0, 3.0, 52.0, 52.0, 52.0, 52.0}},
             20231229);
  AppendTick(Hms(10, 0), 5850);
  SetQuote(TaipeiStamp(2024, 1, 2, 10, 0), 5800, 5900, 5700, 2500);
  CNQBarSeries* series = Create(8);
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
  SetHistory(8, {{20231229, 0, 3.0, 52.0, 52.0, 52.0, 52.0}}, 20231229);
  SetQuote(TaipeiStamp(2024, 1, 2, 8, 0), 5800, 5900, 5700, 2500);  // no tick yet
  CNQBarSeries* series = Create(8);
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
    CNQBarSeries* series = Create(11);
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
  SetHistory(9, {{20240129, 0, 1000.0, 58.0, 55.0, 58.5, 57.5}}, 20240129);
  AppendTick(Hms(10, 0), 5900);
  SetQuote(TaipeiStamp(2024, 2, 2, 10, 0), 5800, 6000, 5600, 2500);
  CNQBarSeries* series = Create(9);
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
  SetHistory(8,
             {{20240101, 0, 1.0, 50.0, 50.0, 50.0, 50.0},
              {20240102, 0, 1.0, 50.0, 50.0, 50.0, 50.0},
              {20240103, 90000, 1.0, 50.0, 50.0, 50.0, 50.0},
              {20240104, 100000, 1.0, 50.0, 50.0, 50.0, 50.0}},
             20240104);
  CNQBarSeries* series = Create(8);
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
  CNQBarSeries* series = Create(1);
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
  CNQBarSeries* series = Create(1);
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
  // The history reaches today: the live bars would go, but cannot.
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

TEST_F(BarSeriesTest, ReloadMinutesDropsTheLiveBarsUnlessItCannotAllocate) {
  Open(Def());
  SetQuote(TaipeiStamp(2024, 1, 2, 9, 40));
  SetHistory(2, {{20240101, 145900, 9.0, 50.0, 49.0, 51.0, 48.0}}, 20240101);
  CNQBarSeries* series = Create(2);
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
  EXPECT_EQ(series->GetCount(), 3);

  series->ReloadMinutes();
  EXPECT_EQ(series->GetCount(), 1);
  EXPECT_EQ(series->live_count(), 0);
  EXPECT_EQ(BarAt(series, 0).close, 50.0);
  // Rebuild loads every minute again.
  series->Rebuild();
  EXPECT_EQ(series->GetCount(), 3);
  EXPECT_EQ(BarAt(series, 2).close, Display(5002));
}

TEST_F(BarSeriesTest, CreationFailsWithoutTheViewsItNeeds) {
  Open(Def());
  riveder::SetMinRecords(kCode, kTickKind, std::vector<NQMinTickRecord>(30));
  // Without the proxy's first block the minute view must make room for its minutes itself, and
  // cannot; the tick and day series need no record buffer to start.
  riveder::Fail(Fn::SymbolGetMinTick);
  RecordAllocFailAfter(0, 1000);
  EXPECT_EQ(symbol_->CreateBarSeries(kTickKind, 2), nullptr);
  INQBarSeries* ticks = symbol_->CreateBarSeries(kTickKind, 1);
  INQBarSeries* days = symbol_->CreateBarSeries(kTickKind, 8);
  RecordAllocFailNone();
  riveder::ClearFaults();
  ASSERT_NE(ticks, nullptr);
  ASSERT_NE(days, nullptr);
  ticks->Release();
  days->Release();
  INQBarSeries* minutes = symbol_->CreateBarSeries(kTickKind, 2);
  ASSERT_NE(minutes, nullptr);
  EXPECT_EQ(minutes->GetKind(), 2);
  EXPECT_EQ(minutes->ReservedA(), 0);
  minutes->Release();
  // A tick kind the symbol does not list still gives a series; it never has live bars.
  INQBarSeries* other = symbol_->CreateBarSeries(9, 1);
  ASSERT_NE(other, nullptr);
  other->Update(1, 0);
  EXPECT_EQ(other->GetCount(), 0);
  other->Release();
}

// ---- A whole day against a plain recomputation ----

// Trades of one trading day at seconds of the day; the live bars of every minute period must equal
// what a plain fold of these trades gives, after every update, bar by bar.
struct DayTrade {
  std::int32_t seconds;
  std::int32_t price;
  std::int32_t volume;
};

struct Window {
  std::int32_t start, end;
};

// The bar windows of a day over `sessions` (seconds, in order), for bars of `length` seconds.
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
// that session's first bar, a trade on a window's first second for the window before.
std::int32_t ShownBars(const std::vector<Window>& sessions, std::int32_t length, std::int32_t t) {
  std::int32_t r = 0;
  for (const Window& s : sessions) {
    if (t < s.start) return r + 1;
    if (t <= s.end) return r + (t - s.start + length - 1) / length;
    r += (s.end - s.start + length - 1) / length;
  }
  return r;
}

std::vector<Bar> ExpectedLiveBars(const std::vector<Window>& sessions, std::int32_t length,
                                  const std::vector<DayTrade>& trades, std::int32_t date,
                                  const Bar& before) {
  const std::vector<Window> windows = Windows(sessions, length);
  std::int32_t shown = 0;
  for (const DayTrade& t : trades) shown = std::max(shown, ShownBars(sessions, length, t.seconds));
  std::vector<Bar> bars;
  Bar previous = before;
  for (std::int32_t n = 1; n <= shown; ++n) {
    std::int32_t from = windows[static_cast<std::size_t>(n - 1)].start;
    std::int32_t to = windows[static_cast<std::size_t>(n - 1)].end;
    Bar bar{date, HHMMSSOfSeconds(from)};
    if (n == 1) from = INT32_MIN;
    if (n == static_cast<std::int32_t>(windows.size())) to += length;
    bool any = false;
    std::int32_t high = 0;
    std::int32_t low = 0;
    std::int64_t volume = 0;
    for (const DayTrade& t : trades) {
      if (t.seconds < from || t.seconds >= to) continue;
      if (!any) {
        bar.open = Display(t.price);
        high = low = t.price;
        any = true;
      }
      high = std::max(high, t.price);
      low = std::min(low, t.price);
      bar.close = Display(t.price);
      volume += t.volume;
    }
    if (any) {
      bar.high = Display(high);
      bar.low = Display(low);
    } else {
      bar.open = previous.open;
      bar.high = previous.high;
      bar.low = previous.low;
      bar.close = previous.close;
    }
    bar.volume = static_cast<double>(volume);
    bars.push_back(bar);
    previous = bar;
  }
  return bars;
}

TEST_F(BarSeriesTest, AWholeDayOfMinuteBarsEqualsAPlainFoldOfItsTrades) {
  riveder::MarketFeed feed;
  const riveder::SymbolDef def = Def();
  ASSERT_EQ(feed.AddInstrument(def, 1000, 10000), 0);
  const auto stamp = [&](std::int32_t date, std::int32_t seconds) {
    return TaipeiStamp(date / 10000, date / 100 % 100, date % 100, 0, 0) + seconds;
  };
  const auto trade = [&](std::int32_t date, const DayTrade& t) {
    return feed.Trade(0, {date, t.seconds, stamp(date, t.seconds), t.price, t.volume});
  };
  // The history: one day of a few trades.
  constexpr std::int32_t kYesterday = 20240102;
  constexpr std::int32_t kToday = 20240103;
  for (const DayTrade& t : {DayTrade{Hms(9, 35), 10000, 5}, DayTrade{Hms(14, 40), 10100, 7}}) {
    ASSERT_TRUE(trade(kYesterday, t));
  }
  feed.EndDay();

  // Today: before the open, through both sessions with a trade on many window edges, a few in the
  // break, and after the close up to beyond one bar length.
  std::vector<DayTrade> day;
  day.push_back({Hms(9, 20, 15), 10050, 3});
  day.push_back({Hms(9, 29, 59), 10040, 2});
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::int32_t>(seed >> 16 & 0x7fff);
  };
  std::int32_t price = 10000;
  const auto walk = [&](std::int32_t from, std::int32_t to) {
    for (std::int32_t s = from; s < to; s += 7 + next() % 40) {
      price = std::max(100, price + next() % 21 - 10);
      day.push_back({s, price, 1 + next() % 50});
    }
  };
  walk(Hms(9, 30, 5), Hms(11, 30));
  day.push_back({Hms(11, 30), 10020, 4});
  day.push_back({Hms(12, 0), 10030, 1});
  walk(Hms(13, 0, 5), Hms(15, 0));
  day.push_back({Hms(15, 0), 10060, 9});
  day.push_back({Hms(15, 0, 30), 10070, 2});
  day.push_back({Hms(15, 1, 30), 10080, 1});
  day.push_back({Hms(15, 30), 10090, 6});

  ASSERT_TRUE(symbol_ == nullptr);
  symbol_ = static_cast<CNQSymbol*>(GetService().CreateSymbol(kCode));
  ASSERT_NE(symbol_, nullptr);
  std::vector<CNQBarSeries*> minute_series;
  for (std::int32_t period = 2; period <= 7; ++period) {
    minute_series.push_back(Create(period));
    minute_series.back()->LoadHistory(0, 0, -1, -1, 0);
  }
  CNQBarSeries* tick_series = Create(1);
  tick_series->LoadHistory(0, 0, -1, -1, 0);
  const std::vector<Window> sessions = {{Hms(9, 30), Hms(11, 30)}, {Hms(13, 0), Hms(15, 0)}};
  const std::vector<std::int32_t> lengths = {60, 300, 600, 900, 1800, 3600};

  std::vector<DayTrade> done;
  for (std::size_t i = 0; i < day.size(); ++i) {
    ASSERT_TRUE(trade(kToday, day[i]));
    done.push_back(day[i]);
    const auto newest = static_cast<std::int32_t>(i + 1);
    tick_series->Update(newest, 1);
    ASSERT_EQ(tick_series->live_count(), newest);
    const Bar tick = BarAt(tick_series, tick_series->GetCount() - 1);
    ASSERT_EQ(tick.date, kToday);
    ASSERT_EQ(tick.time, HHMMSSOfSeconds(day[i].seconds));
    ASSERT_EQ(tick.close, Display(day[i].price));
    ASSERT_EQ(tick.volume, day[i].volume);
    for (std::size_t p = 0; p < minute_series.size(); ++p) {
      CNQBarSeries* series = minute_series[p];
      series->Update(newest, 1);
      SCOPED_TRACE(testing::Message() << "period " << p + 2 << " after trade " << newest);
      const std::int32_t held = series->GetHistoryCount();
      ASSERT_GT(held, 0);
      const std::vector<Bar> expected =
          ExpectedLiveBars(sessions, lengths[p], done, kToday, BarAt(series, held - 1));
      ASSERT_EQ(series->live_count(), static_cast<std::int32_t>(expected.size()));
      for (std::size_t n = 0; n < expected.size(); ++n) {
        SCOPED_TRACE(n + 1);
        ExpectBar(BarAt(series, held + static_cast<std::int32_t>(n)), expected[n]);
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_EQ(minute_series[0]->live_count(), 240);
  EXPECT_EQ(minute_series[5]->live_count(), 4);
}

}  // namespace
}  // namespace NQService
