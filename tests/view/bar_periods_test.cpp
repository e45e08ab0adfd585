#include "view/bar_periods.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <limits>
#include <optional>
#include <vector>

#include "common/coding.h"
#include "nqservice/types.h"
#include "support/time_zone.h"

namespace NQService {
namespace {

using testing_support::SetTimeZone;
using testing_support::TaipeiStamp;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TradingSessions Sessions(std::initializer_list<std::int32_t> values) {
  const std::vector<std::int32_t> v(values);
  return ParseSessions(v.data(), v.size());
}

// The shapes the bar series meets: a day market with a lunch break, a night session that runs past
// midnight, and a futures market whose second session runs through the night.
const TradingSessions kDay = Sessions({9301130, 13001500});
const TradingSessions kNight = Sessions({21000230});
const TradingSessions kFutures = Sessions({8451345, 15000500});

constexpr std::int32_t Hms(std::int32_t h, std::int32_t m, std::int32_t s = 0) {
  return h * 3600 + m * 60 + s;
}

TEST(BarPeriodsTest, EveryPeriodHasItsClassLengthSizeAndSpan) {
  struct Case {
    std::int32_t period;
    PeriodClass cls;
    std::int32_t seconds, size;
    bool multi_day;
  };
  constexpr PeriodClass kT = PeriodClass::kTick;
  constexpr PeriodClass kM = PeriodClass::kMinute;
  constexpr PeriodClass kD = PeriodClass::kDay;
  const Case cases[] = {
      {1, kT, 0, 40, false},     {2, kM, 60, 64, false},     {3, kM, 300, 64, false},
      {4, kM, 600, 64, false},   {5, kM, 900, 64, false},    {6, kM, 1800, 64, false},
      {7, kM, 3600, 64, false},  {8, kD, 86400, 64, false},  {9, kD, 86400, 64, true},
      {10, kD, 86400, 64, true}, {11, kD, 86400, 64, false}, {12, kD, 86400, 64, true},
      {13, kD, 86400, 64, true}, {14, kD, 86400, 64, true},  {15, kD, 86400, 64, true},
      {16, kD, 86400, 64, true}, {0, kD, 0, 64, false},      {17, kD, 0, 64, false},
      {-1, kD, 0, 64, false},    {kMin, kD, 0, 64, false},   {kMax, kD, 0, 64, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    EXPECT_EQ(ClassOfPeriod(c.period), c.cls);
    EXPECT_EQ(PeriodSeconds(c.period), c.seconds);
    EXPECT_EQ(BarRecordSize(c.period), c.size);
    EXPECT_EQ(IsMultiDayPeriod(c.period), c.multi_day);
    EXPECT_EQ(IsPeriod(c.period), c.period >= 1 && c.period <= 16);
  }
}

TEST(BarPeriodsTest, TimeEncodingsUseTruncatingDivisionAndWrapAt32Bits) {
  struct Case {
    std::int32_t in, expected;
  };
  const Case hhmm[] = {
      {0, 0},        {930, 34200}, {1130, 41400}, {2359, 86340}, {230, 9000},
      {2500, 90000}, {-1, 2244},   {kMin, 1152},  {kMax, 1092},
  };
  for (const Case& c : hhmm) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(SecondsOfHHMM(c.in), c.expected);
  }
  const Case hhmmss[] = {
      {0, 0},      {34200, 93000},    {Hms(23, 59, 59), 235959}, {90000, 250000},
      {-61, -101}, {-90000, -250000}, {kMax, 1670264111},        {kMin, -1670264112},
  };
  for (const Case& c : hhmmss) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(HHMMSSOfSeconds(c.in), c.expected);
  }
}

TEST(BarPeriodsTest, LotAdjustMultipliesOnlyType7AndKeepsTheExactProduct) {
  struct Case {
    std::int32_t value, type, multiplier;
    std::int64_t expected;
  };
  const Case cases[] = {
      {2500, 7, 100, 250000},
      {2500, 0, 100, 2500},
      {2500, 6, 100, 2500},
      {2500, -7, 100, 2500},
      {kMax, 7, kMax, std::int64_t{kMax} * kMax},
      {kMin, 7, kMin, std::int64_t{kMin} * kMin},
      {3, 7, -2, -6},
      {3, 7, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " type " << c.type << " x" << c.multiplier);
    EXPECT_EQ(LotAdjust(c.value, c.type, c.multiplier), c.expected);
  }
}

// ---- Session list ----

struct Bounds {
  std::int32_t start, end;
};

TEST(TradingSessionsTest, ParsesUntilTheFirstValueThatIsNotPositive) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> values;
    std::vector<Bounds> expected;
    bool overnight;
  };
  const Case cases[] = {
      {"two day sessions", {9301130, 13001500, 0, 0}, {{34200, 41400}, {46800, 54000}}, false},
      {"past midnight", {21000230}, {{75600, 9000 + 86400}}, true},
      {"second runs past midnight",
       {8451345, 15000500},
       {{31500, 49500}, {54000, 18000 + 86400}},
       true},
      // Listed night first: the day sessions follow it on the next day.
      {"night first",
       {21000230, 9001130, 13301500},
       {{75600, 95400}, {118800, 127800}, {135000, 140400}},
       true},
      {"ends at zero", {9301130, 0, 13001500}, {{34200, 41400}}, false},
      {"ends at negative", {9301130, -13001500, 13001500}, {{34200, 41400}}, false},
      {"ends at NO_VALUE", {9301130, NO_VALUE, 13001500}, {{34200, 41400}}, false},
      {"empty list", {0, 9301130}, {}, false},
      {"fifth value never read",
       {10001100, 12001300, 14001500, 16001700, 21000230},
       {{36000, 39600}, {43200, 46800}, {50400, 54000}, {57600, 61200}},
       false},
      {"shorter input", {9301130}, {{34200, 41400}}, false},
      {"no input", {}, {}, false},
      // An end equal to the start: 24 hours; 24:00 ends the calendar day.
      {"round the clock from 17:00", {17001700}, {{61200, 61200 + 86400}}, true},
      {"the whole calendar day", {2400}, {{0, 86400}}, false},
      // 02:30 start, 21:00 end: does not run past midnight.
      {"late close", {2302100}, {{9000, 75600}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TradingSessions s = ParseSessions(c.values.data(), c.values.size());
    ASSERT_EQ(s.count, static_cast<std::int32_t>(c.expected.size()));
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(s.sessions[i].start, c.expected[i].start) << i;
      EXPECT_EQ(s.sessions[i].end, c.expected[i].end) << i;
    }
    EXPECT_EQ(s.overnight, c.overnight);
    EXPECT_EQ(s.first_start, c.expected.empty() ? 0 : c.expected[0].start);
  }
}

