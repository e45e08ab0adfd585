/*
 * Finds trading days by binary search, groups trades under them, and cuts a session into leading
 * history days and the rest. The lookup relies on session.days being in ascending order, which
 * nothing here checks. Trades are returned as indexes into session.trades, so a result holds only
 * while that vector keeps its order.
 */
#include "replay/input/session_days.h"

#include <algorithm>

namespace replay {

std::int32_t DayIndex(const Session& session, std::int32_t date) {
  const auto it = std::lower_bound(session.days.begin(), session.days.end(), date);
  if (it == session.days.end() || *it != date) return -1;
  return static_cast<std::int32_t>(it - session.days.begin());
}

std::vector<std::vector<std::size_t>> TradesByDay(const Session& session) {
  std::vector<std::vector<std::size_t>> by_day(session.days.size());
  for (std::size_t i = 0; i < session.trades.size(); ++i) {
    const std::int32_t day = DayIndex(session, session.trades[i].trading_date);
    // A trade dated on a day that is not in session.days joins no group.
    if (day >= 0) by_day[static_cast<std::size_t>(day)].push_back(i);
  }
  return by_day;
}

std::span<const std::int32_t> FirstDays(const Session& session, std::int32_t count) {
  const std::size_t n =
      count <= 0 ? 0 : std::min(session.days.size(), static_cast<std::size_t>(count));
  return std::span<const std::int32_t>(session.days.data(), n);
}

HistorySplit SplitHistory(const Session& session, std::int32_t history_days) {
  HistorySplit split;
  const std::span<const std::int32_t> history = FirstDays(session, history_days);
  split.history_days.assign(history.begin(), history.end());
  split.replay_days.assign(session.days.begin() + static_cast<std::ptrdiff_t>(history.size()),
                           session.days.end());
  for (std::size_t i = 0; i < session.trades.size(); ++i) {
    // Trades are compared by date because days interleave, so no single index separates the two
    // sides. The empty test must come first, as back() on an empty span is undefined.
    const bool in_history = !history.empty() && session.trades[i].trading_date <= history.back();
    (in_history ? split.history_trades : split.replay_trades).push_back(i);
  }
  return split;
}

}  // namespace replay
