#include "abi_feed.h"

#include "riveder/riveder_feed.h"

namespace abi_feed {

void DefineSymbols() {
  riveder::Reset();

  riveder::SymbolDef stock;
  stock.code = kStockCode;
  stock.type = kStockType;
  stock.market_kind = kStockMarketKind;
  stock.market_sub_kind = kStockSubKind;
  stock.price_decimals = kStockDecimals;
  stock.spread_rule_id = kStockSpreadRule;
  stock.sessions = {9001330};
  stock.lot_multiplier = 1000;
  stock.quote_record_kind = 2;
  stock.quote_record_size = 360;
  stock.tick_kinds = {{1, 1, 34, true, false}, {2, 12, 12, false, false}};
  riveder::DefineSymbol(stock);
  riveder::SetLotSize(kStockCode, 0, kStockLotSize);
  riveder::SetLotSize(kStockCode, 8, kStockDayLotSize);

  riveder::SymbolDef future;
  future.code = kFutureCode;
  future.alt_code = kFutureAltCode;
  future.type = kFutureType;
  future.market_kind = kFutureMarketKind;
  future.market_sub_kind = kFutureSubKind;
  future.price_decimals = kFutureDecimals;
  future.spread_rule_id = kFutureSpreadRule;
  future.sessions = {8451345, 15000500};
  future.lot_multiplier = 200;
  future.quote_record_kind = 9;
  future.quote_record_size = 32;
  future.tick_kinds = {{1, 10, 33, true, true}};
  riveder::DefineSymbol(future);
}

int QuoteSubscriptions(const char* code) { return riveder::QuoteSubscriptions(code); }

int OpenHandles() { return riveder::OpenHandles(); }

}  // namespace abi_feed
