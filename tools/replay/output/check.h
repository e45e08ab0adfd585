// The check of a bar series against the independent fold: every difference between what the
// library's series holds and what the trades say it must hold, as lines a user can read.
#ifndef NQSERVICE_TOOLS_REPLAY_OUTPUT_CHECK_H_
#define NQSERVICE_TOOLS_REPLAY_OUTPUT_CHECK_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "replay/input/session.h"
#include "replay/output/bars_csv.h"
#include "replay/output/reference_bars.h"

namespace replay {

// The differences between `actual` and `expected` bars of instrument `code` and `period`, one line
// each: first the count when it differs ("2330 period 3: 47 bars, expected 48"), then for each
// index below both counts every field that differs, in the order date, time, open, high, low,
// close, volume ("2330 period 2 bar 17 (20240102 09:47:00): close 585.5, expected 586"). The bar
// number is the 0-based index in the series' array; the date and time in brackets are the
// expected bar's. Values compare exactly and print in their shortest exact form. Empty when the
// bars agree.
std::vector<std::string> CompareBars(std::string_view code, int period, std::span<const Bar> actual,
                                     std::span<const Bar> expected);

// CompareBars of a series' bar array (`count` bars laid out for `period`; see DecodeBars) against
// what `fold` expects now.
std::vector<std::string> Check(std::string_view code, int period, const void* bar_array, int count,
                               const ReferenceFold& fold);

// CompareBars of a series' bar array against what it must hold at the end of trading day `day`,
// folded from the session's trades (ExpectedBars). An instrument outside the market gives one
// line saying so.
std::vector<std::string> Check(const Session& session, int instrument, int period, std::int32_t day,
                               const void* bar_array, int count, const PriceValue& price);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_OUTPUT_CHECK_H_
