// Day bookkeeping over a Session: which trades belong to which trading day, and the split of the
// days into history (handed to the library before the replay) and the days replayed.
//
// Trading days of different instruments may overlap in time (a night session that opens the day
// before runs alongside the next morning's day session of another instrument), so a day's trades
// are a set of indexes in replay order, not one range of Session::trades.
#ifndef NQSERVICE_TOOLS_REPLAY_INPUT_SESSION_DAYS_H_
#define NQSERVICE_TOOLS_REPLAY_INPUT_SESSION_DAYS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "replay/input/session.h"

namespace replay {

// Position of `date` (YYYYMMDD) in session.days, or -1.
std::int32_t DayIndex(const Session& session, std::int32_t date);

// For each entry of session.days, the indexes into session.trades of its trades, in replay order.
std::vector<std::vector<std::size_t>> TradesByDay(const Session& session);

// The first `count` trading days: all of them when count exceeds their number, none when it is 0
// or less. Valid while session.days is unchanged.
std::span<const std::int32_t> FirstDays(const Session& session, std::int32_t count);

// The session divided by --history-days: the first `history_days` trading days and their trades,
// then the days and trades that are replayed. Indexes into session.trades, in replay order.
struct HistorySplit {
  std::vector<std::int32_t> history_days;
  std::vector<std::int32_t> replay_days;
  std::vector<std::size_t> history_trades;
  std::vector<std::size_t> replay_trades;
};

HistorySplit SplitHistory(const Session& session, std::int32_t history_days);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_INPUT_SESSION_DAYS_H_
