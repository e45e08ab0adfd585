/*
 * Compares two bar series and reports their differences as text. Both Check overloads decode the
 * raw array into Bar values, get the expected bars from a fold or from the session's trades, and
 * leave the comparison to CompareBars, which keeps no state.
 */
#include "replay/output/check.h"

#include <fmt/format.h>

#include <algorithm>

namespace replay {

std::vector<std::string> CompareBars(std::string_view code, int period, std::span<const Bar> actual,
                                     std::span<const Bar> expected) {
  std::vector<std::string> lines;
  if (actual.size() != expected.size()) {
    lines.push_back(fmt::format("{} period {}: {} bars, expected {}", code, period, actual.size(),
                                expected.size()));
  }
  // Bars are paired by index, not by time. If the actual series lacks 09:01 between 09:00 and
  // 09:02, index 1 sets 09:02 against 09:01, so one missing bar can give lines for the bars after
  // it too.
  const std::size_t common = std::min(actual.size(), expected.size());
  for (std::size_t i = 0; i < common; ++i) {
    const Bar& a = actual[i];
    const Bar& e = expected[i];
    if (a == e) continue;
    const std::string where =
        fmt::format("{} period {} bar {} ({} {})", code, period, i, e.date, TimeText(e.time));
    if (a.date != e.date) {
      lines.push_back(fmt::format("{}: date {}, expected {}", where, a.date, e.date));
    }
    if (a.time != e.time) {
      lines.push_back(
          fmt::format("{}: time {}, expected {}", where, TimeText(a.time), TimeText(e.time)));
    }
    // The order of this table is the order of the lines for one bar.
    const struct {
      const char* name;
      double Bar::*field;
    } kPrices[] = {{"open", &Bar::open},
                   {"high", &Bar::high},
                   {"low", &Bar::low},
                   {"close", &Bar::close},
                   {"volume", &Bar::volume}};
    for (const auto& field : kPrices) {
      // A NaN never equals itself; two NaNs are the same value for this check.
      const double x = a.*field.field;
      const double y = e.*field.field;
      // There is no tolerance: 585.5 against 586 gives a line, and so does a NaN against a number.
      if (x == y || (x != x && y != y)) continue;
      lines.push_back(fmt::format("{}: {} {}, expected {}", where, field.name, x, y));
    }
  }
  return lines;
}

std::vector<std::string> Check(std::string_view code, int period, const void* bar_array, int count,
                               const ReferenceFold& fold) {
  const std::vector<Bar> actual = DecodeBars(period, bar_array, count);
  const std::vector<Bar> expected = fold.Expected(period);
  return CompareBars(code, period, actual, expected);
}

std::vector<std::string> Check(const Session& session, int instrument, int period, std::int32_t day,
                               const void* bar_array, int count, const PriceValue& price) {
  // Valid indexes run from 0 to size - 1, and this must be settled before the lookup below. With 3
  // instruments, index 3 returns the single line and no bars are decoded.
  if (instrument < 0 || static_cast<std::size_t>(instrument) >= session.market.instruments.size()) {
    return {fmt::format("instrument {} is not in the market ({} instruments)", instrument,
                        session.market.instruments.size())};
  }
  const std::string& code =
      session.market.instruments[static_cast<std::size_t>(instrument)].def.code;
  const std::vector<Bar> actual = DecodeBars(period, bar_array, count);
  const std::vector<Bar> expected = ExpectedBars(session, instrument, period, day, price);
  return CompareBars(code, period, actual, expected);
}

}  // namespace replay
