// The process-wide spread rule table and the tick size lookup over it.
//
// The table is a block the proxy handed over (malloc'd, freed with RecordFree). It is written only
// by LoadSpreadRules and FreeSpreadRules, which the service runs while creating and destroying its
// formatter; lookups between them only read it, so no lock is taken.
#include <algorithm>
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
// Changes whenever the table is freed (so also before another is adopted), so that what a thread
// kept of an earlier table (TickSizeMemo) is never taken for the present one. Written with g_rows.
std::uint64_t g_table_serial = 1;

// 10^exponent (exponent >= 0) in 32-bit wrap-around arithmetic, as repeated products of ten.
// From 10^32 on every power wraps to 0, so the loop stops there whatever the exponent.
std::int32_t WrapPowerOfTen(std::int64_t exponent) {
  std::int32_t power = 1;
  for (std::int64_t i = 0; i < exponent && power != 0; ++i) power = WrapMul(power, 10);
  return power;
}

// What one thread's last rule lookup found, kept because callers ask for many prices of one
// symbol in a row (a tick view and each bar series convert every price they hold): the row and
// scale of a (rule id, price decimals) pair, and the stretch of scaled prices around the last
// price that the same range decides, with that range's answer. A lookup inside the stretch is
// then a compare; any other is worked out afresh and kept in its place.
struct TickSizeMemo {
  // The key; serial 0 keeps nothing.
  std::uint64_t serial = 0;
  std::int32_t rule_id = 0;
  std::int64_t symbol_decimals = 0;
  // The first row of that id (null: none) and its scale.
  const SpreadRule* row = nullptr;
  std::int64_t shift = 0;
  std::int32_t multiplier = 1;
  std::int32_t divisor = 1;
  // Scaled prices (price x divisor, wrapped) in [low, high) get `tick` and `shown` decimals.
  std::int64_t low = 0;
  std::int64_t high = 0;
  std::int32_t tick = 1;
  std::int32_t shown = 0;
};

// Display decimals are never negative; `decimals` is a 32-bit value less a shift within 32 bits.
std::int32_t NonNegative(std::int64_t decimals) {
  return decimals > 0 ? static_cast<std::int32_t>(decimals) : 0;
}

// The calling thread's memo. Apart, so that the thread's block is looked up once a call.
[[gnu::noinline]] TickSizeMemo& ThreadMemo() {
  thread_local TickSizeMemo memo;
  return memo;
}

// Keys `memo` to a rule id and the symbol's price decimals under the present table: the first row
// of that id and its scale, nothing decided yet.
[[gnu::noinline]] void Rekey(std::int32_t rule_id, std::int64_t symbol_decimals,
                             TickSizeMemo* memo) {
  memo->serial = g_table_serial;
  memo->rule_id = rule_id;
  memo->symbol_decimals = symbol_decimals;
  memo->row = nullptr;
  for (std::int32_t i = 0; i < g_count; ++i) {
    if (g_rows[i].id == rule_id) {
      memo->row = &g_rows[i];
      break;
    }
  }
  memo->shift = 0;
  memo->multiplier = 1;
  memo->divisor = 1;
  if (memo->row != nullptr) {
    memo->shift = symbol_decimals - memo->row->decimals;
    if (memo->shift > 0) memo->multiplier = WrapPowerOfTen(memo->shift);
    if (memo->shift < 0) memo->divisor = WrapPowerOfTen(-memo->shift);
  }
  memo->low = 0;
  memo->high = 0;
}

