#include "view/bar_periods.h"

#include <cstdint>
#include <ctime>

namespace NQService {
namespace {

// Days of each month of a common year: the weekly rule of IsSamePeriod counts February as 28 in
// every year.
constexpr std::int32_t kDaysOfMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// YYYYMMDD of a Gregorian date, 0 when it does not fit 32 bits.
std::int32_t EncodeDate(std::int64_t year, std::int64_t month, std::int64_t day) {
  const std::int64_t date = year * 10000 + month * 100 + day;
  if (date < INT32_MIN || date > INT32_MAX) return 0;
  return static_cast<std::int32_t>(date);
}

bool CLocalTime(std::int64_t time_stamp, std::tm* out) {
  const auto t = static_cast<std::time_t>(time_stamp);
  if (static_cast<std::int64_t>(t) != time_stamp) return false;
  return localtime_r(&t, out) != nullptr;
}

// The last quarter hour one thread broke down, under the time zone it was broken down in.
// localtime_r costs about as much as a whole bar update (past a zone's last transition the C
// library works the zone's rule out again on every call), and a series asks for the same few
// seconds many times per tick, so the quarter hour is kept and a stamp inside it is the kept
// start plus its seconds. A quarter hour is kept only when its local time runs through it
// unbroken (no change of offset inside, an offset that is a whole number of quarter hours).
//
// The zone: the C library reads TZ again only in tzset (and in the calls that make it, such as
// localtime and mktime; localtime_r does not), which also sets tzname, timezone and daylight. The
// kept quarter hour answers while those are what they were when it was broken down. Reading TZ
// itself (getenv walks the whole environment) would cost more than the rest of the breakdown on
// every call. A change between two zones whose names and offsets all agree is noticed at the
// next quarter hour.
struct QuarterHour {
  static constexpr std::int64_t kSeconds = 900;

  std::int64_t index = INT64_MIN;  // time stamp / kSeconds (rounded down) of `start`
  std::tm start{};
  // What tzset had set when `start` was broken down.
  const char* names[2] = {nullptr, nullptr};
  long offset = 0;
  int daylight_rule = 0;

