// What the view benchmarks share: a stand-in that keeps no call journal, and the symbol they
// define, with one tick kind of trade records.
#ifndef NQSERVICE_BENCH_BENCH_SYMBOL_H_
#define NQSERVICE_BENCH_BENCH_SYMBOL_H_

#include <cstdint>

#include "riveder/riveder_feed.h"

namespace NQService::bench_support {

constexpr std::int16_t kQuoteKind = 7;  // the time stamp alone
constexpr std::int16_t kQuoteSize = 11;

// Empties the stand-in and stops its call journal, which would otherwise grow by every call a
// benchmark makes.
inline void QuietStore() {
  riveder::Reset();
  riveder::EnableJournal(false);
}

// A symbol `code` of market kind 1 with two price decimals, a quote of kQuoteKind in kQuoteSize
// bytes, and tick kind 1 of `record_kind` records in `record_size` bytes, carried in the quote
// and always extending to the newest record.
inline riveder::SymbolDef TradeSymbol(const char* code, std::int16_t record_kind,
                                      std::int16_t record_size) {
  riveder::SymbolDef def;
  def.code = code;
  def.market_kind = 1;
  def.price_decimals = 2;
  def.quote_record_kind = kQuoteKind;
  def.quote_record_size = kQuoteSize;
  def.tick_kinds = {{1, record_kind, record_size, true, true}};
  return def;
}

}  // namespace NQService::bench_support

#endif  // NQSERVICE_BENCH_BENCH_SYMBOL_H_
