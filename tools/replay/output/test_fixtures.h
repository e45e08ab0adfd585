// Small instruments and trades for the outputs' tests.
#ifndef NQSERVICE_TOOLS_REPLAY_OUTPUT_TEST_FIXTURES_H_
#define NQSERVICE_TOOLS_REPLAY_OUTPUT_TEST_FIXTURES_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "replay/input/session.h"
#include "replay/output/bars_csv.h"
#include "riveder/riveder_feed.h"

namespace replay {

// gtest prints bars in failure messages with this.
inline void PrintTo(const Bar& bar, std::ostream* os) {
  *os << "{" << bar.date << " " << bar.time << " o " << bar.open << " h " << bar.high << " l "
      << bar.low << " c " << bar.close << " v " << bar.volume << "}";
}

}  // namespace replay

namespace replay::testing_fixtures {

// Price units as the decimal text a formatter would show, read back: 13137 with 1 decimal is
// "1313.7", 1313.7.
inline double DecimalValue(std::int32_t units, int decimals) {
  // Widened to 64 bits before the negation, because the lowest int32 has no positive counterpart
  // in 32 bits. The sign stays off until the end so that the padding below counts digits only.
  std::string digits = std::to_string(units < 0 ? -static_cast<std::int64_t>(units) : units);
  if (decimals > 0) {
    if (digits.size() <= static_cast<std::size_t>(decimals)) {
      // Pads with zeros so that one digit is left before the point: 5 with 2 decimals becomes
      // "005", then "0.05".
      digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
    }
    digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
  }
  if (units < 0) digits.insert(0, "-");
  // Parsing the text gives the same double as the literal 1313.7, so exact comparisons hold;
  // scaling by 0.1 could differ in the last bit.
  return std::strtod(digits.c_str(), nullptr);
}

// Each session is start*10000+end in HHMM, so 9001330 is 09:00 to 13:30. With the one price
// decimal set here, 1000 units show as 100.0.
inline riveder::SymbolDef Definition(const std::string& code, std::vector<std::int32_t> sessions,
                                     std::int16_t type = 1, std::int32_t lot_multiplier = 1) {
  riveder::SymbolDef def;
  def.code = code;
  def.type = type;
  def.price_decimals = 1;
  def.sessions = std::move(sessions);
  def.lot_multiplier = lot_multiplier;
  return def;
}

// Seconds of "HH:MM:SS" (hours may pass 23).
inline std::int32_t Seconds(const char* text) {
  // A field the text lacks stays 0, and hours are not wrapped: "25:01:30" gives 90090.
  int h = 0, m = 0, s = 0;
  std::sscanf(text, "%d:%d:%d", &h, &m, &s);
  return h * 3600 + m * 60 + s;
}

// `price` is in whole price units, whereas MakeBar takes display values.
inline Trade MakeTrade(std::int32_t date, const char* time, std::int32_t price, std::int32_t volume,
                       std::int32_t instrument = 0) {
  Trade trade;
  trade.instrument = instrument;
  trade.trading_date = date;
  trade.trading_seconds = Seconds(time);
  trade.price = price;
  trade.volume = volume;
  return trade;
}

// `time` is stored as given, with no conversion from text as in MakeTrade.
inline Bar MakeBar(std::int32_t date, std::int32_t time, double open, double high, double low,
                   double close, double volume) {
  Bar bar;
  bar.date = date;
  bar.time = time;
  bar.open = open;
  bar.high = high;
  bar.low = low;
  bar.close = close;
  bar.volume = volume;
  return bar;
}

// A tick bar: one price.
inline Bar Tick(std::int32_t date, std::int32_t time, double price, double volume) {
  return MakeBar(date, time, price, price, price, price, volume);
}

}  // namespace replay::testing_fixtures

#endif  // NQSERVICE_TOOLS_REPLAY_OUTPUT_TEST_FIXTURES_H_
