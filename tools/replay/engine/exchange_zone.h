// The process's time zone for a replay: the library breaks its time stamps down in local time, so
// the process must run in the exchange's zone before the library is loaded.
#ifndef NQSERVICE_TOOLS_REPLAY_ENGINE_EXCHANGE_ZONE_H_
#define NQSERVICE_TOOLS_REPLAY_ENGINE_EXCHANGE_ZONE_H_

#include <string>

#include "replay/input/options.h"
#include "toolkit/market_file.h"

namespace replay {

// Sets the process's time zone (TZ, then tzset) to the market's, so that the library's dates and
// trading days are the exchange's. Call it before the library is loaded. A market without a time
// zone is read as UTC by the trades reader, and the process then keeps UTC too; that is refused
// (false, message in `error`) only when the trades file names a clock of its own other than UTC,
// whose times would otherwise be placed on sessions of an unknown clock. `note`, when not null,
// receives a line worth telling the user (empty when there is none). Not thread-safe: it changes
// the process's environment.
bool UseExchangeTimeZone(const nqtools::MarketFile& market, const TradesFormat& format,
                         std::string* note, std::string* error);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_ENGINE_EXCHANGE_ZONE_H_
