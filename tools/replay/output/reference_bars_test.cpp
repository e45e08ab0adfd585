#include "replay/output/reference_bars.h"

#include <gtest/gtest.h>

#include <vector>

#include "replay/output/test_fixtures.h"

namespace replay {
namespace {

using testing_fixtures::DecimalValue;
using testing_fixtures::Definition;
using testing_fixtures::MakeBar;
using testing_fixtures::MakeTrade;
using testing_fixtures::Tick;

double OneDecimal(std::int32_t units) { return DecimalValue(units, 1); }

// The session lists of the trading-day rule on the day's clock.
TEST(SessionArithmeticTest, SessionsOnTheTradingDaysClock) {
  using Windows = std::vector<SessionWindow>;
  const std::int64_t h = 3600;
  struct Case {
    std::vector<std::int32_t> values;
    Windows sessions;
    std::int32_t minute_bars;
  };
  const Case cases[] = {
      {{9301130, 13001500}, {{34200, 41400}, {46800, 54000}}, 240},
      {{8451345, 15000500}, {{31500, 49500}, {54000, 29 * h}}, 1140},
      // Night first: the later sessions start the next day.
      {{21000230, 9001130, 13301500},
       {{21 * h, 26 * h + 1800}, {33 * h, 35 * h + 1800}, {37 * h + 1800, 39 * h}},
       330 + 150 + 90},
      {{18001700}, {{18 * h, 41 * h}}, 1380},
      {{17001700}, {{17 * h, 41 * h}}, 1440},                   // equal bounds: 24 hours
      {{2400}, {{0, 24 * h}}, 1440},                            // 00:00-24:00: the calendar day
      {{9001130, 0, 21000230}, {{9 * h, 11 * h + 1800}}, 150},  // the list ends at a value <= 0
      {{1000200, 3000400, 5000600, 7000800, 21000230},
       {{h, 2 * h}, {3 * h, 4 * h}, {5 * h, 6 * h}, {7 * h, 8 * h}},
       240},  // a fifth is not read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.values));
    const Windows sessions = TradingDaySessions(c.values);
    ASSERT_EQ(sessions.size(), c.sessions.size());
    for (std::size_t i = 0; i < sessions.size(); ++i) {
      EXPECT_EQ(sessions[i].start, c.sessions[i].start) << i;
      EXPECT_EQ(sessions[i].end, c.sessions[i].end) << i;
    }
    EXPECT_EQ(BarsPerDay(sessions, 60), c.minute_bars);
  }
  EXPECT_EQ(BarsPerDay(TradingDaySessions({9301130, 13001500}), 300), 48);
  EXPECT_EQ(Hhmmss(testing_fixtures::Seconds("25:01:30")), 250130);
}

// Where a trade goes and how many live bars its moment makes: sessions 09:30-11:30 and
// 13:00-15:00 with one-minute bars.
TEST(SessionArithmeticTest, BarOfATradeAndLiveCount) {
  const auto day = TradingDaySessions({9301130, 13001500});
  struct Case {
    const char* t;
    std::int32_t bar;    // the bar its trade goes to
    std::int32_t count;  // the live bars when it is the newest
  };
  const Case cases[] = {
      {"09:00:00", 1, 1},  // before the open: the first bar
      {"09:30:00", 1, 1},  // the open
      {"09:30:59", 1, 1},
      {"09:31:00", 2, 2},  // a window's first second starts it
      {"11:29:59", 120, 120},
      {"11:30:00", 0, 120},  // the end of a session with one after it: no bar, its last bar
      {"12:00:00", 0, 121},  // the break: no bar, the next session's first
      {"13:00:00", 121, 121},
      {"13:01:00", 122, 122},
      {"15:00:00", 240, 240},  // after the last window, up to one bar after it: the last bar
      {"15:00:59", 240, 240},
      {"15:01:00", 0, 240},  // later: no bar
  };
  for (const Case& c : cases) {
    const std::int32_t t = testing_fixtures::Seconds(c.t);
    EXPECT_EQ(BarOfTrade(day, 60, t), c.bar) << c.t;
    EXPECT_EQ(LiveBarCount(day, 60, t), c.count) << c.t;
  }
  // An hour's last window of 09:00-11:30 runs to 12:00: a trade of 11:45 in the break goes to it,
  // and counts the next session's first bar.
  const auto hours = TradingDaySessions({9001130, 13001500});
  EXPECT_EQ(BarOfTrade(hours, 3600, testing_fixtures::Seconds("11:45:00")), 3);
  EXPECT_EQ(LiveBarCount(hours, 3600, testing_fixtures::Seconds("11:45:00")), 4);
  // Around the clock: 17:00-17:00 and 00:00-24:00 have no moment outside their session.
  const auto fx = TradingDaySessions({17001700});
  EXPECT_EQ(BarOfTrade(fx, 60, 17 * 3600), 1);
  EXPECT_EQ(BarOfTrade(fx, 60, 41 * 3600 - 1), 1440);
  EXPECT_EQ(LiveBarCount(fx, 60, 41 * 3600 - 1), 1440);
  const auto crypto = TradingDaySessions({2400});
  EXPECT_EQ(BarOfTrade(crypto, 60, 0), 1);
  EXPECT_EQ(BarOfTrade(crypto, 60, 86399), 1440);
  EXPECT_EQ(LiveBarCount(crypto, 300, 86399), 288);
}

TEST(SessionArithmeticTest, CoversDay) {
  struct Case {
    int period;
    std::int32_t bar_date;
    std::int32_t day;
    bool covers;
  };
  const Case cases[] = {
      {9, 20240602, 20240607, true},    // Sunday to Friday: 7 - 2 + 1 = 6
      {9, 20240602, 20240608, false},   // the seventh day, Saturday: 7
      {12, 20240630, 20240705, true},   // across a month end: 30 + 5 - 30 + 1 = 6
      {12, 20240630, 20240706, false},  // 7
      {9, 20240225, 20240302, true},    // February counts 28, also in a leap year: 6
      {9, 20240225, 20240303, false},   // 7
      {9, 20230226, 20230304, false},   // 28 + 4 - 26 + 1 = 7
      {9, 20241229, 20250103, true},    // into the next year: 31 + 3 - 29 + 1 = 6
      {9, 20241229, 20250104, false},   // 7
      {9, 20240129, 20240202, true},    // 31 + 2 - 29 + 1 = 5
      {9, 20240129, 20240205, false},   // 8
      {12, 20240128, 20240202, true},   // a Sunday-dated week across a month end
      {9, 20240225, 20240301, true},    // February counts 28: 28 + 1 - 25 + 1 = 5
      {9, 20231231, 20240105, true},    // into the next year's January
      {9, 20240128, 20240301, false},   // a month later is never the same week
      {9, 20230108, 20240110, false},   // nor a year later
      {10, 20240101, 20240131, true},  {10, 20240101, 20240201, false},
      {13, 20230101, 20240110, false},  // same month, other year
      {14, 20240331, 20240215, true},  {14, 20240331, 20240401, false},
      {14, 20231231, 20240102, false},  // Q4 2023 does not take in January 2024
      {15, 20240630, 20240701, false}, {15, 20241231, 20240701, true},
      {15, 20231231, 20240102, false}, {16, 20231231, 20231229, true},
      {16, 20231229, 20240102, false}, {8, 20240102, 20240102, false},
      {11, 20240102, 20240102, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CoversDay(c.period, c.bar_date, c.day), c.covers)
        << "period " << c.period << " bar " << c.bar_date << " day " << c.day;
  }
}

// The edges of a day, worked out by hand from the rules in reference_bars.h (not from the
// library's code): a window's last second, a session's end, a break, the day's last window that
// runs past its session's end, and the end of the extra bar length after it, where a trade goes
// to no bar any more.
TEST(SessionArithmeticTest, EdgesOfTheDayByHand) {
  struct Case {
    std::vector<std::int32_t> sessions;
    std::int32_t length;
    const char* t;
    std::int32_t bar;    // the bar its trade goes to; 0 for none
    std::int32_t count;  // the live bars when it is the newest
  };
  const Case cases[] = {
      // 09:00-13:30 in hours: windows 09, 10, 11, 12 and 13:00-14:00 (the last runs 30 minutes
      // past the close), 5 a day; the last bar takes trades up to one hour after 14:00.
      {{9001330}, 3600, "08:59:59", 1, 1},
      {{9001330}, 3600, "09:59:59", 1, 1},
      {{9001330}, 3600, "10:00:00", 2, 2},
      {{9001330}, 3600, "13:30:00", 5, 5},  // the close: in the 13:00 window
      {{9001330}, 3600, "13:59:59", 5, 5},
      {{9001330}, 3600, "14:00:00", 5, 5},  // the window's end: the extra length begins
      {{9001330}, 3600, "14:59:59", 5, 5},
      {{9001330}, 3600, "15:00:00", 0, 5},  // the extra length's end: no bar
      // 09:00-13:28 in 5 minutes: 268 minutes make 54 windows, the last 13:25-13:30; its extra
      // length ends at 13:35, not five minutes after the 13:28 close.
      {{9001328}, 300, "13:28:00", 54, 54},
      {{9001328}, 300, "13:33:00", 54, 54},
      {{9001328}, 300, "13:34:59", 54, 54},
      {{9001328}, 300, "13:35:00", 0, 54},
      // 09:00-11:30 and 13:00-15:00 in hours: windows 09, 10, 11:00-12:00, then 13 and 14; 5 a
      // day. The first session's last window runs into the break, but only the day's last
      // window has an extra length.
      {{9001130, 13001500}, 3600, "11:30:00", 3, 3},  // a session's end: its last bar
      {{9001130, 13001500}, 3600, "11:30:01", 3, 4},  // in the break: the next session's first
      {{9001130, 13001500}, 3600, "11:59:59", 3, 4},
      {{9001130, 13001500}, 3600, "12:00:00", 0, 4},
      {{9001130, 13001500}, 3600, "12:59:59", 0, 4},
      {{9001130, 13001500}, 3600, "13:00:00", 4, 4},
      {{9001130, 13001500}, 3600, "15:59:59", 5, 5},
      {{9001130, 13001500}, 3600, "16:00:00", 0, 5},
      // 08:45-13:45 and 15:00-05:00 in hours: 5 windows, then 14 from 15:00 to 29:00; the
      // night's end at 29:00 is the day's last window's end, its extra length to 30:00.
      // The first session's end, 13:45, is its last window's end too: a trade there, with a
      // session after it, goes to no bar, and counts that session's last bar.
      {{8451345, 15000500}, 3600, "13:44:59", 5, 5},
      {{8451345, 15000500}, 3600, "13:45:00", 0, 5},
      {{8451345, 15000500}, 3600, "14:00:00", 0, 6},
      {{8451345, 15000500}, 3600, "24:00:00", 15, 15},  // midnight: the 10th night window
      {{8451345, 15000500}, 3600, "29:59:59", 19, 19},
      {{8451345, 15000500}, 3600, "30:00:00", 0, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << testing::PrintToString(c.sessions) << " L " << c.length << " t " << c.t);
    const auto day = TradingDaySessions(c.sessions);
    const std::int32_t t = testing_fixtures::Seconds(c.t);
    EXPECT_EQ(BarOfTrade(day, c.length, t), c.bar);
    EXPECT_EQ(LiveBarCount(day, c.length, t), c.count);
  }
}

// A market open every day: the week bar's seventh day, worked out by hand. A week bar is dated
// its Sunday; the live day joins the newest history bar while diff = day - bar's day + 1 (across a
// month end, counting the bar's month's days, February as 28) is below 7: Sunday to Friday. So
// the Saturday shows a live bar of its own, dated that Saturday, and once it is history it sits
// in the week of its Sunday; the next day, a Sunday, opens the next week.
TEST(DayFoldEdgesTest, AWeekBarOnItsSeventhDay) {
  ReferenceFold fold(Definition("BTC", {2400}), OneDecimal);
  fold.Add(MakeTrade(20240603, "12:00:00", 1000, 1));  // Monday
  fold.Add(MakeTrade(20240607, "12:00:00", 1020, 2));  // Friday: diff 6, merged live
  EXPECT_EQ(fold.Expected(9),
            std::vector<Bar>{MakeBar(20240607, 0, 100.0, 102.0, 100.0, 102.0, 3)});
  fold.Add(MakeTrade(20240608, "12:00:00", 990, 4));  // Saturday: diff 7, a bar of its own
  EXPECT_EQ(fold.Expected(9), (std::vector<Bar>{MakeBar(20240602, 0, 100.0, 102.0, 100.0, 102.0, 3),
                                                MakeBar(20240608, 0, 99.0, 99.0, 99.0, 99.0, 4)}));
  fold.Add(MakeTrade(20240609, "12:00:00", 1010, 5));  // Sunday: the history took Saturday in
  EXPECT_EQ(fold.Expected(9),
            (std::vector<Bar>{MakeBar(20240602, 0, 100.0, 102.0, 99.0, 99.0, 7),
                              MakeBar(20240609, 0, 101.0, 101.0, 101.0, 101.0, 5)}));
  // The same days across a month end, and February counted as 28 days in a leap year: its
  // Saturday, 20240302, is diff 28 + 2 - 25 + 1 = 6, merged; in 2023 the Saturday after Sunday
  // 20230226, 20230304, is diff 7, a bar of its own.
  struct Case {
    std::int32_t monday, saturday;
    std::vector<std::int32_t> dates;  // of the bars of period 12 on the Saturday
  };
  const Case cases[] = {
      {20240701, 20240706, {20240630, 20240706}},  // Sunday 20240630: 30 + 6 - 30 + 1 = 7
      {20240226, 20240302, {20240302}},            // merged: the live day's date
      {20230227, 20230304, {20230226, 20230304}},
      {20241230, 20250104, {20241229, 20250104}},  // Sunday 20241229: 31 + 4 - 29 + 1 = 7
  };
  for (const Case& c : cases) {
    ReferenceFold days(Definition("BTC", {2400}), OneDecimal);
    days.Add(MakeTrade(c.monday, "12:00:00", 1000, 1));
    days.Add(MakeTrade(c.saturday, "12:00:00", 1010, 1));
    std::vector<std::int32_t> dates;
    for (const Bar& bar : days.Expected(12)) dates.push_back(bar.date);
    EXPECT_EQ(dates, c.dates) << c.saturday;
  }
}

// Sessions 09:00-09:20 and 10:00-10:10: with 5-minute bars, windows 09:00, 09:05, 09:10, 09:15,
// then 10:00 and 10:05 (the day's last), six a day.
class MinuteFoldTest : public ::testing::Test {
 protected:
  static constexpr std::int32_t kDay1 = 20240102;
  static constexpr std::int32_t kDay2 = 20240103;

