#include "replay/host/instrument_host.h"

#include <fmt/format.h>

#include <cstring>
#include <utility>

namespace replay {
namespace {

using NQService::NQSymbolInfo;

// Periods of 60 to 3600 seconds, whose bars the series builds from the minute records.
constexpr bool IsMinutePeriod(std::int32_t period) {
  return NQService::ClassOfPeriod(period) == NQService::PeriodClass::kMinute;
}

std::int32_t InfoI32(const NQSymbolInfo* info, int offset) {
  std::int32_t v = 0;
  std::memcpy(&v, info->bytes + offset, sizeof v);
  return v;
}

}  // namespace

InstrumentHost::InstrumentHost(std::string code, std::vector<std::int32_t> periods,
                               bool tick_buffer)
    : code_(std::move(code)), periods_(std::move(periods)), want_tick_buffer_(tick_buffer) {}

InstrumentHost::~InstrumentHost() { Release(); }

bool InstrumentHost::Open(NQService::INQService* service, std::vector<Refusal>* refusals) {
  NQService::SymbolHandle symbol(service->CreateSymbol(code_.c_str()));
  if (!symbol) return false;
  symbol_ = symbol;
  info_ = symbol->GetBaseAttr(0);
  if (info_ != nullptr) price_decimals_ = InfoI32(info_, NQSymbolInfo::kPriceDecimals);

  const auto refused = [refusals](std::string call, std::string consequence) {
    refusals->push_back(Refusal{std::move(call), std::move(consequence)});
  };
  subscribed_ = true;
  if (symbol->AddQuoteAndTick(kTickKind) == 0) {
    refused(fmt::format("AddQuoteAndTick({})", kTickKind), "no quote and tick subscription");
  }
  for (std::int32_t period : periods_) {
    if (symbol->Subscribe(kTickKind, period) == 0) {
      refused(fmt::format("Subscribe({}, {})", kTickKind, period),
              fmt::format("no subscription of period {}", period));
    }
  }
  quote_ = symbol.CreateQuote();
  if (!quote_) refused("CreateQuote()", "no board row");
  ticks_ = symbol.CreateTickData(kTickKind);
  if (!ticks_) {
    refused(fmt::format("CreateTickData({})", kTickKind), "no tick data view");
  }
  for (std::int32_t period : periods_) {
    NQService::BarSeriesHandle series = symbol.CreateBarSeries(kTickKind, period);
    if (!series) {
      refused(fmt::format("CreateBarSeries({}, {})", kTickKind, period),
              fmt::format("no bars of period {}", period));
      continue;
    }
    series_.push_back(Series{period, std::move(series)});
  }
  if (want_tick_buffer_) {
    buffer_ = symbol.CreateTickBuffer(kTickKind);
    if (!buffer_) {
      refused(fmt::format("CreateTickBuffer({})", kTickKind), "no tick dump");
    }
  }
  return true;
}

void InstrumentHost::Start() {
  // A front-end loads a series' history and lays its live part out before the first update:
  // Rebuild does both (all history records, then the live bars from what the views hold).
  for (Series& s : series_) s.series->Rebuild();
  if (ticks_) ticks_->Refresh(0, 0);
  if (buffer_) buffer_->Refresh(0, 0);
}

void InstrumentHost::Refresh(std::int32_t ticks) {
  if (!symbol_) return;
  if (quote_) quote_->Refresh(1);
  if (ticks_) {
    // A view that holds ticks holds the day's from the first one on (it was filled in full, and
    // Reset empties it at a day change), so an incremental refresh brings the rest.
    if (ticks_->GetCount() > 0) {
      ticks_->Refresh(ticks, 1);
    } else {
      // The view's first refresh of a day fetches every tick the proxy holds: an incremental one
      // from no mark fetches the newest tick alone, and a refresh that brings many (a front-end on
      // a timer, a watcher behind its feed) would leave the others unread for good, since the mark
      // it leaves lies past them. The full refresh leaves the mark at `ticks`, from where the next
      // incremental one fetches.
      ticks_->Refresh(ticks, 0);
    }
  }
  for (Series& s : series_) s.series->Update(ticks, 1);
  if (buffer_) buffer_->Refresh(ticks, 1);
}

void InstrumentHost::DayChange(std::int32_t next_day) {
  // The day's ticks are gone at the proxy: the views let theirs go too (the tick view and the
  // buffer here; a minute series its minutes; every series its live bars, a tick series with the
  // ticks its own view held). The history is asked for up to the new day: a date later than what
  // the views hold makes them fetch again, which they must, since the proxy added the day's bars
  // and rewrote its newest week, month and longer bars in place (their number did not change);
  // each asks only for the records past those it holds.
  if (ticks_) ticks_->Reset();
  if (buffer_) buffer_->Reset();
  for (Series& s : series_) {
    if (IsMinutePeriod(s.period)) s.series->ReloadMinutes();
  }
  for (Series& s : series_) s.series->LoadHistory(next_day, 0, -1, -1, 0);
}

void InstrumentHost::Release() {
  // Views first, then the subscriptions, which the symbol's Release does not remove, while the
  // symbol is still open; the symbol goes with the host's last reference to it.
  buffer_.reset();
  series_.clear();
  ticks_.reset();
  quote_.reset();
  if (!symbol_) return;
  if (subscribed_) {
    for (std::int32_t period : periods_) symbol_->Unsubscribe(kTickKind, period);
    symbol_->RemoveQuoteAndTick(kTickKind);
    subscribed_ = false;
  }
  symbol_.reset();
  info_ = nullptr;
  price_decimals_ = 0;
}

}  // namespace replay
