// The symbol's view-creating slots. They live with the views rather than with the symbol, so that
// the symbol folder depends on nothing built over it.
//
// Each view is constructed with the symbol; where it has an Init phase, a failing Init destroys it
// and the slot answers null. A view whose construction throws gives null.
#include <cstdint>
#include <memory>

#include "common/checked.h"
#include "symbol/symbol.h"
#include "view/bar_series.h"
#include "view/hist_data.h"
#include "view/min_tick.h"
#include "view/tick_buffer.h"
#include "view/tick_data.h"

namespace NQService {
namespace {

// Constructs a view, runs its Init and hands it over; null when either fails.
template <typename View, typename... Args>
View* CreateInitialised(Args... args) {
  try {
    auto view = std::make_unique<View>(args...);
    if (view->Init() == 0) return nullptr;
    return view.release();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

INQTickData* CNQSymbol::CreateTickData(std::int32_t tick_kind) {
  NQ_CHECK_LIVE("INQSymbol");
  return CreateInitialised<CNQTickData>(tick_kind, this);
}

INQHistData* CNQSymbol::CreateHistData(std::int32_t period) {
  NQ_CHECK_LIVE("INQSymbol");
  try {
    return new CNQHistData(period, this);
  } catch (...) {
    return nullptr;
  }
}

INQMinTick* CNQSymbol::CreateMinTick() {
  NQ_CHECK_LIVE("INQSymbol");
  // Minute data are built from the trades.
  return CreateInitialised<CNQMinTick>(TickKind::kTrades, this);
}

INQTickBuffer* CNQSymbol::CreateTickBuffer(std::int32_t tick_kind) {
  NQ_CHECK_LIVE("INQSymbol");
  if (tick_kind >= kTickBufferKindLimit) return nullptr;
  return CreateInitialised<CNQTickBuffer>(tick_kind, this);
}

INQBarSeries* CNQSymbol::CreateBarSeries(std::int32_t tick_kind, std::int32_t period) {
  NQ_CHECK_LIVE("INQSymbol");
  // A period outside 1..16 has no bars: such a series would never hold one, which the host could
  // not tell from a quiet market.
  if (!IsPeriod(period)) return nullptr;
  try {
    auto series = std::make_unique<CNQBarSeries>(period, this);
    if (series->Init(tick_kind) == 0) return nullptr;
    return series.release();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace NQService