  MinuteFoldTest() : fold_(Definition("2330", {9000920, 10001010}), OneDecimal) {
    // Every kind of placement on the first day.
    const Trade day1[] = {
        MakeTrade(kDay1, "08:55:00", 1000, 1),  // pre-open: first bar
        MakeTrade(kDay1, "09:01:00", 1010, 2),
        MakeTrade(kDay1, "09:04:59", 990, 3),
        MakeTrade(kDay1, "09:05:00", 1005, 1),  // next window's first second
        MakeTrade(kDay1, "09:19:59", 1020, 4),  // 09:10 stays empty
        MakeTrade(kDay1, "09:30:00", 1100, 9),  // break: no bar
        MakeTrade(kDay1, "10:07:00", 1015, 2),
        MakeTrade(kDay1, "10:12:00", 1012, 1),  // after the close, within one bar: the last bar
        MakeTrade(kDay1, "10:20:00", 1200, 5),  // later: no bar
    };
    for (const Trade& trade : day1) fold_.Add(trade);
  }

  std::vector<Bar> History() const {
    return {
        MakeBar(kDay1, 90000, 100.0, 101.0, 99.0, 99.0, 6),
        MakeBar(kDay1, 90500, 100.5, 100.5, 100.5, 100.5, 1),
        MakeBar(kDay1, 91500, 102.0, 102.0, 102.0, 102.0, 4),
        MakeBar(kDay1, 100500, 101.5, 101.5, 101.2, 101.2, 3),
    };
  }

