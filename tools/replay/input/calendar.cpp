/*
 * Converts dates to day numbers and back through the C++20 chrono calendar types, whose sys_days
 * count from 1970-01-01.
 */
#include "replay/input/calendar.h"

#include <chrono>

namespace replay {

bool DaysOfDate(std::int32_t yyyymmdd, std::int64_t* days) {
  const int year = yyyymmdd / 10000;
  const unsigned month = static_cast<unsigned>(yyyymmdd / 100 % 100);
  const unsigned day = static_cast<unsigned>(yyyymmdd % 100);
  // Tested before the chrono types are built: a std::chrono::year goes up to 32767, but the
  // division can give 214748.
  if (yyyymmdd < 0 || year < 1900 || year > 9999) return false;
  const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{month},
                                        std::chrono::day{day}};
  // Refuses days such as 20230229, leaving `*days` unwritten.
  if (!ymd.ok()) return false;
  *days = std::chrono::sys_days(ymd).time_since_epoch().count();
  return true;
}

std::int32_t DateOfDays(std::int64_t days) {
  const std::chrono::year_month_day ymd{std::chrono::sys_days(std::chrono::days(days))};
  return static_cast<std::int32_t>(int(ymd.year()) * 10000 + unsigned(ymd.month()) * 100 +
                                   unsigned(ymd.day()));
}

int WeekdayOfDays(std::int64_t days) {
  // Day 0 gives 4, a Thursday.
  return static_cast<int>(
      std::chrono::weekday(std::chrono::sys_days(std::chrono::days(days))).c_encoding());
}

}  // namespace replay
