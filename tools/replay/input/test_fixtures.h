// Small markets and file helpers for the replay tests.
#ifndef NQSERVICE_TOOLS_REPLAY_INPUT_TEST_FIXTURES_H_
#define NQSERVICE_TOOLS_REPLAY_INPUT_TEST_FIXTURES_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "replay/input/session.h"
#include "replay/input/trades_reader.h"
#include "support/temp_dir.h"
#include "toolkit/market_file.h"

namespace replay::testing_support {

inline nqtools::Instrument MakeInstrument(const std::string& code, std::int16_t price_decimals,
                                          std::vector<std::int32_t> sessions) {
  nqtools::Instrument instrument;
  instrument.def.code = code;
  instrument.def.market_kind = 1;
  instrument.def.price_decimals = price_decimals;
  instrument.def.sessions = std::move(sessions);
  instrument.weekdays = nqtools::DefaultWeekdays(instrument.def.sessions);
  instrument.def.quote_record_kind = 1;
  instrument.def.quote_record_size = 32;
  return instrument;
}

// AAA: a day session 09:00-13:30 with two price decimals. NIGHT: a day session 08:45-13:45 and a
// night session 15:00-05:00, whole prices.
inline nqtools::MarketFile TwoInstrumentMarket(const std::string& time_zone) {
  nqtools::MarketFile market;
  market.time_zone = time_zone;
  market.instruments.push_back(MakeInstrument("AAA", 2, {9001330}));
  market.instruments.push_back(MakeInstrument("NIGHT", 0, {8451345, 15000500}));
  return market;
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// One read of a trades text over a market, with what it sent to stderr.
struct ReadOutcome {
  bool ok = false;
  std::string path;
  Session session;
  ReadStats stats;
  std::string error;
  std::vector<std::string> messages;
};

// The text is read whole, in any order (as --sort reads a file), unless `sort` is false: then as
// the file is read by default, one trading day ahead at most.
inline ReadOutcome ReadText(const NQService::testing_support::TempDir& dir,
                            const nqtools::MarketFile& market, const std::string& text,
                            const TradesFormat& format = {}, bool strict = false,
                            bool sort = true) {
  ReadOutcome outcome;
  outcome.path = dir.Sub("trades.csv");
  WriteText(outcome.path, text);
  outcome.session.market = market;
  Options options;
  options.trades_path = outcome.path;
  options.format = format;
  options.strict = strict;
  options.sort = sort;
  outcome.ok =
      ReadTrades(options, &outcome.session, &outcome.stats, &outcome.error,
                 [&outcome](const std::string& line) { outcome.messages.push_back(line); });
  return outcome;
}

// A hash of every field of every trade of a session, in order, and of its days: equal
// fingerprints, equal reads.
inline std::uint64_t Fingerprint(const Session& session) {
  std::uint64_t hash = 14695981039346656037ull;
  const auto mix = [&hash](std::int64_t value) {
    for (int i = 0; i < 8; ++i) {
      hash = (hash ^ ((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF)) * 1099511628211ull;
    }
  };
  for (const Trade& t : session.trades) {
    for (const std::int64_t v :
         {std::int64_t{t.instrument}, std::int64_t{t.trading_date}, std::int64_t{t.trading_seconds},
          t.time_stamp, std::int64_t{t.millis}, std::int64_t{t.price}, std::int64_t{t.volume},
          std::int64_t{t.bid}, std::int64_t{t.ask}, std::int64_t{t.line}}) {
      mix(v);
    }
  }
  for (const std::int32_t day : session.days) mix(day);
  return hash;
}

}  // namespace replay::testing_support

#endif  // NQSERVICE_TOOLS_REPLAY_INPUT_TEST_FIXTURES_H_
