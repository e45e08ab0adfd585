// The bar series: one contiguous array of bars of one symbol and period, the history bars first,
// then the live bars of the current trading day.
#ifndef NQSERVICE_VIEW_BAR_SERIES_H_
#define NQSERVICE_VIEW_BAR_SERIES_H_

#include <cstdint>
#include <memory>

#include "nqservice/views.h"
#include "view/bar_periods.h"
#include "view/price_cache.h"

namespace NQService {

class CNQHistData;
class CNQMinTick;
class CNQQuote;
class CNQSymbol;
class CNQTickData;

// CNQBarSeries implements INQBarSeries. The array holds H + N bars of BarSize(period) bytes,
// oldest first: bars 0 .. H - 1 are byte copies of the history view's records, bars H .. H + N - 1
// the live bars the series writes itself, from ticks (period 1, a tick data view), from minute
// records (periods 2..7, a minute tick view) or from the quote (every other period). Live prices
// are in display units (DisplayPriceValue), volumes doubles.
//
// Trading date: live bars are dated with the trade date of the quote's time stamp
// (nqservice/trading_day.h), and that day is the "today" every comparison with the history uses.
// Times are on the trading day's clock: tick bars carry the tick's time of day moved onto it
// (01:00 after a 21:00 open is 250000), minute bars their window's start. A symbol whose sessions
// all lie within one calendar day keeps the calendar date and the plain time of day.
//
// Live bars equal the trades the views hold after every Update, whatever the cadence: a tick
// catch-up fetches only the ticks the live part lacks; a minute Update writes the previously
// newest bar through the new newest one.
//
// The array: grows geometrically (at least 1.5 times its capacity, and by need + 10 bars), so a
// long history is copied only at a geometric series of sizes; a re-layout copies the history part
// afresh from the history view and carries the live bars after it. At a day change (LoadHistory
// with a later date, ReloadMinutes) the live bars go in place when the array fits: only the
// history records the view fetched anew are copied (the view fetches only what is new), so a
// year of day changes does not copy a growing history every day; a tick series' array, which
// held a day of ticks, is laid out afresh, and its tick view lets the day's ticks go. Every write
// lies inside the array whatever counts the views or the proxy answer. A re-layout that cannot
// allocate leaves the array, its capacity and both counts as they were. The host may read
// GetCount() bars from GetBars() until the next Update, LoadHistory, Rebuild, ReloadMinutes or
// Release.
//
// Ownership: owned by the host (Release). Owns its quote snapshot, its history view, its tick data
// view (period 1) or minute tick view (periods 2..7), and the bar array. Keeps a plain pointer to
// its symbol, which must outlive it.
//
// Threads: not thread-safe; one caller uses the series (and its views and symbol) at a time.
class CNQBarSeries final : public INQBarSeries {
 public:
  // Bars added beyond what a re-layout needs.
  static constexpr std::int32_t kGrowBars = 10;

  CNQBarSeries(std::int32_t period, CNQSymbol* symbol);
  CNQBarSeries(const CNQBarSeries&) = delete;
  CNQBarSeries& operator=(const CNQBarSeries&) = delete;

  // INQBarSeries, in slot order.
  std::int32_t ReservedA() override;
  void Release() override;
  std::int32_t GetKind() override;
  std::int32_t GetCount() override;
  std::int32_t GetHistoryCount() override;
  const void* GetBars() override;
  const void* GetBarArray() override;
  // Period 1: `a` is the newest tick's number and b = 1 announces new ticks (the ticks the live
  // part lacks are fetched with them, from where it ends); minute periods: the minute view's
  // Refresh arguments (an empty minute view loads every minute instead); other periods: ignored.
  // Update(1, 0) writes every live bar. Allocates nothing in the common case.
  void Update(std::int32_t a, std::int32_t b) override;
  // Fetches the history (`date` and `count` as INQHistData::Fetch takes them; a, b, c are passed
  // on) and lays the array out again. Drops the live bars when `date` is later than the history's
  // last date or the history already reaches the live bars' trading day.
  void LoadHistory(std::int32_t date, std::int32_t a, std::int32_t b, std::int32_t c,
                   std::int32_t count) override;
  // Reloads every history record and writes every live bar again.
  void Rebuild() override;
  // The first index below GetCount() whose bar's date >= `date` and whose bar's time >= `time`,
  // date and time compared each on its own; GetCount() when there is none.
  std::int32_t FindBar(std::int32_t date, std::int32_t time) override;
  // Minute periods: empties the minute view and drops the live bars; otherwise nothing.
  void ReloadMinutes() override;
  // Releases the owned views and frees the array. Last slot of the table.
  virtual ~CNQBarSeries();

