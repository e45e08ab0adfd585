// The bars a bar series must hold, computed from the recorded trades alone, so that what the
// library builds can be checked against an independent fold.
//
// What the bars are
// -----------------
// Periods: 1 is the tick period (one bar per trade); 2..7 are minute periods with bars of
// L = 60, 300, 600, 900, 1800 and 3600 seconds; 8..16 are day-class periods, of which 9, 10, 12,
// 13, 14, 15 and 16 span several days (9 and 12 a week, 10 and 13 a month, 14 a quarter, 15 a half
// year, 16 a year) and 8 and 11 one day.
//
// Sessions: an instrument's session values start*10000+end (HHMM each, at most four, the list ends
// at the first value <= 0) become [s, e) in seconds since midnight, e + 86400 when e < s (a session
// past midnight), in list order; s0 is the first start. A trade's time t is its trading seconds,
// already past 86400 after midnight for such an instrument. Session i holds ceil((e - s) / L)
// windows, window k of it covering [s + L(k-1), s + Lk); the windows are numbered through the
// sessions in order, and their sum is the day's bar count. HHMMSS(x) = x%60 + (x/60%60)*100 +
// (x/3600)*10000, so 25:01:30 stays 250130.
//
// Volumes are as traded, except that the day-class bars of an instrument of symbol type 7 count
// them times its lot multiplier.
//
// A series holds the history of every earlier trading day (what the feed writes at each day end),
// then the live bars of the current day D.
//
// History, oldest first:
// - Tick period: one bar per trade: the trading date, HHMMSS(t), the price and the volume.
// - Minute periods: a trade goes to the window that holds t (the first in order, should two
//   overlap); t before s0 goes to the day's first bar; t in [end of the last window, that end + L)
//   to the day's last bar; any other t (a break, or later) to no bar. One bar per window that got a
//   trade: the trading date, HHMMSS(window start), open = first trade, high, low, close = last,
//   volume = the sum. Windows without trades are not written.
// - 8 and 11: one bar per trading day: its date, time 0, the day's open, high, low, close and
//   volume.
// - Multi-day: the day bars merge into one bar per week (Sunday to Saturday, dated the Sunday), per
//   month (dated YYYYMM01), quarter (dated its last day: YYYY0331, 0630, 0930, 1231), half year
//   (YYYY0630, YYYY1231) or year (YYYY1231): open of the first day, high and low over all, close
//   of the last, volumes summed.
//
// Live bars of the current day D:
// - Tick period: one bar per trade of D in order, dated D.
// - Minute periods: the bar count of a time t is: r = 0; for each session in order: if t < s,
//   r + 1; else if t <= e, r + ceil((t-s)/L); else r += ceil((e-s)/L) and go on; after the last
//   session r. (A time on a window's first second thus counts for the bar before, and a time in a
//   break for the next session's first bar.) The series fills bars as it learns of each trade: with
//   f the count of the trade's time and h that of the trade before (0 for the day's first), it
//   fills bar f alone, or bars h..f (1..f when h is 0) when f > h + 1; nothing when f is 0. N, the
//   number of live bars, is the largest f of the day. Filling bar n shows the trades of D received
//   so far whose t lies in its window (bar 1 also every earlier trade, the day's last bar also
//   those up to one L after its window): open = first, high, low, close = last, volume = the sum;
//   without any, volume 0, and each of open, high, low and close it showed as 0 takes the bar
//   before's (for bar 1 the newest history bar; none without one). A bar shows what it showed when
//   last filled. Dated D, time HHMMSS(window start).
// - 8 and 11: one bar dated D, time 0, with D's open, high, low, close and volume.
// - Multi-day: when the newest history bar (date y/m/d) already covers D, D is merged into it and
//   there is no live bar: open kept, high and low widened, close = D's last, volume added, the
//   date becomes D (the series dates the bar it writes with the current day), time kept. It covers
//   D for 9 and 12 when D lies in month m of year y or in the month after it and diff < 7, diff =
//   D.day - d + 1 in the same month, else days of month m (February always 28) + D.day - d + 1; for
//   10 and 13 when D lies in month m of year y; for 14 and 15 when D lies in year y and D's month
//   <= m; for 16 when D lies in year y. Otherwise one bar as for 8.
// A day without trades of the instrument has no live bar and adds nothing to the history.
#ifndef NQSERVICE_TOOLS_REPLAY_REFERENCE_BARS_H_
#define NQSERVICE_TOOLS_REPLAY_REFERENCE_BARS_H_

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "replay/bars_csv.h"
#include "replay/session.h"
#include "replay/trading_day.h"
#include "riveder/riveder_feed.h"

