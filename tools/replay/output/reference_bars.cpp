/*
 * Folds trades into the bars that each period from 1 to 16 should show. ReferenceFold keeps the
 * current day's trades; when a later date arrives, CloseDay turns them into bars of history and
 * drops them. Expected copies one period's history and adds the live day by different rules:
 * minute bars without trades are filled in, and a multi-day bar takes the live day's date. Trades
 * must arrive in time order, because opens, closes and the live bar count depend on it.
 * ExpectedBars runs such a fold over one instrument of a session.
 */
#include "replay/output/reference_bars.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

namespace replay {
namespace {

constexpr std::int64_t kDay = 86400;

// Rounds up for the non-negative lengths used here: 16200 seconds in hours of 3600 give 5.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// The Sunday that starts the Sunday-to-Saturday week of a YYYYMMDD date.
std::int32_t WeekStart(std::int32_t date) {
  const std::chrono::sys_days day{std::chrono::year_month_day{
      std::chrono::year{date / 10000}, std::chrono::month{static_cast<unsigned>(date / 100 % 100)},
      std::chrono::day{static_cast<unsigned>(date % 100)}}};
  // The weekday difference is 0 to 6 days, and the calendar type carries it over month and year
  // ends: Wednesday 20240103 gives 20231231.
  const std::chrono::year_month_day sunday{day - (std::chrono::weekday{day} - std::chrono::Sunday)};
  return static_cast<std::int32_t>(int(sunday.year()) * 10000 + unsigned(sunday.month()) * 100 +
                                   unsigned(sunday.day()));
}

// The date a multi-day period's bar holding `date` carries.
std::int32_t PeriodLabel(int period, std::int32_t date) {
  const std::int32_t y = date / 10000;
  const std::int32_t m = date / 100 % 100;
  // Weeks and months are labelled by their first day, longer periods by their last: 20240515 gives
  // 20240501 for period 10, 20240630 for 14 and 15, and 20241231 for 16.
  switch (period) {
    case 9:
    case 12:
      return WeekStart(date);
    case 10:
    case 13:
      return y * 10000 + m * 100 + 1;
    case 14: {
      static constexpr std::int32_t kQuarterEnd[4] = {331, 630, 930, 1231};
      // The clamp keeps the index inside the table even for a month outside 1 to 12.
      return y * 10000 + kQuarterEnd[std::clamp((m - 1) / 3, 0, 3)];
    }
    case 15:
      return y * 10000 + (m <= 6 ? 630 : 1231);
    default:  // 16
      return y * 10000 + 1231;
  }
}

// Seconds of an HHMM value; 2400 is the end of a day.
std::int64_t SecondsOfHhmm(std::int32_t hhmm) { return hhmm / 100 * 3600 + hhmm % 100 * 60; }

// A started window counts whole, so 09:00 to 13:30 holds five hourly windows. The length must not
// be 0.
std::int64_t WindowsOf(const SessionWindow& session, std::int64_t length) {
  return session.end > session.start ? CeilDiv(session.end - session.start, length) : 0;
}

// Where window [start, stop) of bar n (from 1) lies; false when no session holds bar n.
bool BarWindow(const std::vector<SessionWindow>& sessions, std::int32_t length, std::int64_t n,
               std::int64_t* start, std::int64_t* stop) {
  // Subtracts each session's bars from n until n falls inside one. The stop is a full length after
  // the start, so the fifth hourly window of a 09:00 to 13:30 session ends at 14:00, past the
  // session.
  for (const SessionWindow& session : sessions) {
    const std::int64_t k = WindowsOf(session, length);
    if (n <= k) {
      *start = session.start + length * (n - 1);
      *stop = session.start + length * n;
      return true;
    }
    n -= k;
  }
  return false;
}

void Widen(Bar* bar, double high, double low) {
  bar->high = std::max(bar->high, high);
  bar->low = std::min(bar->low, low);
}

// The trades one bar has taken so far: open of the first, high, low, close of the last, and the
// volumes summed.
struct Taken {
  bool any = false;
  Bar bar;
  std::int64_t volume = 0;

