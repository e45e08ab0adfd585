// Prices as text and on the tick grid: exact decimal text to integer price units and back, and the
// tick size an instrument's spread rule gives at a price.
#ifndef NQSERVICE_TOOLS_REPLAY_INPUT_PRICES_H_
#define NQSERVICE_TOOLS_REPLAY_INPUT_PRICES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/market_file.h"

namespace replay {

enum class NumberError {
  kNone,
  kNotANumber,       // not decimal digits with at most one point (no exponent, no blanks inside)
  kTooManyDecimals,  // a non-zero digit beyond the allowed decimals
  kTooLarge,         // does not fit a signed 32-bit value
  kNotPositive,      // zero or negative, where zero is not allowed
  kNegative,         // below zero, where zero is allowed
};

// Reads decimal text ("123", "12.5", "+0.10", ".5") as a positive count of 10^-decimals units
// (or zero too, with `allow_zero`), exactly: trailing zeros beyond `decimals` are accepted, any
// other digit there is an error (the value is never rounded). `decimals` is 0..9.
NumberError ParseDecimal(std::string_view text, int decimals, std::int32_t* value,
                         bool allow_zero = false);

// The message part for an error, e.g. "is not a number", "has more than 2 decimals".
std::string NumberErrorText(NumberError error, int decimals);

// Appends `units` (10^-decimals each) as decimal text with exactly `decimals` decimals.
void AppendDecimal(std::string* out, std::int64_t units, int decimals);

// The tick sizes of one instrument: the step of the spread rule's range that holds a price (its
// fixed tick when it has one), converted from the rule's decimals to the instrument's price units
// and never below 1; 1 at every price without a market kind, a rule or a matching range.
// Refers to the market's rule, which must outlive it.
class TickGrid {
 public:
  TickGrid(const nqtools::MarketFile& market, const nqtools::Instrument& instrument);

  // The tick size at `price`, in price units.
  std::int32_t At(std::int32_t price) const;

 private:
  const NQService::SpreadRule* rule_ = nullptr;  // null: tick 1 everywhere
  std::int64_t m_ = 1;  // the rule's bounds and ticks are scaled by m_, the price by d_
  std::int64_t d_ = 1;
};

// TickGrid(market, instrument).At(price).
std::int32_t TickSizeAt(const nqtools::MarketFile& market, const nqtools::Instrument& instrument,
                        std::int32_t price);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_INPUT_PRICES_H_
