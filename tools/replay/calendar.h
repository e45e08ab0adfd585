// Calendar arithmetic of the replay: civil dates as YYYYMMDD and day numbers, and the rule that
// places a trade on its instrument's trading day.
#ifndef NQSERVICE_TOOLS_REPLAY_TRADING_DAY_H_
#define NQSERVICE_TOOLS_REPLAY_TRADING_DAY_H_

#include <cstdint>
#include <vector>

namespace replay {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a YYYYMMDD date. False when the value is not a calendar date of the
// years 1900..9999.
bool DaysOfDate(std::int32_t yyyymmdd, std::int64_t* days);

// YYYYMMDD of a day number (days since 1970-01-01).
std::int32_t DateOfDays(std::int64_t days);

// 0 = Sunday .. 6 = Saturday.
int WeekdayOfDays(std::int64_t days);

// Floor division by a positive divisor, for times before 1970.
constexpr std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
  return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

// Seconds since midnight of an HHMM value.
constexpr std::int32_t SecondsOfHHMM(std::int32_t hhmm) {
  return (hhmm / 100) * 3600 + (hhmm % 100) * 60;
}

// One trading session in seconds since midnight of the trading day; `end` lies past 86400 when
// the session runs past midnight.
struct SessionSpan {
  std::int32_t start = 0;
  std::int32_t end = 0;
};

// The sessions of a base-attribute session list (start*10000+end, HHMM each): at most four, the
// list ending at the first value that is not positive.
std::vector<SessionSpan> SessionSpans(const std::vector<std::int32_t>& sessions);

// How one instrument's trades fall on trading days. When any session runs past midnight, the
// hours of a calendar day before the first session's start still belong to the trading day that
// opened the calendar day before.
struct DayRule {
  bool overnight = false;        // some session runs past midnight
  std::int32_t first_start = 0;  // seconds since midnight of the first session's start
};

DayRule DayRuleOf(const std::vector<std::int32_t>& sessions);

// A trade's place: its trading day (days since 1970-01-01) and its seconds since midnight of that
// day (86400 and above for the hours after midnight of an overnight session).
struct TradingTime {
  std::int64_t day = 0;
  std::int32_t seconds = 0;
};

// Places a wall time of the exchange (local seconds, see ZoneClock) on its trading day.
TradingTime PlaceOnTradingDay(const DayRule& rule, std::int64_t local);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_TRADING_DAY_H_
