/*
 * Turns prices, volumes, amounts, dates and times into display texts, with "--" where a value is
 * absent or a style is unknown. Prices, volumes and amounts end in Fixed, which prints through
 * PrintFixed: exact integer arithmetic first, std::to_chars for what that cannot hold.
 * FormatAmount chooses a presentation by market kind and passes on to FormatDivided or
 * FormatScaled; FormatDivided in turn uses the text helpers that trim, count and cut decimals.
 * FormatPriceDiff joins PriceDiff, the tick size and FormatPrice. Texts are built in local
 * buffers, so no call leaves a partial text for another.
 */
#include "format/formatter.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>

#include "common/checked.h"
#include "common/coding.h"
#include "format/price_value.h"
#include "nqservice/constants.h"

namespace NQService {
namespace {

constexpr const char* kMissing = "--";
constexpr std::int32_t kNoTime = kNoTimeStamp;  // a time value shown as "--"

// Precisions above this print this many decimals, so that a host value cannot ask for a text of
// billions of characters. Every price the system shows has at most 9.
constexpr int kMaxPrecision = 100;
// Room for any double in fixed notation at kMaxPrecision (309 integer digits, sign, point), plus
// a unit letter.
constexpr std::size_t kFixedBufferSize = 420;

// A compiler extension; __extension__ keeps pedantic builds quiet. A 53-bit mantissa times 10^19
// stays below 2^117, so the products below fit.
__extension__ using Uint128 = unsigned __int128;

// printf's "%.<precision>f" text of a finite `v` with 0 <= precision <= 19, computed exactly from
// the binary value: v * 10^precision rounded half to even, as printf rounds in the default
// rounding mode. Handles every value whose scaled magnitude fits 64 bits and whose exponent
// leaves at most 127 fraction bits, which covers all prices and volumes; returns 0 for the rest.
std::size_t PrintFixedExact(char* buf, double v, int precision) {
  // 10^19 is the largest power of ten that fits 64 bits, which is why PrintFixed sends only
  // precisions up to 19 here.
  static constexpr std::uint64_t kPow10[20] = {1ull,
                                               10ull,
                                               100ull,
                                               1000ull,
                                               10000ull,
                                               100000ull,
                                               1000000ull,
                                               10000000ull,
                                               100000000ull,
                                               1000000000ull,
                                               10000000000ull,
                                               100000000000ull,
                                               1000000000000ull,
                                               10000000000000ull,
                                               100000000000000ull,
                                               1000000000000000ull,
                                               10000000000000000ull,
                                               100000000000000000ull,
                                               1000000000000000000ull,
                                               10000000000000000000ull};
  const auto bits = std::bit_cast<std::uint64_t>(v);
  // The sign is read from its bit, not by comparing with 0, so that -0.0 prints as "-0.00" at two
  // decimals, as printf does.
  const bool negative = (bits >> 63) != 0;
  const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0x7FF) return 0;  // nan, inf
  int shift;                      // v = mantissa * 2^-shift
  if (biased == 0) {
    // Subnormals have no implicit leading bit and a fixed exponent. This shift also serves zero,
    // which the branch for large shifts handles below.
    shift = 1074;
  } else {
    mantissa |= std::uint64_t{1} << 52;
    // 1075 is the exponent bias 1023 plus the 52 fraction bits. For 1.5 the biased exponent is
    // 1023, so shift is 52 and mantissa is 3 * 2^51.
    shift = 1075 - biased;
  }
  std::uint64_t scaled;
  if (shift <= 0) {
    // The mantissa is at least 2^52 here, so a left shift of 12 already reaches 2^64. Up to 11,
    // the shifted value stays below 2^64 and its product with the power of ten fits 128 bits.
    if (mantissa != 0 && shift < -11) return 0;  // beyond 2^64
    const Uint128 whole = (Uint128{mantissa} << -shift) * kPow10[precision];
    if ((whole >> 64) != 0) return 0;
    scaled = static_cast<std::uint64_t>(whole);
  } else {
    // Shifting a 128-bit value by 128 or more is undefined, so tiny nonzero values go to
    // std::to_chars.
    if (shift > 127) {
      if (mantissa != 0) return 0;
      shift = 1;  // zero: any shift gives 0
    }
    const Uint128 product = Uint128{mantissa} * kPow10[precision];
    const Uint128 quotient = product >> shift;
    if ((quotient >> 64) != 0) return 0;
    scaled = static_cast<std::uint64_t>(quotient);
    // The part cut off by the shift decides the rounding, and an exact tie goes to the even
    // neighbour. At two decimals 0.125 scales to 12.5 and gives "0.12", while 0.375 scales to 37.5
    // and gives "0.38".
    const Uint128 rest = product - (quotient << shift);
    const Uint128 half = Uint128{1} << (shift - 1);
    if (rest > half || (rest == half && (scaled & 1) != 0)) {
      // One more would wrap to 0, so this value is left to std::to_chars.
      if (scaled == UINT64_MAX) return 0;
      ++scaled;
    }
  }
  // Digits are collected lowest first and copied out in reverse. 64 bits need at most 20 digits,
  // and padding also stops at 20. For 0.05 at two decimals, scaled is 5, padding makes three
  // digits and the text is "0.05".
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + scaled % 10);
    scaled /= 10;
  } while (scaled != 0);
  while (n <= precision) digits[n++] = '0';  // at least one digit before the point
  std::size_t len = 0;
  if (negative) buf[len++] = '-';
  while (n > precision) buf[len++] = digits[--n];
  if (precision > 0) {
    buf[len++] = '.';
    while (n > 0) buf[len++] = digits[--n];
  }
  return len;
}

