/*
 * Runs one table of dates through all three conversions, so that each valid date must also survive
 * the round trip.
 */
#include "replay/input/calendar.h"

#include <gtest/gtest.h>

#include <vector>

namespace replay {
namespace {

TEST(Calendar, DatesAndDayNumbers) {
  struct Case {
    std::int32_t date;
    bool valid;
    std::int64_t days;
    int weekday;
  };
  // Leap years by century: 2000 has a February 29, 1900 has none. 19000101 and 99991231 are the
  // ends of the accepted range.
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
    // A refused date's days and weekday are not compared.
    if (!c.valid) continue;
    EXPECT_EQ(days, c.days);
    EXPECT_EQ(DateOfDays(days), c.date);
    EXPECT_EQ(WeekdayOfDays(days), c.weekday);
  }
}

}  // namespace
}  // namespace replay