  void Add(double price, std::int64_t traded) {
    // The first trade sets open, high and low, so the bar's initial values cannot enter the high
    // or low.
    if (!any) {
      any = true;
      bar.open = bar.high = bar.low = price;
    }
    bar.high = std::max(bar.high, price);
    bar.low = std::min(bar.low, price);
    // Overwritten by each trade, which makes it the close only if trades are added in time order.
    bar.close = price;
    volume += traded;
  }
};

// A later day merged into a multi-day bar: open kept, high and low widened, the day's close, the
// volumes added.
void MergeDay(Bar* bar, const Bar& day) {
  // The date is left to the caller: CloseDay keeps the period's label, while Expected puts in the
  // live day.
  Widen(bar, day.high, day.low);
  bar->close = day.close;
  bar->volume += day.volume;
}

}  // namespace

// 0 marks a period without a fixed length in seconds; such a value must not reach the window
// functions, which divide by it.
std::int32_t PeriodSeconds(int period) {
  static constexpr std::int32_t kLength[6] = {60, 300, 600, 900, 1800, 3600};
  return period >= 2 && period <= 7 ? kLength[period - 2] : 0;
}

bool IsDayClassPeriod(int period) { return period >= 8 && period <= 16; }

// Of the day-class periods, 8 and 11 are left out: they get a separate bar for each day.
bool IsMultiDayPeriod(int period) {
  return period == 9 || period == 10 || (period >= 12 && period <= 16);
}

// Hours run on past 24 for a trading day that crosses midnight: 90091 seconds give 250131.
std::int32_t Hhmmss(std::int32_t seconds) {
  const std::int64_t s = seconds;
  return static_cast<std::int32_t>(s % 60 + (s / 60 % 60) * 100 + (s / 3600) * 10000);
}

std::vector<SessionWindow> TradingDaySessions(const std::vector<std::int32_t>& values) {
  std::vector<SessionWindow> sessions;
  // At most four sessions are read, and the first value of 0 or less ends the list.
  for (std::size_t i = 0; i < values.size() && i < 4; ++i) {
    const std::int32_t value = values[i];
    if (value <= 0) break;
    // The upper digits are the start and the last four the end: 9001330 splits into 900 and 1330,
    // or 32400 to 48600 seconds.
    SessionWindow session{SecondsOfHhmm(value / 10000), SecondsOfHhmm(value % 10000)};
    // An end at or before the start is the next day's: equal bounds make 24 hours.
    if (session.end <= session.start) session.end += kDay;
    // A session that starts earlier than the one before starts on a later day.
    while (!sessions.empty() && session.start < sessions.back().start) {
      // With 15:00 to 05:00 before it, a session from 08:45 to 13:45 becomes 32:45 to 37:45, so
      // starts do not go backwards along the list.
      session.start += kDay;
      session.end += kDay;
    }
    sessions.push_back(session);
  }
  return sessions;
}

// Rounded up per session, not over the sum, because bar numbering starts a new window at each
// session's start.
std::int32_t BarsPerDay(const std::vector<SessionWindow>& sessions, std::int32_t length) {
  std::int64_t bars = 0;
  for (const SessionWindow& session : sessions) bars += WindowsOf(session, length);
  return static_cast<std::int32_t>(bars);
}

// How many bars the day shows at second t. Before a session the bar about to open already counts,
// so a time in a break gives the bars so far plus one; after the last session the count is the
// day's total.
std::int32_t LiveBarCount(const std::vector<SessionWindow>& sessions, std::int32_t length,
                          std::int64_t t) {
  std::int64_t r = 0;
  for (const SessionWindow& session : sessions) {
    const std::int64_t k = WindowsOf(session, length);
    if (t < session.start) return static_cast<std::int32_t>(r + 1);
    if (t <= session.end) {
      // The cap matters at the session's end: for 09:00 to 13:30 in 300-second bars, 13:30:00
      // computes as 55 but the session has 54.
      return static_cast<std::int32_t>(r + std::min((t - session.start) / length + 1, k));
    }
    r += k;
  }
  return static_cast<std::int32_t>(r);
}

// Gives the bar number from 1, or 0 for a trade that belongs to no minute bar. Unlike
// LiveBarCount, it assigns nothing to a trade in a break between windows.
std::int32_t BarOfTrade(const std::vector<SessionWindow>& sessions, std::int32_t length,
                        std::int64_t t) {
  std::int64_t before = 0;
  std::int64_t last_stop = 0;
  for (const SessionWindow& session : sessions) {
    const std::int64_t k = WindowsOf(session, length);
    const std::int64_t stop = session.start + k * length;
    if (t >= session.start && t < stop) {
      return static_cast<std::int32_t>(before + (t - session.start) / length + 1);
    }
    before += k;
    // A session without windows does not move the end of the day's last bar.
    if (k > 0) last_stop = stop;
  }
  // Also covers an empty session list, for which front() below would be undefined.
  if (before == 0) return 0;
  // Trades before the first session go into the first bar.
  if (t < sessions.front().start) return 1;
  // A trade less than one length after the last window still joins the last bar: with 300-second
  // bars ending at 13:30, one at 13:30:00 goes to bar 54 and one at 13:35:00 to none.
  return t >= last_stop && t < last_stop + length ? static_cast<std::int32_t>(before) : 0;
}

// Tells whether the live day belongs to the bar last in history, judging from that bar's label.
bool CoversDay(int period, std::int32_t bar_date, std::int32_t day) {
  static constexpr std::int32_t kDaysOfMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const std::int32_t y = bar_date / 10000;
  const std::int32_t m = bar_date / 100 % 100;
  const std::int32_t d = bar_date % 100;
  const std::int32_t day_year = day / 10000;
  const std::int32_t day_month = day / 100 % 100;
  const std::int32_t day_of_month = day % 100;
  const bool same_month = day_year == y && day_month == m;
  switch (period) {
    case 9:
    case 12: {
      // Keeps the month usable as an index into the table of days.
      if (m < 1 || m > 12) return false;
      const bool next_month =
          (day_year == y && day_month == m + 1) || (m == 12 && day_month == 1 && day_year == y + 1);
      if (!same_month && !next_month) return false;
      // Counts from 1 on the label's own date, across a month end if needed: label 20231231 and
      // day 20240103 give 31 + 3 - 31 + 1 = 4, which is inside the week.
      const std::int32_t diff =
          same_month ? day_of_month - d + 1 : kDaysOfMonth[m - 1] + day_of_month - d + 1;
      return diff < 7;
    }
    case 10:
    case 13:
      return same_month;
    case 14:
    case 15:
      // The label lies in the period's last month, so an upper limit is enough: the fold's days
      // only move forward, and the live day is later than those already in the bar.
      return day_year == y && day_month <= m;
    case 16:
      return day_year == y;
    default:
      return false;
  }
}

// For type 7 a trade's volume is multiplied by the lot multiplier, taken as at least 1; other
// types count it as it is.
ReferenceFold::ReferenceFold(const riveder::SymbolDef& def,
                             std::function<double(std::int32_t)> price)
    : sessions_(TradingDaySessions(def.sessions)),
      volume_factor_(def.type == 7 ? std::max<std::int64_t>(def.lot_multiplier, 1) : 1),
      price_(std::move(price)) {}

// Dates only move forward: the same or an earlier date changes nothing. CloseDay must run before
// day_ changes, since it labels the bars with the old date.
void ReferenceFold::BeginDay(std::int32_t date) {
  if (date <= day_) return;
  CloseDay();
  day_ = date;
}

void ReferenceFold::Add(const Trade& trade) {
  BeginDay(trade.trading_date);
  // After BeginDay a difference can only mean a trade from an earlier day, which is already folded
  // and is dropped.
  if (trade.trading_date != day_) return;
  // The feed holds a tick's units at 2^31 - 1.
  const std::int64_t units = std::min<std::int64_t>(std::int64_t{trade.volume} * volume_factor_,
                                                    std::numeric_limits<std::int32_t>::max());
  trades_.push_back(Point{trade.trading_seconds, price_(trade.price), units});
}

// Needs at least one trade, which both callers check. Each trade of the day counts here, also
// those that BarOfTrade puts in no minute bar.
Bar ReferenceFold::DayBar() const {
  Bar bar;
  bar.date = day_;
  bar.open = trades_.front().price;
  bar.close = trades_.back().price;
  bar.high = bar.low = bar.open;
  // Summed as an integer and converted once at the end, so no rounding builds up along the way.
  std::int64_t volume = 0;
  for (const Point& p : trades_) {
    Widen(&bar, p.price, p.price);
    volume += p.volume;
  }
  bar.volume = static_cast<double>(volume);
  return bar;
}

void ReferenceFold::AppendTickBars(std::vector<Bar>* bars) const {
  for (const Point& p : trades_) {
    Bar bar;
    bar.date = day_;
    bar.time = Hhmmss(p.t);
    bar.open = bar.high = bar.low = bar.close = p.price;
    bar.volume = static_cast<double>(p.volume);
    bars->push_back(bar);
  }
}

// Sorts a closed day's trades into one slot per bar of the day. Bars without trades are left out,
// whereas LiveMinuteBars fills them.
void ReferenceFold::FoldMinuteHistory(int period, std::vector<Bar>* history) const {
  const std::int32_t length = PeriodSeconds(period);
  const std::int32_t total = BarsPerDay(sessions_, length);
  if (total <= 0) return;
  std::vector<Taken> slots(static_cast<std::size_t>(total));
  for (const Point& p : trades_) {
    // Bar number 0 becomes index -1, which skips a trade outside the day's bars.
    const std::int64_t index = std::int64_t{BarOfTrade(sessions_, length, p.t)} - 1;
    if (index >= 0) slots[static_cast<std::size_t>(index)].Add(p.price, p.volume);
  }
  for (std::int32_t n = 1; n <= total; ++n) {
    Taken& slot = slots[static_cast<std::size_t>(n - 1)];
    if (!slot.any) continue;
    std::int64_t start = 0;
    std::int64_t stop = 0;
    // The result needs no check, because n stays within the day's total.
    BarWindow(sessions_, length, n, &start, &stop);
    slot.bar.date = day_;
    slot.bar.time = Hhmmss(static_cast<std::int32_t>(start));
    slot.bar.volume = static_cast<double>(slot.volume);
    history->push_back(slot.bar);
  }
}

void ReferenceFold::CloseDay() {
  // A day without trades leaves no bar in any period.
  if (trades_.empty()) return;
  // The tick period keeps no history: a closed day's trades are not kept.
  for (int period = 2; period <= 7; ++period) FoldMinuteHistory(period, &history_[period]);
  const Bar day = DayBar();
  for (int period = 8; period <= 16; ++period) {
    std::vector<Bar>& history = history_[period];
    if (!IsMultiDayPeriod(period)) {
      history.push_back(day);
      continue;
    }
    const std::int32_t label = PeriodLabel(period, day_);
    // Days with the same label share a bar: for period 9, 20240102 and 20240103 both map to
    // 20231231, so the second is merged into the first.
    if (!history.empty() && history.back().date == label) {
      MergeDay(&history.back(), day);
    } else {
      Bar bar = day;
      bar.date = label;
      history.push_back(bar);
    }
  }
  // Let go, not only emptied: the fold holds one day of trades however long the run.
  std::vector<Point>().swap(trades_);
}

// Builds a bar for each window up to the one reached by the newest trade. A window without trades
// repeats all four prices of the bar before it, with volume 0.
std::vector<Bar> ReferenceFold::LiveMinuteBars(std::int32_t length, const Bar* previous) const {
  std::vector<Bar> bars;
  if (trades_.empty() || sessions_.empty()) return bars;
  const std::int32_t total = BarsPerDay(sessions_, length);
  if (total <= 0) return bars;
  // The trades of an instrument's day never go back in time: the last one is the newest.
  const std::int32_t count =
      std::clamp(LiveBarCount(sessions_, length, trades_.back().t), 0, total);
  // One slot more than bars, so that bar numbers from 1 index it directly; slot 0 stays unused.
  std::vector<Taken> taken(static_cast<std::size_t>(count) + 1);
  for (const Point& p : trades_) {
    const std::int32_t n = BarOfTrade(sessions_, length, p.t);
    if (n > 0 && n <= count) taken[static_cast<std::size_t>(n)].Add(p.price, p.volume);
  }
  bars.reserve(static_cast<std::size_t>(count));
  for (std::int32_t n = 1; n <= count; ++n) {
    Bar bar;
    bar.date = day_;
    std::int64_t start = 0;
    std::int64_t stop = 0;
    BarWindow(sessions_, length, n, &start, &stop);
    bar.time = Hhmmss(static_cast<std::int32_t>(start));
    const Taken& t = taken[static_cast<std::size_t>(n)];
    // The first bar of the day looks back to the last bar of history. With no history and no trade
    // its prices stay as Bar initializes them.
    const Bar* before = n == 1 ? previous : &bars.back();
    if (t.any) {
      bar.open = t.bar.open;
      bar.high = t.bar.high;
      bar.low = t.bar.low;
      bar.close = t.bar.close;
    } else if (before != nullptr) {
      bar.open = before->open;
      bar.high = before->high;
      bar.low = before->low;
      bar.close = before->close;
    }
    bar.volume = static_cast<double>(t.volume);
    bars.push_back(bar);
  }
  return bars;
}

// Works on a copy of the history, so asking changes nothing and more trades can follow. A period
// outside 1 to 16 gives no bars, and without live trades the history is the whole answer.
std::vector<Bar> ReferenceFold::Expected(int period) const {
  if (period < 1 || period > 16) return {};
  std::vector<Bar> bars = history_[period];
  if (trades_.empty()) return bars;
  if (period == 1) {
    AppendTickBars(&bars);
    return bars;
  }
  if (!IsDayClassPeriod(period)) {
    // Built as a separate list first, because it reads the last history bar through a pointer that
    // the insert below could invalidate.
    const std::vector<Bar> live =
        LiveMinuteBars(PeriodSeconds(period), bars.empty() ? nullptr : &bars.back());
    bars.insert(bars.end(), live.begin(), live.end());
    return bars;
  }
  const Bar day = DayBar();
  if (IsMultiDayPeriod(period) && !bars.empty() && CoversDay(period, bars.back().date, day_)) {
    Bar& bar = bars.back();
    // While its period is live the bar carries the current day's date; the stored one keeps its
    // label, which CloseDay needs for matching.
    bar.date = day_;
    MergeDay(&bar, day);
    return bars;
  }
  // Periods of one day, and a live day that starts a new week, month or longer period, get a bar
  // of their own dated with that day.
  bars.push_back(day);
  return bars;
}

std::vector<Bar> ExpectedBars(const Session& session, int instrument, int period, std::int32_t day,
                              const PriceValue& price) {
  if (instrument < 0 || static_cast<std::size_t>(instrument) >= session.market.instruments.size()) {
    return {};
  }
  // The price function is captured by reference, which is enough because the fold does not outlive
  // this call.
  ReferenceFold fold(session.market.instruments[static_cast<std::size_t>(instrument)].def,
                     [&price, instrument](std::int32_t value) { return price(instrument, value); });
  for (const Trade& trade : session.trades) {
    if (trade.instrument == instrument && trade.trading_date <= day) fold.Add(trade);
  }
  // If the day itself had no trades, this closes the last earlier day; otherwise Expected would
  // treat that day as live and fill its empty minutes.
  fold.BeginDay(day);
  return fold.Expected(period);
}

}  // namespace replay
