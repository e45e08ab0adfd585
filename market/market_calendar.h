// The calendar arithmetic behind MarketFeed's history: valid dates, the dates of multi-day bars,
// HHMMSS times and prices in display units. Pure functions; safe for concurrent use.
//
// Internal to the market feed.
#ifndef NQSERVICE_MARKET_MARKET_CALENDAR_H_
#define NQSERVICE_MARKET_MARKET_CALENDAR_H_

#include <cstdint>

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

// The trading sessions, trade dates and bar windows of a day are the library's public rule
// (nqservice/trading_day.h), which the feed uses as it is.

}  // namespace riveder::market

#endif  // NQSERVICE_MARKET_MARKET_CALENDAR_H_
