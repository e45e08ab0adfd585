// Calendar arithmetic of the replay: civil dates as YYYYMMDD and day numbers. Where a moment lies
// on an instrument's trading day is the public rule of include/nqservice/trading_day.h.
#ifndef NQSERVICE_TOOLS_REPLAY_INPUT_CALENDAR_H_
#define NQSERVICE_TOOLS_REPLAY_INPUT_CALENDAR_H_

#include <cstdint>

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

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_INPUT_CALENDAR_H_