TEST(TradingSessionsTest, FromBaseAttrReadsTheFourValuesAtTheirOffset) {
  NQSymbolBaseAttr attr{};
  StoreI32(At(attr.bytes, 96), 1000);  // the 16-bit fields before the list
  StoreI32(At(attr.bytes, 100), 8451345);
  StoreI32(At(attr.bytes, 104), 15000500);
  StoreI32(At(attr.bytes, 108), 16001700);
  StoreI32(At(attr.bytes, 112), 18001900);
  StoreI32(At(attr.bytes, 116), 20002100);  // a fifth value is not part of the list
  const TradingSessions s = SessionsOfBaseAttr(attr);
  ASSERT_EQ(s.count, 4);
  EXPECT_EQ(s.sessions[0].start, 31500);
  EXPECT_EQ(s.sessions[1].end, 18000 + 86400);
  EXPECT_EQ(s.sessions[3].start, 64800);
  EXPECT_EQ(s.sessions[3].end, 68400);
  EXPECT_TRUE(s.overnight);
  EXPECT_EQ(s.first_start, 31500);

  StoreI32(At(attr.bytes, 104), NO_VALUE);
  EXPECT_EQ(SessionsOfBaseAttr(attr).count, 1);
}

// The struct is plain data a caller may fill by hand: a count outside 0..4 reads no session
// beyond the array.
TEST(TradingSessionsTest, ACountOutsideTheArrayIsHeldToIt) {
  TradingSessions s = Sessions({10001100, 12001300, 14001500, 16001700});
  s.count = 99;
  EXPECT_EQ(BarsPerDay(2, s), 240);
  EXPECT_EQ(MinuteBarCount(2, s, Hms(23, 0)), 240);
  std::int32_t start = 0;
  std::int32_t end = 0;
  EXPECT_FALSE(BarWindow(2, s, 241, &start, &end));
  s.count = -3;
  EXPECT_EQ(BarsPerDay(2, s), 0);
  EXPECT_EQ(MinuteBarCount(2, s, Hms(12, 0)), 0);
  EXPECT_FALSE(BarWindow(2, s, 1, &start, &end));
}

