// The bars a bar series must hold, computed from the recorded trades alone, so that what the
// library builds can be checked against an independent fold. Nothing here calls the library or
// its public headers' session and bar functions: the sessions are parsed and the bars placed
// again, by the rules below.
//
// The one model: after every refresh of an instrument (its quote, tick view, every series
// Update(n, 1) with n its trades of the day so far), every bar of every series equals the fold of
// the instrument's trades up to that refresh. It holds for any refresh cadence: after each trade,
// once per timer tick, or once at the day's end.
//
// Periods
// -------
// 1 is the tick period (one bar per trade); 2..7 are minute periods with bars of L = 60, 300, 600,
// 900, 1800 and 3600 seconds; 8..16 are day-class periods, of which 9, 10, 12, 13, 14, 15 and 16
// span several days (9 and 12 a week, 10 and 13 a month, 14 a quarter, 15 a half year, 16 a year)
// and 8 and 11 one day.
//
// Sessions and trading days
// -------------------------
// An instrument lists up to four session values start*10000+end (HHMM each, exchange time; the
// list ends at the first value <= 0). In list order they make one trading day, on a clock that
// counts seconds from the midnight before the first session's start: a session's end at or
// before its start lies on the next day (equal bounds: 24 hours; 2400 is the end of a day); a
// session that starts earlier than the one before it starts the next day (21:00-02:30,
// 09:00-11:30, 13:30-15:00 is 21:00 to 39:00). Each trade comes with its trade date and its
// seconds t on that day's clock (the reader places it; see input/session.h); the fold takes both as
// given. Session i, [s, e) on the clock, holds ceil((e - s) / L) windows, window k of it covering
// [s + L(k-1), s + Lk) (the last may run past e); the windows are numbered from 1 through the
// sessions in list order, and their number is the day's bar count B (1 440 one-minute bars for
// 00:00-24:00 and for 17:00-17:00). HHMMSS(x) = x%60 + (x/60%60)*100 + (x/3600)*10000, so 25:01:30
// stays 250130.
//
// Where a trade goes (minute periods): to the bar whose window holds t (the first in list order,
// should two overlap); before the first session's start: bar 1; from the end of the day's last
// window up to one L after it: bar B; anywhere else (a break between sessions, or later after the
// close): no bar. A trade on a session's end that another session follows thus goes to no bar.
//
// The live bar count N of a moment t (the newest trade's): r = 0; for each session in order: if
// t < s, N = r + 1 (a moment before a session counts for that session's first bar); if t <= e,
// N = r + min((t - s) / L + 1, k) with k the session's windows (a moment on a window's first
// second counts for the window it starts, a session's end for that session's last bar); else
// r += k and on; after the last session N = B.
//
// What a series holds
// -------------------
// The history of every earlier trading day (what the feed writes at each day end), then the live
// bars of the current day D (the trade date of the day being replayed). The history holds bars
// only: the tick period, whose bars are single trades, has none.
//
// History, oldest first:
// - Tick period: none; a tick series holds the live day's trades alone.
// - Minute periods: one bar per window that got a trade (windows without trades are not written):
//   the trade date, HHMMSS(window start), open = its first trade, high, low, close = its last,
//   volume = the sum.
// - 8 and 11: one bar per trading day: its date, time 0, the day's open, high, low, close and
//   volume (every trade of the trade date, wherever it lies against the sessions).
// - Multi-day: the day bars merge into one bar per week (Sunday to Saturday, dated the Sunday), per
//   month (dated YYYYMM01), quarter (dated its last day: YYYY0331, 0630, 0930, 1231), half year
//   (YYYY0630, YYYY1231) or year (YYYY1231): open of the first day, high and low over all, close
//   of the last, volumes summed.
//
// Live bars of D, from the trades of D fed so far:
// - Tick period: one bar per trade in order, dated D, time HHMMSS(t).
// - Minute periods: N bars, N the live bar count of the newest trade. Bar n: dated D, time
//   HHMMSS(its window's start), open, high, low, close and volume the fold of the trades that go to
//   bar n. A bar without trades has volume 0 and, for each of open, high, low and close, the bar
//   before's value (bar 1: the newest history bar's; 0 without history).
// - 8 and 11: one bar dated D, time 0, with D's open, high, low, close and volume.
// - Multi-day: when the newest history bar (date y/m/d) already covers D, D is merged into it and
//   there is no live bar: open kept, high and low widened, close = D's last, volume added, the
//   date becomes D, time kept. It covers D for 9 and 12 when D lies in month m of year y or in the
//   month after it and diff < 7, diff = D.day - d + 1 in the same month, else days of month m
//   (February always 28) + D.day - d + 1; for 10 and 13 when D lies in month m of year y; for 14
//   and 15 when D lies in year y and D's month <= m; for 16 when D lies in year y. Otherwise one
//   bar as for 8.
// A day without trades of the instrument has no live bar and adds nothing to the history.
//
// Volumes: in every period, a trade counts its volume times the lot multiplier for an instrument
// of symbol type 7 (its trades count lots of that many units: the feed gives its ticks and minutes
// in units and its quote in lots, which the series' day-class bars multiply), else its volume.
//
// Documented rules of the series that differ from a plain fold of the period
// ---------------------------------------------------------------------------
// - Empty live minute bars are shown (volume 0, the bar before's prices, as above) up to N, and a
//   bar after the newest trade's bar can be shown: a newest trade in a break makes N the next
//   session's first bar, which is shown empty. History writes no empty bar.
// - A multi-day bar that takes in the live day carries D as its date (the series dates what it
//   writes with the current day), not the period's own date, until the history takes the day in.
// - Prices are the formatter's display values of the trades' prices (the library's own price text
//   read back), the one thing the check takes from the library.
#ifndef NQSERVICE_TOOLS_REPLAY_OUTPUT_REFERENCE_BARS_H_
#define NQSERVICE_TOOLS_REPLAY_OUTPUT_REFERENCE_BARS_H_

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "replay/input/session.h"
#include "replay/output/bars_csv.h"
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

