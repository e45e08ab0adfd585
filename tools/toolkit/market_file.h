// The sample market file: instruments and spread rules in readable JSON, turned into the stand-in
// proxy's symbol definitions and spread rule rows.
#ifndef NQSERVICE_TOOLS_TOOLKIT_MARKET_FILE_H_
#define NQSERVICE_TOOLS_TOOLKIT_MARKET_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "nqservice/types.h"
#include "riveder/riveder_feed.h"

namespace nqtools {

// One instrument of the file: its proxy definition, the lot size the proxy reports for it, and a
// price to show its tick size at (integer price units, the price decimals implied; NO_VALUE when
// the file gives none).
struct Instrument {
  riveder::SymbolDef def;
  std::int32_t lot_size = 0;
  std::int32_t reference_price = NQService::NO_VALUE;
};

// A whole market file. Plain data.
struct MarketFile {
  std::string description;
  // The exchange's time zone as an IANA name ("Asia/Taipei"); empty when the file names none.
  std::string time_zone;
  // How the exchange's charts show a rise: "red" (as in markets that show rises in red) or
  // "green"; empty when the file names none.
  std::string up_color;
  std::vector<Instrument> instruments;
  std::vector<NQService::SpreadRule> spread_rules;
};

// Reads and checks a market file. On failure returns false and leaves a message naming the
// offending field in `error` (prefixed with the file's path). Sessions are "HH:MM-HH:MM" texts in
// the exchange's local time, at most four, listed in the order of the trading day: an end at or
// before the start lies on the next day ("15:00-05:00"; equal times, "17:00-17:00", make 24
// hours), 24:00 is the end of a day ("00:00-24:00" is the whole calendar day), and a session of
// no length ("00:00-00:00", a start at 24:00) is refused. How these sessions make trading days is
// include/nqservice/trading_day.h. An open-ended spread range has "upper": null.
bool LoadMarketFile(const std::string& path, MarketFile* market, std::string* error);

// Puts the file's spread rules and instruments into the stand-in's (emptied) store.
void FeedMarket(const MarketFile& market);

// "HH:MM-HH:MM" for a session value start*10000+end (HHMM each).
std::string SessionText(std::int32_t session);

}  // namespace nqtools

#endif  // NQSERVICE_TOOLS_TOOLKIT_MARKET_FILE_H_