// Writes printf's "%.<precision>f" text of `v` to `buf` and returns its length. The common
// cases are computed exactly in integers; the rest goes to std::to_chars, whose fixed notation
// with a precision the C++ standard defines as exactly printf's text in the C locale (nan and inf
// included). Neither depends on the process locale. A negative precision means printf's default
// of 6, as with "%.*f".
std::size_t PrintFixed(char* buf, double v, std::int64_t precision) {
  if (precision < 0) precision = 6;
  if (precision > kMaxPrecision) precision = kMaxPrecision;
  if (precision <= 19) {
    // A length of 0 can only mean "not handled", since a printed number has at least one digit.
    const std::size_t n = PrintFixedExact(buf, v, static_cast<int>(precision));
    if (n != 0) return n;
  }
  // The longest text is 411 characters (sign, 309 digits, point, 100 decimals), so the conversion
  // fits and the result code need not be tested. The byte held back leaves room for the unit that
  // Fixed appends.
  const std::to_chars_result r = std::to_chars(
      buf, buf + kFixedBufferSize - 1, v, std::chars_format::fixed, static_cast<int>(precision));
  return static_cast<std::size_t>(r.ptr - buf);
}

std::string Fixed(double v, std::int64_t precision, char unit = '\0') {
  char buf[kFixedBufferSize];
  std::size_t n = PrintFixed(buf, v, precision);
  if (unit != '\0') buf[n++] = unit;
  return std::string(buf, n);
}

// "%d"-ready truncation toward zero of a double to 32 bits: NaN gives 0, magnitudes beyond the
// range saturate.
std::int32_t TruncateToInt32(double v) {
  // NaN fails both comparisons below, and casting it to an integer is undefined, so it is caught
  // first.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Position of the first `c` at index 1 or later, or npos.
std::size_t FindAfterFirst(const std::string& text, char c) {
  return text.size() < 2 ? std::string::npos : text.find(c, 1);
}

template <typename... Args>
std::string Printf(const char* format, Args... args) {
  char buf[64];
  // snprintf returns the length the whole text would need, which can exceed the buffer; the result
  // is then the 63 characters that were written.
  const int n = std::snprintf(buf, sizeof buf, format, args...);
  if (n <= 0) return std::string();
  return std::string(
      buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1);
}

std::int32_t MarketKind(const NQSymbolInfo* info) {
  return LoadI32(At(info->bytes, NQSymbolInfo::kMarketKind));
}
std::int32_t MarketSubKind(const NQSymbolInfo* info) {
  return LoadI32(At(info->bytes, NQSymbolInfo::kMarketSubKind));
}

}  // namespace

