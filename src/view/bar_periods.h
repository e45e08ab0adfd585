// Period and trading-session arithmetic of the bar series: what a period number means, how a
// symbol's trading sessions divide a trading day into bars, which bar a minute falls into, the time
// window of a bar, whether the newest history bar of a multi-day period still covers today, and the
// date and time encodings every bar carries.
//
// Everything here is a pure function of its arguments (the date functions also read the process's
// local time zone); nothing allocates. Safe to call from any thread.
//
// Units: periods are numbers 1..16 (nqservice/constants.h: 1 ticks, 2..7 minutes, 8..16 days and
// longer; any other number is a day-class period of length 0). Times of day are seconds since
// midnight unless named HHMM or HHMMSS. Dates are YYYYMMDD. Time stamps are seconds since
// 1970-01-01 00:00:00 UTC.
#ifndef NQSERVICE_VIEW_BAR_PERIODS_H_
#define NQSERVICE_VIEW_BAR_PERIODS_H_

#include <cstdint>

#include "common/coding.h"
#include "nqservice/constants.h"
#include "nqservice/records.h"
#include "nqservice/trading_day.h"
#include "proxy/riveder.h"

namespace NQService {

// ---- Periods ----

// The classes, lengths and bar sizes of the periods (ClassOfPeriod, PeriodSeconds, BarRecordSize,
// IsMultiDayPeriod) are in nqservice/constants.h.

// ---- Encodings ----

// SecondsOfHHMM and HHMMSSOfSeconds are in nqservice/trading_day.h.

// YYYYMMDD of the local calendar day of a time stamp (the process's time zone, as localtime_r
// sees it). 0 when the C library cannot break the stamp down or its year does not fit the encoding.
std::int32_t DateOfTimeStamp(std::int64_t time_stamp);

// ---- Volumes ----

// The bar volume of a quote volume: multiplied by the symbol's lot multiplier for symbol type 7
// (kSymbolTypeLots), unchanged for every other type. The product of two 32-bit values is exact in
// 64 bits (a double would round it beyond 2^53).
constexpr std::int64_t LotAdjust(std::int32_t value, std::int32_t symbol_type,
                                 std::int32_t lot_multiplier) {
  return symbol_type == kSymbolTypeLots ? std::int64_t{value} * lot_multiplier
                                        : std::int64_t{value};
}

// ---- Trading sessions ----

// The trading day of the up to four session values of a symbol's base attributes (the rule of
// nqservice/trading_day.h).
TradingSessions SessionsOfBaseAttr(const NQSymbolBaseAttr& attr);

// Bars in one trading day: 1 for periods of 86400 seconds, 0 for periods of length 0 (the tick
// period and unknown numbers), which have no bars of a set length; otherwise SessionBarsPerDay.
std::int32_t BarsPerDay(std::int32_t period, const TradingSessions& sessions);

// The number (from 1 within the trading day) of the bar that holds a minute record stamped
// `minute_time` (its newest trade's time of day, as the proxy's minute records carry it; the bar
// series passes its newest minute record's). The time is read on the trading day's clock
// (ClockSecondsOfTime: 01:00 after a 21:00 open is 25:00) and counted by SessionBarCount: with a
// 09:30 open and period 2, 09:29:00 and 09:30:00 give 1 and 09:31:00 gives 2; with a second
// session from 13:00, 12:00:00 gives 121 after a morning of 120 bars. 1 for periods of 86400
// seconds, 0 for periods of length 0. The caller answers 0 itself when there is no minute record.
std::int32_t MinuteBarCount(std::int32_t period, const TradingSessions& sessions,
                            std::int32_t minute_time);

// The time window [*start, *end) on the trading day's clock of bar n (from 1) of the day, and
// true. False with both outputs unchanged when no session holds bar n (n < 1, n beyond the day's
// bars, no sessions) and for periods of 86400 seconds or of length 0. `start` and `end` must not
// be null.
bool BarWindow(std::int32_t period, const TradingSessions& sessions, std::int32_t n,
               std::int32_t* start, std::int32_t* end);

// ---- Trading day ----

// Where a time stamp lies in the symbol's trading calendar.
struct TradingDayTime {
  std::int32_t date = 0;     // YYYYMMDD of the trading day (the trade date)
  std::int32_t seconds = 0;  // seconds on that day's clock; 86400 and above past midnight
};

// The trade date and trading-clock seconds of a time stamp: its local calendar date and time of
// day (the process's time zone) placed by PlaceMoment. Live bars are dated with this date, so that
// one trading day's bars share one date and a history that already holds the day is recognised by
// its last date. {0, 0} when the C library cannot break the stamp down (see DateOfTimeStamp).
TradingDayTime TradingTime(std::int64_t time_stamp, const TradingSessions& sessions);

// Whether the newest history bar of a multi-day period, dated `bar_date`, also covers the trading
// day `today` (both YYYYMMDD):
//   9, 12:   today lies in the bar's month or in the month after it (December: January of the
//            next year), and diff < 7, where diff = today's day - bar's day + 1, plus the days of
//            the bar's month when today lies in the month after (February counts 28).
//   10, 13:  same year and month.
//   14, 15:  same year, and today's month is not later than the bar's.
//   16:      same year.
//   others:  false.
// Years are compared, so a January day never joins the previous year's quarter or half year, and
// a month or week bar of an earlier year (or a week bar more than a month old) is never the
// current one. When either date has a month outside 1..12 (0 for a bar without a date, or for a
// today the C library could not break down), the answer is false.
bool IsSamePeriod(std::int32_t period, std::int32_t bar_date, std::int32_t today);

}  // namespace NQService

#endif  // NQSERVICE_VIEW_BAR_PERIODS_H_
