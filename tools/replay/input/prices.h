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

// The common case of ParseDecimal, inline for the reader's loop: plain digits with at most one
// point and at most `decimals` digits after it (no sign, no trailing zeros beyond them, at most 18
// characters), a value that fits and is above 0 (or 0, with `allow_zero`). True with `*value` set
// exactly as ParseDecimal sets it; false for anything else, which ParseDecimal then reads.
inline bool ParseDecimalFast(std::string_view text, int decimals, std::int32_t* value,
                             bool allow_zero = false) {
  static constexpr std::int64_t kPowers[] = {1,      10,      100,      1000,      10000,
                                             100000, 1000000, 10000000, 100000000, 1000000000};
  if (text.empty() || text.size() > 18 || decimals < 0 || decimals > 9) return false;
  const char* p = text.data();
  const char* const end = p + text.size();
  std::uint64_t units = 0;
  while (p < end && static_cast<unsigned char>(*p - '0') < 10) units = units * 10 + (*p++ - '0');
  int fraction = 0;
  if (p < end) {
    if (*p != '.') return false;
    for (++p; p < end && fraction < decimals && static_cast<unsigned char>(*p - '0') < 10; ++p) {
      units = units * 10 + (*p - '0');
      ++fraction;
    }
    if (p != end || text.size() == 1) return false;
  }
  units *= static_cast<std::uint64_t>(kPowers[decimals - fraction]);
  if (units > 2147483647u || (units == 0 && !allow_zero)) return false;
  *value = static_cast<std::int32_t>(units);
  return true;
}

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
