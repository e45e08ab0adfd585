#include "market/market_calendar.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace riveder::market {
namespace {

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

}  // namespace

bool IsValidDate(std::int32_t date) {
  const std::int32_t y = date / 10000;
  const std::int32_t m = date / 100 % 100;
  const std::int32_t d = date % 100;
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
      return DateOf(
          std::chrono::year_month_day{day - (std::chrono::weekday{day} - std::chrono::Sunday)});
    }
    case 10:
    case 13:
      return y * 10000 + m * 100 + 1;
    case 14: {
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

std::int32_t HhMmSs(std::int32_t seconds) {
  return seconds % 60 + seconds / 60 % 60 * 100 + seconds / 3600 * 10000;
}

double DisplayPrice(std::int32_t price, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 30) decimals = 30;
  // A 32-bit price and a power of ten up to 10^22 are both exact doubles, and one IEEE division
  // rounds their quotient correctly: the same double strtod reads from the exact decimal text.
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (decimals <= 22) return static_cast<double>(price) / kPowers[decimals];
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
    if (i == n - decimals) text[out++] = '.';
    text[out++] = padded[i];
  }
  text[out] = '\0';
  return std::strtod(text, nullptr);
}

}  // namespace riveder::market
