// A recorded trading session as nq_replay reads it: the market (instruments, spread rules, the
// exchange's time zone) and its trades, each placed on its trading day.
//
// Plain data, filled once by the reader (LoadSession, the whole file; trade_stream.h hands the same
// trades out one trading day at a time) and read by the replay, the check and the report. Times are
// the exchange's: every local date and time here is in the market's time zone.
#ifndef NQSERVICE_TOOLS_REPLAY_INPUT_SESSION_H_
#define NQSERVICE_TOOLS_REPLAY_INPUT_SESSION_H_

#include <cstdint>
#include <string>
#include <vector>

#include "nqservice/types.h"
#include "replay/input/read_stats.h"
#include "toolkit/market_file.h"

namespace replay {

// One trade, placed on its instrument's trading day by the rule of include/nqservice/trading_day.h:
// a trading day whose first session runs past midnight is dated the day that session ends (gold's
// 18:00-17:00 session that opens on Sunday evening is Monday's), any other the day its first
// session starts, and a moment between two trading days belongs to the nearer one. Its trading
// seconds count from the midnight before that day's first session's start and run past 86400
// after midnight (01:00 after a 21:00 open is 25:00).
struct Trade {
  std::int32_t instrument = 0;       // index into Session::market.instruments
  std::int32_t trading_date = 0;     // YYYYMMDD of the trading day
  std::int32_t trading_seconds = 0;  // on the trading day's clock (may be >= 86400)
  std::int64_t time_stamp = 0;       // seconds since 1970-01-01 00:00:00 UTC
  std::int32_t millis = 0;           // 0..999 within the second
  std::int32_t price = 0;            // price units: the instrument's price decimals are implied
  std::int32_t volume = 0;           // >= 0 (recordings hold prints of no size; they set prices)
  std::int32_t bid = NQService::NO_VALUE;  // price units, NO_VALUE when the file gives none
  std::int32_t ask = NQService::NO_VALUE;
  std::int32_t line = 0;  // line of the trades file the trade came from (1 = header)
};

struct Session {
  nqtools::MarketFile market;
  std::string trades_path;  // for messages
  // In replay order: by time stamp, then millis, then file order. The trades of one instrument
  // never go back in time.
  std::vector<Trade> trades;
  // The trading days that hold trades, oldest first.
  std::vector<std::int32_t> days;
  // What the read of the trades file found: bad rows by kind, trades outside the sessions by
  // kind with the first of each (empty for a session that was not read from a file).
  ReadStats read_stats;
};

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_INPUT_SESSION_H_
