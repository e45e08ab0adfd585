// A stored price as its display text reads back: FormatPrice's text read as a number, worked out
// from the integer itself where that is exact, so that hot readers (the tick views, the bar
// series) need not print and parse.
//
// Pure functions; safe for concurrent use.
#ifndef NQSERVICE_FORMAT_PRICE_VALUE_H_
#define NQSERVICE_FORMAT_PRICE_VALUE_H_

#include <cstdint>

namespace NQService {

// Divisors of a stored price by its implied decimals 0..9.
inline constexpr std::int32_t kPriceDivisors[10] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// `value` cut toward zero to a multiple of trunc(base^exponent + 0.0001) when that step is
// positive; unchanged otherwise. How FormatPrice drops the digits below the display precision.
std::int32_t CutPriceToStep(std::int32_t value, std::int32_t base, std::int64_t exponent);

// The number that the text of FormatPrice(value, 10, stored_decimals, display_decimals) reads back
// as (correctly rounded, as strtod and std::from_chars read it), computed without the text: true
// with `*out` set when that is exact, false when the text must be printed and read.
//
// Exact for display decimals up to 5, NO_VALUE included (0.0, since "--" is no number). The text
// is then the exact decimal of the cut value over 10^decimals: FormatPrice's offset of 10^-6 and
// the rounding of its double division both lie below half a unit of the last printed digit. The
// one correctly rounded division of two exactly representable integers (all below 2^53) gives the
// same double as reading that decimal. From 6 display decimals on the offset shows in the text.
bool PriceTextValueExact(std::int32_t value, std::int32_t stored_decimals,
                         std::int32_t display_decimals, double* out);

}  // namespace NQService

#endif  // NQSERVICE_FORMAT_PRICE_VALUE_H_