// The answer of a tick (rule units) under a row's scale: the display decimals and the tick in
// the symbol's price units.
void Conclude(std::int32_t tick, std::int64_t symbol_decimals, const TickSizeMemo& scale,
              std::int32_t* tick_out, std::int32_t* shown_out) {
  std::int32_t zeros = 0;
  for (std::int32_t copy = tick; copy != 0 && copy % 10 == 0; copy /= 10) ++zeros;
  *shown_out = NonNegative(symbol_decimals - scale.shift - zeros);
  // A divisor that wrapped to 0 (a shift of 32 decimals or more) has no quotient; such a
  // rule gets the fallback tick.
  if (scale.divisor == 0) {
    *tick_out = 1;
    return;
  }
  // Callers step and divide prices by the tick, so it is at least 1: a tick that converts to 0, a
  // negative tick in the table, or a product that wrapped below 1 all give 1.
  const std::int32_t converted = WrapMul(tick, scale.multiplier) / scale.divisor;
  *tick_out = converted < 1 ? 1 : converted;
}

// Fills `memo` for the scaled price `scaled` under its row: the first range that takes it (the
// open range takes every price; none: tick 1), and the stretch around `scaled` that no earlier
// range takes and that the deciding range holds whole, so that the same range decides every
// price of it.
[[gnu::noinline]] void Decide(std::int32_t scaled, TickSizeMemo* memo) {
  const SpreadRule& row = *memo->row;
  std::int64_t low = INT64_MIN;
  std::int64_t high = INT64_MAX;
  std::int32_t tick = 1;
  if (row.fixed_tick != 0) {
    tick = row.fixed_tick;
  } else {
    for (const SpreadRule::Range& range : row.ranges) {
      if (range.upper == kOpenUpper) {
        tick = range.tick;
        break;
      }
      const std::int32_t lower = WrapMul(range.lower, memo->multiplier);
      const std::int32_t upper = WrapMul(range.upper, memo->multiplier);
      if (lower <= scaled && scaled < upper) {
        tick = range.tick;
        low = std::max<std::int64_t>(low, lower);
        high = std::min<std::int64_t>(high, upper);
        break;
      }
      // Not taken: the stretch stays on the side of this range where `scaled` lies (an empty
      // range takes no price and bounds nothing).
      if (lower < upper) {
        if (scaled < lower) {
          high = std::min<std::int64_t>(high, lower);
        } else {
          low = std::max<std::int64_t>(low, upper);
        }
      }
    }
  }
  memo->low = low;
  memo->high = high;
  Conclude(tick, memo->symbol_decimals, *memo, &memo->tick, &memo->shown);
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
  ++g_table_serial;
}

const SpreadRule* CNQFormatter::GetSpreadRuleTable(std::int32_t* count) const {
  if (count != nullptr) *count = g_count;
  return g_rows;
}

std::int32_t CNQFormatter::GetTickSize(const NQSymbolInfo* info, std::int32_t price,
                                       std::int32_t* decimals) {
  NQ_CHECK_LIVE("INQFormatter");
  // A null info is treated like a symbol of market kind 0: tick 1, no decimals.
  if (info == nullptr || LoadI32(At(info->bytes, NQSymbolInfo::kMarketKind)) == 0) {
    if (decimals != nullptr) *decimals = 0;
    return 1;
  }
  const std::int64_t symbol_decimals = LoadI32(At(info->bytes, NQSymbolInfo::kPriceDecimals));
  const std::int32_t rule_id = LoadI16(At(info->bytes, NQSymbolInfo::kSpreadRuleId));
  if (rule_id == 0 || g_rows == nullptr) {
    // No rule applies: tick 1 with the symbol's own decimals.
    if (decimals != nullptr) *decimals = NonNegative(symbol_decimals);
    return 1;
  }

  TickSizeMemo& memo = ThreadMemo();
  if (memo.serial != g_table_serial || memo.rule_id != rule_id ||
      memo.symbol_decimals != symbol_decimals) {
    Rekey(rule_id, symbol_decimals, &memo);
  }
  if (memo.row == nullptr) {
    // No row of that id: as without a rule.
    if (decimals != nullptr) *decimals = NonNegative(symbol_decimals);
    return 1;
  }
  const std::int32_t scaled = WrapMul(price, memo.divisor);
  if (scaled < memo.low || scaled >= memo.high) Decide(scaled, &memo);
  if (decimals != nullptr) *decimals = memo.shown;
  return memo.tick;
}

}  // namespace NQService