  ReferenceFold fold_;
};

TEST_F(MinuteFoldTest, HistoryWritesOnlyWindowsWithTrades) {
  fold_.BeginDay(kDay2);  // no trade yet on the second day: no live bar
  EXPECT_EQ(fold_.Expected(3), History());
}

TEST_F(MinuteFoldTest, LiveBars) {
  const Bar last_history = History().back();
  auto inherit = [](std::int32_t time, const Bar& from) {
    return MakeBar(kDay2, time, from.open, from.high, from.low, from.close, 0);
  };
  const Bar first = MakeBar(kDay2, 90000, 103.0, 103.0, 103.0, 103.0, 1);
  struct Case {
    const char* name;
    std::vector<Trade> trades;
    std::vector<Bar> live;
  };
  const Case cases[] = {
      {"a newest trade on a window's first second shows in that window",
       {MakeTrade(kDay2, "09:02:00", 1030, 1), MakeTrade(kDay2, "09:12:00", 1040, 2),
        MakeTrade(kDay2, "09:15:00", 1050, 1)},
       {first, inherit(90500, first), MakeBar(kDay2, 91000, 104.0, 104.0, 104.0, 104.0, 2),
        MakeBar(kDay2, 91500, 105.0, 105.0, 105.0, 105.0, 1)}},
      {"an empty first bar inherits from the newest history bar",
       {MakeTrade(kDay2, "09:06:00", 1030, 1)},
       {inherit(90000, last_history), MakeBar(kDay2, 90500, 103.0, 103.0, 103.0, 103.0, 1)}},
      {"a newest trade in the break goes to no bar and shows the next session's first bar, empty",
       {MakeTrade(kDay2, "09:01:00", 1030, 1), MakeTrade(kDay2, "09:30:00", 1100, 9)},
       {first, inherit(90500, first), inherit(91000, first), inherit(91500, first),
        inherit(100000, first)}},
      {"a trade on a session's end with a session after it goes to no bar",
       {MakeTrade(kDay2, "09:20:00", 1100, 9)},
       {inherit(90000, last_history), inherit(90500, last_history), inherit(91000, last_history),
        inherit(91500, last_history)}},
      {"the next session's first second fills its first bar",
       {MakeTrade(kDay2, "09:01:00", 1030, 1), MakeTrade(kDay2, "09:30:00", 1100, 9),
        MakeTrade(kDay2, "10:00:00", 1040, 2)},
       {first, inherit(90500, first), inherit(91000, first), inherit(91500, first),
        MakeBar(kDay2, 100000, 104.0, 104.0, 104.0, 104.0, 2)}},
      {"the last bar takes one bar length after the close, not more",
       {MakeTrade(kDay2, "10:05:00", 1010, 1), MakeTrade(kDay2, "10:12:00", 1012, 2),
        MakeTrade(kDay2, "10:20:00", 1200, 5)},
       {inherit(90000, last_history), inherit(90500, last_history), inherit(91000, last_history),
        inherit(91500, last_history), inherit(100000, last_history),
        MakeBar(kDay2, 100500, 101.0, 101.2, 101.0, 101.2, 3)}},
      {"pre-open trades fill the first bar",
       {MakeTrade(kDay2, "08:50:00", 1000, 1), MakeTrade(kDay2, "08:59:59", 1001, 1)},
       {MakeBar(kDay2, 90000, 100.0, 100.1, 100.0, 100.1, 2)}},
      {"a newest trade exactly at the open shows the first bar",
       {MakeTrade(kDay2, "09:00:00", 1000, 1)},
       {MakeBar(kDay2, 90000, 100.0, 100.0, 100.0, 100.0, 1)}},
  };
  for (const Case& c : cases) {
    ReferenceFold fold = fold_;
    for (const Trade& trade : c.trades) fold.Add(trade);
    std::vector<Bar> expected = History();
    expected.insert(expected.end(), c.live.begin(), c.live.end());
    EXPECT_EQ(fold.Expected(3), expected) << c.name;
  }
}

// The tick period: every trade of the live day, wherever it lies against the sessions, and no
// history: a day that ended keeps its minute and day bars, not its trades.
TEST_F(MinuteFoldTest, TickPeriodHoldsTheLiveDaysTradesOnly) {
  const std::vector<Bar> day1 = {
      Tick(kDay1, 85500, 100.0, 1),  Tick(kDay1, 90100, 101.0, 2),  Tick(kDay1, 90459, 99.0, 3),
      Tick(kDay1, 90500, 100.5, 1),  Tick(kDay1, 91959, 102.0, 4),  Tick(kDay1, 93000, 110.0, 9),
      Tick(kDay1, 100700, 101.5, 2), Tick(kDay1, 101200, 101.2, 1), Tick(kDay1, 102000, 120.0, 5),
  };
  EXPECT_EQ(fold_.Expected(1), day1);
  fold_.BeginDay(kDay2);
  EXPECT_TRUE(fold_.Expected(1).empty());
  EXPECT_EQ(fold_.Expected(3), History());
  fold_.Add(MakeTrade(kDay2, "09:00:01", 1030, 7));
  fold_.Add(MakeTrade(kDay2, "10:20:00", 1031, 1));
  EXPECT_EQ(fold_.Expected(1),
            (std::vector<Bar>{Tick(kDay2, 90001, 103.0, 7), Tick(kDay2, 102000, 103.1, 1)}));
}

// Sessions 08:45-13:45 and 15:00-05:00: with hourly bars 5 + 14 a day, the night's windows
// stamped 15:00 up to 28:00.
TEST(OvernightFoldTest, TradesAfterMidnightKeepTheirDayAndHours) {
  ReferenceFold fold(Definition("TXF", {8451345, 15000500}), OneDecimal);
  const std::int32_t day1 = 20240102;
  const std::int32_t day2 = 20240103;
  fold.Add(MakeTrade(day1, "09:00:00", 17000, 1));
  fold.Add(MakeTrade(day1, "25:01:30", 17010, 2));  // 01:01:30 the next morning
  fold.Add(MakeTrade(day1, "29:10:00", 17020, 3));  // after the 05:00 close: the last bar
  const std::vector<Bar> night = fold.Expected(1);
  ASSERT_EQ(night.size(), 3u);
  EXPECT_EQ(night[1], Tick(day1, 250130, 1701.0, 2));
  fold.Add(MakeTrade(day2, "08:50:00", 17100, 1));  // pre-open: the first bar
  fold.Add(MakeTrade(day2, "26:30:00", 17200, 4));  // newest: bar 5 + 12

  // The live day's ticks only, stamped on its clock past 24:00.
  const std::vector<Bar> ticks = fold.Expected(1);
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_EQ(ticks[0], Tick(day2, 85000, 1710.0, 1));
  EXPECT_EQ(ticks[1], Tick(day2, 263000, 1720.0, 4));

  const std::vector<Bar> hours = fold.Expected(7);
  ASSERT_EQ(hours.size(), 3u + 17u);
  EXPECT_EQ(hours[0], MakeBar(day1, 84500, 1700.0, 1700.0, 1700.0, 1700.0, 1));
  EXPECT_EQ(hours[1], MakeBar(day1, 250000, 1701.0, 1701.0, 1701.0, 1701.0, 2));
  EXPECT_EQ(hours[2], MakeBar(day1, 280000, 1702.0, 1702.0, 1702.0, 1702.0, 3));
  const Bar first = MakeBar(day2, 84500, 1710.0, 1710.0, 1710.0, 1710.0, 1);
  EXPECT_EQ(hours[3], first);
  EXPECT_EQ(hours[3 + 15], MakeBar(day2, 250000, 1710.0, 1710.0, 1710.0, 1710.0, 0));
  EXPECT_EQ(hours[3 + 16], MakeBar(day2, 260000, 1720.0, 1720.0, 1720.0, 1720.0, 4));
}

// Sessions listed night first, as many futures exchanges list them: 21:00-02:30, then 09:00-11:30
// and 13:30-15:00 of the next day, one trading day. With hourly bars 6 + 3 + 2 = 11 windows,
// stamped from 21:00 to 38:30; the second session's last window runs to 36:00 (12:00).
TEST(NightFirstFoldTest, EveryLotOfTheDayReachesItsBar) {
  ReferenceFold fold(Definition("RB", {21000230, 9001130, 13301500}), OneDecimal);
  const std::int32_t day = 20240103;
  fold.Add(MakeTrade(day, "20:50:00", 3000, 1));  // before the open: bar 1
  fold.Add(MakeTrade(day, "25:10:00", 3010, 2));  // 01:10: bar 5
  fold.Add(MakeTrade(day, "33:10:00", 3020, 3));  // 09:10: bar 7, the 09:00 session's first
  fold.Add(MakeTrade(day, "35:45:00", 3030, 1));  // 11:45 in the break, in window 35:00-36:00
  const std::vector<Bar> before_close = fold.Expected(7);
  // The newest trade lies in the break: the third session's first bar is shown, empty.
  ASSERT_EQ(before_close.size(), 10u);
  EXPECT_EQ(before_close[8], MakeBar(day, 350000, 303.0, 303.0, 303.0, 303.0, 1));
  EXPECT_EQ(before_close[9], MakeBar(day, 373000, 303.0, 303.0, 303.0, 303.0, 0));
  fold.Add(MakeTrade(day, "38:40:00", 3040, 3));  // 14:40: bar 11
  const std::vector<Bar> hours = fold.Expected(7);
  ASSERT_EQ(hours.size(), 11u);
  const Bar expected[] = {
      MakeBar(day, 210000, 300.0, 300.0, 300.0, 300.0, 1),
      MakeBar(day, 220000, 300.0, 300.0, 300.0, 300.0, 0),
      MakeBar(day, 230000, 300.0, 300.0, 300.0, 300.0, 0),
      MakeBar(day, 240000, 300.0, 300.0, 300.0, 300.0, 0),
      MakeBar(day, 250000, 301.0, 301.0, 301.0, 301.0, 2),
      MakeBar(day, 260000, 301.0, 301.0, 301.0, 301.0, 0),
      MakeBar(day, 330000, 302.0, 302.0, 302.0, 302.0, 3),
      MakeBar(day, 340000, 302.0, 302.0, 302.0, 302.0, 0),
      MakeBar(day, 350000, 303.0, 303.0, 303.0, 303.0, 1),
      MakeBar(day, 373000, 303.0, 303.0, 303.0, 303.0, 0),
      MakeBar(day, 383000, 304.0, 304.0, 304.0, 304.0, 3),
  };
  double volume = 0;
  for (std::size_t i = 0; i < hours.size(); ++i) {
    EXPECT_EQ(hours[i], expected[i]) << i;
    volume += hours[i].volume;
  }
  EXPECT_EQ(volume, 10);
}

// One or two trades a day around a year end and a month end.
class DayFoldTest : public ::testing::Test {
 protected:
  static std::vector<Trade> Trades() {
    return {
        MakeTrade(20231229, "09:00:00", 1000, 10), MakeTrade(20231229, "10:00:00", 1050, 5),
        MakeTrade(20240102, "09:00:00", 1040, 1),  MakeTrade(20240102, "10:00:00", 990, 2),
        MakeTrade(20240129, "09:00:00", 1100, 1),  MakeTrade(20240131, "09:00:00", 1120, 2),
        MakeTrade(20240131, "10:00:00", 1080, 1),  MakeTrade(20240201, "09:00:00", 1090, 4),
        MakeTrade(20240202, "09:00:00", 1130, 1),  MakeTrade(20240205, "09:00:00", 1070, 2),
    };
  }