// One session on the trading day's clock, [start, end) in seconds.
struct SessionWindow {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// The sessions of a base-attribute session list on the trading day's clock, by the rule above.
std::vector<SessionWindow> TradingDaySessions(const std::vector<std::int32_t>& values);

// Bars of one trading day for bar length `length` (> 0).
std::int32_t BarsPerDay(const std::vector<SessionWindow>& sessions, std::int32_t length);
// The live bar count N when the day's newest trade is at `t`.
std::int32_t LiveBarCount(const std::vector<SessionWindow>& sessions, std::int32_t length,
                          std::int64_t t);
// The bar (from 1) a trade at `t` goes to; 0 for none.
std::int32_t BarOfTrade(const std::vector<SessionWindow>& sessions, std::int32_t length,
                        std::int64_t t);
// Whether the newest history bar of multi-day `period`, dated `bar_date`, already covers `day`.
bool CoversDay(int period, std::int32_t bar_date, std::int32_t day);

// The fold of one instrument's trades, day by day. Feed it the instrument's trades in replay
// order; at any moment Expected gives what a series of each period must hold after a refresh
// that saw every trade added so far. It keeps the history bars it expects and the current day's
// trades, never the trades of a day that ended. Plain value; not thread-safe.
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
    std::int32_t t;  // seconds on the trading day's clock
    double price;
    std::int64_t volume;  // units
  };

  void CloseDay();
  Bar DayBar() const;  // D's open, high, low, close and volume (lot rule); needs trades
  void AppendTickBars(std::vector<Bar>* bars) const;  // one bar per trade of D, in replay order
  std::vector<Bar> LiveMinuteBars(std::int32_t length, const Bar* previous) const;
  void FoldMinuteHistory(int period, std::vector<Bar>* history) const;

  // Set at construction.
  std::vector<SessionWindow> sessions_;
  std::int64_t volume_factor_;  // units per traded lot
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

#endif  // NQSERVICE_TOOLS_REPLAY_OUTPUT_REFERENCE_BARS_H_
