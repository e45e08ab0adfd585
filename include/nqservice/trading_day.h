// Trading days: how a symbol's trading sessions divide time into trading days, which trading day
// (the trade date) a moment belongs to, where on that day's clock it lies, and which bar of a day
// a trade goes to. The library dates and places every live bar by these rules, and a host, a feed
// or a tool that builds or reads bars can use the same functions.
//
// The rule
// --------
// A symbol lists up to four sessions as start * 10000 + end, both HHMM in the exchange's local
// time (9001330 is 09:00 to 13:30). In list order they make one trading day:
// - A session whose end is before its start runs past midnight and ends the next day; one whose
//   end equals its start lasts 24 hours (1700-1700 is 17:00 to 17:00 the next day). 2400 is the end
//   of a day (0000-2400 is the whole calendar day).
// - A session that starts earlier in the day than the session before it starts the next day
//   (21:00-02:30, 09:00-11:30, 13:30-15:00 is one trading day from 21:00 to 15:00 the next day).
// - The trading day's clock counts seconds from the midnight before its first session's start:
//   after midnight it runs on past 24:00 (01:00 after a 21:00 open is 25:00, 90000 seconds).
// - A trading day whose first session runs past midnight is dated the day that session ends
//   (gold's 18:00-17:00 session that opens on Sunday evening is Monday's); any other, the day its
//   first session starts.
// - A moment between two trading days belongs to the nearer one: 17:05 after a 17:00 close is the
//   closing day's (after the close), 17:50 before an 18:00 open the next day's (before the open).
//   The day's stretch of time is 24 hours long and ends halfway between its last session's end and
//   the next day's first start.
// - When no session runs past midnight (every session of the day lies within one calendar day,
//   0000-2400 included), the trade date is the calendar date and the clock the time of day.
//
// Where a trade goes, for bars of L seconds (60 .. 3600): session i holds ceil(length / L) bars,
// bar k of it covering [start + L (k - 1), start + L k), numbered from 1 through the sessions in
// list order. A trade goes to the bar whose window holds it; one before the first session's start
// (before the open) to bar 1; one from the end of the day's last window up to L after it to the
// last bar; any other (in a break between sessions, or later after the close) to no bar of these
// lengths. Day bars take every trade of their trade date.
//
// Turning a bar's date and time back into a moment: a bar dated D with time HHMMSS lies at
// seconds hh * 3600 + mm * 60 + ss of the trading day's clock; the clock's midnight is the local
// midnight of ClockOriginDate(sessions, D) (D itself, or the day before for a trading day dated
// by its first session's end). WallClockOf does both steps and answers the local calendar date and
// time of day, which a host turns into a time stamp in the exchange's time zone (mktime with
// tm_isdst = -1 where the process runs in that zone).
//
// Everything here is a constexpr function of its arguments: no allocation, no state, no time zone
// (the caller breaks time stamps down into local dates and times); safe from any thread. Usable
// from C++17. Sizes and values may come from a proxy and are not trusted: every result stays
// defined, computed in 64 bits where a sum could leave 32.
#ifndef NQSERVICE_TRADING_DAY_H_
#define NQSERVICE_TRADING_DAY_H_

#include <cstddef>
#include <cstdint>

namespace NQService {

inline constexpr std::int32_t kSecondsPerDay = 86400;

// Seconds since midnight of an HHMM value, (x mod 100) * 60 + (x / 100) * 3600, on x as an
// unsigned 32-bit value with 32-bit wrap-around: minutes are not checked (870 reads as 09:10) and
// a negative x gives a large, meaningless value rather than undefined behaviour.
constexpr std::int32_t SecondsOfHHMM(std::int32_t x) {
  const auto u = static_cast<std::uint32_t>(x);
  return static_cast<std::int32_t>((u % 100u) * 60u + (u / 100u) * 3600u);
}

// HHMMSS of s seconds of a trading day's clock with signed (truncating) division: s mod 60 +
// ((s / 60) mod 60) * 100 + (s / 3600) * 10000. Hours are not folded into a day: 90000 gives
// 250000. Wraps at 32 bits for |s| beyond about 214748 hours instead of overflowing.
constexpr std::int32_t HHMMSSOfSeconds(std::int32_t s) {
  const auto seconds = static_cast<std::uint32_t>(s % 60);
  const auto minutes = static_cast<std::uint32_t>((s / 60) % 60 * 100);
  const auto hours = static_cast<std::uint32_t>(s / 3600) * 10000u;
  return static_cast<std::int32_t>(seconds + minutes + hours);
}

// Seconds of an HHMMSS value (hours may pass 23): hh * 3600 + mm * 60 + ss (always inside 32 bits
// for a 32-bit value). Negative values give 0.
constexpr std::int32_t SecondsOfHHMMSS(std::int32_t hhmmss) {
  if (hhmmss < 0) return 0;
  return hhmmss / 10000 * 3600 + hhmmss / 100 % 100 * 60 + hhmmss % 100;
}

// One session on the trading day's clock: [start, end) in seconds from the midnight before the
// day's first session's start.
struct SessionSpan {
  std::int32_t start = 0;
  std::int32_t end = 0;
};

// A symbol's trading day: its sessions on the day's clock and the numbers the rule needs. Plain
// data; build it with ParseSessions.
struct TradingSessions {
  static constexpr int kMaxSessions = 4;

