/*
 * Checks how yyyymmdd dates turn into day numbers counted from 1970-01-01, how packed session
 * lists turn into spans and a day rule, and how such a rule puts a time on a trading day. The
 * first two tests run tables of accepted and rejected input. The last one builds its rules by
 * hand, so it does not depend on session parsing.
 */
#include "replay/trading_day.h"

#include <gtest/gtest.h>

#include <vector>

namespace replay {
namespace {

TEST(TradingDay, DatesAndDayNumbers) {
  struct Case {
    std::int32_t date;
    bool valid;
    std::int64_t days;
    // Sunday is 0: 1970-01-01, a Thursday, gives 4.
    int weekday;
  };
  const std::vector<Case> cases = {
      {19700101, true, 0, 4},     {20240603, true, 19877, 1},  {20240229, true, 19782, 4},
      {20000229, true, 11016, 2}, {19000101, true, -25567, 1}, {99991231, true, 2932896, 5},
      {20230229, false, 0, 0},    {19000229, false, 0, 0},     {20241301, false, 0, 0},
      {20240600, false, 0, 0},    {18991231, false, 0, 0},     {-20240603, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    std::int64_t days = -1;
    ASSERT_EQ(DaysOfDate(c.date, &days), c.valid);
    // Rejected dates have only filler zeros in the other columns.
    if (!c.valid) continue;
    EXPECT_EQ(days, c.days);
    EXPECT_EQ(DateOfDays(days), c.date);
    EXPECT_EQ(WeekdayOfDays(days), c.weekday);
  }
}

TEST(TradingDay, SessionListRules) {
  struct Case {
    // Each session packs start and end as HHMM: 8451345 is 08:45 to 13:45, so it starts at 8 *
    // 3600 + 45 * 60 = 31500.
    std::vector<std::int32_t> sessions;
    std::size_t spans;
    bool overnight;
    std::int32_t first_start;
  };
  const std::vector<Case> cases = {
      {{}, 0, false, 0},
      {{9001330}, 1, false, 32400},
      {{8451345, 15000500}, 2, true, 31500},
      {{18001700}, 1, true, 64800},
      {{18000000}, 1, true, 64800},  // ends at midnight: the end is before the start
      {{9001130, 0, 21000230}, 1, false, 32400},
      {{9001130, -5, 21000230}, 1, false, 32400},
      {{1000200, 3000400, 5000600, 7000800, 21000230}, 4, false, 3600},  // a fifth is never read
  };
  for (const Case& c : cases) {
    const std::vector<SessionSpan> spans = SessionSpans(c.sessions);
    EXPECT_EQ(spans.size(), c.spans);
    const DayRule rule = DayRuleOf(c.sessions);
    EXPECT_EQ(rule.overnight, c.overnight);
    EXPECT_EQ(rule.first_start, c.first_start);
  }
  const std::vector<SessionSpan> night = SessionSpans({15000500});
  ASSERT_EQ(night.size(), 1u);
  EXPECT_EQ(night[0].start, 54000);
  // An end before the start falls on the next day, so 05:00 gains 86400.
  EXPECT_EQ(night[0].end, 86400 + 18000);
}

TEST(TradingDay, PlacesTimesBeforeTheFirstStartOnThePreviousDay) {
  const DayRule night{true, 31500};
  const DayRule day{false, 32400};
  const std::int64_t monday = 19877 * kSecondsPerDay;
  EXPECT_EQ(PlaceOnTradingDay(night, monday + 31500).day, 19877);
  EXPECT_EQ(PlaceOnTradingDay(night, monday + 31499).day, 19876);
  // Seconds count on from the midnight of the day chosen, so they can pass 86400.
  EXPECT_EQ(PlaceOnTradingDay(night, monday + 31499).seconds, 86400 + 31499);
  EXPECT_EQ(PlaceOnTradingDay(day, monday + 100).day, 19877);
  EXPECT_EQ(PlaceOnTradingDay(day, monday + 100).seconds, 100);
  // Before 1970 the day still starts at midnight.
  EXPECT_EQ(PlaceOnTradingDay(day, -1).day, -1);
  // Rounding toward zero would give day 0 here.
  EXPECT_EQ(PlaceOnTradingDay(day, -1).seconds, 86399);
}

}  // namespace
}  // namespace replay