  static std::vector<Bar> Fold(const riveder::SymbolDef& def, int period, std::int32_t day) {
    ReferenceFold fold(def, OneDecimal);
    for (const Trade& trade : Trades()) {
      if (trade.trading_date <= day) fold.Add(trade);
    }
    return fold.Expected(period);
  }
};

TEST_F(DayFoldTest, HistoryMergesAndLiveBar) {
  const auto def = Definition("2330", {9001330});
  const Bar dec29 = MakeBar(20231229, 0, 100.0, 105.0, 100.0, 105.0, 15);
  const Bar jan02 = MakeBar(20240102, 0, 104.0, 104.0, 99.0, 99.0, 3);
  struct Case {
    int period;
    std::int32_t day;
    std::vector<Bar> bars;
  };
  const Case cases[] = {
      {8, 20240102, {dec29, jan02}},
      // Week of Sunday 20240128 from three days across the month end, Friday merged live: the
      // merged bar carries the live day's date.
      {9,
       20240202,
       {MakeBar(20231224, 0, 100.0, 105.0, 100.0, 105.0, 15),
        MakeBar(20231231, 0, 104.0, 104.0, 99.0, 99.0, 3),
        MakeBar(20240202, 0, 110.0, 113.0, 108.0, 113.0, 9)}},
      // The next Monday opens a live bar dated that day.
      {9,
       20240205,
       {MakeBar(20231224, 0, 100.0, 105.0, 100.0, 105.0, 15),
        MakeBar(20231231, 0, 104.0, 104.0, 99.0, 99.0, 3),
        MakeBar(20240128, 0, 110.0, 113.0, 108.0, 113.0, 9),
        MakeBar(20240205, 0, 107.0, 107.0, 107.0, 107.0, 2)}},
      {10,
       20240201,
       {MakeBar(20231201, 0, 100.0, 105.0, 100.0, 105.0, 15),
        MakeBar(20240101, 0, 104.0, 112.0, 99.0, 108.0, 7),
        MakeBar(20240201, 0, 109.0, 109.0, 109.0, 109.0, 4)}},
      {10,
       20240205,
       {MakeBar(20231201, 0, 100.0, 105.0, 100.0, 105.0, 15),
        MakeBar(20240101, 0, 104.0, 112.0, 99.0, 108.0, 7),
        MakeBar(20240205, 0, 109.0, 113.0, 107.0, 107.0, 7)}},
      {14, 20240102, {MakeBar(20231231, 0, 100.0, 105.0, 100.0, 105.0, 15), jan02}},
      {14,
       20240205,
       {MakeBar(20231231, 0, 100.0, 105.0, 100.0, 105.0, 15),
        MakeBar(20240205, 0, 104.0, 113.0, 99.0, 107.0, 14)}},
      {15, 20240102, {MakeBar(20231231, 0, 100.0, 105.0, 100.0, 105.0, 15), jan02}},
      {16,
       20240205,
       {MakeBar(20231231, 0, 100.0, 105.0, 100.0, 105.0, 15),
        MakeBar(20240205, 0, 104.0, 113.0, 99.0, 107.0, 14)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fold(def, c.period, c.day), c.bars) << "period " << c.period << " day " << c.day;
  }
  // 11, 12 and 13 are 8, 9 and 10 again.
  for (std::int32_t day : {20240102, 20240131, 20240202, 20240205}) {
    EXPECT_EQ(Fold(def, 11, day), Fold(def, 8, day)) << day;
    EXPECT_EQ(Fold(def, 12, day), Fold(def, 9, day)) << day;
    EXPECT_EQ(Fold(def, 13, day), Fold(def, 10, day)) << day;
  }
}

// Symbol type 7 trades lots of its lot multiplier's units: every period counts units. Other types
// count the volumes as traded, whatever their multiplier.
TEST_F(DayFoldTest, LotMultiplierScalesEveryPeriodOfTypeSeven) {
  const auto lots = Definition("TXO", {9001330}, /*type=*/7, /*lot_multiplier=*/100);
  EXPECT_EQ(Fold(lots, 8, 20240102).back().volume, 300);
  EXPECT_EQ(Fold(lots, 9, 20240202).back().volume, 900);  // merged history and live
  EXPECT_EQ(Fold(lots, 1, 20240102).back().volume, 200);
  EXPECT_EQ(Fold(lots, 2, 20240102).back().volume, 200);
  EXPECT_EQ(Fold(lots, 1, 20240102).front().volume, 100);  // the tick period keeps no history
  EXPECT_EQ(Fold(lots, 7, 20240102).front().volume, 1000);  // history too
  const auto plain = Definition("2330", {9001330}, /*type=*/1, /*lot_multiplier=*/100);
  EXPECT_EQ(Fold(plain, 8, 20240102).back().volume, 3);
  EXPECT_EQ(Fold(plain, 1, 20240102).back().volume, 2);
}

TEST(ExpectedBarsTest, FoldsOneInstrumentUpToTheDay) {
  Session session;
  nqtools::Instrument a;
  a.def = Definition("A", {9001330});
  nqtools::Instrument b;
  b.def = Definition("B", {9001330});
  session.market.instruments = {a, b};
  session.trades = {
      MakeTrade(20240102, "09:00:30", 1000, 1, 0), MakeTrade(20240102, "09:00:40", 2000, 1, 1),
      MakeTrade(20240103, "09:01:30", 1010, 2, 0), MakeTrade(20240104, "09:02:30", 1020, 3, 0)};
  const auto price = [](int instrument, std::int32_t units) {
    return instrument == 0 ? DecimalValue(units, 1) : DecimalValue(units, 2);
  };
  const std::vector<Bar> bars = ExpectedBars(session, 0, 2, 20240103, price);
  const std::vector<Bar> expected = {
      MakeBar(20240102, 90000, 100.0, 100.0, 100.0, 100.0, 1),
      MakeBar(20240103, 90000, 100.0, 100.0, 100.0, 100.0, 0),
      MakeBar(20240103, 90100, 101.0, 101.0, 101.0, 101.0, 2),
  };
  EXPECT_EQ(bars, expected);
  EXPECT_EQ(ExpectedBars(session, 1, 1, 20240102, price),
            std::vector<Bar>{Tick(20240102, 90040, 20.0, 1)});
  // A later day keeps no tick of the days before.
  EXPECT_TRUE(ExpectedBars(session, 1, 1, 20240104, price).empty());
  // A day the instrument did not trade: only history.
  EXPECT_EQ(ExpectedBars(session, 1, 8, 20240104, price).size(), 1u);
  EXPECT_TRUE(ExpectedBars(session, 2, 8, 20240104, price).empty());
  EXPECT_TRUE(ExpectedBars(session, 0, 17, 20240104, price).empty());
}

}  // namespace
}  // namespace replay
