// Differential test: the formatter's texts against a plain snprintf rendering of the same rules,
// over millions of generated inputs. The reference below is deliberately naive: snprintf with the
// printf formats, std::string edits, fmod for the remainder, and nothing shared with the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "format/formatter.h"
#include "format/symbol_info_builder.h"
#include "support/sanitizer_scale.h"

namespace NQService {
namespace {

using testing_support::kScale;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string Sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Sprintf(const char* format, ...) {
  // A double printed with %f needs at most about 317 characters, well inside this buffer;
  // vsnprintf would cut a longer text, not overrun.
  char buf[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// ---- Reference rendering ------------------------------------------------------------------------

std::string RefFormatPrice(std::int32_t value, std::int32_t base, std::int32_t p, std::int32_t d) {
  if (value == std::numeric_limits<std::int32_t>::min()) return "--";
  // The size of the part cut off: base 10 with p 4 and d 2 gives 100, so 12345 becomes 12300 and
  // then "1.23". The 0.0001 makes up for a pow result just under a whole number. In base 10 with d
  // above p the power is a fraction, truncates to 0 and nothing is cut.
  const double step =
      std::trunc(std::pow(double(base), double(std::int64_t{p} - std::int64_t{d})) + 0.0001);
  if (step > 0) value -= static_cast<std::int32_t>(std::fmod(double(value), step));
  double x = value;
  if (p >= 1 && p <= 9) x /= std::pow(10.0, p);
  char format[32];
  if (d <= 0) {
    std::snprintf(format, sizeof format, "%%.f");
  } else {
    std::snprintf(format, sizeof format, "%%.%df", d);
  }
  char buf[1024];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // Moves the number away from zero so that a tie rounds outward: base 1, p 3 and d 2 turn 125
  // into 0.125, which printf alone may show as "0.12", while 0.125001 gives "0.13".
  std::snprintf(buf, sizeof buf, format, x >= 0 ? x + 0.000001 : x - 0.000001);
#pragma GCC diagnostic pop
  return buf;
}

// The thresholds go from the largest down and decide unit and decimals: 1234567 gives "1.23M",
// 123456 "123K", 12345 "12.3K", and 9999 stays "9999". NaN fails all the comparisons and reaches
// the plain format at the end.
std::string RefFormatVolume(double v) {
  if (v >= 100000000 || v <= -100000000) return Sprintf("%.0fM", v * 0.000001);
  if (v >= 1000000 || v <= -1000000) return Sprintf("%.2fM", v * 0.000001);
  if (v >= 100000 || v <= -100000) return Sprintf("%.0fK", v * 0.001);
  if (v >= 10000 || v <= -10000) {
    const double k = v * 0.001;
    const int n = static_cast<int>(k);
    return n * 1000 == v ? Sprintf("%.0fK", k) : Sprintf("%.1fK", k);
  }
  return Sprintf("%.f", v);
}

// Works in place and keeps at least one character when zeros are cut: "1.500000" becomes "1.5" and
// "100.000000" becomes "100". It does not look for a point, so the end zeros of a text without one
// are cut as well.
void RefTrimZeros(std::string& t) {
  if (t.empty()) return;
  while (t.size() > 1 && t.back() == '0') t.pop_back();
  if (t.back() == '.') t.pop_back();
}

// Sets a text to n decimals by cutting, not rounding: "1.239999" with n 2 becomes "1.23", and
// "1.5" with n 3 is padded to "1.50000" and cut to "1.500". Texts with a K or M, or without a
// point, stay as they are.
void RefFixDecimals(std::string& t, int n) {
  if (t.find('K', 1) != std::string::npos || t.find('M', 1) != std::string::npos) return;
  const std::size_t point = t.find('.', 1);
  if (point == std::string::npos) return;
  if (n <= 0) {
    t = t.substr(0, point);
    return;
  }
  t += "0000";
  t = t.substr(0, point + n + 1);
}

int RefCountDecimals(std::string& t) {
  RefTrimZeros(t);
  const std::size_t point = t.find('.');
  return point != std::string::npos && point > 0 ? int(t.size() - point - 1) : 0;
}

std::string RefFormatScaled(double value, double reference, const int* decimals, const double* b1,
                            const double* b2, int extra, int no_unit) {
  const int d = decimals ? *decimals : 0;
  // A missing bound counts as 2147483648, whose ten digits are enough for either unit.
  // RefFormatDivided passes 0 for a missing bound instead, which does not open a unit by itself.
  const double a1 = b1 ? std::fabs(*b1) : 2147483648.0;
  const double a2 = b2 ? std::fabs(*b2) : 2147483648.0;
  const double m = a1 > a2 ? a1 : a2;
  const std::size_t digits = Sprintf("%.f", m).size();
  if (value == 0) return Sprintf("%.0f", value);
  const char* unit = "";
  if (!no_unit) {
    // The larger bound's digit count and the reference both have to allow a unit; the value itself
    // has no say. Bounds 50000 and 0 with reference 20000 turn 12345 into 12.345 and "K", so "12K"
    // without decimals. A negative reference never gets a unit.
    if (digits >= 7 && std::trunc(reference * 0.000001) > 0) {
      unit = "M";
      value *= 0.000001;
    } else if (digits >= 5 && std::trunc(reference * 0.001) > 0) {
      unit = "K";
      value *= 0.001;
    }
  }
  // A negative precision passed through * counts as left out, so printf uses its default of 6
  // decimals.
  return Sprintf("%.*f%s", extra ? d + 1 : d, value, unit);
}

std::string RefFormatDivided(double value, double divisor, const double* reference,
                             const double* bound1, const double* bound2, int extra, int no_unit) {
  const double b1 = bound1 ? *bound1 : 0.0;
  const double b2 = bound2 ? *bound2 : 0.0;
  const double v = value / divisor;
  std::string t;
  if (reference) {
    const double r = *reference / divisor;
    t = Sprintf("%f", r);
    RefTrimZeros(t);
    // The reference decides how many decimals the value shows. Divisor 10000 and reference 12500
    // give "1.25" and n 2, so 34567 becomes "3.456700" and is cut to "3.45". Only the count is
    // kept: each branch below assigns `t` anew.
    int n = RefCountDecimals(t) + (extra ? 1 : 0);
    if (divisor > 1) {
      if (n > 0) {
        t = Sprintf("%f", v);
        RefFixDecimals(t, n);
      } else {
        t = Sprintf("%.0f", v);
      }
    } else {
      // Value and reference are already divided here. The bounds are not, and their pointers are
      // never null, so a missing bound arrives as 0.
      t = RefFormatScaled(v, r, nullptr, &b1, &b2, extra, no_unit);
    }
    return t;
  }
  t = Sprintf("%f", v);
  RefTrimZeros(t);
  // Without a reference, a whole quotient shows no decimals and others show two: 5 stays "5",
  // while 12.3 becomes "12.30".
  if (t.find('.', 1) != std::string::npos) t = Sprintf("%.2f", v + 0.00000001);
  return t;
}

// Picks a divisor by kind, sub and first bound, or falls through to the scaled text on the last
// line. The bound is compared with its sign, so -20000 does not reach the 10000 branch, and a null
// bound compares as 0.
std::string RefFormatAmount(int kind, int sub, double value, const double* bound1,
                            const double* bound2, const double* reference, int extra, int no_unit) {
  const double b1 = bound1 ? *bound1 : 0.0;
  const double b2 = bound2 ? *bound2 : 0.0;
  const double r = reference ? *reference : 0.0;
  if (kind == 2 || kind == 3 || kind == 4 || kind == 11) {
    if (b1 >= 10000) return RefFormatDivided(value, 10000, reference, &b1, &b2, extra, no_unit);
  } else if (kind == 15) {
    if (sub == 1 || sub == 2 || sub == 101 || sub == 201) {
      // The comparison is strict: a bound of exactly 100000000 still divides by 10000.
      return RefFormatDivided(value, b1 > 100000000 ? 100000000 : 10000, reference, nullptr,
                              nullptr, extra, no_unit);
    }
    // Passes 0 for no_unit, so this case and kind 16 can show K or M even when the caller asked
    // for no unit.
    return RefFormatScaled(value, r, nullptr, &b1, &b2, extra, 0);
  } else if (kind == 16) {
    return RefFormatScaled(value, r, nullptr, &b1, &b2, extra, 0);
  } else if (kind == 17) {
    if (b1 >= 1) return RefFormatDivided(value, 1, reference, &b1, &b2, extra, no_unit);
    if (sub == 1) {
      return RefFormatDivided(value, 10000, reference, nullptr, nullptr, extra, no_unit);
    }
  }
  return RefFormatScaled(value, r, nullptr, &b1, &b2, extra, no_unit);
}

// ---- Generated inputs ---------------------------------------------------------------------------

class Mismatches {
 public:
  // Counts every pair compared but prints just the first ten mismatches, so a broad disagreement
  // does not flood the log. ADD_FAILURE marks the test as failed and lets it go on.
  void Check(const std::string& ours, const std::string& reference, const std::string& input) {
    ++checked_;
    if (ours == reference) return;
    if (++count_ <= 10) {
      ADD_FAILURE() << input << ": ours \"" << ours << "\", snprintf \"" << reference << "\"";
    }
  }
  long count() const { return count_; }
  long checked() const { return checked_; }

 private:
  long count_ = 0;
  long checked_ = 0;
};

// The generator starts from a fixed seed and is rebuilt for each test, so a run repeats its inputs
// on the same standard library and tests do not shift each other's numbers.
class FormatterDiffTest : public ::testing::Test {
 protected:
  // Both ends are included. Drawing in 64 bits lets a caller pass the full 32-bit range, whose
  // width does not fit a signed 32-bit integer.
  std::int32_t Int(std::int64_t lo, std::int64_t hi) {
    return static_cast<std::int32_t>(std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_));
  }
  double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  bool Chance(int percent) { return Int(0, 99) < percent; }
  // A magnitude spread over many orders: 10^[0, digits).
  double Magnitude(int digits) { return std::pow(10.0, Real(0, digits)); }

  CNQFormatter formatter_;
  std::mt19937_64 rng_{20240315};
};

std::int64_t Pow10(int n) {
  std::int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

TEST_F(FormatterDiffTest, FormatPriceMatchesSnprintf) {
  const int per_pair = 40000 / kScale;
  const std::int32_t odd_bases[] = {1, 2, 0, -10, 100, 3, 7, -1};
  const std::int32_t edges[] = {0,          1,           -1,         5,          -5,
                                2147483647, -2147483647, 2147483646, 1000000000, -1000000000};
  Mismatches mismatches;
  for (std::int32_t p = -1; p <= 11; ++p) {
    for (std::int32_t d = -1; d <= 11; ++d) {
      // The stored and display decimals every caller uses get the full share.
      const bool common = p >= 0 && p <= 9 && d >= 0 && d <= 9;
      const int n = common ? per_pair : per_pair / 20;
      for (int i = 0; i < n; ++i) {
        const std::int32_t base = Chance(85) ? 10 : odd_bases[Int(0, 7)];
        std::int32_t value;
        switch (Int(0, 5)) {
          case 0:  // anywhere in 32 bits
            value = Int(-2147483647, 2147483647);
            break;
          case 1: {  // a few digits around the decimals
            const std::int64_t span = Pow10(std::min(p < 0 ? 0 : p, 9)) * 100;
            value = Int(-span, span);
            break;
          }
          case 2: {  // a tie: digit 5 right after the shown decimals, zeros or noise after it
            // `cut` is the number of digits after the 5. p 4 and d 2 give cut 1 and unit 10, so
            // head 123 makes 12350, or 1.2350. From cut 9 on, unit * 10 exceeds the 32-bit range
            // and leaves no head to draw, hence the fallback.
            const int cut = p - d - 1;
            if (cut < 0 || cut > 8) {
              value = Int(-100000, 100000);
              break;
            }
            const std::int64_t unit = Pow10(cut);
            const std::int64_t head =
                Int(-(2147483647 / (unit * 10)) + 1, 2147483647 / (unit * 10) - 1);
            std::int64_t v = head * unit * 10 + (head < 0 ? -5 : 5) * unit;
            if (Chance(30) && unit > 1) v += Int(-(unit - 1), unit - 1);
            value = static_cast<std::int32_t>(v);
            break;
          }
          case 3:  // 32-bit limits and other edges, exact or a few units off
            // The sum is made in 64 bits because 2147483647 + 3 does not fit in 32, and the clamp
            // keeps it off -2147483648, which is shown as "--".
            value = static_cast<std::int32_t>(std::clamp<std::int64_t>(
                std::int64_t{edges[Int(0, 9)]} + Int(-3, 3), -2147483647, 2147483647));
            break;
          case 4:
            value = Chance(5) ? NO_VALUE : Int(-99999, 99999);
            break;
          default: {  // multiples of a power of ten, so the cut meets exact values
            const std::int64_t unit = Pow10(Int(0, 9));
            // Dividing the limits by `unit` first keeps the product inside 32 bits.
            value = static_cast<std::int32_t>(Int(-2147483647 / unit, 2147483647 / unit) * unit);
            break;
          }
        }
        const std::string ours = formatter_.FormatPrice(value, base, p, d);
        const std::string ref = RefFormatPrice(value, base, p, d);
        if (ours != ref) {
          std::ostringstream input;
          input << "FormatPrice(" << value << ", " << base << ", " << p << ", " << d << ")";
          mismatches.Check(ours, ref, input.str());
        } else {
          mismatches.Check(ours, ref, {});
        }
      }
    }
  }
  EXPECT_EQ(mismatches.count(), 0) << "of " << mismatches.checked();
  // The 100 common pairs at 40000 values each give 4000000 before scaling, so this floor catches a
  // loop that was cut short.
  EXPECT_GE(mismatches.checked(), 4000000 / kScale);
}

TEST_F(FormatterDiffTest, FormatVolumeMatchesSnprintf) {
  std::vector<double> values = {0.0,
                                -0.0,
                                kNaN,
                                -kNaN,
                                kInf,
                                -kInf,
                                1e300,
                                -1e300,
                                0.5,
                                -0.5,
                                std::numeric_limits<double>::denorm_min()};
  const double thresholds[] = {10000, 100000, 1000000, 100000000};
  for (double t : thresholds) {
    for (double sign : {1.0, -1.0}) {
      const double v = sign * t;
      // nextafter gives the closest double on either side, which tells >= from > at the threshold;
      // the fixed offsets test rounding close to it.
      for (double x : {v, std::nextafter(v, 0.0), std::nextafter(v, v * 2), v - 1, v + 1, v - 0.5,
                       v + 0.5, v - 0.05, v + 0.05, v - 0.005, v + 0.005}) {
        values.push_back(x);
      }
      for (int i = 0; i < 20000 / kScale; ++i) values.push_back(v + sign * Real(-1000, 1000));
    }
  }
  // Between 10000 and 100000 the text depends on whether v is an exact multiple of 1000.
  for (int k = -100; k <= 100; ++k) {
    const double v = k * 1000.0;
    values.insert(values.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, v * 2), v + 0.001,
                                 v - 50, v + 50, v + 49.999, v + 50.001});
  }
  const int random_count = 1000000 / kScale;
  for (int i = 0; i < random_count; ++i) {
    double v = Magnitude(12);
    if (Chance(60)) v = std::round(v);
    if (Chance(40)) v = -v;
    values.push_back(v);
  }
  Mismatches mismatches;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double v = values[i];
    const std::string ours = formatter_.FormatVolume(v, 0);
    const std::string ref = RefFormatVolume(v);
    mismatches.Check(ours, ref, ours == ref ? std::string() : Sprintf("FormatVolume(%.17g)", v));
    // FormatCount of a non-integer shows the volume text.
    if (i % 8 == 0) {
      mismatches.Check(formatter_.FormatCount(v, 0, 0), ref, Sprintf("FormatCount(%.17g)", v));
    }
  }
  EXPECT_EQ(mismatches.count(), 0) << "of " << mismatches.checked();
}

TEST_F(FormatterDiffTest, FormatAmountMatchesSnprintfForEveryMarketKind) {
  // These three kinds match no branch of RefFormatAmount, so they must get the plain scaled text,
  // as an unknown kind would.
  std::vector<std::int32_t> kinds = {-1, 100, 32767};
  for (std::int32_t k = 0; k <= 18; ++k) kinds.push_back(k);
  const std::int32_t subs[] = {0, 1, 2, 3, 101, 201, -1};
  // Mostly values at the branch limits: 9999.999 against 10000, 100000000 against 100000001, and
  // 99999, 999999 and 1000000 for the digit counts 5, 6 and 7.
  const double fixed_bounds[] = {0,         1,      0.5,   9999,   10000,   9999.999,    100000000,
                                 100000001, -20000, 99999, 999999, 1000000, 2147483648.0};
  Mismatches mismatches;
  const int per_kind = 40000 / kScale;
  for (std::int32_t kind : kinds) {
    for (int i = 0; i < per_kind; ++i) {
      const std::int32_t sub = subs[Int(0, 6)];
      const NQSymbolInfo info = MakeSymbolInfo(kind, 2, 0, sub);
      double value = Magnitude(13);
      if (Chance(50)) value = std::round(value);
      if (Chance(30)) value = std::round(value / 10000) * 10000;
      if (Chance(20)) value = -value;
      if (Chance(2)) value = 0;
      double b1 = Chance(50) ? fixed_bounds[Int(0, 12)] : Magnitude(11) * (Chance(20) ? -1 : 1);
      double b2 = Chance(50) ? fixed_bounds[Int(0, 12)] : Magnitude(11);
      double r = Chance(30) ? std::round(Magnitude(10)) : Magnitude(10);
      if (Chance(10)) r = std::round(r / 10000) * 10000;
      const double* pb1 = Chance(15) ? nullptr : &b1;
      const double* pb2 = Chance(15) ? nullptr : &b2;
      const double* pr = Chance(30) ? nullptr : &r;
      const std::int32_t extra = Int(0, 1);
      const std::int32_t no_unit = Int(0, 1);
      const std::string ours = formatter_.FormatAmount(&info, value, pb1, pb2, pr, extra, no_unit);
      const std::string ref = RefFormatAmount(kind, sub, value, pb1, pb2, pr, extra, no_unit);
      mismatches.Check(ours, ref,
                       ours == ref
                           ? std::string()
                           : Sprintf("FormatAmount(kind %d sub %d, %.17g, b1 %s%.17g, "
                                     "b2 %s%.17g, ref %s%.17g, extra %d, no unit %d)",
                                     kind, sub, value, pb1 ? "" : "null ", b1, pb2 ? "" : "null ",
                                     b2, pr ? "" : "null ", r, extra, no_unit));
    }
  }
  EXPECT_EQ(mismatches.count(), 0) << "of " << mismatches.checked();
}

TEST_F(FormatterDiffTest, FormatScaledAndDividedMatchSnprintf) {
  Mismatches mismatches;
  // Divisors up to 1 take the scaled path when there is a reference, larger ones the decimal
  // count. 0 yields an infinite quotient, or NaN for 0 / 0, and both sides must print it alike.
  const double divisors[] = {1, 0.5, 2, 10, 10000, 100000000, 3, 0};
  for (int i = 0; i < 300000 / kScale; ++i) {
    double value = Magnitude(12) * (Chance(25) ? -1 : 1);
    if (Chance(40)) value = std::round(value);
    // Far outside prices and volumes too: tiny, huge, near 2^53 and 2^64, exact halves.
    if (Chance(10)) value = std::pow(10.0, Real(-30, 25)) * (Chance(50) ? -1 : 1);
    if (Chance(3)) value = std::ldexp(Real(0.5, 1), Int(40, 70));
    // A small integer over a power of two is exact in binary, so the ties are real: 5 / 2 is
    // exactly 2.5.
    if (Chance(3)) value = std::ldexp(double(Int(-1000, 1000)), -Int(1, 12));
    if (Chance(1)) value = std::numeric_limits<double>::denorm_min() * Int(1, 1000);
    double reference = Chance(50) ? std::round(Magnitude(9)) : Magnitude(9) * (Chance(10) ? -1 : 1);
    std::int32_t decimals = Int(-3, 21);
    double b1 = Magnitude(11) * (Chance(30) ? -1 : 1);
    double b2 = Magnitude(11);
    const std::int32_t* pd = Chance(20) ? nullptr : &decimals;
    const double* pb1 = Chance(20) ? nullptr : &b1;
    const double* pb2 = Chance(20) ? nullptr : &b2;
    const std::int32_t extra = Int(0, 1);
    const std::int32_t no_unit = Int(0, 1);
    std::string ours = formatter_.FormatScaled(value, reference, pd, pb1, pb2, extra, no_unit);
    std::string ref = RefFormatScaled(value, reference, pd, pb1, pb2, extra, no_unit);
    mismatches.Check(ours, ref,
                     ours == ref ? std::string()
                                 : Sprintf("FormatScaled(%.17g, %.17g, %d, ...)", value, reference,
                                           pd ? decimals : -999));
    const double divisor = divisors[Int(0, 7)];
    const double* pr = Chance(40) ? nullptr : &reference;
    ours = formatter_.FormatDivided(nullptr, value, divisor, pr, pb1, pb2, extra, no_unit);
    ref = RefFormatDivided(value, divisor, pr, pb1, pb2, extra, no_unit);
    mismatches.Check(ours, ref,
                     ours == ref ? std::string()
                                 : Sprintf("FormatDivided(%.17g, %.17g, ref %.17g)", value, divisor,
                                           pr ? reference : -999.0));
  }
  EXPECT_EQ(mismatches.count(), 0) << "of " << mismatches.checked();
}

}  // namespace
}  // namespace NQService
