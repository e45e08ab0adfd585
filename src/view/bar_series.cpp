#include "view/bar_series.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "common/checked.h"
#include "common/coding.h"
#include "common/record_alloc.h"
#include "symbol/quote.h"
#include "symbol/symbol.h"
#include "view/hist_data.h"
#include "view/min_tick.h"
#include "view/tick_data.h"

namespace NQService {
namespace {

// Quote fields the series reads.
constexpr std::int32_t kQuoteTime = QuoteField::kTimeStamp;
constexpr std::int32_t kQuoteOpen = QuoteField::kOpen;
constexpr std::int32_t kQuoteHigh = QuoteField::kHigh;
constexpr std::int32_t kQuoteLow = QuoteField::kLow;
constexpr std::int32_t kQuoteLast = QuoteField::kLast;
constexpr std::int32_t kQuoteTotalVolume = QuoteField::kTotalVolume;
// Tick fields.
constexpr std::int32_t kTickTime = TickField::kTime;
constexpr std::int32_t kTickPrice = TickField::kPrice;
constexpr std::int32_t kTickVolume = TickField::kVolume;
constexpr std::int32_t kTickVolumeFactor = TickField::kVolumeFactor;

std::int32_t ToInt32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

CNQBarSeries::CNQBarSeries(std::int32_t period, CNQSymbol* symbol)
    : period_(period),
      symbol_(symbol),
      sessions_(symbol != nullptr ? SessionsOfBaseAttr(symbol->base_attr()) : TradingSessions{}) {}

CNQBarSeries::~CNQBarSeries() {
  quote_.reset();
  history_.reset();
  ticks_.reset();
  minutes_.reset();
  ClearBars();
}

void CNQBarSeries::Release() {
  NQ_CHECK_RELEASE("INQBarSeries", symbol_);
  EndHostObject(this, "INQBarSeries", std::int32_t{0}, static_cast<CNQSymbol*>(nullptr));
}

std::int32_t CNQBarSeries::ReservedA() {
  NQ_CHECK_VIEW("INQBarSeries", symbol_);
  return 0;
}
std::int32_t CNQBarSeries::GetKind() {
  NQ_CHECK_VIEW("INQBarSeries", symbol_);
  return period_;
}
std::int32_t CNQBarSeries::GetCount() {
  NQ_CHECK_VIEW("INQBarSeries", symbol_);
  return history_count_ + live_count_;
}
std::int32_t CNQBarSeries::GetHistoryCount() {
  NQ_CHECK_VIEW("INQBarSeries", symbol_);
  return history_count_;
}
const void* CNQBarSeries::GetBars() {
  NQ_CHECK_VIEW("INQBarSeries", symbol_);
  return bars_;
}
const void* CNQBarSeries::GetBarArray() {
  NQ_CHECK_VIEW("INQBarSeries", symbol_);
  return bars_;
}

std::int32_t CNQBarSeries::Init(std::int32_t tick_kind) {
  quote_.reset(new (std::nothrow) CNQQuote(symbol_));
  if (quote_ == nullptr) return 0;
  history_.reset(new (std::nothrow) CNQHistData(period_, symbol_));
  if (history_ == nullptr) return 0;
  if (period_class() == PeriodClass::kTick) {
    ticks_.reset(new (std::nothrow) CNQTickData(tick_kind, symbol_));
    if (ticks_ == nullptr || ticks_->Init() == 0) return 0;
  } else if (period_class() == PeriodClass::kMinute) {
    minutes_.reset(new (std::nothrow) CNQMinTick(tick_kind, symbol_));
    if (minutes_ == nullptr || minutes_->Init() == 0) return 0;
    bars_per_day_ = BarsPerDay();
  }
  return 1;
}

// ---- The array ----

std::uint8_t* CNQBarSeries::Bar(std::int64_t index) const {
  if (bars_ == nullptr || index < 0 || index >= capacity_) return nullptr;
  return bars_ + index * BarSize();
}

std::int32_t CNQBarSeries::EnsureBars(std::int64_t need, std::int64_t keep, bool forced) {
  return Layout(need, keep, forced, true);
}

std::int32_t CNQBarSeries::Layout(std::int64_t need, std::int64_t keep, bool forced,
                                  bool carry_live) {
  if (need <= capacity_ && !forced) return 1;
  const std::int64_t size = BarSize();
  keep = std::max<std::int64_t>(keep, 0);
  const std::int64_t live = carry_live && bars_ != nullptr ? live_count_ : 0;
  // The new array holds the kept history and every live bar, whatever `need` says.
  const std::int64_t base = std::max(need, keep + live) + kGrowBars;
  const std::int64_t limit = std::numeric_limits<std::int32_t>::max() / size;
  if (base > limit) return 0;
  std::int64_t bars = base;
  // Growth by half the capacity at least: a series with a long history is copied at a geometric
  // series of sizes, not every ten bars.
  if (!forced) bars = std::min(limit, std::max(bars, std::int64_t{capacity_} + capacity_ / 2));
  auto* grown = static_cast<std::uint8_t*>(
      RecordAllocZero(static_cast<std::size_t>(bars), static_cast<std::size_t>(size)));
  if (grown == nullptr) return 0;

  if (history_ != nullptr) {
    const void* first = period_class() == PeriodClass::kTick
                            ? static_cast<const void*>(history_->GetTickRecord(0))
                            : static_cast<const void*>(history_->GetBarRecord(0));
    const std::int64_t copied = std::min<std::int64_t>(keep, history_->GetCount());
    if (first != nullptr && copied > 0) {
      std::memcpy(grown, first, static_cast<std::size_t>(copied * size));
    }
  }
  if (live > 0) {
    // The live part lies at live_offset_ in the old array; never read past its end.
    const std::int64_t held = (std::int64_t{capacity_} * size - live_offset_) / size;
    const std::int64_t moved = std::clamp<std::int64_t>(held, 0, live);
    std::memcpy(grown + keep * size, bars_ + live_offset_, static_cast<std::size_t>(moved * size));
  }
  RecordFree(bars_);
  bars_ = grown;
  capacity_ = static_cast<std::int32_t>(bars);
  history_count_ = static_cast<std::int32_t>(keep);
  live_offset_ = static_cast<std::int32_t>(keep * size);
  live_count_ = static_cast<std::int32_t>(live);
  copied_ = history_ != nullptr ? static_cast<std::int32_t>(std::min<std::int64_t>(
                                      keep, std::max(history_->GetCount(), 0)))
                                : 0;
  return 1;
}

std::int32_t CNQBarSeries::DropLive(std::int64_t held, std::int64_t same) {
  // Room for the history and a day of live bars, twice over: an array within it is kept, one far
  // larger (a day of ticks) goes.
  const std::int64_t room = held + bars_per_day_ + kGrowBars;
  if (bars_ == nullptr || held < 0 || capacity_ < held || capacity_ > 2 * room ||
      history_ == nullptr) {
    return Layout(held, held, true, false);
  }
  const std::int64_t size = BarSize();
  const std::int64_t available = std::max(history_->GetCount(), 0);
  // The newest history bar of the array may hold a merged live day: it is always copied again.
  const std::int64_t from = std::clamp<std::int64_t>(
      std::min({same, held, std::int64_t{history_count_} - 1, available}), 0, held);
  const std::int64_t upto = std::min(held, available);
  if (upto > from) {
    const void* first = period_class() == PeriodClass::kTick
                            ? static_cast<const void*>(history_->GetTickRecord(ToInt32(from)))
                            : static_cast<const void*>(history_->GetBarRecord(ToInt32(from)));
    if (first != nullptr) {
      std::memcpy(bars_ + from * size, first, static_cast<std::size_t>((upto - from) * size));
    }
  }
  // Bars from the history's end to the end of what was in use are zero again, as a new array's
  // are; nothing past that was ever written.
  const std::int64_t used =
      std::min<std::int64_t>(std::int64_t{history_count_} + live_count_, capacity_);
  const std::int64_t clear_from = std::max<std::int64_t>(upto, 0);
  if (used > clear_from) {
    std::memset(bars_ + clear_from * size, 0, static_cast<std::size_t>((used - clear_from) * size));
  }
  history_count_ = static_cast<std::int32_t>(upto);
  live_offset_ = static_cast<std::int32_t>(upto * size);
  live_count_ = 0;
  copied_ = static_cast<std::int32_t>(upto);
  return 1;
}

void CNQBarSeries::ClearBars() {
  RecordFree(bars_);
  bars_ = nullptr;
  capacity_ = 0;
  live_offset_ = 0;
  live_count_ = 0;
  copied_ = 0;
}

// ---- Values ----

std::int64_t CNQBarSeries::LotAdjust(std::int32_t value) const {
  if (symbol_ == nullptr) return value;
  return NQService::LotAdjust(value, symbol_->SymbolType(), symbol_->LotMultiplier());
}

double CNQBarSeries::PriceAsDouble(std::int32_t value) { return prices_.Get(symbol_, value); }

std::int64_t CNQBarSeries::QuoteTime() const {
  return quote_ != nullptr ? quote_->GetValue(kQuoteTime) : 0;
}

std::int32_t CNQBarSeries::TradingDate(std::int64_t time_stamp) const {
  return TradingTime(time_stamp, sessions_).date;
}

std::int32_t CNQBarSeries::HistoryLastDate() const {
  return history_ != nullptr ? history_->GetLastDate() : 0;
}

std::int32_t CNQBarSeries::MinuteBarCount(std::int32_t n) const {
  if (n < 1 || minutes_ == nullptr) return 0;
  if (PeriodSeconds() == kSecondsPerDay) return 1;
  const NQMinTickRecord* record = minutes_->GetRecord(n - 1);
  if (record == nullptr) return 0;
  return NQService::MinuteBarCount(period_, sessions_,
                                   LoadI32(At(record->bytes, NQMinTickRecord::kTime)));
}

std::int32_t CNQBarSeries::FirstChangedBar(std::int32_t n) const {
  const std::int32_t count = MinuteBarCount(n);
  if (count <= 0 || PeriodSeconds() == kSecondsPerDay) return count;
  const NQMinTickRecord* record = minutes_->GetRecord(n - 1);
  if (record == nullptr) return count;
  // A minute past a session's end but inside its last window (a bar length that does not divide
  // the session) counts for the next session's first bar, and still lies in that window, which
  // later minutes of the break reach too.
  const std::int32_t holder = SessionBarOf(
      sessions_, PeriodSeconds(),
      ClockSecondsOfTime(sessions_, LoadI32(At(record->bytes, NQMinTickRecord::kTime))));
  return holder > 0 && holder < count ? holder : count;
}

bool CNQBarSeries::BarWindow(std::int32_t n, std::int32_t* start, std::int32_t* end) const {
  return NQService::BarWindow(period_, sessions_, n, start, end);
}

bool CNQBarSeries::IsSamePeriod(std::int64_t time_stamp) const {
  return IsSamePeriodOn(TradingDate(time_stamp));
}

bool CNQBarSeries::IsSamePeriodOn(std::int32_t today) const {
  if (history_count_ <= 0 || bars_ == nullptr || history_ == nullptr) return false;
  const NQHistBarRecord* newest = history_->GetBarRecord(history_count_ - 1);
  if (newest == nullptr) return false;
  return NQService::IsSamePeriod(period_, LoadI32(At(newest->bytes, NQHistBarRecord::kDate)),
                                 today);
}

// ---- Operations ----

void CNQBarSeries::LoadHistory(std::int32_t date, std::int32_t a, std::int32_t b, std::int32_t c,
                               std::int32_t count) {
  NQ_CHECK_VIEW("INQBarSeries", symbol_);
  if (history_ == nullptr) return;
  history_->Fetch(date, a, b, c, count);
  // The leading history bars of the array that still equal the view's records; none once the view
  // changed and no layout followed.
  const std::int32_t same = std::min(copied_, history_->unchanged());
  copied_ = same;
  const std::int32_t last = history_->GetLastDate();
  const std::int32_t held = history_->GetCount();
  // The history now reaches the day of the live bars (or ends before the date asked for): the
  // live bars go, and with them the ticks the tick view holds of that day. A failed re-layout
  // keeps them with the old history part.
  const bool drop = date > last || (live_count_ > 0 && TradingDate(QuoteTime()) <= last);
  if (drop) {
    if (DropLive(held, same) != 0 && ticks_ != nullptr) ticks_->Reset();
    return;
  }
  std::int64_t live = live_count_;
  if (period_class() == PeriodClass::kTick) live = ticks_ != nullptr ? ticks_->GetCount() : 0;
  if (period_class() == PeriodClass::kMinute)
    live = MinuteBarCount(minutes_ != nullptr ? minutes_->GetCount() : 0);
  if (EnsureBars(std::int64_t{held} + live, held, true) == 0) return;
  if (IsMultiDayPeriod()) Update(1, 0);
}

void CNQBarSeries::Update(std::int32_t a, std::int32_t b) {
  NQ_CHECK_VIEW("INQBarSeries", symbol_);
  const PeriodClass cls = period_class();
  if (quote_ == nullptr || (cls == PeriodClass::kTick && ticks_ == nullptr) ||
      (cls == PeriodClass::kMinute && minutes_ == nullptr)) {
    return;
  }
  quote_->Refresh(1);
  const std::int64_t t = QuoteTime();
  const std::int32_t today = TradingDate(t);
  const std::int64_t h_bars = history_count_;

  if (cls == PeriodClass::kDay) {
    const bool same = IsMultiDayPeriod() && IsSamePeriodOn(today);
    if (EnsureBars(same ? h_bars : h_bars + 1, h_bars, false) == 0) return;
    if (today > HistoryLastDate()) UpdateFromQuoteOn(today, same);
    return;
  }

  std::int64_t first = 0;
  std::int64_t count = 0;
  std::int64_t f = 0;
  if (cls == PeriodClass::kTick) {
    first = a;
    count = b;
    if (b == 1 && std::int64_t{a} > live_count_) {
      // Every tick the live part still lacks, not only the newest one: fetched from where the
      // live part ends, since the view holds the ticks before it. Also for the one next tick: the
      // view's own high-water mark may lie elsewhere (where the last day ended, or nowhere yet),
      // and a proxy filled on another thread may hold more ticks by now than the host was told
      // of, so a window from that mark could start past the tick this update writes.
      first = std::int64_t{live_count_} + 1;
      count = std::int64_t{a} - live_count_;
      ticks_->RefreshFromAfter(quote_.get(), ToInt32(first), ToInt32(count));
    } else {
      ticks_->RefreshAfter(quote_.get(), a, b);
    }
    f = ticks_->GetCount();
  } else {
    const std::int32_t h = FirstChangedBar(minutes_->GetCount());
    // A view that holds no minute yet (a new series, or a new day after ReloadMinutes) loads them
    // all: an incremental refresh from its empty state would fetch the newest tick's minute alone
    // and leave the earlier minutes of a coalesced refresh out.
    const bool load_all = b == 1 && minutes_->GetCount() == 0;
    // The views take the current index from the quote just refreshed above.
    if ((load_all ? minutes_->RefreshAll() : minutes_->RefreshAfter(quote_.get(), a, b)) == 0) {
      return;
    }
    f = MinuteBarCount(minutes_->GetCount());
    // Every bar whose minutes may have changed since the last update: the bar of the previously
    // newest minute (bar h of the day) may have taken more minutes, then every bar after it
    // through f.
    first = f >= h ? std::max(h, 1) : f;
    count = f - first + 1;
  }
  if (a == 1 && b == 0) {
    first = 1;
    count = f;
  }
  if (f <= 0 || today <= HistoryLastDate()) return;
  if (EnsureBars(h_bars + first + count, h_bars, false) == 0) return;
  const std::int64_t end = count <= 1 ? first : first + count - 1;
  FillBarsOn(today, ToInt32(first - 1), ToInt32(end));
}

void CNQBarSeries::FillBars(std::int32_t i, std::int32_t end) {
  if (i < 0 || end < 0) return;
  FillBarsOn(TradingDate(QuoteTime()), i, end);
}

void CNQBarSeries::FillBarsOn(std::int32_t date, std::int32_t i, std::int32_t end) {
  if (i < 0 || end < 0) return;
  if (period_class() == PeriodClass::kTick) FillTickBars(date, i, end);
  if (period_class() == PeriodClass::kMinute) FillMinuteBarsOn(date, i, end);
}

void CNQBarSeries::FillTickBars(std::int32_t date, std::int32_t i, std::int32_t end) {
  if (ticks_ == nullptr || bars_ == nullptr) return;
  // Ticks the view holds only: a host that announces more ticks than the proxy has gets no bar
  // for the missing ones.
  const auto stop = static_cast<std::int32_t>(std::min<std::int64_t>(
      {end, std::int64_t{capacity_} - history_count_, std::int64_t{ticks_->GetCount()}}));
  for (std::int32_t j = i; j < stop; ++j) {
    std::uint8_t* bar = Bar(std::int64_t{history_count_} + j);
    std::int32_t time = ticks_->GetRecordValue(j, kTickTime);
    // On the trading day's clock: 01:00 after a 21:00 open is 25:00.
    time = time == NO_VALUE ? 0 : ClockSecondsOfTime(sessions_, time);
    const std::int32_t volume = ticks_->GetRecordValue(j, kTickVolume);
    double v = volume == NO_VALUE ? 0.0 : static_cast<double>(volume);
    const std::int32_t factor = ticks_->GetRecordValue(j, kTickVolumeFactor);
    if (factor > 0) v *= factor;
    StoreI32(At(bar, NQHistTickRecord::kDate), date);
    StoreI32(At(bar, NQHistTickRecord::kTime), HHMMSSOfSeconds(time));
    StoreF64(At(bar, NQHistTickRecord::kVolume), v);
    const std::int32_t price = ticks_->GetRecordValue(j, kTickPrice);
    StoreF64(At(bar, NQHistTickRecord::kPrice), price == NO_VALUE ? 0.0 : PriceAsDouble(price));
  }
  live_count_ = std::max(live_count_, stop);
}

void CNQBarSeries::FillMinuteBars(std::int64_t time_stamp, std::int32_t i, std::int32_t end) {
  if (i < 0 || end < 0 || minutes_ == nullptr || bars_ == nullptr) return;
  FillMinuteBarsOn(TradingDate(time_stamp), i, end);
}

void CNQBarSeries::FillMinuteBarsOn(std::int32_t date, std::int32_t i, std::int32_t end) {
  if (i < 0 || end < 0 || minutes_ == nullptr || bars_ == nullptr) return;
  const std::int32_t length = PeriodSeconds();
  const auto stop_bar = static_cast<std::int32_t>(
      std::min<std::int64_t>(end, std::int64_t{capacity_} - history_count_));
  constexpr int kPrices[] = {NQHistBarRecord::kClose, NQHistBarRecord::kOpen,
                             NQHistBarRecord::kHigh, NQHistBarRecord::kLow};
  for (std::int32_t k = i; k < stop_bar; ++k) {
    const std::int64_t index = std::int64_t{history_count_} + k;
    std::uint8_t* bar = Bar(index);
    const std::int32_t n = k + 1;
    const std::int32_t m = minutes_->GetCount();
    std::int32_t start = 0;
    std::int32_t stop = 0;
    BarWindow(n, &start, &stop);
    StoreI32(At(bar, NQHistBarRecord::kDate), date);
    StoreI32(At(bar, NQHistBarRecord::kTime), HHMMSSOfSeconds(start));
    if (k == 0) start = INT32_MIN;           // the day's first bar takes earlier minutes
    if (n == bars_per_day_) stop += length;  // the last one those up to a bar length later
    std::int64_t volume = 0;
    bool taken = false;
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    for (std::int32_t j = m - 1; j >= 0; --j) {
      const NQMinTickRecord* record = minutes_->GetRecord(j);
      if (record == nullptr) break;
      const std::int32_t tm =
          ClockSecondsOfTime(sessions_, LoadI32(At(record->bytes, NQMinTickRecord::kTime)));
      if (tm < start) break;
      if (tm >= stop) continue;
      const double record_high = PriceAsDouble(LoadI32(At(record->bytes, NQMinTickRecord::kHigh)));
      const double record_low = PriceAsDouble(LoadI32(At(record->bytes, NQMinTickRecord::kLow)));
      if (!taken) {
        // The newest minute of the bar gives its close.
        StoreF64(At(bar, NQHistBarRecord::kClose),
                 PriceAsDouble(LoadI32(At(record->bytes, NQMinTickRecord::kClose))));
        high = record_high;
        low = record_low;
        taken = true;
      }
      open = PriceAsDouble(LoadI32(At(record->bytes, NQMinTickRecord::kOpen)));
      high = std::max(high, record_high);
      low = std::min(low, record_low);
      volume += LoadI32(At(record->bytes, NQMinTickRecord::kVolume));
    }
    if (taken) {
      StoreF64(At(bar, NQHistBarRecord::kOpen), open);
      StoreF64(At(bar, NQHistBarRecord::kHigh), high);
      StoreF64(At(bar, NQHistBarRecord::kLow), low);
    } else if (index > 0) {
      // A bar without minutes shows the prices of the bar before it as that bar is now, also
      // when it was filled before and the bar before has taken more minutes since.
      const std::uint8_t* previous = bar - NQHistBarRecord::kSize;
      for (const int field : kPrices) StoreF64(At(bar, field), LoadF64(At(previous, field)));
    }
    StoreF64(At(bar, NQHistBarRecord::kVolume), static_cast<double>(volume));
  }
  live_count_ = std::max(live_count_, stop_bar);
}

void CNQBarSeries::UpdateFromQuote(bool same_period) {
  if (quote_ == nullptr) return;
  UpdateFromQuoteOn(TradingDate(QuoteTime()), same_period);
}

void CNQBarSeries::UpdateFromQuoteOn(std::int32_t date, bool same_period) {
  if (quote_ == nullptr) return;
  const std::int64_t index = same_period ? std::int64_t{history_count_} - 1 : history_count_;
  if (bars_ == nullptr || quote_->GetCurrentIndexAt(0) <= 0) return;
  const std::int32_t total = quote_->GetValue(kQuoteTotalVolume);
  if (total <= 0) return;
  std::uint8_t* bar = Bar(index);
  if (bar == nullptr) return;
  StoreI32(At(bar, NQHistBarRecord::kDate), date);
  StoreF64(At(bar, NQHistBarRecord::kClose), PriceAsDouble(quote_->GetValue(kQuoteLast)));
  if (same_period) {
    // Today joins the newest history bar; the history view's record is the base, so a repeated
    // merge never counts today twice.
    const NQHistBarRecord* newest =
        history_ != nullptr ? history_->GetBarRecord(history_count_ - 1) : nullptr;
    if (newest != nullptr) {
      StoreF64(At(bar, NQHistBarRecord::kVolume),
               static_cast<double>(LotAdjust(total)) +
                   LoadF64(At(newest->bytes, NQHistBarRecord::kVolume)));
      const double high = PriceAsDouble(quote_->GetValue(kQuoteHigh));
      const double low = PriceAsDouble(quote_->GetValue(kQuoteLow));
      if (high > LoadF64(At(bar, NQHistBarRecord::kHigh))) {
        StoreF64(At(bar, NQHistBarRecord::kHigh), high);
      }
      if (low < LoadF64(At(bar, NQHistBarRecord::kLow)))
        StoreF64(At(bar, NQHistBarRecord::kLow), low);
    }
    live_count_ = 0;
    return;
  }
  StoreF64(At(bar, NQHistBarRecord::kVolume), static_cast<double>(LotAdjust(total)));
  StoreF64(At(bar, NQHistBarRecord::kOpen), PriceAsDouble(quote_->GetValue(kQuoteOpen)));
  StoreF64(At(bar, NQHistBarRecord::kHigh), PriceAsDouble(quote_->GetValue(kQuoteHigh)));
  StoreF64(At(bar, NQHistBarRecord::kLow), PriceAsDouble(quote_->GetValue(kQuoteLow)));
  live_count_ = 1;
}

void CNQBarSeries::Rebuild() {
  NQ_CHECK_VIEW("INQBarSeries", symbol_);
  LoadHistory(0, 0, -1, -1, 0);
  if (period_class() != PeriodClass::kMinute) {
    Update(1, 0);
    return;
  }
  if (minutes_ == nullptr || quote_ == nullptr) return;
  quote_->Refresh(1);
  minutes_->RefreshAll();
  if (TradingDate(QuoteTime()) <= HistoryLastDate()) return;
  const std::int32_t e = MinuteBarCount(minutes_->GetCount());
  if (EnsureBars(std::int64_t{history_count_} + e, history_count_, false) == 0) return;
  FillBars(0, e);
}

std::int32_t CNQBarSeries::FindBar(std::int32_t date, std::int32_t time) {
  NQ_CHECK_VIEW("INQBarSeries", symbol_);
  const std::int32_t total = history_count_ + live_count_;
  if (total <= 0) return 0;
  const std::int32_t readable = std::min(total, capacity_);
  for (std::int32_t i = 0; i < readable; ++i) {
    const std::uint8_t* bar = Bar(i);
    if (LoadI32(At(bar, NQHistBarRecord::kDate)) >= date &&
        LoadI32(At(bar, NQHistBarRecord::kTime)) >= time) {
      return i;
    }
  }
  return total;
}

void CNQBarSeries::ReloadMinutes() {
  NQ_CHECK_VIEW("INQBarSeries", symbol_);
  if (minutes_ == nullptr) return;
  minutes_->Reset();
  // Drops the live bars; a failed re-layout keeps the array as it was.
  DropLive(history_count_, copied_);
}

}  // namespace NQService
