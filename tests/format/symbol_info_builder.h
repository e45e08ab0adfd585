// Builds the attribute blocks the formatter reads (market kind, sub-kind, price decimals and
// spread rule id) for the format tests.
#ifndef NQSERVICE_TESTS_FORMAT_SYMBOL_INFO_BUILDER_H_
#define NQSERVICE_TESTS_FORMAT_SYMBOL_INFO_BUILDER_H_

#include <cstdint>

#include "common/coding.h"
#include "nqservice/types.h"

namespace NQService {

inline NQSymbolInfo MakeSymbolInfo(std::int32_t market_kind, std::int32_t price_decimals,
                                   std::int32_t spread_rule_id = 0,
                                   std::int32_t market_sub_kind = 0) {
  NQSymbolInfo info{};
  StoreI16(At(info.bytes, NQSymbolInfo::kMarketKind16), market_kind);
  StoreI32(At(info.bytes, NQSymbolInfo::kMarketKind), market_kind);
  StoreI32(At(info.bytes, NQSymbolInfo::kMarketSubKind), market_sub_kind);
  StoreI32(At(info.bytes, NQSymbolInfo::kPriceDecimals), price_decimals);
  StoreI16(At(info.bytes, NQSymbolInfo::kSpreadRuleId), spread_rule_id);
  return info;
}

}  // namespace NQService

#endif  // NQSERVICE_TESTS_FORMAT_SYMBOL_INFO_BUILDER_H_
