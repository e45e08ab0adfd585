// The names people read for the bar periods 1..16 (NQService::Period in nqservice/constants.h):
// the replay's file names use them ("GC-1m.csv", "GC-ticks.csv") and --periods takes them beside
// the numbers.
//
// Constants and constexpr functions only; safe from any thread.
#ifndef NQSERVICE_TOOLS_REPLAY_INPUT_PERIOD_NAMES_H_
#define NQSERVICE_TOOLS_REPLAY_INPUT_PERIOD_NAMES_H_

#include <cstdint>
#include <string_view>

#include "nqservice/constants.h"

namespace replay {

// By period number; [0] is no period. 11, 12 and 13 repeat 8, 9 and 10 for the library, so their
// names add "-alt". Periods counted in months say "mo" (3mo a quarter, 6mo a half year), so that
// "m" is always minutes.
inline constexpr std::string_view kPeriodShortNames[NQService::Period::kLast + 1] = {
    "",   "ticks", "1m",     "5m",     "10m",     "15m", "30m", "1h", "1d",
    "1w", "1mo",   "1d-alt", "1w-alt", "1mo-alt", "3mo", "6mo", "1y"};

// The name of `period`; empty outside 1..16.
constexpr std::string_view PeriodShortName(std::int32_t period) {
  return NQService::IsPeriod(period) ? kPeriodShortNames[period] : std::string_view();
}

// The period a name stands for (exactly as written above, letter case included); 0 for none.
constexpr std::int32_t PeriodOfShortName(std::string_view name) {
  for (std::int32_t period = NQService::Period::kFirst; period <= NQService::Period::kLast;
       ++period) {
    if (!name.empty() && kPeriodShortNames[period] == name) return period;
  }
  return 0;
}

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_INPUT_PERIOD_NAMES_H_
