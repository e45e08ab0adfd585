// The calendar and session arithmetic behind MarketFeed's history: trading dates, the dates of
// multi-day bars, the bar windows of a trading day's sessions, HHMMSS times and prices in display
// units. Pure functions; safe for concurrent use.
//
// Internal to the market feed.
#ifndef NQSERVICE_PLATFORM_RIVEDER_MARKET_MARKET_CALENDAR_H_
#define NQSERVICE_PLATFORM_RIVEDER_MARKET_MARKET_CALENDAR_H_

#include <array>
#include <cstdint>
#include <span>

namespace riveder::market {

// A real calendar date YYYYMMDD (Gregorian, years 1..9999).
bool IsValidDate(std::int32_t date);

// The date a bar of a day-class period (8..16) carries for a trading day `date`: the day itself
// (8, 11), the Sunday that starts its Sunday-to-Saturday week (9, 12), the first of its month
// (10, 13), the last day of its quarter (14) or half year (15), the last day of its year (16).
// Trading days with the same bar date share one bar. `date` must be valid; 0 for any other period.
std::int32_t BarDate(std::int32_t period, std::int32_t date);

// HHMMSS of `seconds` since midnight of the trading day; past 24 hours the hours go on (25:01:30
// is 250130). `seconds` must be below 48 hours.
std::int32_t HhMmSs(std::int32_t seconds);

// A price in display units: the price's decimal text with `decimals` digits after the point (13137
// with 1 decimal is "1313.7"), read back as a double. Decimals below 0 count as 0.
double DisplayPrice(std::int32_t price, int decimals);

// One trading session in seconds since midnight of the trading day; `end` lies past 86400 for a
// session that runs past midnight.
struct SessionSpan {
  std::int32_t start = 0;
  std::int32_t end = 0;
};

// The trading sessions of a symbol's session values (start * 10000 + end, HHMM each): at most
// four, the list ends at the first value that is not positive; a session whose end is before its
// start runs past midnight.
struct Sessions {
  std::array<SessionSpan, 4> spans{};
  int count = 0;
};
Sessions ParseSessions(std::span<const std::int32_t> values);

// The bars of one trading day for a bar length of `length` seconds (> 0): session i holds
// ceil((end - start) / length) bars, bar k of it covers [start + length (k - 1), start + length k),
// numbered from 1 through the sessions in order.
class DayBars {
 public:
  DayBars(const Sessions& sessions, std::int32_t length);
  // Bars of the day.
  std::int32_t Count() const { return total_; }
  // The bar (1..Count()) a trade at `seconds` of the trading day goes to: the bar whose window
  // holds it; bar 1 before the first session's start; the last bar from the end of its window
  // up to one bar length after it; 0 (no bar) in a break between sessions or later than that.
  std::int32_t BarOf(std::int32_t seconds) const;
  // Start of bar `bar` (1..Count()) in seconds of the trading day.
  std::int32_t BarStart(std::int32_t bar) const;

 private:
  Sessions sessions_;
  std::int32_t length_;
  std::array<std::int32_t, 4> bars_{};  // bars of each session
  std::int32_t total_ = 0;
};

}  // namespace riveder::market

#endif  // NQSERVICE_PLATFORM_RIVEDER_MARKET_MARKET_CALENDAR_H_