CNQFormatter::CNQFormatter() = default;
CNQFormatter::~CNQFormatter() { FreeSpreadRules(); }

std::string CNQFormatter::FormatPrice(std::int32_t value, std::int32_t base,
                                      std::int32_t stored_decimals, std::int32_t display_decimals) {
  NQ_CHECK_LIVE("INQFormatter");
  // Tested before any arithmetic, because the marker would otherwise be cut, divided and printed
  // like a price.
  if (value == NO_VALUE) return kMissing;
  // The step cut works on the stored integer, before the division. The subtraction is done in 64
  // bits so that extreme decimal counts cannot overflow.
  value =
      CutPriceToStep(value, base, static_cast<std::int64_t>(stored_decimals) - display_decimals);
  double x = value;
  // The range test also guards the table index; with any other count of stored decimals the
  // integer is printed undivided.
  if (stored_decimals >= 1 && stored_decimals <= 9) x /= kPriceDivisors[stored_decimals];
  // Moves the value slightly away from zero, so a half that binary holds a little too low still
  // rounds outward: 1.005 gives "1.01" at two decimals, not "1.00".
  x = x >= 0 ? x + 0.000001 : x - 0.000001;
  return Fixed(x, display_decimals <= 0 ? 0 : display_decimals);
}

double CNQFormatter::PriceTextValue(std::int32_t value, std::int32_t base,
                                    std::int32_t stored_decimals, std::int32_t display_decimals) {
  NQ_CHECK_LIVE("INQFormatter");
  double exact = 0.0;
  // The shortcut applies only to base 10 and only when it reports success. Otherwise the text is
  // formatted and parsed back, so the number matches what FormatPrice shows.
  if (base == 10 && PriceTextValueExact(value, stored_decimals, display_decimals, &exact)) {
    return exact;
  }
  const std::string text = FormatPrice(value, base, stored_decimals, display_decimals);
  double result = 0.0;
  // "--" does not parse and leaves 0.0.
  std::from_chars(text.data(), text.data() + text.size(), result);
  return result;
}

std::string CNQFormatter::FormatCount(double value, std::int32_t as_integer,
                                      std::int32_t /*reserved*/) {
  NQ_CHECK_LIVE("INQFormatter");
  if (as_integer == 0) return FormatVolume(value, -1);
  // A 32-bit integer needs at most 11 characters with its sign, so this conversion cannot fail.
  char buf[16];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, TruncateToInt32(value));
  return std::string(buf, r.ptr);
}

std::string CNQFormatter::FormatDateFromTime(const std::int32_t& time, std::int32_t style) {
  NQ_CHECK_LIVE("INQFormatter");
  if (time == kNoTime) return kMissing;
  // Rejecting other styles first lets the default case below mean style 4. Style 3, the year
  // alone, exists only in FormatDate.
  if (style != 1 && style != 2 && style != 4) return kMissing;
  const std::time_t t = time;
  std::tm parts{};
  // Converts in the process's local time zone, so the same time can give different dates on
  // differently configured machines. localtime_r writes to the caller's struct, not to a shared
  // one, which keeps concurrent calls apart.
  if (localtime_r(&t, &parts) == nullptr) return kMissing;
  const int year = parts.tm_year + 1900;
  const int month = parts.tm_mon + 1;
  switch (style) {
    case 1:
      return Printf("%04d/%02d/%02d", year, month, parts.tm_mday);
    case 2:
      return Printf("%04d/%02d", year, month);
    default:
      return Printf("%02d/%02d", month, parts.tm_mday);
  }
}