// ---- Bars of a day ----

TEST(BarsPerDayTest, SumsTheBarsOfEachSession) {
  struct Case {
    const char* name;
    std::int32_t period;
    TradingSessions sessions;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"day, 1 min", 2, kDay, 240},
      {"day, 5 min", 3, kDay, 48},
      {"day, 60 min", 7, kDay, 4},
      // 09:00-13:45 is 4.75 hours: the last 30-minute bar is a short one.
      {"remainder rounds up", 6, Sessions({9001345}), 10},
      {"night, 1 min", 2, kNight, 330},
      {"night, 60 min", 7, kNight, 6},
      {"futures, 15 min", 5, kFutures, 20 + 56},
      {"day period", 8, kDay, 1},
      {"day period without sessions", 16, Sessions({}), 1},
      {"no sessions", 2, Sessions({}), 0},
      // A start beyond 24:00 ends at it (25:00-01:00) or before it even after the midnight
      // adjustment: no bars, rather than a negative count.
      {"zero length session", 2, Sessions({25000100, 13001500}), 120},
      {"start beyond 24:00", 2, Sessions({26000100, 9301130}), 120},
      {"round the clock", 2, Sessions({17001700}), 1440},
      {"the whole calendar day", 2, Sessions({2400}), 1440},
      {"tick period", 1, kDay, 0},
      {"unknown period", 0, kDay, 0},
      {"unknown period above", 17, kDay, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BarsPerDay(c.period, c.sessions), c.expected);
  }
}

TEST(MinuteBarCountTest, NumbersTheBarOfTheNewestMinute) {
  struct Case {
    const char* name;
    std::int32_t period;
    TradingSessions sessions;
    std::int32_t minute;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"day: before the open", 2, kDay, Hms(9, 29), 1},
      // A minute record carries its newest trade's time: a trade on a window's first second is in
      // the bar that window starts.
      {"day: at the open", 2, kDay, Hms(9, 30), 1},
      {"day: first second of the second minute", 2, kDay, Hms(9, 31), 2},
      {"day: inside a minute", 2, kDay, Hms(9, 31, 1), 2},
      {"day: morning close", 2, kDay, Hms(11, 30), 120},
      {"day: lunch break", 2, kDay, Hms(12, 0), 121},
      {"day: at the afternoon open", 2, kDay, Hms(13, 0), 121},
      {"day: afternoon second minute", 2, kDay, Hms(13, 1), 122},
      {"day: close", 2, kDay, Hms(15, 0), 240},
      {"day: after the close", 2, kDay, Hms(16, 0), 240},
      {"day: 5 min", 3, kDay, Hms(13, 4), 25},
      {"day: 5 min, a window's first second", 3, kDay, Hms(13, 5), 26},
      {"day: early morning", 2, kDay, Hms(1, 0), 1},
      // A single session past midnight.
      {"night: open", 2, kNight, Hms(21, 0), 1},
      {"night: inside the first minute", 2, kNight, Hms(21, 0, 30), 1},
      {"night: before midnight", 2, kNight, Hms(23, 59), 180},
      {"night: 01:00 reads as 25:00", 2, kNight, Hms(1, 0), 241},
      {"night: close", 2, kNight, Hms(2, 30), 330},
      {"night: after the close", 2, kNight, Hms(3, 0), 330},
      // Nearer the next open than the last close: the next trading day, before its open.
      {"night: evening before the open", 2, kNight, Hms(20, 0), 1},
      {"night: 60 min", 7, kNight, Hms(1, 0), 5},
      // The night session is the second one.
      {"futures: open", 2, kFutures, Hms(8, 45), 1},
      {"futures: morning", 2, kFutures, Hms(9, 0), 16},
      {"futures: morning close", 2, kFutures, Hms(13, 45), 300},
      {"futures: break", 2, kFutures, Hms(14, 0), 301},
      {"futures: night second minute", 2, kFutures, Hms(15, 1), 302},
      {"futures: before midnight", 2, kFutures, Hms(23, 59), 300 + 540},
      {"futures: after midnight", 2, kFutures, Hms(1, 0), 300 + 601},
      {"futures: night close", 2, kFutures, Hms(5, 0), 300 + 840},
      {"futures: after the night close", 2, kFutures, Hms(6, 0), 300 + 840},
      {"futures: before the day opens", 2, kFutures, Hms(7, 0), 1},
      {"futures: after midnight, 15 min", 5, kFutures, Hms(1, 0), 20 + 41},
      // Day-class periods always have their one bar; periods of length 0 have none.
      {"day period", 8, kDay, Hms(12, 0), 1},
      {"tick period", 1, kDay, Hms(12, 0), 0},
      {"unknown period", 0, kDay, Hms(12, 0), 0},
      {"unknown period above", 40, kNight, Hms(1, 0), 0},
      {"no sessions", 2, Sessions({}), Hms(12, 0), 0},
      {"garbage time", 2, kNight, kMin, 1},
      // Beyond a day: read as its time of day, 03:14:07 of the night session.
      {"garbage time above", 2, kFutures, kMax, 1035},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MinuteBarCount(c.period, c.sessions, c.minute), c.expected);
  }
}

