// A session's trades as the replay consumes them: one trading day at a time, so that nothing
// downstream holds more than the day being replayed.
//
// A source hands out the trading days that hold trades, oldest first, each with every trade of
// that trade date in replay order (by time stamp, then millis, then file order), placed on its
// instrument's trading day as session.h says. Trading days of different instruments overlap in
// time (an evening open starts the next day before another instrument's day has ended); the source
// groups by trade date, so a day's trades are those the engine replays between two day changes.
//
// Threads: a source is used by one thread.
#ifndef NQSERVICE_TOOLS_REPLAY_INPUT_TRADE_STREAM_H_
#define NQSERVICE_TOOLS_REPLAY_INPUT_TRADE_STREAM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "replay/input/options.h"
#include "replay/input/session.h"
#include "replay/input/trades_reader.h"
#include "toolkit/market_file.h"

namespace replay {

// One trading day's trades, in replay order.
struct TradingDayTrades {
  std::int32_t date = 0;  // YYYYMMDD trade date
  std::vector<Trade> trades;
};

class TradeSource {
 public:
  virtual ~TradeSource() = default;
  // The market the trades belong to; valid for the source's life.
  virtual const nqtools::MarketFile& market() const = 0;
  // Replaces `*day` with the next trading day (its vector's capacity may be reused). False at the
  // end; error() then says why when the end was not the end of the trades.
  virtual bool NextDay(TradingDayTrades* day) = 0;
  // Empty unless NextDay stopped on an error.
  virtual const std::string& error() const = 0;
  // What was read so far.
  virtual const ReadStats& stats() const = 0;
};

// Streams options.trades_path over options.market_path, one trading day ahead at most.
std::unique_ptr<TradeSource> OpenTradeStream(const Options& options, std::string* error);

// A source over a session already in memory (tests, benchmarks, a file read whole): its days in
// order, each day's trades copied out when it is handed over. Its stats count the session's trades
// as read and kept.
std::unique_ptr<TradeSource> SessionSource(Session session);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_INPUT_TRADE_STREAM_H_