namespace replay {

// Price units of one instrument to a display value (the formatter's display value, read back).
using PriceValue = std::function<double(int instrument, std::int32_t price)>;

// Bar length in seconds: 60..3600 for periods 2..7, 0 otherwise.
std::int32_t PeriodSeconds(int period);
bool IsDayClassPeriod(int period);  // 8..16
bool IsMultiDayPeriod(int period);  // 9, 10, 12..16

// HHMMSS of seconds since midnight (hours may pass 23).
std::int32_t Hhmmss(std::int32_t seconds);

// Bars of one trading day for bar length `length` (> 0).
std::int32_t BarsPerDay(const std::vector<SessionSpan>& sessions, std::int32_t length);
// The number of live bars when the day's newest trade is at `t`.
std::int32_t LiveBarCount(const std::vector<SessionSpan>& sessions, std::int32_t length,
                          std::int32_t t);
// Whether the newest history bar of multi-day `period`, dated `bar_date`, already covers `day`.
bool CoversDay(int period, std::int32_t bar_date, std::int32_t day);

// The fold of one instrument's trades, day by day. Feed it the instrument's trades in replay
// order; after a day's last trade, Expected gives what a series of each period must hold then.
// Plain value; not thread-safe.
class ReferenceFold {
 public:
  // `def` gives the sessions, the symbol type and the lot multiplier; `price` turns the
  // instrument's price units into display values.
  ReferenceFold(const riveder::SymbolDef& def, std::function<double(std::int32_t)> price);

  // Makes `date` the current day: the current day, when earlier, becomes history. An earlier or
  // equal date changes nothing.
  void BeginDay(std::int32_t date);
  // Adds a trade; a trade of a later trading day begins that day first. A trade of an earlier
  // trading day than the current one is ignored (the trades of an instrument never go back).
  void Add(const Trade& trade);

  std::int32_t current_day() const { return day_; }

  // History and live bars of `period` now; empty for a period outside 1..16.
  std::vector<Bar> Expected(int period) const;

 private:
  struct Point {
    std::int32_t t;
    double price;
    std::int64_t volume;
  };

  void CloseDay();
  Bar DayBar() const;  // D's open, high, low, close and volume (lot rule); needs trades
  void AppendTickBars(std::vector<Bar>* bars) const;  // one bar per trade of D, in replay order
  std::vector<Bar> LiveMinuteBars(std::int32_t length, const Bar* previous) const;
  void FoldMinuteHistory(int period, std::vector<Bar>* history) const;

  // Set at construction.
  std::vector<SessionSpan> sessions_;
  double day_volume_factor_;
  std::function<double(std::int32_t)> price_;

  std::int32_t day_ = 0;
  std::vector<Point> trades_;                 // of day_, in replay order
  std::array<std::vector<Bar>, 17> history_;  // by period; [0] unused
};

// What a series of `period` of instrument `instrument` holds at the end of trading day `day`: the
// fold of the session's trades of that instrument on `day` and every earlier day.
std::vector<Bar> ExpectedBars(const Session& session, int instrument, int period, std::int32_t day,
                              const PriceValue& price);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_REFERENCE_BARS_H_