std::string CNQFormatter::FormatDate(std::int32_t date, std::int32_t style) {
  NQ_CHECK_LIVE("INQFormatter");
  if (date <= 0) return kMissing;
  // The date is a decimal yyyymmdd number: 20240315 splits into 2024, 3 and 15. The parts are not
  // checked against the calendar.
  const std::int32_t year = date / 10000;
  const std::int32_t month = (date / 100) % 100;
  const std::int32_t day = date % 100;
  switch (style) {
    case 1:
      return Printf("%04d/%02d/%02d", year, month, day);
    case 2:
      return Printf("%04d/%02d", year, month);
    case 3:
      return Printf("%04d", year);
    case 4:
      return Printf("%02d/%02d", month, day);
    default:
      return kMissing;
  }
}

std::string CNQFormatter::FormatTime(std::int32_t seconds, std::int32_t style) {
  NQ_CHECK_LIVE("INQFormatter");
  // Hours do not wrap at 24: 90000 gives "25:00" in style 5. That style drops the seconds without
  // rounding, so 34259 gives "09:30".
  const std::int32_t hours = seconds / 3600;
  const std::int32_t minutes = (seconds / 60) % 60;
  switch (style) {
    case 5:
      return Printf("%02d:%02d", hours, minutes);
    case 6:
      return Printf("%02d:%02d:%02d", hours, minutes, seconds % 60);
    default:
      return kMissing;
  }
}

std::string CNQFormatter::FormatVolume(double value, std::int32_t /*reserved*/) {
  NQ_CHECK_LIVE("INQFormatter");
  // The limits are tested on the unrounded value, largest first and for both signs. 123456789
  // gives "123M", 1234567 gives "1.23M" and 123456 gives "123K". Rounding does not move a value to
  // the next unit: 999999 gives "1000K".
  if (value >= 100000000 || value <= -100000000) return Fixed(value * 0.000001, 0, 'M');
  if (value >= 1000000 || value <= -1000000) return Fixed(value * 0.000001, 2, 'M');
  if (value >= 100000 || value <= -100000) return Fixed(value * 0.001, 0, 'K');
  if (value >= 10000 || value <= -10000) {
    const double k = value * 0.001;
    // |k| < 100 here, so the truncation is in range.
    const auto whole = static_cast<std::int32_t>(k);
    // Whole thousands lose the decimal: 12000 gives "12K", but 12345 gives "12.3K".
    return Fixed(k, whole * 1000 == value ? 0 : 1, 'K');
  }
  return Fixed(value, 0);
}

// The bounds and the reference choose the unit, not the value itself, so nonzero values formatted
// with the same ones share a unit. With bounds of 2500000 and a reference of 500000, the millions
// test fails at 0.5 and 1500000 becomes "1500K".
std::string CNQFormatter::FormatScaled(double value, double reference, const std::int32_t* decimals,
                                       const double* bound1, const double* bound2,
                                       std::int32_t extra_decimal, std::int32_t no_unit) {
  NQ_CHECK_LIVE("INQFormatter");
  const std::int64_t d = decimals != nullptr ? *decimals : 0;
  // A missing bound counts as 2^31, which has ten digits, so the digit tests below pass and the
  // reference alone decides the unit.
  const double a1 = bound1 != nullptr ? std::fabs(*bound1) : 2147483648.0;
  const double a2 = bound2 != nullptr ? std::fabs(*bound2) : 2147483648.0;
  const double larger = a1 > a2 ? a1 : a2;
  char buf[kFixedBufferSize];
  // Only the length is used. `larger` is not negative, so it counts integer digits after rounding:
  // 9999.5 becomes "10000" and counts as five.
  const std::size_t digits = PrintFixed(buf, larger, 0);
  // Zero is printed as a plain "0", without decimals or unit.
  if (value == 0) return Fixed(value, 0);
  char unit = '\0';
  // The reference is compared with its sign, so a zero or negative one leaves the value without a
  // unit.
  if (no_unit == 0) {
    // "the integer part is positive" is the same as "at least 1", also for references far
    // beyond 32 bits.
    if (digits >= 7 && reference * 0.000001 >= 1.0) {
      unit = 'M';
      value *= 0.000001;
    } else if (digits >= 5 && reference * 0.001 >= 1.0) {
      unit = 'K';
      value *= 0.001;
    }
  }
  // `d` is 64 bits wide so that adding one cannot overflow; PrintFixed then limits the precision.
  return Fixed(value, extra_decimal != 0 ? d + 1 : d, unit);
}

