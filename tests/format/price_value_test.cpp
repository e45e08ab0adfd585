// Differential test: a stored price as its display text reads back (PriceTextValue, which the tick
// view's GetValueAsDouble uses) against a naive reference that prints the text with snprintf and
// reads it with strtod, bit for bit, over millions of values and every price decimals 0..9 with
// the display decimals GetTickSize gives.
#include "format/price_value.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "format/formatter.h"
#include "format/symbol_info_builder.h"
#include "riveder/riveder_feed.h"
#include "support/sanitizer_scale.h"

namespace NQService {
namespace {

using testing_support::kScale;

// The display text of a stored price, printed and read back with nothing of the library: cut
// toward zero to the display step, divided by the implied decimals, nudged by 10^-6 away from
// zero, printed with the display decimals; "--" reads as 0.0.
double Reference(std::int32_t value, std::int32_t stored, std::int32_t display) {
  if (value == INT32_MIN) return 0.0;
  const double step = std::trunc(std::pow(10.0, double(std::int64_t{stored} - display)) + 0.0001);
  if (step > 0) value -= static_cast<std::int32_t>(std::fmod(double(value), step));
  double x = value;
  if (stored >= 1 && stored <= 9) x /= std::pow(10.0, stored);
  x = x >= 0 ? x + 0.000001 : x - 0.000001;
  char text[512];
  std::snprintf(text, sizeof text, "%.*f", display <= 0 ? 0 : display, x);
  return std::strtod(text, nullptr);
}

std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Values that matter for every decimals: zero and its neighbours, values that the cut takes to
// zero from below, powers of ten and their neighbours, both ends of the range and NO_VALUE.
std::vector<std::int32_t> EdgeValues() {
  std::vector<std::int32_t> v = {0,
                                 1,
                                 -1,
                                 5,
                                 -5,
                                 9,
                                 -9,
                                 49,
                                 -49,
                                 50,
                                 -50,
                                 99,
                                 -99,
                                 INT32_MAX,
                                 INT32_MIN + 1,
                                 INT32_MAX - 1,
                                 INT32_MIN,
                                 2147483,
                                 -2147483,
                                 123456789};
  for (std::int64_t p = 10; p <= 1000000000; p *= 10) {
    for (std::int64_t d : {-1, 0, 1}) {
      v.push_back(static_cast<std::int32_t>(p + d));
      v.push_back(static_cast<std::int32_t>(-(p + d)));
    }
  }
  return v;
}

TEST(PriceValueTest, ExactPathAgreesWithReadingTheTextBack) {
  riveder::Reset();
  CNQFormatter formatter;
  std::mt19937 rng(20240315);
  std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<std::int32_t> small(-200000, 200000);
  const std::vector<std::int32_t> edges = EdgeValues();
  const int per_pair = 20000 / kScale;
  long checked = 0;
  for (std::int32_t stored = -1; stored <= 10; ++stored) {
    for (std::int32_t display = -2; display <= 12; ++display) {
      const auto check = [&](std::int32_t v) {
        const double got = formatter.PriceTextValue(v, 10, stored, display);
        const double want = Reference(v, stored, display);
        ASSERT_EQ(Bits(got), Bits(want))
            << v << " stored " << stored << " display " << display << ": " << got << " vs " << want;
        ++checked;
      };
      for (std::int32_t v : edges) check(v);
      for (int i = 0; i < per_pair; ++i) check(i % 2 == 0 ? any(rng) : small(rng));
    }
  }
  EXPECT_GT(checked, 3'000'000 / kScale);

  // Zero comes back positive, also from a negative value the cut takes to zero.
  EXPECT_EQ(Bits(formatter.PriceTextValue(-5, 10, 2, 0)), Bits(0.0));
  EXPECT_EQ(Bits(formatter.PriceTextValue(-99, 10, 2, 0)), Bits(0.0));
  EXPECT_EQ(Bits(formatter.PriceTextValue(NO_VALUE, 10, 2, 2)), Bits(0.0));
}

// The display decimals as the tick view takes them: GetTickSize under a symbol's spread rule.
TEST(PriceValueTest, DisplayDecimalsFromTheSpreadRules) {
  riveder::Reset();
  SpreadRule steps{};  // prices in hundredths with steps of 1, 5, 10, 50, 100 and 500
  steps.id = 1;
  steps.decimals = 2;
  const std::int32_t bounds[][3] = {{0, 1000, 1},       {1000, 5000, 5},      {5000, 10000, 10},
                                    {10000, 50000, 50}, {50000, 100000, 100}, {100000, -1, 500}};
  for (int i = 0; i < 6; ++i) {
    steps.ranges[i] = {bounds[i][0], bounds[i][1], static_cast<std::int16_t>(bounds[i][2]), 0};
  }
  SpreadRule pips{};
  pips.id = 2;
  pips.decimals = 4;
  pips.fixed_tick = 1;
  SpreadRule whole{};
  whole.id = 3;
  whole.decimals = 0;
  whole.fixed_tick = 10;
  const SpreadRule rules[] = {steps, pips, whole};
  riveder::SetSpreadRules(rules);
  CNQFormatter formatter;
  formatter.LoadSpreadRules();

  std::mt19937 rng(7);
  std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<std::int32_t> prices(-2000000, 2000000);
  const std::vector<std::int32_t> edges = EdgeValues();
  const int per_info = 40000 / kScale;
  std::vector<bool> seen(16, false);
  for (std::int32_t market : {0, 1}) {
    for (std::int32_t stored = 0; stored <= 9; ++stored) {
      for (std::int32_t rule : {0, 1, 2, 3}) {
        const NQSymbolInfo info = MakeSymbolInfo(market, stored, rule);
        const auto check = [&](std::int32_t v) {
          std::int32_t display = 0;
          formatter.GetTickSize(&info, v, &display);
          if (display >= 0 && display < 16) seen[static_cast<std::size_t>(display)] = true;
          const double got = formatter.PriceTextValue(v, 10, stored, display);
          ASSERT_EQ(Bits(got), Bits(Reference(v, stored, display)))
              << v << " stored " << stored << " rule " << rule << " display " << display;
        };
        for (std::int32_t v : edges) check(v);
        for (int i = 0; i < per_info; ++i) check(i % 3 == 0 ? any(rng) : prices(rng));
      }
    }
  }
  for (std::int32_t d = 0; d <= 9; ++d) EXPECT_TRUE(seen[static_cast<std::size_t>(d)]) << d;
  formatter.FreeSpreadRules();
}

TEST(PriceValueTest, CutToTheDisplayStep) {
  struct Case {
    std::int32_t value, base;
    std::int64_t exponent;
    std::int32_t cut;
  };
  const Case cases[] = {
      {12345, 10, 2, 12300},  {-12345, 10, 2, -12300}, {12345, 10, 0, 12345},
      {12345, 10, -3, 12345}, {12345, 10, 10, 0},      {INT32_MIN, 10, 9, -2000000000},
      {12345, 2, 3, 12344},   {12345, 0, 2, 12345},    {12345, 10, 9, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CutPriceToStep(c.value, c.base, c.exponent), c.cut)
        << c.value << " " << c.base << " " << c.exponent;
  }
}

}  // namespace
}  // namespace NQService