  // Creates the quote snapshot, the history view and, for period 1, a tick data view (minute
  // periods: a minute tick view) of `tick_kind`. 1 on success; 0 when one of them cannot be
  // created or initialised (what was created stays owned and goes with the series).
  std::int32_t Init(std::int32_t tick_kind);

  // Makes room for `need` bars (for `keep` + N when that is more). Nothing happens when they fit
  // and `forced` is false. Otherwise a new zero-filled array: need + 10 bars when forced, else the
  // larger of need + 10 and 1.5 times the capacity (held below 2^31 bytes); the first `keep`
  // history records (as many as the view holds) are copied to its start, the N live bars after
  // them, and `keep` becomes the history count H. 1 on success; 0, with everything as it was, when
  // the allocation fails or the array would need 2^31 bytes or more.
  std::int32_t EnsureBars(std::int64_t need, std::int64_t keep, bool forced);
  // Frees the array; capacity and N become 0, H stays.
  void ClearBars();
  // Writes live bars i .. end - 1 (bar H + i onwards) from the tick data view (ticks i + 1 ..) or
  // the minute view (bars i + 1 .. of the day); bars beyond the array are not written. N becomes
  // at least the last bar written, + 1.
  void FillBars(std::int32_t i, std::int32_t end);
  // The minute-class part of FillBars: bar H + k from the minute records in the window of bar
  // k + 1 of the day (the first bar also takes earlier minutes, the day's last bar those up to
  // one bar length after its window), walking from the newest minute record down. A bar without
  // minutes shows the open, high, low and close of the bar before it as they are now, and volume 0.
  void FillMinuteBars(std::int64_t time_stamp, std::int32_t i, std::int32_t end);
  // Writes the day-class bar from the quote: bar H - 1 merged with today when `same_period`
  // (close, widened high and low, volume added to the history bar's, N = 0), else bar H (N = 1).
  // Nothing before the first tick or volume of the day.
  void UpdateFromQuote(bool same_period);
  // A quote volume as a bar volume: times the lot multiplier for symbol type 7. Exact in 64 bits.
  std::int64_t LotAdjust(std::int32_t value) const;
  // A stored price in display units (DisplayPriceValue); 0.0 without a formatter or symbol.
  // Remembered per series (CPriceCache), so that the prices a bar's minutes share are converted
  // once.
  double PriceAsDouble(std::int32_t value);

  // Period arithmetic over this series' period and the symbol's sessions (bar_periods.h).
  NQService::PeriodClass period_class() const { return ClassOfPeriod(period_); }
  std::int32_t PeriodSeconds() const { return NQService::PeriodSeconds(period_); }
  std::int32_t BarSize() const { return BarRecordSize(period_); }
  std::int32_t BarsPerDay() const { return NQService::BarsPerDay(period_, sessions_); }
  bool IsMultiDayPeriod() const { return NQService::IsMultiDayPeriod(period_); }
  // The bar of the day (from 1) that holds minute record n (from 1) of the minute view; 0 for
  // n < 1 or without a minute view.
  std::int32_t MinuteBarCount(std::int32_t n) const;
  // The window of bar n of the day in seconds of the trading day; false, outputs unchanged, when
  // no session holds bar n.
  bool BarWindow(std::int32_t n, std::int32_t* start, std::int32_t* end) const;
  // Whether the newest history bar still covers the trading day of `time_stamp`. The bar's date
  // is the history view's own record, which a merge of today into the array's copy never changes.
  bool IsSamePeriod(std::int64_t time_stamp) const;