std::string CNQFormatter::FormatAmount(const NQSymbolInfo* info, double value, const double* bound1,
                                       const double* bound2, const double* reference,
                                       std::int32_t extra_decimal, std::int32_t no_unit) {
  NQ_CHECK_LIVE("INQFormatter");
  // Missing numbers become 0 here, and FormatScaled gets pointers to these locals. It therefore
  // sees a bound of 0, not its own 2^31 default for null.
  const double b1 = bound1 != nullptr ? *bound1 : 0.0;
  const double b2 = bound2 != nullptr ? *bound2 : 0.0;
  const double r = reference != nullptr ? *reference : 0.0;
  // Without an attribute block there is no market kind: the default presentation.
  const std::int32_t kind = info != nullptr ? MarketKind(info) : 0;
  const std::int32_t sub_kind = info != nullptr ? MarketSubKind(info) : 0;
  switch (kind) {
    case 2:
    case 3:
    case 4:
    case 11:
      if (b1 >= 10000) {
        return FormatDivided(info, value, 10000, reference, &b1, &b2, extra_decimal, no_unit);
      }
      break;
    case 15:
      if (sub_kind == 1 || sub_kind == 2 || sub_kind == 101 || sub_kind == 201) {
        // Exactly 100000000 still divides by 10000; only a larger bound changes the divisor. The
        // bounds can be null because FormatDivided reads them only for divisors up to 1.
        return FormatDivided(info, value, b1 > 100000000 ? 100000000 : 10000, reference, nullptr,
                             nullptr, extra_decimal, no_unit);
      }
      // Passes 0 for no_unit, so K or M can appear here whatever the caller asked; kind 16 does
      // the same.
      return FormatScaled(value, r, nullptr, &b1, &b2, extra_decimal, 0);
    case 16:
      return FormatScaled(value, r, nullptr, &b1, &b2, extra_decimal, 0);
    case 17:
      // With divisor 1 the value keeps its size: FormatDivided passes it to FormatScaled if there
      // is a reference, and otherwise prints it without a unit.
      if (b1 >= 1) {
        return FormatDivided(info, value, 1, reference, &b1, &b2, extra_decimal, no_unit);
      }
      if (sub_kind == 1) {
        return FormatDivided(info, value, 10000, reference, nullptr, nullptr, extra_decimal,
                             no_unit);
      }
      break;
    default:
      break;
  }
  return FormatScaled(value, r, nullptr, &b1, &b2, extra_decimal, no_unit);
}

// With a reference and a divisor above 1, the divided reference sets the number of decimals. For
// 123456, divisor 10000 and reference 5000, the reference becomes "0.5" and counts one decimal, so
// 12.3456 is shown as "12.3".
std::string CNQFormatter::FormatDivided(const NQSymbolInfo* /*info*/, double value, double divisor,
                                        const double* reference, const double* bound1,
                                        const double* bound2, std::int32_t extra_decimal,
                                        std::int32_t no_unit) {
  NQ_CHECK_LIVE("INQFormatter");
  const double b1 = bound1 != nullptr ? *bound1 : 0.0;
  const double b2 = bound2 != nullptr ? *bound2 : 0.0;
  const double v = value / divisor;
  if (reference != nullptr) {
    const double r = *reference / divisor;
    std::string t = Fixed(r, 6);
    TrimZeros(t);
    std::int32_t n = CountDecimals(t);
    if (extra_decimal != 0) ++n;  // CountDecimals is far below the 32-bit limit
    if (divisor > 1) {
      if (n > 0) {
        // These decimals are cut, not rounded: 12.3976 with one decimal gives "12.3". Without
        // decimals, Fixed rounds to the nearest whole number.
        t = Fixed(v, 6);
        FixDecimals(t, n);
      } else {
        t = Fixed(v, 0);
      }
      return t;
    }
    return FormatScaled(v, r, nullptr, &b1, &b2, extra_decimal, no_unit);
  }
  std::string t = Fixed(v, 6);
  TrimZeros(t);
  // Without a reference, a value that is whole at six decimals prints bare and others get two
  // decimals: 30000 divided by 10000 gives "3", and 12345 gives "1.23".
  if (FindAfterFirst(t, '.') != std::string::npos) t = Fixed(v + 0.00000001, 2);
  return t;
}

