// The sample market file: instruments and spread rules in readable JSON, turned into the stand-in
// proxy's symbol definitions and spread rule rows, with the trading calendar of each instrument
// (the weekdays it trades and its holidays).
#ifndef NQSERVICE_TOOLS_TOOLKIT_MARKET_FILE_H_
#define NQSERVICE_TOOLS_TOOLKIT_MARKET_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "nqservice/types.h"
#include "riveder/riveder_feed.h"

namespace nqtools {

// Weekdays as a set of bits: bit 0 is Sunday, bit 6 Saturday (the order of
// std::chrono::weekday::c_encoding).
inline constexpr std::uint8_t kMondayToFriday = 0b0111110;
inline constexpr std::uint8_t kEveryDay = 0b1111111;

// One instrument of the file: its proxy definition, the lot size the proxy reports for it, a
// price to show its tick size at (integer price units, the price decimals implied; NO_VALUE when
// the file gives none), and its trading calendar.
struct Instrument {
  riveder::SymbolDef def;
  std::int32_t lot_size = 0;
  std::int32_t reference_price = NQService::NO_VALUE;
  // The weekdays of its trade dates. The file's "weekdays"; without it Monday to Friday, or every
  // day for a market that never closes (the one session "00:00-24:00").
  std::uint8_t weekdays = kMondayToFriday;
  // Trade dates (YYYYMMDD, ascending, each once) on which it does not trade, besides the market's.
  std::vector<std::int32_t> holidays;
};

// A whole market file. Plain data.
struct MarketFile {
  std::string description;
  // The exchange's time zone as an IANA name ("Asia/Taipei"); empty when the file names none.
  std::string time_zone;
  // The colour of rising candles in the report, "red" or "green"; empty when the file names none.
  std::string up_color;
  // Trade dates (YYYYMMDD, ascending, each once) on which no instrument of the market trades.
  std::vector<std::int32_t> holidays;
  std::vector<Instrument> instruments;
  std::vector<NQService::SpreadRule> spread_rules;
};

// Reads and checks a market file. On failure returns false and leaves a message in `error` that
// names the file and the JSON path of the offending value ("market.json:
// instruments[3].sessions[1]:
// ..."): a missing or mistyped value, a key the format does not have, a value out of its range, a
// spread rule id that no rule of the file has, a record kind the library has no layout for, a
// session that is not "HH:MM-HH:MM" or has no length or overlaps the one before.
//
// Sessions are "HH:MM-HH:MM" texts in the exchange's local time, at most four, listed in the order
// of the trading day: an end at or before the start lies on the next day ("15:00-05:00"; equal
// times, "17:00-17:00", make 24 hours), 24:00 is the end of a day ("00:00-24:00" is the whole
// calendar day), and a session of no length ("00:00-00:00", a start at 24:00) is refused. How
// these sessions make trading days is include/nqservice/trading_day.h; a day's sessions may not
// overlap and together span at most 24 hours. An open-ended spread range has "upper": null.
//
// The calendar: "weekdays" (a list of "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun") names the
// weekdays of an instrument's trade dates, and "holidays" (a list of dates, "YYYY-MM-DD" or
// "YYYYMMDD" texts) the dates it does not trade, at the top level for every instrument and in an
// instrument for it alone. A "comment" key is allowed in every object and ignored.
bool LoadMarketFile(const std::string& path, MarketFile* market, std::string* error);

// Whether `instrument` of `market` trades on the trade date `yyyymmdd`: its weekday is one of the
// instrument's and the date is not a holiday of the market or of the instrument. False for a value
// that is not a calendar date.
bool TradesOn(const MarketFile& market, const Instrument& instrument, std::int32_t yyyymmdd);

// The weekdays an instrument trades when its file names none: every day for the one session
// "00:00-24:00" (a market that never closes), else Monday to Friday.
std::uint8_t DefaultWeekdays(const std::vector<std::int32_t>& sessions);

// Puts the file's spread rules and instruments into the stand-in's (emptied) store.
void FeedMarket(const MarketFile& market);

// "HH:MM-HH:MM" for a session value start*10000+end (HHMM each).
std::string SessionText(std::int32_t session);

// "Mon".."Sun" for weekday bits 1..6 and 0 (Sunday is bit 0).
const char* WeekdayName(int weekday);

}  // namespace nqtools

#endif  // NQSERVICE_TOOLS_TOOLKIT_MARKET_FILE_H_
