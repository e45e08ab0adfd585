// The formatter's price and volume texts against the same texts produced with snprintf.
//
// The baselines apply the same rules (the price's cut toward zero to the display precision, the
// volume thresholds) and differ only in producing the digits with snprintf; both sides return a
// std::string, and before timing every input is checked to give the same text on both. Inputs are
// fixed, realistic mixes cycled per iteration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "format/formatter.h"

namespace {

// A power of two, so the unsigned i++ % kInputs in the timed loops costs no more than a bit mask.
constexpr std::size_t kInputs = 4096;
// Indexed by exponent. 10^9 is the largest power of ten an int32 holds, which is why the code
// below checks for at most 9 before indexing.
constexpr std::int32_t kPowers[10] = {1,      10,      100,      1000,      10000,
                                      100000, 1000000, 10000000, 100000000, 1000000000};

// A price as an integer scaled by 10^stored, to be shown with `display` decimals: 12345 with
// stored 2 is 123.45.
struct PriceInput {
  std::int32_t value, stored, display;
};

// The fixed seed gives both price benchmarks the same inputs. Display is drawn from 0 to stored,
// so it never exceeds the stored decimals.
std::vector<PriceInput> PriceInputs() {
  std::mt19937 rng(7);
  std::vector<PriceInput> inputs;
  for (std::size_t i = 0; i < kInputs; ++i) {
    const std::int32_t stored = std::uniform_int_distribution<std::int32_t>(0, 4)(rng);
    const std::int32_t display = std::uniform_int_distribution<std::int32_t>(0, stored)(rng);
    std::int32_t value = std::uniform_int_distribution<std::int32_t>(1, 5000000)(rng);
    // Every fifth price is negative, to cover the sign and the cut toward zero.
    if (i % 5 == 0) value = -value;
    inputs.push_back({value, stored, display});
  }
  return inputs;
}

std::vector<double> VolumeInputs() {
  std::mt19937 rng(11);
  std::vector<double> inputs;
  for (std::size_t i = 0; i < kInputs; ++i) {
    // Volumes over every abbreviation: 10^0 .. 10^10.
    const double magnitude = std::uniform_real_distribution<double>(0, 10)(rng);
    // The exponent is drawn evenly, so each decade is about equally frequent; the integer cast
    // drops the fraction, leaving whole volumes.
    inputs.push_back(static_cast<double>(static_cast<std::int64_t>(std::pow(10.0, magnitude))));
  }
  return inputs;
}

std::string SnprintfPrice(std::int32_t value, std::int32_t stored, std::int32_t display) {
  const std::int32_t shift = stored - display;
  // C++ remainders take the sign of the value, so this cuts toward zero: with stored 2 and display
  // 1, 12345 becomes 12340 and -12345 becomes -12340. Because it happens on the integer, -5 with
  // display 0 becomes plain 0 and prints without a minus sign.
  if (shift >= 0 && shift <= 9) value -= value % kPowers[shift];
  double x = value;
  // With stored 0 the value is already whole and is not divided.
  if (stored >= 1 && stored <= 9) x /= kPowers[stored];
  char buf[64];
  // The nudge of 0.000001 goes away from zero. It is far below half a unit of the fourth decimal,
  // the most these inputs display, so it does not change their digits.
  const int n = std::snprintf(buf, sizeof buf, "%.*f", display <= 0 ? 0 : display,
                              x >= 0 ? x + 0.000001 : x - 0.000001);
  return std::string(buf, static_cast<std::size_t>(n));
}

// The largest threshold is tested first, since each later branch relies on the earlier ones having
// taken the bigger volumes. 123456789 gives 123M, 1234567 gives 1.23M, 123456 gives 123K and 9999
// stays 9999.
std::string SnprintfVolume(double v) {
  char buf[64];
  int n;
  if (v >= 100000000 || v <= -100000000) {
    n = std::snprintf(buf, sizeof buf, "%.0fM", v * 0.000001);
  } else if (v >= 1000000 || v <= -1000000) {
    n = std::snprintf(buf, sizeof buf, "%.2fM", v * 0.000001);
  } else if (v >= 100000 || v <= -100000) {
    n = std::snprintf(buf, sizeof buf, "%.0fK", v * 0.001);
  } else if (v >= 10000 || v <= -10000) {
    const double k = v * 0.001;
    const int whole = static_cast<int>(k);
    // Whole thousands drop the decimal: 12000 gives 12K, 12345 gives 12.3K. Rounding does not move
    // a volume to the next branch, so 99999 gives 100.0K.
    n = std::snprintf(buf, sizeof buf, whole * 1000 == v ? "%.0fK" : "%.1fK", k);
  } else {
    n = std::snprintf(buf, sizeof buf, "%.f", v);
  }
  return std::string(buf, static_cast<std::size_t>(n));
}

void BM_FormatPrice_ours(benchmark::State& state) {
  const std::vector<PriceInput> inputs = PriceInputs();
  NQService::CNQFormatter formatter;
  std::size_t i = 0;
  for (auto _ : state) {
    const PriceInput& in = inputs[i++ % kInputs];
    benchmark::DoNotOptimize(formatter.FormatPrice(in.value, 10, in.stored, in.display));
  }
}
// The first input whose texts differ, as a message; empty when every one agrees.
std::string FirstPriceDifference(const std::vector<PriceInput>& inputs) {
  NQService::CNQFormatter formatter;
  for (const PriceInput& in : inputs) {
    const std::string ours = formatter.FormatPrice(in.value, 10, in.stored, in.display);
    const std::string theirs = SnprintfPrice(in.value, in.stored, in.display);
    if (ours != theirs) {
      return "price " + std::to_string(in.value) + ": ours '" + ours + "', baseline '" + theirs +
             "'";
    }
  }
  return {};
}

// The volume counterpart of the price check: it stops at the first mismatch and quotes both texts.
std::string FirstVolumeDifference(const std::vector<double>& inputs) {
  NQService::CNQFormatter formatter;
  for (const double v : inputs) {
    const std::string ours = formatter.FormatVolume(v, 0);
    const std::string theirs = SnprintfVolume(v);
    if (ours != theirs) {
      return "volume " + std::to_string(v) + ": ours '" + ours + "', baseline '" + theirs + "'";
    }
  }
  return {};
}

void BM_FormatPrice_snprintf(benchmark::State& state) {
  const std::vector<PriceInput> inputs = PriceInputs();
  // The check runs before the timed loop, and a mismatch skips this baseline with the message as
  // its error, so no baseline time is reported for differing texts.
  if (const std::string why = FirstPriceDifference(inputs); !why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  std::size_t i = 0;
  for (auto _ : state) {
    const PriceInput& in = inputs[i++ % kInputs];
    benchmark::DoNotOptimize(SnprintfPrice(in.value, in.stored, in.display));
  }
}
void BM_FormatVolume_ours(benchmark::State& state) {
  const std::vector<double> inputs = VolumeInputs();
  NQService::CNQFormatter formatter;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatter.FormatVolume(inputs[i++ % kInputs], 0));
  }
}
void BM_FormatVolume_snprintf(benchmark::State& state) {
  const std::vector<double> inputs = VolumeInputs();
  if (const std::string why = FirstVolumeDifference(inputs); !why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(SnprintfVolume(inputs[i++ % kInputs]));
}

BENCHMARK(BM_FormatPrice_ours)->Name("FormatPrice/ours");
BENCHMARK(BM_FormatPrice_snprintf)->Name("FormatPrice/snprintf");
BENCHMARK(BM_FormatVolume_ours)->Name("FormatVolume/ours");
BENCHMARK(BM_FormatVolume_snprintf)->Name("FormatVolume/snprintf");

}  // namespace
