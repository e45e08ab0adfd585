/*
 * Converts between yyyymmdd dates and day counts from 1970-01-01, and places local seconds on
 * trading days. Packed session values become spans, the spans become a day rule, and the rule
 * decides which day a moment belongs to. No state is kept between calls.
 */
#include "replay/trading_day.h"

#include <chrono>

namespace replay {

bool DaysOfDate(std::int32_t yyyymmdd, std::int64_t* days) {
  const int year = yyyymmdd / 10000;
  const unsigned month = static_cast<unsigned>(yyyymmdd / 100 % 100);
  const unsigned day = static_cast<unsigned>(yyyymmdd % 100);
  if (yyyymmdd < 0 || year < 1900 || year > 9999) return false;
  const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{month},
                                        std::chrono::day{day}};
  // Rejects dates such as 20230229; on failure *days stays untouched.
  if (!ymd.ok()) return false;
  *days = std::chrono::sys_days(ymd).time_since_epoch().count();
  return true;
}

std::int32_t DateOfDays(std::int64_t days) {
  const std::chrono::year_month_day ymd{std::chrono::sys_days(std::chrono::days(days))};
  return static_cast<std::int32_t>(int(ymd.year()) * 10000 + unsigned(ymd.month()) * 100 +
                                   unsigned(ymd.day()));
}

// Sunday is 0, so day 0, a Thursday, gives 4.
int WeekdayOfDays(std::int64_t days) {
  return static_cast<int>(
      std::chrono::weekday(std::chrono::sys_days(std::chrono::days(days))).c_encoding());
}

std::vector<SessionSpan> SessionSpans(const std::vector<std::int32_t>& sessions) {
  std::vector<SessionSpan> spans;
  for (std::size_t i = 0; i < sessions.size() && i < 4; ++i) {
    const std::int32_t value = sessions[i];
    // The first non-positive value ends the list; later ones are ignored.
    if (value <= 0) break;
    SessionSpan span{SecondsOfHHMM(value / 10000), SecondsOfHHMM(value % 10000)};
    // An end past midnight counts on from the start's day: 21000230 gives 75600 to 95400.
    if (span.end < span.start) span.end += static_cast<std::int32_t>(kSecondsPerDay);
    spans.push_back(span);
  }
  return spans;
}

DayRule DayRuleOf(const std::vector<std::int32_t>& sessions) {
  DayRule rule;
  const std::vector<SessionSpan> spans = SessionSpans(sessions);
  if (spans.empty()) return rule;
  rule.first_start = spans.front().start;
  for (const SessionSpan& span : spans) {
    if (span.end >= kSecondsPerDay) rule.overnight = true;
  }
  return rule;
}

TradingTime PlaceOnTradingDay(const DayRule& rule, std::int64_t local) {
  TradingTime place;
  place.day = FloorDiv(local, kSecondsPerDay);
  place.seconds = static_cast<std::int32_t>(local - place.day * kSecondsPerDay);
  // With a first start of 21:00, 01:00 becomes second 90000 of the previous day.
  if (rule.overnight && place.seconds < rule.first_start) {
    place.day -= 1;
    place.seconds += static_cast<std::int32_t>(kSecondsPerDay);
  }
  return place;
}

}  // namespace replay
