/*
 * Date, time, price and session arithmetic for building bars, on plain integers: dates as
 * YYYYMMDD, clock times as seconds from the start of the trading day. ParseSessions turns packed
 * session values into spans, and DayBars counts the bars in each span once, so that BarOf and
 * BarStart can map between seconds and bar numbers that run from 1 across the sessions. The date
 * functions do not check their input, so a date should pass IsValidDate first.
 */
#include "riveder/market/market_calendar.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace riveder::market {
namespace {

constexpr std::int32_t kDay = 86400;

// The civil date of a YYYYMMDD value, and back (proleptic Gregorian calendar).
std::chrono::year_month_day CivilDate(std::int32_t date) {
  return {std::chrono::year{date / 10000},
          std::chrono::month{static_cast<unsigned>(date / 100 % 100)},
          std::chrono::day{static_cast<unsigned>(date % 100)}};
}

std::int32_t DateOf(const std::chrono::year_month_day& ymd) {
  return static_cast<std::int32_t>(int(ymd.year()) * 10000 + unsigned(ymd.month()) * 100 +
                                   unsigned(ymd.day()));
}

std::int32_t DaysInMonth(std::int32_t y, std::int32_t m) {
  const std::chrono::year_month_day_last last{
      std::chrono::year{y},
      std::chrono::month_day_last{std::chrono::month{static_cast<unsigned>(m)}}};
  return static_cast<std::int32_t>(unsigned(last.day()));
}

std::int32_t SecondsOfHhMm(std::int32_t hhmm) { return hhmm % 100 * 60 + hhmm / 100 * 3600; }

// Rounds up, so a remainder gets a bar of its own: a span of 23400 s with 3600 s bars gives 7. An
// empty span gives 0.
std::int32_t BarsOf(const SessionSpan& span, std::int32_t length) {
  const std::int32_t width = span.end - span.start;
  return width <= 0 ? 0 : (width + length - 1) / length;
}

}  // namespace

bool IsValidDate(std::int32_t date) {
  const std::int32_t y = date / 10000;
  const std::int32_t m = date / 100 % 100;
  const std::int32_t d = date % 100;
  // The month is checked before DaysInMonth is called, which needs a real month.
  return date > 0 && y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

std::int32_t BarDate(std::int32_t period, std::int32_t date) {
  const std::int32_t y = date / 10000;
  const std::int32_t m = date / 100 % 100;
  switch (period) {
    case 8:
    case 11:
      return date;
    case 9:
    case 12: {
      // Back to the Sunday before (0 to 6 days).
      const std::chrono::sys_days day{CivilDate(date)};
      // Weekday subtraction wraps modulo 7, so it is never negative. Going through sys_days lets
      // the step cross a month: Friday 20240301 goes back 5 days to 20240225.
      return DateOf(
          std::chrono::year_month_day{day - (std::chrono::weekday{day} - std::chrono::Sunday)});
    }
    case 10:
    case 13:
      return y * 10000 + m * 100 + 1;
    case 14: {
      // Integer division finds the quarter: month 5 gives (5 - 1) / 3 * 3 + 3 = 6.
      const std::int32_t last_month = (m - 1) / 3 * 3 + 3;
      return y * 10000 + last_month * 100 + DaysInMonth(y, last_month);
    }
    case 15:
      return y * 10000 + (m <= 6 ? 630 : 1231);
    case 16:
      return y * 10000 + 1231;
    default:
      return 0;
  }
}

// Hours are not wrapped at 24: 90000 s gives 250000.
std::int32_t HhMmSs(std::int32_t seconds) {
  return seconds % 60 + seconds / 60 % 60 * 100 + seconds / 3600 * 10000;
}

// Places the point in decimal text and lets strtod convert it, so no scaling in floating point
// adds rounding: -5 with 2 decimals becomes "-0.05". Decimals are held to 0..30, which keeps the
// text within the buffers.
double DisplayPrice(std::int32_t price, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 30) decimals = 30;
  const std::int64_t value = price;
  const std::uint64_t magnitude =
      static_cast<std::uint64_t>(value < 0 ? -value : value);  // no overflow in 64 bits
  char digits[24];
  int n = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(magnitude));
  // Leading zeros so that at least one digit stands before the point.
  char padded[64];
  int at = 0;
  for (int i = n; i <= decimals; ++i) padded[at++] = '0';
  for (int i = 0; i < n; ++i) padded[at++] = digits[i];
  n = at;
  char text[72];
  int out = 0;
  if (value < 0) text[out++] = '-';
  for (int i = 0; i < n; ++i) {
    // With 0 decimals this never matches, and the text has no point.
    if (i == n - decimals) text[out++] = '.';
    text[out++] = padded[i];
  }
  text[out] = '\0';
  return std::strtod(text, nullptr);
}

Sessions ParseSessions(std::span<const std::int32_t> values) {
  Sessions sessions;
  for (const std::int32_t v : values) {
    // The first zero or negative value ends the list, as does a full span array.
    if (v <= 0 || sessions.count == static_cast<int>(sessions.spans.size())) break;
    SessionSpan& span = sessions.spans[static_cast<std::size_t>(sessions.count++)];
    span.start = SecondsOfHhMm(v / 10000);
    span.end = SecondsOfHhMm(v % 10000);
    // A session past midnight ends on the next day's seconds: 17001600 gives 61200 to 144000.
    // Equal start and end stay an empty span.
    if (span.end < span.start) span.end += kDay;
  }
  return sessions;
}

// The length must be positive, since it is a divisor here and in BarOf.
DayBars::DayBars(const Sessions& sessions, std::int32_t length)
    : sessions_(sessions), length_(length) {
  for (int i = 0; i < sessions_.count; ++i) {
    bars_[static_cast<std::size_t>(i)] =
        BarsOf(sessions_.spans[static_cast<std::size_t>(i)], length_);
    total_ += bars_[static_cast<std::size_t>(i)];
  }
}

std::int32_t DayBars::BarOf(std::int32_t seconds) const {
  if (total_ == 0) return 0;
  std::int32_t before = 0;
  for (int i = 0; i < sessions_.count; ++i) {
    const SessionSpan& span = sessions_.spans[static_cast<std::size_t>(i)];
    const std::int32_t bars = bars_[static_cast<std::size_t>(i)];
    // The window is whole bars, so it can run past the session's end; where windows overlap, the
    // earlier session takes the second.
    if (seconds >= span.start && seconds < span.start + length_ * bars) {
      return before + (seconds - span.start) / length_ + 1;
    }
    before += bars;
  }
  if (seconds < sessions_.spans[0].start) return 1;
  // The day's last bar also takes one bar length after its window (not after the session's end:
  // a bar length that does not divide the last session makes its window run past the end).
  const auto last = static_cast<std::size_t>(sessions_.count - 1);
  const std::int32_t last_end = sessions_.spans[last].start + length_ * bars_[last];
  if (seconds >= last_end && seconds < last_end + length_) return total_;
  return 0;
}

// Inverse of BarOf for bars from 1: with sessions of 2 and 3 bars, bar 4 becomes bar 2 of the
// second session. A number past the last bar gives 0.
std::int32_t DayBars::BarStart(std::int32_t bar) const {
  for (int i = 0; i < sessions_.count; ++i) {
    const std::int32_t bars = bars_[static_cast<std::size_t>(i)];
    if (bar <= bars)
      return sessions_.spans[static_cast<std::size_t>(i)].start + length_ * (bar - 1);
    bar -= bars;
  }
  return 0;
}

}  // namespace riveder::market
