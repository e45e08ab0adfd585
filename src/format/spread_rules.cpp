// The process-wide spread rule table and the tick size lookup over it.
//
// The table is a block the proxy handed over (malloc'd, freed with RecordFree). It is written only
// by LoadSpreadRules and FreeSpreadRules, which the service runs while creating and destroying its
// formatter; lookups between them only read it, so no lock is taken.
#include <cstdint>

#include "common/checked.h"
#include "common/coding.h"
#include "common/record_alloc.h"
#include "format/formatter.h"
#include "proxy/riveder.h"

namespace NQService {
namespace {

constexpr std::int32_t kOpenUpper = 2147483647;  // upper bound of an open-ended range
constexpr std::int32_t kProxyOpenUpper = -1;     // how the proxy marks it

// Owned block of rows, null when no table is loaded; count is 0 then.
SpreadRule* g_rows = nullptr;
std::int32_t g_count = 0;

// 10^exponent (exponent >= 0) in 32-bit wrap-around arithmetic, as repeated products of ten.
// From 10^32 on every power wraps to 0, so the loop stops there whatever the exponent.
std::int32_t WrapPowerOfTen(std::int64_t exponent) {
  std::int32_t power = 1;
  for (std::int64_t i = 0; i < exponent && power != 0; ++i) power = WrapMul(power, 10);
  return power;
}

}  // namespace

void CNQFormatter::LoadSpreadRules() {
  SpreadRule* rows = nullptr;
  std::int32_t count = 0;
  const std::int32_t filled = NQGetSpreadRule(&rows, &count);
  // A negative count would make every lookup skip the table; it is not a table at all, so the
  // block goes back like any other unusable answer.
  if (filled == 0 || rows == nullptr || count <= 0) {
    RecordFree(rows);
    return;
  }
  FreeSpreadRules();
  g_rows = rows;
  g_count = count;
  for (std::int32_t row = 0; row < g_count; ++row) {
    for (SpreadRule::Range& range : g_rows[row].ranges) {
      if (range.upper == kProxyOpenUpper) range.upper = kOpenUpper;
    }
  }
}

void CNQFormatter::FreeSpreadRules() {
  RecordFree(g_rows);
  g_rows = nullptr;
  g_count = 0;
}

const SpreadRule* CNQFormatter::GetSpreadRuleTable(std::int32_t* count) const {
  if (count != nullptr) *count = g_count;
  return g_rows;
}

std::int32_t CNQFormatter::GetTickSize(const NQSymbolInfo* info, std::int32_t price,
                                       std::int32_t* decimals) {
  NQ_CHECK_LIVE("INQFormatter");
  std::int32_t tick = 1;
  std::int64_t shift = 0;  // symbol decimals minus rule decimals
  std::int32_t multiplier = 1;
  std::int32_t divisor = 1;
  std::int64_t symbol_decimals = 0;
  // A null info is treated like a symbol of market kind 0.
  if (info != nullptr && LoadI32(At(info->bytes, NQSymbolInfo::kMarketKind)) != 0) {
    symbol_decimals = LoadI32(At(info->bytes, NQSymbolInfo::kPriceDecimals));
    const std::int32_t rule_id = LoadI16(At(info->bytes, NQSymbolInfo::kSpreadRuleId));
    const SpreadRule* row = nullptr;
    if (rule_id != 0 && g_rows != nullptr) {
      for (std::int32_t i = 0; i < g_count; ++i) {
        if (g_rows[i].id == rule_id) {
          row = &g_rows[i];
          break;
        }
      }
    }
    if (row != nullptr) {
      shift = symbol_decimals - row->decimals;
      if (shift > 0) multiplier = WrapPowerOfTen(shift);
      if (shift < 0) divisor = WrapPowerOfTen(-shift);
      if (row->fixed_tick != 0) {
        tick = row->fixed_tick;
      } else {
        const std::int32_t scaled_price = WrapMul(price, divisor);
        for (const SpreadRule::Range& range : row->ranges) {
          if (range.upper == kOpenUpper || (WrapMul(range.lower, multiplier) <= scaled_price &&
                                            scaled_price < WrapMul(range.upper, multiplier))) {
            tick = range.tick;
            break;
          }
        }
      }
    }
  }

  std::int32_t zeros = 0;
  for (std::int32_t copy = tick; copy != 0 && copy % 10 == 0; copy /= 10) ++zeros;
  if (decimals != nullptr) {
    const std::int64_t shown = symbol_decimals - shift - zeros;
    *decimals = shown > 0 ? static_cast<std::int32_t>(shown) : 0;
  }
  // A divisor that wrapped to 0 (a shift of 32 decimals or more) has no quotient; such a
  // rule gets the fallback tick.
  if (divisor == 0) return 1;
  // Callers step and divide prices by the tick, so it is at least 1: a tick that converts to 0, a
  // negative tick in the table, or a product that wrapped below 1 all give 1.
  const std::int32_t converted = WrapMul(tick, multiplier) / divisor;
  return converted < 1 ? 1 : converted;
}

}  // namespace NQService
