// Symbol definitions for the in-memory proxy that several test suites share.
#ifndef NQSERVICE_TESTS_SUPPORT_SYMBOL_DEFS_H_
#define NQSERVICE_TESTS_SUPPORT_SYMBOL_DEFS_H_

#include <string>

#include "riveder/riveder_feed.h"

namespace NQService::testing_support {

// A stock-like symbol with three tick kinds: 1 (in the quote), 2 (not) and 7 (in the quote).
inline riveder::SymbolDef StockDef(const std::string& code = "2330") {
  riveder::SymbolDef def;
  def.code = code;
  def.type = 1;
  def.market_kind = 3;
  def.market_sub_kind = 4;
  def.price_decimals = 2;
  def.spread_rule_id = 5;
  def.sessions = {9001330};
  def.lot_multiplier = 1000;
  def.quote_record_kind = 1;
  def.quote_record_size = 64;
  def.tick_kinds = {
      {1, 1, 32, true, false},
      {2, 2, 24, false, true},
      {7, 3, 16, true, false},
  };
  return def;
}

}  // namespace NQService::testing_support

#endif  // NQSERVICE_TESTS_SUPPORT_SYMBOL_DEFS_H_
