// The trading-day rule of the public header: sessions on one day's clock, the trade date of a
// moment, where its trade goes, and back from a bar's date and time to the wall clock.
#include "nqservice/trading_day.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace NQService {
namespace {

constexpr std::int32_t Hms(std::int32_t h, std::int32_t m, std::int32_t s = 0) {
  return h * 3600 + m * 60 + s;
}

TradingSessions Sessions(const std::vector<std::int32_t>& values) {
  return ParseSessions(values.data(), values.size());
}

// Gold futures (18:00-17:00 New York), a market that lists its night session first, one whose
// night session follows the day session, a day market, foreign exchange from 17:00 to 17:00, and
// a market that never closes.
const std::vector<std::int32_t> kGold = {18001700};
const std::vector<std::int32_t> kNightFirst = {21000230, 9001130, 13301500};
const std::vector<std::int32_t> kNightSecond = {8451345, 15000500};
const std::vector<std::int32_t> kDay = {9001330};
const std::vector<std::int32_t> kFx = {17001700};
const std::vector<std::int32_t> kCrypto = {2400};

// The rule's table: a moment in exchange time, its trade date, where on the day it lies and which
// one-minute bar its trade goes to (0: none). 2013-10-06 is a Sunday.
TEST(TradingDayTest, EveryMomentGetsTheTradeDateExchangesGiveIt) {
  struct Case {
    const char* name;
    const std::vector<std::int32_t>& sessions;
    std::int32_t calendar_date;
    std::int32_t time;
    std::int32_t trade_date;
    SessionPlace place;
    std::int32_t minute_bar;
  };
  const Case cases[] = {
      {"gold: Sunday's open", kGold, 20131006, Hms(18, 0), 20131007, SessionPlace::kInSession, 1},
      {"gold: Sunday before midnight", kGold, 20131006, Hms(23, 59, 59), 20131007,
       SessionPlace::kInSession, 360},
      {"gold: Monday after midnight", kGold, 20131007, Hms(0, 0), 20131007,
       SessionPlace::kInSession, 361},
      {"gold: Monday's last minute", kGold, 20131007, Hms(16, 59), 20131007,
       SessionPlace::kInSession, 1380},
      {"gold: the break, after the close", kGold, 20131007, Hms(17, 5), 20131007,
       SessionPlace::kAfterClose, 0},
      {"gold: the break, before the open", kGold, 20131007, Hms(17, 50), 20131008,
       SessionPlace::kBeforeOpen, 1},
      {"night first: its open", kNightFirst, 20131007, Hms(21, 0), 20131008,
       SessionPlace::kInSession, 1},
      {"night first: after midnight", kNightFirst, 20131008, Hms(1, 0), 20131008,
       SessionPlace::kInSession, 241},
      {"night first: the morning break", kNightFirst, 20131008, Hms(6, 0), 20131008,
       SessionPlace::kBreak, 0},
      {"night first: 09:10", kNightFirst, 20131008, Hms(9, 10), 20131008, SessionPlace::kInSession,
       330 + 11},
      {"night first: the close", kNightFirst, 20131008, Hms(15, 0), 20131008,
       SessionPlace::kInSession, 330 + 150 + 90},
      {"night second: the open", kNightSecond, 20131008, Hms(8, 45), 20131008,
       SessionPlace::kInSession, 1},
      {"night second: after midnight", kNightSecond, 20131009, Hms(1, 0), 20131008,
       SessionPlace::kInSession, 300 + 601},
      {"night second: the night's close", kNightSecond, 20131009, Hms(5, 0), 20131008,
       SessionPlace::kInSession, 300 + 840},
      {"night second: before the next open", kNightSecond, 20131009, Hms(8, 40), 20131009,
       SessionPlace::kBeforeOpen, 1},
      {"day: before the open", kDay, 20131008, Hms(8, 55), 20131008, SessionPlace::kBeforeOpen, 1},
      {"day: after the close", kDay, 20131008, Hms(13, 35), 20131008, SessionPlace::kAfterClose, 0},
      {"day: late evening stays on its day", kDay, 20131008, Hms(23, 30), 20131008,
       SessionPlace::kAfterClose, 0},
      {"fx: Sunday's open", kFx, 20131006, Hms(17, 0), 20131007, SessionPlace::kInSession, 1},
      {"fx: Monday's last minute", kFx, 20131007, Hms(16, 59), 20131007, SessionPlace::kInSession,
       1440},
      {"fx: Monday 17:00 opens Tuesday", kFx, 20131007, Hms(17, 0), 20131008,
       SessionPlace::kInSession, 1},
      {"crypto: Saturday noon", kCrypto, 20131012, Hms(12, 0), 20131012, SessionPlace::kInSession,
       721},
      {"crypto: the last minute", kCrypto, 20131012, Hms(23, 59, 59), 20131012,
       SessionPlace::kInSession, 1440},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TradingSessions sessions = Sessions(c.sessions);
    const TradingMoment moment = PlaceMoment(sessions, c.calendar_date, c.time);
    EXPECT_EQ(moment.date, c.trade_date);
    EXPECT_EQ(PlaceInSessions(sessions, moment.seconds), c.place);
    EXPECT_EQ(SessionBarOf(sessions, 60, moment.seconds), c.minute_bar);
    // Back to the wall clock.
    const TradingMoment wall = WallClockOf(sessions, moment.date, moment.seconds);
    EXPECT_EQ(wall.date, c.calendar_date);
    EXPECT_EQ(wall.seconds, c.time);
  }
}

TEST(TradingDayTest, SessionListsBecomeOneDaysClock) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> values;
    std::int32_t bars;  // one-minute bars of the day
    bool overnight, dated_by_end;
    std::int32_t day_end;
  };
  const Case cases[] = {
      {"gold", kGold, 1380, true, true, Hms(41, 30)},
      {"night first", kNightFirst, 570, true, true, Hms(42, 0)},
      {"night second", kNightSecond, 1140, true, false, Hms(30, 52, 30)},
      {"day", kDay, 270, false, false, Hms(24, 0)},
      {"fx: an end equal to the start is 24 hours", kFx, 1440, true, true, Hms(41, 0)},
      {"crypto: 24:00 ends the day", kCrypto, 1440, false, false, Hms(24, 0)},
      {"a day that ends at midnight", {18002400}, 360, false, false, Hms(24, 0)},
      {"no sessions", {}, 0, false, false, Hms(24, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TradingSessions s = Sessions(c.values);
    EXPECT_EQ(SessionBarsPerDay(s, 60), c.bars);
    EXPECT_EQ(s.overnight, c.overnight);
    EXPECT_EQ(s.dated_by_end, c.dated_by_end);
    EXPECT_EQ(s.day_end, c.day_end);
  }
  // Sessions that start earlier in the day than the one before move on by a day; overlapping
  // ones that start later stay where they are.
  const TradingSessions night = Sessions(kNightFirst);
  ASSERT_EQ(night.count, 3);
  EXPECT_EQ(night.sessions[1].start, Hms(33, 0));
  EXPECT_EQ(night.sessions[2].end, Hms(39, 0));
  const TradingSessions overlap = Sessions({9001200, 11001300});
  EXPECT_EQ(overlap.sessions[1].start, Hms(11, 0));
  EXPECT_FALSE(overlap.overnight);
  // Whatever the proxy hands in stays defined and inside 32 bits.
  const TradingSessions odd = Sessions({std::numeric_limits<std::int32_t>::max(), 1, 99999999});
  EXPECT_GE(odd.count, 1);
  EXPECT_GE(SessionBarsPerDay(odd, 60), 0);
  EXPECT_EQ(ParseSessions(nullptr, 4).count, 0);
}

// Bar windows and where a trade goes: 09:00-11:30 and 13:00-15:00 with five-minute bars.
TEST(TradingDayTest, TradesGoToTheBarWhoseWindowHoldsThem) {
  const TradingSessions two = Sessions({9001130, 13001500});
  ASSERT_EQ(SessionBarsPerDay(two, 300), 54);
  struct Case {
    std::int32_t seconds, bar, count;
  };
  const Case cases[] = {
      {0, 1, 1},                  // before the open: the first bar
      {Hms(9, 0, 0), 1, 1},       // the open
      {Hms(9, 4, 59), 1, 1},      //
      {Hms(9, 5, 0), 2, 2},       // a window's first second
      {Hms(11, 29, 59), 30, 30},  //
      {Hms(11, 30, 0), 0, 30},    // the morning's end: no bar, counted for its last
      {Hms(12, 59, 59), 0, 31},   // the break: no bar, counted for the next session's first
      {Hms(13, 0, 0), 31, 31},    //
      {Hms(15, 0, 0), 54, 54},    // the close: the last bar takes a bar length after it
      {Hms(15, 4, 59), 54, 54},   //
      {Hms(15, 5, 0), 0, 54},     // later: no bar
      {Hms(30, 0, 0), 0, 54},     //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(SessionBarOf(two, 300, c.seconds), c.bar);
    EXPECT_EQ(SessionBarCount(two, 300, c.seconds), c.count);
  }
  std::int32_t start = -1;
  std::int32_t end = -1;
  ASSERT_TRUE(SessionBarWindow(two, 300, 31, &start, &end));
  EXPECT_EQ(start, Hms(13, 0));
  EXPECT_EQ(end, Hms(13, 5));
  ASSERT_TRUE(SessionBarWindow(two, 300, 30, &start, &end));
  EXPECT_EQ(start, Hms(11, 25));
  start = end = -1;
  EXPECT_FALSE(SessionBarWindow(two, 300, 55, &start, &end));
  EXPECT_FALSE(SessionBarWindow(two, 300, 0, &start, &end));
  EXPECT_FALSE(SessionBarWindow(two, 0, 1, &start, &end));
  EXPECT_EQ(start, -1);
  EXPECT_EQ(end, -1);

  // A length that does not divide a session leaves its last window reaching past the session's
  // end, into the break; the day's last bar takes one bar length after its window.
  const TradingSessions odd = Sessions({9001145, 13001500});
  EXPECT_EQ(SessionBarsPerDay(odd, 3600), 3 + 2);
  EXPECT_EQ(SessionBarOf(odd, 3600, Hms(11, 50)), 3);
  EXPECT_EQ(SessionBarOf(odd, 3600, Hms(12, 0)), 0);
  const TradingSessions night = Sessions(kNightSecond);
  EXPECT_EQ(SessionBarsPerDay(night, 3600), 5 + 14);
  EXPECT_EQ(SessionBarOf(night, 3600, Hms(29, 59, 59)), 19);
  EXPECT_EQ(SessionBarOf(night, 3600, Hms(30, 0)), 0);
  EXPECT_EQ(SessionBarOf(TradingSessions{}, 60, Hms(9, 0)), 0);
  EXPECT_EQ(SessionBarCount(TradingSessions{}, 60, Hms(9, 0)), 0);
}

TEST(TradingDayTest, DatesAndTimes) {
  struct Case {
    std::int32_t date;
    std::int64_t days;
    std::int32_t expected;
  };
  const Case cases[] = {
      {20240228, 1, 20240229},
      {20240229, 1, 20240301},
      {20230228, 1, 20230301},
      {20231231, 1, 20240101},
      {20240101, -1, 20231231},
      {20240301, -1, 20240229},
      {19700101, -1, 19691231},
      {20240131, 0, 20240131},
      {20240230, 0, 0},
      {20241301, 0, 0},
      {0, 1, 0},
      {99991231, 1, 0},
      {10101, -1, 0},
      {20240101, 1LL << 40, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddDays(c.date, c.days), c.expected) << c.date << " " << c.days;
  }
  EXPECT_EQ(SecondsOfHHMMSS(250130), 90090);
  EXPECT_EQ(SecondsOfHHMMSS(HHMMSSOfSeconds(Hms(40, 59, 59))), Hms(40, 59, 59));
  EXPECT_EQ(SecondsOfHHMMSS(-1), 0);
  EXPECT_EQ(SecondsOfHHMMSS(std::numeric_limits<std::int32_t>::max()), 773095007);
  // A bar's date and time back to the wall clock: gold's Sunday-evening bar of Monday's day.
  const TradingSessions gold = Sessions(kGold);
  EXPECT_EQ(ClockOriginDate(gold, 20131007), 20131006);
  const TradingMoment wall = WallClockOf(gold, 20131007, SecondsOfHHMMSS(250100));
  EXPECT_EQ(wall.date, 20131007);
  EXPECT_EQ(wall.seconds, Hms(1, 1));
  EXPECT_EQ(ClockOriginDate(Sessions(kNightSecond), 20131008), 20131008);
}

// The header is usable at compile time.
constexpr std::int32_t kNightFirstValues[] = {21000230, 9001130, 13301500};
static_assert(ParseSessions(kNightFirstValues, 3).sessions[1].start == 33 * 3600);
static_assert(PlaceMoment(ParseSessions(kNightFirstValues, 3), 20131007, 21 * 3600).date ==
              20131008);

}  // namespace
}  // namespace NQService
