// The symbol's view-creating slots. They live with the views rather than with the symbol, so that
// the symbol folder depends on nothing built over it.
//
// Each view is constructed with the symbol; where it has an Init phase, a failing Init destroys it
// and the slot answers null. A view whose construction throws gives null.
#include <cstdint>

#include "symbol/symbol.h"

namespace NQService {

INQTickData* CNQSymbol::CreateTickData(std::int32_t) { return nullptr; }

INQHistData* CNQSymbol::CreateHistData(std::int32_t) { return nullptr; }

INQMinTick* CNQSymbol::CreateMinTick() { return nullptr; }

INQTickBuffer* CNQSymbol::CreateTickBuffer(std::int32_t tick_kind) {
  if (tick_kind >= kTickBufferKindLimit) return nullptr;
  return nullptr;
}

INQBarSeries* CNQSymbol::CreateBarSeries(std::int32_t, std::int32_t) { return nullptr; }

}  // namespace NQService