  // State, for tests and tools.
  std::int32_t capacity() const { return capacity_; }
  std::int32_t live_count() const { return live_count_; }
  std::int32_t bars_per_day() const { return bars_per_day_; }
  bool overnight() const { return sessions_.overnight; }
  const TradingSessions& sessions() const { return sessions_; }
  CNQQuote* quote() const { return quote_.get(); }
  CNQHistData* history() const { return history_.get(); }
  CNQTickData* ticks() const { return ticks_.get(); }
  CNQMinTick* minutes() const { return minutes_.get(); }

 private:
  // Calls Release on a view the series owns.
  struct ReleaseView {
    template <typename T>
    void operator()(T* view) const {
      view->Release();
    }
  };
  template <typename T>
  using Owned = std::unique_ptr<T, ReleaseView>;

  // EnsureBars with a choice: `carry_live` false lays the array out without the live bars (N
  // becomes 0 on success).
  std::int32_t Layout(std::int64_t need, std::int64_t keep, bool forced, bool carry_live);
  // The array with the history view's first `held` records and no live bar (H = held, N = 0),
  // where the array's first `same` bars are known to equal the view's records. In place when the
  // array has room for the history and is not far larger than it and a day of live bars take:
  // only the records from `same` on (at least the newest history bar, which a merged live day
  // may have changed) are copied, and the bars that were in use past the history are zeroed, so a
  // day change costs the day's bars, not the whole history. Otherwise Layout(held, held, forced,
  // no live). 1 on success; 0 with everything as it was.
  std::int32_t DropLive(std::int64_t held, std::int64_t same);
  // The quote's time stamp (field 3) as the snapshot holds it now.
  std::int64_t QuoteTime() const;
  // The first bar an update must write again when minute record n was the newest before it: the
  // bar that holds it, or the one MinuteBarCount gives where that is lower. 0 for n < 1.
  std::int32_t FirstChangedBar(std::int32_t n) const;
  // The trading day of a time stamp (see the class comment).
  std::int32_t TradingDate(std::int64_t time_stamp) const;
  // FillBars, FillMinuteBars, UpdateFromQuote and IsSamePeriod for the trade date `date` that the
  // caller worked out once (Update does, for all of them).
  void FillBarsOn(std::int32_t date, std::int32_t i, std::int32_t end);
  void FillMinuteBarsOn(std::int32_t date, std::int32_t i, std::int32_t end);
  void UpdateFromQuoteOn(std::int32_t date, bool same_period);
  bool IsSamePeriodOn(std::int32_t today) const;
  // The history view's last date, 0 without one.
  std::int32_t HistoryLastDate() const;
  // Bar `index` of the array, or null when it lies outside the capacity.
  std::uint8_t* Bar(std::int64_t index) const;
  void FillTickBars(std::int32_t date, std::int32_t i, std::int32_t end);

  // Set at construction.
  const std::int32_t period_;
  CNQSymbol* const symbol_;  // not owned
  const TradingSessions sessions_;

  // Owned.
  Owned<CNQQuote> quote_;
  Owned<CNQHistData> history_;
  Owned<CNQTickData> ticks_;
  Owned<CNQMinTick> minutes_;
  std::int32_t bars_per_day_ = 0;
  std::uint8_t* bars_ = nullptr;  // capacity_ bars of BarSize() bytes, through record_alloc.h
  std::int32_t capacity_ = 0;
  std::int32_t live_count_ = 0;     // N
  std::int32_t history_count_ = 0;  // H; H + N <= capacity_ while there is an array
  std::int32_t live_offset_ = 0;    // bytes: H * BarSize() since the last re-layout
  // Leading history bars that are byte copies of the history view's records as the view holds
  // them (a merged live day may change bar H - 1 besides).
  std::int32_t copied_ = 0;
  CPriceCache prices_;  // display values of the symbol's prices
};

}  // namespace NQService

#endif  // NQSERVICE_VIEW_BAR_SERIES_H_