  SessionSpan sessions[kMaxSessions] = {};
  std::int32_t count = 0;        // sessions in use, 0..4
  bool overnight = false;        // the day runs past midnight (some session ends after 24:00)
  bool dated_by_end = false;     // the first session runs past midnight: dated the day it ends
  std::int32_t first_start = 0;  // start of the first session (0 without sessions)
  // End of the day's 24-hour stretch on its clock: halfway between the last session's end and the
  // next day's first start for a day that runs past midnight, else 86400.
  std::int32_t day_end = kSecondsPerDay;
};

namespace trading_day_detail {

constexpr std::int32_t Clamp32(std::int64_t v) {
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v);
}

constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (Howard Hinnant's algorithms).
constexpr std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

constexpr std::int64_t CivilFromDays(std::int64_t z) {  // YYYYMMDD
  z += 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp + (mp < 10 ? 3 : -9);
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return y * 10000 + m * 100 + d;
}

constexpr std::int64_t SessionBars(const SessionSpan& session, std::int64_t length) {
  const std::int64_t span = std::int64_t{session.end} - session.start;
  if (span <= 0) return 0;
  return span / length + (span % length != 0 ? 1 : 0);
}

constexpr std::int32_t UsedCount(const TradingSessions& sessions) {
  return sessions.count < 0                               ? 0
         : sessions.count > TradingSessions::kMaxSessions ? TradingSessions::kMaxSessions
                                                          : sessions.count;
}

}  // namespace trading_day_detail

// The trading day of up to `n` session values (at most four are read). The list ends at the first
// value that is 0 or negative (NO_VALUE included).
constexpr TradingSessions ParseSessions(const std::int32_t* values, std::size_t n) {
  TradingSessions out;
  if (values == nullptr) return out;
  std::int64_t previous_start = 0;
  for (std::size_t i = 0; i < n && out.count < TradingSessions::kMaxSessions; ++i) {
    const std::int32_t v = values[i];
    if (v <= 0) break;
    std::int64_t start = SecondsOfHHMM(v / 10000);
    std::int64_t end = SecondsOfHHMM(v % 10000);
    if (end <= start) end += kSecondsPerDay;  // past midnight; equal bounds: 24 hours
    if (out.count > 0 && start < previous_start) {
      // Earlier in the day than the session before: the next day. Whole days until it is not.
      const std::int64_t days = (previous_start - start + kSecondsPerDay - 1) / kSecondsPerDay;
      start += days * kSecondsPerDay;
      end += days * kSecondsPerDay;
    }
    previous_start = start;
    SessionSpan& span = out.sessions[out.count];
    span.start = trading_day_detail::Clamp32(start);
    span.end = trading_day_detail::Clamp32(end);
    if (span.end > kSecondsPerDay) out.overnight = true;
    ++out.count;
  }
  if (out.count == 0) return out;
  out.first_start = out.sessions[0].start;
  out.dated_by_end = out.sessions[0].end > kSecondsPerDay;
  if (out.overnight) {
    std::int64_t last_end = 0;
    for (int i = 0; i < out.count; ++i) {
      if (out.sessions[i].end > last_end) last_end = out.sessions[i].end;
    }
    const std::int64_t next_open = std::int64_t{out.first_start} + kSecondsPerDay;
    out.day_end =
        trading_day_detail::Clamp32(trading_day_detail::FloorDiv(last_end + next_open, 2));
  }
  return out;
}

// The date of the day `days` after (before, when negative) a YYYYMMDD date; 0 for a date that is
// not a calendar date of the years 1..9999 or a result outside them.
constexpr std::int32_t AddDays(std::int32_t yyyymmdd, std::int64_t days) {
  const std::int64_t y = yyyymmdd / 10000;
  const std::int64_t m = yyyymmdd / 100 % 100;
  const std::int64_t d = yyyymmdd % 100;
  if (yyyymmdd <= 0 || y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return 0;
  constexpr std::int64_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  const std::int64_t month_days = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  if (d > month_days) return 0;
  // Within the month (the common case of a day before or after): no calendar conversion.
  if (d + days >= 1 && d + days <= month_days) return static_cast<std::int32_t>(yyyymmdd + days);
  if (days < -4000000 || days > 4000000) return 0;
  const std::int64_t out =
      trading_day_detail::CivilFromDays(trading_day_detail::DaysFromCivil(y, m, d) + days);
  if (out < 10101 || out > 99991231) return 0;
  return static_cast<std::int32_t>(out);
}

// Where a moment lies: its trade date and its seconds on that trading day's clock.
struct TradingMoment {
  std::int32_t date = 0;     // YYYYMMDD trade date; 0 when the calendar date is not one
  std::int32_t seconds = 0;  // seconds from the clock's midnight (86400 and above past midnight)
};

// A time of day `seconds` (0 .. 86399, as the proxy's records carry it) on the clock of the one
// trading day whose 24-hour stretch holds it: unchanged for a day without a session past midnight,
// else moved on by whole days into [day_end - 86400, day_end).
constexpr std::int32_t ClockSecondsOfTime(const TradingSessions& sessions, std::int32_t seconds) {
  if (!sessions.overnight) return seconds;
  const std::int64_t begin = std::int64_t{sessions.day_end} - kSecondsPerDay;
  const std::int64_t into = std::int64_t{seconds} - begin;
  const std::int64_t folded =
      into - trading_day_detail::FloorDiv(into, kSecondsPerDay) * kSecondsPerDay;
  return trading_day_detail::Clamp32(begin + folded);
}

// The trade date and trading-clock seconds of the local moment `calendar_date` (YYYYMMDD) at
// `seconds` (0 .. 86399) since its midnight: the trading day whose 24-hour stretch holds it. For a
// day without a session past midnight, the calendar date and the time of day unchanged.
constexpr TradingMoment PlaceMoment(const TradingSessions& sessions, std::int32_t calendar_date,
                                    std::int32_t seconds) {
  TradingMoment out;
  if (!sessions.overnight) {
    out.date = calendar_date;
    out.seconds = seconds;
    return out;
  }
  const std::int32_t clock = ClockSecondsOfTime(sessions, seconds);
  // The clock's midnight lies (clock - seconds) / 86400 days before the calendar day.
  const std::int64_t back = (std::int64_t{clock} - seconds) / kSecondsPerDay;
  out.date = AddDays(calendar_date, -back + (sessions.dated_by_end ? 1 : 0));
  out.seconds = clock;
  return out;
}

// The local calendar date whose midnight starts the clock of the trading day `trade_date`.
constexpr std::int32_t ClockOriginDate(const TradingSessions& sessions, std::int32_t trade_date) {
  return AddDays(trade_date, sessions.dated_by_end ? -1 : 0);
}

// The local calendar date and time of day (seconds) of `seconds` on the clock of trading day
// `trade_date`; a bar's time HHMMSS gives its seconds through SecondsOfHHMMSS.
constexpr TradingMoment WallClockOf(const TradingSessions& sessions, std::int32_t trade_date,
                                    std::int32_t seconds) {
  TradingMoment out;
  const std::int64_t days = trading_day_detail::FloorDiv(seconds, kSecondsPerDay);
  out.date = AddDays(ClockOriginDate(sessions, trade_date), days);
  out.seconds = static_cast<std::int32_t>(std::int64_t{seconds} - days * kSecondsPerDay);
  return out;
}

// Where a moment on the trading day's clock lies against its sessions.
enum class SessionPlace : std::int32_t {
  kBeforeOpen = 0,  // before the first session's start
  kInSession = 1,   // within a session, its end included
  kBreak = 2,       // between two sessions
  kAfterClose = 3,  // after the last session's end (or no session at all)
};

constexpr SessionPlace PlaceInSessions(const TradingSessions& sessions, std::int32_t seconds) {
  const std::int32_t used = trading_day_detail::UsedCount(sessions);
  if (used == 0) return SessionPlace::kAfterClose;
  if (seconds < sessions.first_start) return SessionPlace::kBeforeOpen;
  bool later = false;  // some session starts after `seconds`
  for (std::int32_t i = 0; i < used; ++i) {
    const SessionSpan& s = sessions.sessions[i];
    if (seconds >= s.start && seconds <= s.end) return SessionPlace::kInSession;
    if (s.start > seconds) later = true;
  }
  return later ? SessionPlace::kBreak : SessionPlace::kAfterClose;
}

// Bars of one trading day for bars of `length` seconds: summed over the sessions,
// ceil(session length / length). 0 for a length of 0 or less.
constexpr std::int32_t SessionBarsPerDay(const TradingSessions& sessions, std::int32_t length) {
  if (length <= 0) return 0;
  std::int64_t bars = 0;
  for (std::int32_t i = 0, used = trading_day_detail::UsedCount(sessions); i < used; ++i) {
    bars += trading_day_detail::SessionBars(sessions.sessions[i], length);
  }
  return trading_day_detail::Clamp32(bars);
}

// The window [*start, *end) on the day's clock of bar `n` (from 1) for bars of `length` seconds,
// and true; false with both outputs unchanged when no session holds bar n or length <= 0.
constexpr bool SessionBarWindow(const TradingSessions& sessions, std::int32_t length,
                                std::int32_t n, std::int32_t* start, std::int32_t* end) {
  if (length <= 0 || n < 1 || start == nullptr || end == nullptr) return false;
  std::int64_t left = n;
  for (std::int32_t i = 0, used = trading_day_detail::UsedCount(sessions); i < used; ++i) {
    const SessionSpan& s = sessions.sessions[i];
    const std::int64_t bars = trading_day_detail::SessionBars(s, length);
    if (left <= bars) {
      *start = trading_day_detail::Clamp32(s.start + std::int64_t{length} * (left - 1));
      *end = trading_day_detail::Clamp32(s.start + std::int64_t{length} * left);
      return true;
    }
    left -= bars;
  }
  return false;
}

// The bar (from 1) that a trade at `seconds` of the day's clock goes to, for bars of `length`
// seconds: the bar whose window holds it (the first in list order, should two overlap); bar 1
// before the first session's start; the last bar from the end of the last window up to `length`
// after it; 0 for no bar (a break between sessions, or later after the close).
constexpr std::int32_t SessionBarOf(const TradingSessions& sessions, std::int32_t length,
                                    std::int32_t seconds) {
  const std::int32_t used = trading_day_detail::UsedCount(sessions);
  if (length <= 0 || used == 0) return 0;
  std::int64_t before = 0;
  std::int64_t last_stop = 0;
  for (std::int32_t i = 0; i < used; ++i) {
    const SessionSpan& s = sessions.sessions[i];
    const std::int64_t bars = trading_day_detail::SessionBars(s, length);
    const std::int64_t stop = s.start + bars * length;
    if (seconds >= s.start && seconds < stop) {
      return trading_day_detail::Clamp32(before + (seconds - s.start) / length + 1);
    }
    before += bars;
    if (bars > 0) last_stop = stop;
  }
  if (before == 0) return 0;
  if (seconds < sessions.first_start) return 1;
  if (seconds >= last_stop && seconds < last_stop + length) {
    return trading_day_detail::Clamp32(before);
  }
  return 0;
}

// How many bars of `length` seconds a live day holds once its newest minute lies at `seconds` of
// the day's clock: the bar that holds that moment, where a moment before a session (the open
// included) counts for that session's first bar and one after the last session for the day's
// last bar. A moment on a window's first second counts for the window it starts (a trade at
// 09:35:00 is in the 09:35 bar). A session's end counts for its last bar.
constexpr std::int32_t SessionBarCount(const TradingSessions& sessions, std::int32_t length,
                                       std::int32_t seconds) {
  if (length <= 0) return 0;
  std::int64_t bars = 0;
  for (std::int32_t i = 0, used = trading_day_detail::UsedCount(sessions); i < used; ++i) {
    const SessionSpan& s = sessions.sessions[i];
    const std::int64_t k = trading_day_detail::SessionBars(s, length);
    if (seconds < s.start) return trading_day_detail::Clamp32(bars + 1);
    if (seconds <= s.end) {
      const std::int64_t into = (std::int64_t{seconds} - s.start) / length + 1;
      return trading_day_detail::Clamp32(bars + (into < k ? into : k));
    }
    bars += k;
  }
  return trading_day_detail::Clamp32(bars);
}

}  // namespace NQService

#endif  // NQSERVICE_TRADING_DAY_H_
