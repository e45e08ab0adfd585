#include "view/bar_periods.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace NQService {
namespace {

// Bars of one session: ceil(length / period_seconds), none for a session of negative length.
// period_seconds > 0.
std::int32_t SessionBars(const TradingSessions::Session& session, std::int32_t period_seconds) {
  const std::int32_t length = session.end - session.start;
  if (length <= 0) return 0;
  return length / period_seconds + (length % period_seconds != 0 ? 1 : 0);
}

// Days of each month of a common year. The weekly rule of IsSamePeriod counts February as 28 in
// every year; the trading-day calendar uses the real length.
constexpr std::int32_t kDaysOfMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

std::int32_t DaysInMonth(std::int64_t year, std::int64_t month) {
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDaysOfMonth[month - 1];
}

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

// The last quarter hour one thread broke down, under the TZ value it was broken down with.
// localtime_r costs about as much as a whole bar update (past a zone's last transition the C
// library works the zone's rule out again on every call), and a series asks for the same few
// seconds many times per tick, so the quarter hour is kept and a stamp inside it is the kept
// start plus its seconds. A quarter hour is kept only when its local time runs through it
// unbroken (no change of offset inside, an offset that is a whole number of quarter hours).
struct QuarterHour {
  static constexpr std::int64_t kSeconds = 900;
  static constexpr std::size_t kZoneSize = 64;

  std::int64_t index = INT64_MIN;  // time stamp / kSeconds (rounded down) of `start`
  std::tm start{};
  bool has_zone = false;  // TZ was set
  char zone[kZoneSize] = {};
};

bool SameZone(const QuarterHour& kept, const char* zone) {
  if (zone == nullptr) return !kept.has_zone;
  return kept.has_zone && std::strcmp(kept.zone, zone) == 0;
}

// Local broken-down time of a time stamp; false when the C library cannot represent it.
bool LocalTime(std::int64_t time_stamp, std::tm* out) {
  thread_local QuarterHour kept;
  // Far from the representable ends only, so that the quarter hour's bounds stay computable.
  constexpr std::int64_t kReach = std::int64_t{1} << 60;
  if (time_stamp <= -kReach || time_stamp >= kReach) return CLocalTime(time_stamp, out);
  const char* zone = std::getenv("TZ");
  const std::int64_t index = time_stamp >= 0 ? time_stamp / QuarterHour::kSeconds
                                             : -((-time_stamp - 1) / QuarterHour::kSeconds) - 1;
  const std::int64_t into = time_stamp - index * QuarterHour::kSeconds;  // 0..899
  if (index != kept.index || !SameZone(kept, zone)) {
    const std::int64_t first = index * QuarterHour::kSeconds;
    std::tm start{};
    std::tm last{};
    if (!CLocalTime(first, &start) || !CLocalTime(first + QuarterHour::kSeconds - 1, &last)) {
      return CLocalTime(time_stamp, out);
    }
    const bool unbroken = start.tm_sec == 0 && start.tm_min % 15 == 0 && last.tm_sec == 59 &&
                          last.tm_min == start.tm_min + 14 && last.tm_hour == start.tm_hour &&
                          last.tm_mday == start.tm_mday && last.tm_isdst == start.tm_isdst;
    const bool zone_fits = zone == nullptr || std::strlen(zone) < QuarterHour::kZoneSize;
    if (!unbroken || !zone_fits) {
      kept.index = INT64_MIN;
      return CLocalTime(time_stamp, out);
    }
    kept.index = index;
    kept.start = start;
    kept.has_zone = zone != nullptr;
    if (zone != nullptr) std::strcpy(kept.zone, zone);
  }
  *out = kept.start;
  out->tm_min += static_cast<int>(into / 60);
  out->tm_sec = static_cast<int>(into % 60);
  return true;
}

// Sessions in use, within the array whatever a caller stored in `count`.
std::int32_t UsedCount(const TradingSessions& sessions) {
  if (sessions.count < 0) return 0;
  return sessions.count < TradingSessions::kMaxSessions ? sessions.count
                                                        : TradingSessions::kMaxSessions;
}

}  // namespace

