#include "format/price_value.h"

#include <cmath>

#include "nqservice/types.h"

namespace NQService {

std::int32_t CutPriceToStep(std::int32_t value, std::int32_t base, std::int64_t exponent) {
  if (base == 10) {                  // every caller: exact powers, no pow() call
    if (exponent < 0) return value;  // 10^-k + 0.0001 < 1 truncates to 0
    if (exponent <= 9) {
      const std::int32_t step = kPriceDivisors[exponent];
      return value - value % step;
    }
  }
  const double step =
      std::trunc(std::pow(static_cast<double>(base), static_cast<double>(exponent)) + 0.0001);
  if (!(step > 0)) return value;
  // A step beyond every 32-bit magnitude (also an infinite one) has 0 as its only multiple
  // toward zero.
  if (step > 2147483647.0) return 0;
  const auto istep = static_cast<std::int32_t>(step);
  return value - value % istep;
}

bool PriceTextValueExact(std::int32_t value, std::int32_t stored_decimals,
                         std::int32_t display_decimals, double* out) {
  if (value == NO_VALUE) {
    *out = 0.0;
    return true;
  }
  if (display_decimals > 5) return false;
  const std::int32_t cut =
      CutPriceToStep(value, 10, static_cast<std::int64_t>(stored_decimals) - display_decimals);
  // A cut value of 0 prints as "0", "0.0", ...: positive zero, as 0.0 / divisor is.
  double x = cut;
  if (stored_decimals >= 1 && stored_decimals <= 9) x /= kPriceDivisors[stored_decimals];
  *out = x;
  return true;
}

}  // namespace NQService