void CNQFormatter::TrimZeros(std::string& text) {
  NQ_CHECK_LIVE("INQFormatter");
  // Only texts with a decimal point lose zeros: a whole number keeps its value.
  if (text.find('.') == std::string::npos) return;
  // "12.500000" becomes "12.5", and "3.000000" loses its zeros and then the bare point to become
  // "3".
  std::size_t n = text.size();
  while (n > 1 && text[n - 1] == '0') --n;
  if (n > 0 && text[n - 1] == '.') --n;
  text.resize(n);
}

void CNQFormatter::FixDecimals(std::string& text, std::int32_t n) {
  NQ_CHECK_LIVE("INQFormatter");
  // A K or M stands at the end of the text, so cutting decimals would remove the unit as well.
  if (FindAfterFirst(text, 'K') != std::string::npos ||
      FindAfterFirst(text, 'M') != std::string::npos) {
    return;
  }
  const std::size_t point = FindAfterFirst(text, '.');
  if (point == std::string::npos) return;
  if (n <= 0) {
    text.resize(point);
    return;
  }
  // Pads before cutting: "1.5" with n = 3 becomes "1.50000" and then "1.500". At most four zeros
  // are added, so a larger n can leave fewer decimals than asked.
  text.append("0000");
  const std::size_t cut = point + static_cast<std::size_t>(n) + 1;
  if (cut < text.size()) text.resize(cut);
}

std::int32_t CNQFormatter::CountDecimals(std::string& text) {
  NQ_CHECK_LIVE("INQFormatter");
  // Changes the caller's text too: "12.50" comes back as "12.5" with a count of 1.
  TrimZeros(text);
  const std::size_t point = text.find('.');
  if (point == std::string::npos || point == 0) return 0;
  const std::size_t after = text.size() - point - 1;
  return after > 2147483647u ? 2147483647 : static_cast<std::int32_t>(after);
}

std::string CNQFormatter::FormatPriceDiff(const NQSymbolInfo* info, std::int32_t price1,
                                          std::int32_t price2) {
  NQ_CHECK_LIVE("INQFormatter");
  if (info == nullptr || price1 < 0 || price2 < 0) return kMissing;
  std::int32_t diff = PriceDiff(info, price1, price2);
  // The text shows the size of the difference without its sign, so swapping the two prices gives
  // the same result.
  if (diff < 0) diff = WrapNeg(diff);  // NO_VALUE stays NO_VALUE
  if (diff == NO_VALUE) return kMissing;
  // The display decimals come from the tick size, while the stored decimals come from the symbol's
  // attribute block.
  std::int32_t decimals = 0;
  GetTickSize(info, 1, &decimals);
  return FormatPrice(diff, kPriceBase, LoadI32(At(info->bytes, NQSymbolInfo::kPriceDecimals)),
                     decimals);
}

std::int32_t CNQFormatter::PriceDiff(const NQSymbolInfo* /*info*/, std::int32_t price1,
                                     std::int32_t price2) {
  NQ_CHECK_LIVE("INQFormatter");
  // Wraps on overflow, where plain signed subtraction would be undefined. Two non-negative prices,
  // as FormatPriceDiff passes, cannot overflow.
  return WrapSub(price1, price2);
}

}  // namespace NQService
