// A market file as JSON text in the form LoadMarketFile reads (the bundled sample's form).
#ifndef NQSERVICE_TOOLS_REPLAY_INPUT_MARKET_WRITER_H_
#define NQSERVICE_TOOLS_REPLAY_INPUT_MARKET_WRITER_H_

#include <string>

#include "toolkit/market_file.h"

namespace replay {

// The JSON text of `market`. Reading it back gives the same market: each spread rule keeps its
// ranges up to the last one in use, an open-ended upper bound (-1) is written as null.
std::string MarketFileText(const nqtools::MarketFile& market);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_INPUT_MARKET_WRITER_H_