TEST(BarWindowTest, GivesTheWindowOfBarNOrLeavesTheOutputs) {
  struct Case {
    const char* name;
    std::int32_t period;
    TradingSessions sessions;
    std::int32_t n;
    std::optional<Bounds> expected;
  };
  const Case cases[] = {
      {"first bar", 3, kDay, 1, Bounds{34200, 34500}},
      {"morning's last bar", 3, kDay, 24, Bounds{41100, 41400}},
      {"afternoon's first bar", 3, kDay, 25, Bounds{46800, 47100}},
      {"day's last bar", 3, kDay, 48, Bounds{53700, 54000}},
      {"beyond the day", 3, kDay, 49, std::nullopt},
      {"bar 0", 3, kDay, 0, std::nullopt},
      {"negative bar", 3, kDay, -1, std::nullopt},
      {"lowest bar number", 3, kDay, kMin, std::nullopt},
      {"highest bar number", 3, kDay, kMax, std::nullopt},
      // A short last bar keeps the full length.
      {"short last bar", 6, Sessions({9001345}), 10, Bounds{48600, 50400}},
      {"night: across midnight", 7, kNight, 4, Bounds{86400, 90000}},
      {"night: last bar", 7, kNight, 6, Bounds{93600, 97200}},
      {"futures: after midnight", 5, kFutures, 20 + 40, Bounds{54000 + 39 * 900, 54000 + 40 * 900}},
      // The zero-length first session holds no bar; the second starts on the next day's clock.
      {"zero length session skipped", 2, Sessions({25000100, 13001500}), 1, Bounds{133200, 133260}},
      {"night first: the day session", 2, Sessions({21000230, 9001130}), 331,
       Bounds{118800, 118860}},
      {"day period", 8, kDay, 1, std::nullopt},
      {"tick period", 1, kDay, 1, std::nullopt},
      {"unknown period", 17, kDay, 1, std::nullopt},
      {"no sessions", 2, Sessions({}), 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int32_t start = -7;
    std::int32_t end = -9;
    EXPECT_EQ(BarWindow(c.period, c.sessions, c.n, &start, &end), c.expected.has_value());
    EXPECT_EQ(start, c.expected ? c.expected->start : -7);
    EXPECT_EQ(end, c.expected ? c.expected->end : -9);
  }
}

// Bar counting and bar windows agree: a trade at any second of a session, carried by its minute
// record as that second's time of day, lies in the window of the bar MinuteBarCount numbers it
// with, read on the trading day's clock. This is what the bar series relies on when it fills the
// newest bars from the minutes.
TEST(BarWindowTest, EveryTradeOfASessionLiesInTheWindowOfItsBar) {
  const TradingSessions shapes[] = {kDay,
                                    kNight,
                                    kFutures,
                                    Sessions({9001345, 14001600}),
                                    Sessions({21000230, 9001130, 13301500}),
                                    Sessions({17001700})};
  for (const TradingSessions& sessions : shapes) {
    for (std::int32_t period = 2; period <= 7; ++period) {
      for (std::int32_t i = 0; i < sessions.count; ++i) {
        const auto& session = sessions.sessions[static_cast<std::size_t>(i)];
        for (std::int32_t t = session.start; t < session.end; t += 30) {
          const std::int32_t stamp = t % kSecondsPerDay;  // as the minute record carries it
          const std::int32_t n = MinuteBarCount(period, sessions, stamp);
          std::int32_t start = 0;
          std::int32_t end = 0;
          ASSERT_TRUE(BarWindow(period, sessions, n, &start, &end))
              << "period " << period << " second " << t << " bar " << n;
          ASSERT_TRUE(start <= t && t < end) << "period " << period << " second " << t << " bar "
                                             << n << " window " << start << ".." << end;
          ASSERT_LE(n, BarsPerDay(period, sessions));
        }
      }
    }
  }
}

// ---- Multi-day periods ----

TEST(IsSamePeriodTest, ComparesTheNewestHistoryBarWithToday) {
  struct Case {
    std::int32_t period, bar_date, today;
    bool expected;
  };
  const Case cases[] = {
      // Weeks: days since the bar's day, across one month end with the bar month's length.
      {9, 20240129, 20240202, true},
      {9, 20240129, 20240205, false},
      {9, 20240129, 20240203, true},  // diff 6
      {12, 20240129, 20240202, true},
      {9, 20240105, 20240110, true},
      {9, 20240105, 20240111, false},  // diff 7
      {9, 20231229, 20240102, true},   // December has 31 days
      {9, 20240226, 20240303, true},   // February counts 28, also in a leap year
      {9, 20240430, 20240505, true},   // April has 30 days
      // Months.
      {10, 20240102, 20240131, true},
      {10, 20240131, 20240201, false},
      {13, 20240301, 20240315, true},
      // Today's month not later than the bar's.
      {14, 20240315, 20240320, true},
      {14, 20240315, 20240401, false},
      {15, 20241015, 20240920, true},
      {15, 20240131, 20240201, false},
      // Years.
      {16, 20231229, 20240102, false},
      {16, 20240102, 20241231, true},
      // Years count: a January day starts a new quarter and half year, and a week or month bar
      // of an earlier year, or a week bar more than a month old, is not the current one.
      {14, 20231215, 20240105, false},
      {15, 20231229, 20240102, false},
      {14, 20231231, 20240102, false},
      {15, 20240630, 20240628, true},
      {10, 20230115, 20240120, false},
      {13, 20231201, 20241202, false},
      {9, 20240130, 20240301, false},  // diff would be 31 + 1 - 30 + 1
      {12, 20240131, 20240401, false},
      {9, 20231230, 20240101, true},   // December into January
      {9, 20221230, 20240101, false},  // a year too far
      {9, 20240130, 20230201, false},  // the month after in another year
      {9, 20231231, 20230101, false},
      {16, 20231231, 20241231, false},
      // Single-day and other periods are never extended.
      {8, 20240102, 20240102, false},
      {11, 20240102, 20240102, false},
      {1, 20240102, 20240102, false},
      {7, 20240102, 20240102, false},
      {0, 20240102, 20240102, false},
      {17, 20240102, 20240102, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "period " << c.period << " bar " << c.bar_date << " today " << c.today);
    EXPECT_EQ(IsSamePeriod(c.period, c.bar_date, c.today), c.expected);
  }
}

TEST(IsSamePeriodTest, ADateWithoutAValidMonthIsNeverTheSamePeriod) {
  // Dates whose month would index outside the month table, or that a sound rule would otherwise
  // accept (month 13 is "not later" than today's, year 2024 equals today's).
  const std::int32_t bad_dates[] = {0, 20240001, 20241301, 20249931, -20240102, kMin, kMax};
  for (const std::int32_t bar_date : bad_dates) {
    for (const std::int32_t period : {9, 10, 12, 13, 14, 15, 16}) {
      SCOPED_TRACE(testing::Message() << "period " << period << " bar " << bar_date);
      EXPECT_FALSE(IsSamePeriod(period, bar_date, 20240102));
    }
  }
  // Today's date likewise: 0 (no date) would otherwise give diff = 31 + 0 - 31 + 1 for a weekly
  // bar dated on the 31st, and a negative date a negative diff.
  for (const std::int32_t today : {0, 20241399, -20240102, kMin}) {
    SCOPED_TRACE(today);
    EXPECT_FALSE(IsSamePeriod(9, 20240131, today));
    EXPECT_FALSE(IsSamePeriod(14, 20241231, today));
  }
}

// ---- Dates of time stamps ----

// Pins the local time zone for the date tests and restores the process's setting afterwards.
class LocalDateTest : public testing::Test {
 protected:
  testing_support::ScopedTimeZone time_zone_{"Asia/Taipei"};
};

TEST_F(LocalDateTest, DateOfTimeStampIsTheLocalCalendarDay) {
  struct Case {
    std::int64_t stamp;
    std::int32_t expected;
  };
  const Case cases[] = {
      {0, 19700101},
      {-8 * 3600 - 1, 19691231},
      {1704038399, 20231231},  // 2023-12-31 23:59:59 local
      {1704038400, 20240101},  // local midnight, 2023-12-31 16:00 UTC
      {TaipeiStamp(2024, 2, 29, 12, 0), 20240229},
      {kMax, 20380119},
      {kMin, 19011214},
      {std::numeric_limits<std::int64_t>::max(), 0},
      {std::numeric_limits<std::int64_t>::min(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    EXPECT_EQ(DateOfTimeStamp(c.stamp), c.expected);
  }
}

// The local times come from a kept quarter hour where they can: every second must still read as
// the C library reads it, across changes of offset (daylight saving time, a 30-minute shift, an
// old local mean time that is no whole number of quarter hours) and after the zone itself changes.
TEST_F(LocalDateTest, LocalTimesMatchTheCLibraryAcrossOffsetChangesAndZones) {
  struct Sweep {
    const char* zone;
    std::int64_t from;  // seconds since 1970 UTC
  };
  const Sweep sweeps[] = {
      {"America/New_York", 1710043200},     // 2024-03-10 04:00 UTC, the night the clocks go forward
      {"America/New_York", 1730606400},     // 2024-11-03 04:00 UTC, the night they go back
      {"Australia/Lord_Howe", 1712415600},  // 2024-04-06 15:00 UTC: half an hour back
      {"Asia/Kathmandu", 1717372800},       // UTC+5:45
      {"Asia/Taipei", -2335248000},         // 1896, local mean time +8:06
      {"Asia/Taipei", 1717372800},         {"UTC", 1717372800},
  };
  for (const Sweep& sweep : sweeps) {
    SCOPED_TRACE(sweep.zone);
    SetTimeZone(sweep.zone);
    // Seven hours in steps that wander through every quarter hour and back into earlier ones.
    for (std::int64_t step = 0; step < 7 * 3600; step += 97) {
      const std::int64_t stamp = sweep.from + step - (step % 3 == 0 ? 900 : 0);
      const auto t = static_cast<std::time_t>(stamp);
      std::tm tm{};
      ASSERT_NE(localtime_r(&t, &tm), nullptr);
      const std::int32_t date = (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
      const TradingDayTime got = TradingTime(stamp, TradingSessions{});
      ASSERT_EQ(got.date, date) << stamp;
      ASSERT_EQ(got.seconds, tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) << stamp;
      ASSERT_EQ(DateOfTimeStamp(stamp), date) << stamp;
    }
  }
  // The same second under another zone right after: 2024-06-03 00:30 UTC.
  const std::int64_t stamp = 1717374600;
  SetTimeZone("Asia/Taipei");
  EXPECT_EQ(TradingTime(stamp, TradingSessions{}).seconds, 8 * 3600 + 30 * 60);
  SetTimeZone("America/New_York");
  EXPECT_EQ(TradingTime(stamp, TradingSessions{}).seconds, 20 * 3600 + 30 * 60);
  EXPECT_EQ(DateOfTimeStamp(stamp), 20240602);
}

TEST_F(LocalDateTest, TradingTimeDatesAMomentByItsTradingDay) {
  struct Case {
    const char* name;
    TradingSessions sessions;
    std::int64_t stamp;
    std::int32_t date, seconds;
  };
  const Case cases[] = {
      // The night session is the day's first: dated the day it ends, across month and year ends.
      {"night: evening", kNight, TaipeiStamp(2024, 1, 2, 21, 30), 20240103, Hms(21, 30)},
      {"night: after midnight", kNight, TaipeiStamp(2024, 1, 3, 1, 0), 20240103, 90000},
      {"night: evening of a year end", kNight, TaipeiStamp(2023, 12, 31, 21, 30), 20240101,
       Hms(21, 30)},
      {"night: evening before a leap day", kNight, TaipeiStamp(2024, 2, 28, 22, 0), 20240229,
       Hms(22, 0)},
      {"night: evening of a leap day", kNight, TaipeiStamp(2024, 2, 29, 22, 0), 20240301,
       Hms(22, 0)},
      {"night: common February", kNight, TaipeiStamp(2023, 2, 28, 23, 0), 20230301, Hms(23, 0)},
      {"night: after midnight into May", kNight, TaipeiStamp(2024, 5, 1, 0, 1), 20240501, 86460},
      {"night: at the open", kNight, TaipeiStamp(2024, 1, 2, 21, 0), 20240103, Hms(21, 0)},
      // The night session is the second: dated the day the first session opens.
      {"futures: after midnight", kFutures, TaipeiStamp(2024, 1, 3, 1, 0), 20240102, 90000},
      {"futures: after the night close", kFutures, TaipeiStamp(2024, 1, 3, 5, 30), 20240102,
       Hms(29, 30)},
      {"futures: before the day opens", kFutures, TaipeiStamp(2024, 1, 3, 8, 44, 59), 20240103,
       Hms(8, 44, 59)},
      {"futures: day open", kFutures, TaipeiStamp(2024, 1, 3, 8, 45), 20240103, Hms(8, 45)},
      {"futures: break", kFutures, TaipeiStamp(2024, 1, 3, 14, 0), 20240103, Hms(14, 0)},
      {"day: early morning stays on its day", kDay, TaipeiStamp(2024, 1, 3, 1, 0), 20240103, 3600},
      {"day: late evening stays on its day", kDay, TaipeiStamp(2024, 1, 3, 23, 30), 20240103,
       Hms(23, 30)},
      {"no sessions", Sessions({}), TaipeiStamp(2024, 1, 3, 1, 0), 20240103, 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TradingDayTime t = TradingTime(c.stamp, c.sessions);
    EXPECT_EQ(t.date, c.date);
    EXPECT_EQ(t.seconds, c.seconds);
  }
  const TradingDayTime bad = TradingTime(std::numeric_limits<std::int64_t>::max(), kNight);
  EXPECT_EQ(bad.date, 0);
  EXPECT_EQ(bad.seconds, 0);
}

// The trading clock and the bar numbering together: a night session's minutes on both sides of
// midnight land in consecutive bars of one trading day.
TEST_F(LocalDateTest, OneNightSessionIsOneTradingDayOfBars) {
  const std::int64_t stamps[] = {TaipeiStamp(2024, 1, 2, 23, 59), TaipeiStamp(2024, 1, 3, 0, 0),
                                 TaipeiStamp(2024, 1, 3, 0, 1)};
  std::int32_t previous = 0;
  for (const std::int64_t stamp : stamps) {
    const TradingDayTime t = TradingTime(stamp, kFutures);
    EXPECT_EQ(t.date, 20240102);
    const std::int32_t bar = MinuteBarCount(2, kFutures, t.seconds % kSecondsPerDay);
    EXPECT_EQ(bar, previous == 0 ? 300 + 540 : previous + 1);
    previous = bar;
  }
}

}  // namespace
}  // namespace NQService
