// A synthetic session for scale runs, deterministic from its seed: a market of N instruments and
// their trades over D trading days, in the trades file form the reader reads.
//
// The instruments are the base market's, then copies of them with derived codes ("2330-2" is the
// second copy of 2330) and the same spread rules, time zone and calendar. The session's trading
// days are trade dates Monday to Friday; each instrument trades T times on each of them that its
// calendar has (its weekdays, not its holidays or the market's), at times spread over its sessions
// as the rule of include/nqservice/trading_day.h lays them on that day: a night session across
// midnight included, and for a trading day dated by its first session's end (18:00-17:00) from the
// evening before. Every trade is written with its calendar date and time of day. Prices are a
// random walk on the instrument's tick grid (the tick sizes of its spread rule, or one price unit
// without one), volumes small and positive, bid and ask one tick below and above the price. Rows
// are in time order (by UTC time, then instrument), written in the exchange's clock as
// "code,date,time,price,volume,bid,ask" with times HH:MM:SS.mmm.
#ifndef NQSERVICE_TOOLS_REPLAY_INPUT_GENERATOR_H_
#define NQSERVICE_TOOLS_REPLAY_INPUT_GENERATOR_H_

#include <cstdint>
#include <string>

#include "replay/input/options.h"
#include "toolkit/market_file.h"

namespace replay {

struct GenerateStats {
  std::int32_t instruments = 0;
  std::int32_t first_day = 0;  // YYYYMMDD
  std::int32_t last_day = 0;
  std::int64_t trades = 0;
};

// The generated session's market: the first `count` instruments of `base` (all when `count` is
// 0), then copies. False with a message when a derived code would repeat one already used.
bool GeneratedMarket(const nqtools::MarketFile& base, std::int32_t count,
                     nqtools::MarketFile* market, std::string* error);

// Writes options.dir/market.json and options.dir/trades.csv (creating the folder), each whole or
// not at all. `stats` may be null.
bool Generate(const nqtools::MarketFile& base, const GenerateOptions& options, GenerateStats* stats,
              std::string* error);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_INPUT_GENERATOR_H_