  bool SameRules() const {
    return names[0] == tzname[0] && names[1] == tzname[1] && offset == timezone &&
           daylight_rule == daylight;
  }
  void KeepRules() {
    names[0] = tzname[0];
    names[1] = tzname[1];
    offset = timezone;
    daylight_rule = daylight;
  }
};

// Local broken-down time of a time stamp; false when the C library cannot represent it.
bool LocalTime(std::int64_t time_stamp, std::tm* out) {
  thread_local QuarterHour kept;
  // Far from the representable ends only, so that the quarter hour's bounds stay computable.
  constexpr std::int64_t kReach = std::int64_t{1} << 60;
  if (time_stamp <= -kReach || time_stamp >= kReach) return CLocalTime(time_stamp, out);
  const std::int64_t index = time_stamp >= 0 ? time_stamp / QuarterHour::kSeconds
                                             : -((-time_stamp - 1) / QuarterHour::kSeconds) - 1;
  const std::int64_t into = time_stamp - index * QuarterHour::kSeconds;  // 0..899
  if (index != kept.index || !kept.SameRules()) {
    const std::int64_t first = index * QuarterHour::kSeconds;
    std::tm start{};
    std::tm last{};
    if (!CLocalTime(first, &start) || !CLocalTime(first + QuarterHour::kSeconds - 1, &last)) {
      kept.index = INT64_MIN;
      return CLocalTime(time_stamp, out);
    }
    const bool unbroken = start.tm_sec == 0 && start.tm_min % 15 == 0 && last.tm_sec == 59 &&
                          last.tm_min == start.tm_min + 14 && last.tm_hour == start.tm_hour &&
                          last.tm_mday == start.tm_mday && last.tm_isdst == start.tm_isdst;
    if (!unbroken) {
      kept.index = INT64_MIN;
      return CLocalTime(time_stamp, out);
    }
    kept.index = index;
    kept.start = start;
    kept.KeepRules();  // after the breakdown, which sets them on the process's first call
  }
  *out = kept.start;
  out->tm_min += static_cast<int>(into / 60);
  out->tm_sec = static_cast<int>(into % 60);
  return true;
}

}  // namespace

TradingSessions SessionsOfBaseAttr(const NQSymbolBaseAttr& attr) {
  std::int32_t values[TradingSessions::kMaxSessions] = {};
  for (int i = 0; i < TradingSessions::kMaxSessions; ++i) {
    values[i] = LoadI32(At(attr.bytes, NQSymbolBaseAttr::kSessions + 4 * i));
  }
  return ParseSessions(values, TradingSessions::kMaxSessions);
}

std::int32_t BarsPerDay(std::int32_t period, const TradingSessions& sessions) {
  const std::int32_t length = PeriodSeconds(period);
  if (length == kSecondsPerDay) return 1;
  return SessionBarsPerDay(sessions, length);
}

std::int32_t MinuteBarCount(std::int32_t period, const TradingSessions& sessions,
                            std::int32_t minute_time) {
  const std::int32_t length = PeriodSeconds(period);
  if (length == kSecondsPerDay) return 1;
  return SessionBarCount(sessions, length, ClockSecondsOfTime(sessions, minute_time));
}

bool BarWindow(std::int32_t period, const TradingSessions& sessions, std::int32_t n,
               std::int32_t* start, std::int32_t* end) {
  const std::int32_t length = PeriodSeconds(period);
  if (length == kSecondsPerDay) return false;
  return SessionBarWindow(sessions, length, n, start, end);
}

std::int32_t DateOfTimeStamp(std::int64_t time_stamp) {
  std::tm tm{};
  if (!LocalTime(time_stamp, &tm)) return 0;
  return EncodeDate(std::int64_t{tm.tm_year} + 1900, std::int64_t{tm.tm_mon} + 1, tm.tm_mday);
}

TradingDayTime TradingTime(std::int64_t time_stamp, const TradingSessions& sessions) {
  std::tm tm{};
  if (!LocalTime(time_stamp, &tm)) return {};
  const std::int32_t date =
      EncodeDate(std::int64_t{tm.tm_year} + 1900, std::int64_t{tm.tm_mon} + 1, tm.tm_mday);
  if (date == 0) return {};
  const TradingMoment moment =
      PlaceMoment(sessions, date, tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
  if (moment.date == 0) return {};
  return {moment.date, moment.seconds};
}

bool IsSamePeriod(std::int32_t period, std::int32_t bar_date, std::int32_t today) {
  const std::int32_t bar_year = bar_date / 10000;
  const std::int32_t bar_month = bar_date % 10000 / 100;
  const std::int32_t bar_day = bar_date % 100;
  const std::int32_t year = today / 10000;
  const std::int32_t month = today % 10000 / 100;
  const std::int32_t day = today % 100;
  if (bar_month < 1 || bar_month > 12 || month < 1 || month > 12) return false;
  switch (period) {
    case Period::kWeek:
    case Period::kWeekAlt: {
      // Today lies in the bar's month or in the month after it (December: January of the next
      // year); the day count then runs on through the bar's month.
      const bool same_month = year == bar_year && month == bar_month;
      const bool next_month = bar_month == 12 ? year == bar_year + 1 && month == 1
                                              : year == bar_year && month == bar_month + 1;
      if (!same_month && !next_month) return false;
      std::int32_t diff = day - bar_day + 1;
      if (next_month) diff += kDaysOfMonth[bar_month - 1];
      return diff < 7;
    }
    case Period::kMonth:
    case Period::kMonthAlt:
      return year == bar_year && month == bar_month;
    case Period::kQuarter:
    case Period::kHalfYear:
      return year == bar_year && month <= bar_month;
    case Period::kYear:
      return year == bar_year;
    default:
      return false;
  }
}

}  // namespace NQService