TradingSessions TradingSessions::FromValues(std::span<const std::int32_t> values) {
  TradingSessions out;
  const std::size_t n = values.size() < kMaxSessions ? values.size() : kMaxSessions;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t v = values[i];
    if (v <= 0) break;  // NO_VALUE is negative
    Session& session = out.sessions[static_cast<std::size_t>(out.count)];
    session.start = SecondsOfHHMM(v / 10000);
    session.end = SecondsOfHHMM(v % 10000);
    if (session.end < session.start) {
      session.end += kSecondsPerDay;
      out.overnight = true;
    }
    ++out.count;
  }
  if (out.count > 0) out.first_start = out.sessions[0].start;
  return out;
}

TradingSessions TradingSessions::FromBaseAttr(const NQSymbolBaseAttr& attr) {
  std::array<std::int32_t, kMaxSessions> values{};
  for (int i = 0; i < kMaxSessions; ++i) {
    values[static_cast<std::size_t>(i)] =
        LoadI32(At(attr.bytes, NQSymbolBaseAttr::kSessions + 4 * i));
  }
  return FromValues(values);
}

std::int32_t BarsPerDay(std::int32_t period, const TradingSessions& sessions) {
  const std::int32_t length = PeriodSeconds(period);
  if (length == kSecondsPerDay) return 1;
  if (length == 0) return 0;
  std::int32_t bars = 0;
  for (std::int32_t i = 0, used = UsedCount(sessions); i < used; ++i) {
    bars += SessionBars(sessions.sessions[static_cast<std::size_t>(i)], length);
  }
  return bars;
}

std::int32_t MinuteBarCount(std::int32_t period, const TradingSessions& sessions,
                            std::int32_t minute_time) {
  const std::int32_t length = PeriodSeconds(period);
  if (length == kSecondsPerDay) return 1;
  if (length == 0) return 0;
  // One shift into the trading day's clock, before any session is looked at: every session then
  // compares against the same time, whichever of them runs past midnight.
  std::int32_t t = minute_time;
  if (sessions.overnight && t < sessions.first_start) t += kSecondsPerDay;
  std::int32_t bars = 0;
  for (std::int32_t i = 0, used = UsedCount(sessions); i < used; ++i) {
    const TradingSessions::Session& session = sessions.sessions[static_cast<std::size_t>(i)];
    if (t < session.start) return bars + 1;
    if (t <= session.end) {
      const std::int32_t into = t - session.start;
      return bars + into / length + (into % length != 0 ? 1 : 0);
    }
    bars += SessionBars(session, length);
  }
  return bars;
}

bool BarWindow(std::int32_t period, const TradingSessions& sessions, std::int32_t n,
               std::int32_t* start, std::int32_t* end) {
  const std::int32_t length = PeriodSeconds(period);
  if (length == kSecondsPerDay || length == 0 || n < 1) return false;
  for (std::int32_t i = 0, used = UsedCount(sessions); i < used; ++i) {
    const TradingSessions::Session& session = sessions.sessions[static_cast<std::size_t>(i)];
    const std::int32_t bars = SessionBars(session, length);
    if (n <= bars) {
      *start = session.start + length * (n - 1);
      *end = session.start + length * n;
      return true;
    }
    n -= bars;
  }
  return false;
}

std::int32_t DateOfTimeStamp(std::int64_t time_stamp) {
  std::tm tm{};
  if (!LocalTime(time_stamp, &tm)) return 0;
  return EncodeDate(std::int64_t{tm.tm_year} + 1900, std::int64_t{tm.tm_mon} + 1, tm.tm_mday);
}

TradingDayTime TradingTime(std::int64_t time_stamp, const TradingSessions& sessions) {
  std::tm tm{};
  if (!LocalTime(time_stamp, &tm)) return {};
  std::int64_t year = std::int64_t{tm.tm_year} + 1900;
  std::int64_t month = std::int64_t{tm.tm_mon} + 1;
  std::int64_t day = tm.tm_mday;
  std::int32_t seconds = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  if (sessions.overnight && seconds < sessions.first_start) {
    seconds += kSecondsPerDay;
    if (--day == 0) {
      if (--month == 0) {
        month = 12;
        --year;
      }
      day = DaysInMonth(year, month);
    }
  }
  const std::int32_t date = EncodeDate(year, month, day);
  if (date == 0) return {};
  return {date, seconds};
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
    case 9:
    case 12: {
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
    case 10:
    case 13:
      return year == bar_year && month == bar_month;
    case 14:
    case 15:
      return year == bar_year && month <= bar_month;
    case 16:
      return year == bar_year;
    default:
      return false;
  }
}

}  // namespace NQService
