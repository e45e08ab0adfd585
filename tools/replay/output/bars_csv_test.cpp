#include "replay/output/bars_csv.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "replay/input/period_names.h"
#include "replay/output/test_fixtures.h"
#include "support/temp_dir.h"

namespace replay {
namespace {

using NQService::testing_support::ReadFile;
using NQService::testing_support::TempDir;
using testing_fixtures::MakeBar;

std::string TwoDecimals(double price) { return fmt::format("{:.2f}", price); }

ZoneClock Zone(const char* name) {
  std::string error;
  std::optional<ZoneClock> zone = ZoneClock::Find(name, &error);
  EXPECT_TRUE(zone.has_value()) << error;
  return zone.has_value() ? *zone : *ZoneClock::Find("UTC", &error);
}

// The start of a bar as local time with the offset of its moment: the trading day's clock turned
// into the wall clock (past 24:00 is the next morning; a day dated by its evening open starts the
// day before), the offset of that moment in the zone (daylight time included).
TEST(BarClockTest, StampsTheBarsStartWithTheExchangesOffset) {
  struct Case {
    const char* zone;
    std::vector<std::int32_t> sessions;
    std::int32_t date;
    std::int32_t time;
    const char* stamp;
  };
  const Case cases[] = {
      // Gold, 18:00-17:00 New York: trade date 20131007 opened on Sunday evening.
      {"America/New_York", {18001700}, 20131007, 180000, "2013-10-06T18:00:00-04:00"},
      {"America/New_York", {18001700}, 20131007, 405900, "2013-10-07T16:59:00-04:00"},
      {"America/New_York", {18001700}, 20131008, 180000, "2013-10-07T18:00:00-04:00"},
      // In winter time the same clock reads -05:00.
      {"America/New_York", {18001700}, 20131203, 333000, "2013-12-03T09:30:00-05:00"},
      // A night session past midnight on a day dated by its morning open.
      {"Asia/Taipei", {8451345, 15000500}, 20240603, 84500, "2024-06-03T08:45:00+08:00"},
      {"Asia/Taipei", {8451345, 15000500}, 20240603, 250130, "2024-06-04T01:01:30+08:00"},
      // Night first: 21:00 of the evening before, 09:10 of the trade date.
      {"Asia/Shanghai",
       {21000230, 9001130, 13301500},
       20240604,
       210000,
       "2024-06-03T21:00:00+08:00"},
      {"Asia/Shanghai",
       {21000230, 9001130, 13301500},
       20240604,
       331000,
       "2024-06-04T09:10:00+08:00"},
      // Around the clock across the change to daylight time (02:00 becomes 03:00 on 2024-03-10):
      // a wall time the clocks skip takes the offset before the change; one they pass twice
      // (01:30 on 2024-11-03), the earlier.
      {"America/New_York", {2400}, 20240310, 13000, "2024-03-10T01:30:00-05:00"},
      {"America/New_York", {2400}, 20240310, 23000, "2024-03-10T02:30:00-05:00"},
      {"America/New_York", {2400}, 20240310, 33000, "2024-03-10T03:30:00-04:00"},
      {"America/New_York", {2400}, 20241103, 13000, "2024-11-03T01:30:00-04:00"},
      {"UTC", {9001330}, 20240102, 90000, "2024-01-02T09:00:00+00:00"},
      {"Asia/Kolkata", {9151530}, 20240102, 91500, "2024-01-02T09:15:00+05:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.zone, c.date, c.time));
    BarClock clock(c.sessions, Zone(c.zone));
    EXPECT_EQ(clock.Stamp(c.date, c.time), c.stamp);
  }
  BarClock clock({9001330}, Zone("UTC"));
  EXPECT_EQ(clock.Stamp(20230230, 90000), "");  // not a calendar date
  BarClock no_zone({9001330}, std::nullopt);
  EXPECT_EQ(no_zone.Stamp(20240102, 90000), "2024-01-02T09:00:00+00:00");
  EXPECT_EQ(IsoDate(20240229), "2024-02-29");
  EXPECT_EQ(IsoDate(20230229), "");
}

// One form per period class: ticks with one price, minutes with the start's stamp and the trade
// date, days with the date alone.
TEST(BarsCsvTest, TextByteForByte) {
  BarClock clock({8451345, 15000500}, Zone("Asia/Taipei"));
  const std::vector<Bar> bars = {
      MakeBar(20240603, 90000, 585.0, 586.5, 584.0, 586.0, 1200),
      MakeBar(20240603, 250130, 1313.7, 1313.7, 1313.7, 1313.7, 2.5),  // past midnight
      MakeBar(20240604, 84500, 0.05, 0.1, 0.05, 0.1, 0),
  };
  EXPECT_EQ(BarsCsvText(2, bars, &clock, TwoDecimals),
            "time,trade_date,open,high,low,close,volume\n"
            "2024-06-03T09:00:00+08:00,2024-06-03,585.00,586.50,584.00,586.00,1200\n"
            "2024-06-04T01:01:30+08:00,2024-06-03,1313.70,1313.70,1313.70,1313.70,2.5\n"
            "2024-06-04T08:45:00+08:00,2024-06-04,0.05,0.10,0.05,0.10,0\n");
  EXPECT_EQ(BarsCsvText(1, bars, &clock, TwoDecimals),
            "time,trade_date,price,volume\n"
            "2024-06-03T09:00:00+08:00,2024-06-03,586.00,1200\n"
            "2024-06-04T01:01:30+08:00,2024-06-03,1313.70,2.5\n"
            "2024-06-04T08:45:00+08:00,2024-06-04,0.10,0\n");
  const std::vector<Bar> days = {MakeBar(20240603, 0, 585.0, 590.0, 580.0, 586.0, 5141500),
                                 MakeBar(20240602, 0, 1.0, 2.0, 0.5, 1.5, 3)};
  EXPECT_EQ(BarsCsvText(8, days, &clock, TwoDecimals),
            "date,open,high,low,close,volume\n"
            "2024-06-03,585.00,590.00,580.00,586.00,5141500\n"
            "2024-06-02,1.00,2.00,0.50,1.50,3\n");
  EXPECT_EQ(BarsCsvText(16, {}, &clock, TwoDecimals), "date,open,high,low,close,volume\n");
  EXPECT_EQ(BarsCsvText(7, {}, &clock, TwoDecimals),
            "time,trade_date,open,high,low,close,volume\n");
}

TEST(BarsCsvTest, FileNamesSayThePeriod) {
  const char* kNames[] = {"ticks", "1m",  "5m",     "10m",    "15m",     "30m", "1h",  "1d",
                          "1w",    "1mo", "1d-alt", "1w-alt", "1mo-alt", "3mo", "6mo", "1y"};
  for (std::int32_t period = 1; period <= 16; ++period) {
    const std::string name = kNames[period - 1];
    EXPECT_EQ(BarsCsvName("GC", period), "GC-" + name + ".csv");
    EXPECT_EQ(PeriodOfShortName(name), period);
  }
  EXPECT_EQ(BarsCsvPath("out", "GC", 2), "out/bars/GC-1m.csv");
  EXPECT_EQ(PeriodShortName(0), "");
  EXPECT_EQ(PeriodShortName(17), "");
  EXPECT_EQ(PeriodOfShortName(""), 0);
  EXPECT_EQ(PeriodOfShortName("1M"), 0);
}

// No two instruments share a file name, also ignoring letter case; codes that are safe as they
// are keep their names, whatever their order.
TEST(BarsCsvTest, FileNamesAreUniquePerInstrument) {
  EXPECT_EQ(SanitizeFileName("TXO202406C17800"), "TXO202406C17800");
  EXPECT_EQ(SanitizeFileName("EUR/USD 1.x-y_z~"), "EUR_USD_1.x-y_z_");
  EXPECT_EQ(SanitizeFileName("a\xE4"
                             "b"),
            "a_b");
  struct Case {
    std::vector<std::string> codes;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{"23/30", "23_30"}, {"23_30~2", "23_30"}},
      {{"23_30", "23/30"}, {"23_30", "23_30~2"}},
      {{"a/b", "a\\b", "a b", "a_b~2"}, {"a_b", "a_b~2", "a_b~3", "a_b_2"}},
      {{"GC", "gc"}, {"GC", "gc~2"}},
      {{"x/y", "X_Y"}, {"x_y~2", "X_Y"}},
      {{"2330", "0050", "EUR/USD"}, {"2330", "0050", "EUR_USD"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UniqueFileNames(c.codes), c.names) << testing::PrintToString(c.codes);
  }
}

// Sessions 09:00-09:20 and 10:00-10:10 with 5-minute bars: windows 09:00, 09:05, 09:10, 09:15,
// 10:00 and 10:05. The live bars of windows no trade reached go; a trade before the open counts
// for the first window, one up to a bar after the close for the last, one in the break for none.
TEST(BarsCsvTest, TradedMinuteBarsKeepTheWindowsTradesReached) {
  const NQService::TradingSessions sessions = [] {
    const std::int32_t values[] = {9000920, 10001010};
    return NQService::ParseSessions(values, 2);
  }();
  std::vector<Bar> live;
  for (const std::int32_t time : {90000, 90500, 91000, 91500, 100000, 100500}) {
    live.push_back(MakeBar(20240102, time, 1, 1, 1, 1, 0));
  }
  const auto times = [](std::vector<const char*> texts) {
    std::vector<std::int32_t> seconds;
    for (const char* text : texts) seconds.push_back(testing_fixtures::Seconds(text));
    return seconds;
  };
  const auto bar_times = [](const std::vector<Bar>& bars) {
    std::vector<std::int32_t> out;
    for (const Bar& bar : bars) out.push_back(bar.time);
    return out;
  };
  struct Case {
    std::vector<const char*> ticks;
    std::vector<std::int32_t> kept;
  };
  const Case cases[] = {
      {{}, {}},
      {{"08:59:00"}, {90000}},
      {{"09:04:59", "09:05:00"}, {90000, 90500}},
      {{"09:30:00"}, {}},                           // the break
      {{"09:19:59", "10:14:59"}, {91500, 100500}},  // the last bar takes one bar after the close
      {{"10:15:00"}, {}},                           // later: none
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bar_times(TradedMinuteBars(sessions, 300, live, times(c.ticks))), c.kept)
        << testing::PrintToString(c.ticks);
  }
  // A bar whose time starts no window is kept: it is not the outputs' to drop.
  const std::vector<Bar> odd = {MakeBar(20240102, 90100, 1, 1, 1, 1, 0)};
  EXPECT_EQ(TradedMinuteBars(sessions, 300, odd, {}).size(), 1u);
  // A night session: ticks carry the time of day, placed back past midnight.
  const NQService::TradingSessions night = [] {
    const std::int32_t values[] = {8451345, 15000500};
    return NQService::ParseSessions(values, 2);
  }();
  const std::vector<Bar> hours = {MakeBar(20240102, 250000, 1, 1, 1, 1, 0),
                                  MakeBar(20240102, 260000, 1, 1, 1, 1, 0)};
  EXPECT_EQ(bar_times(TradedMinuteBars(night, 3600, hours, times({"02:10:00"}))),
            std::vector<std::int32_t>{260000});
}

TEST(BarsCsvTest, WritesInsideTheBarsFolder) {
  TempDir dir;
  BarClock clock({9001330}, Zone("UTC"));
  const std::vector<Bar> bars = {MakeBar(20240102, 90000, 1.0, 2.0, 0.5, 1.5, 3)};
  std::string error;
  ASSERT_TRUE(WriteBarsCsv(dir.path(), "EUR_USD", 7, bars, &clock, TwoDecimals, &error)) << error;
  EXPECT_EQ(ReadFile(dir.path() + "/bars/EUR_USD-1h.csv"),
            BarsCsvText(7, bars, &clock, TwoDecimals));
  // Only the file itself is left in the folder: no temporary name.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(dir.path() + "/bars")) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace replay
