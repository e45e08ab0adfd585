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

inline ReadOutcome ReadText(const NQService::testing_support::TempDir& dir,
                            const nqtools::MarketFile& market, const std::string& text,
                            const TradesFormat& format = {}, bool strict = false) {
  ReadOutcome outcome;
  outcome.path = dir.Sub("trades.csv");
  WriteText(outcome.path, text);
  outcome.session.market = market;
  outcome.ok =
      ReadTrades(outcome.path, format, strict, &outcome.session, &outcome.stats, &outcome.error,
                 [&outcome](const std::string& line) { outcome.messages.push_back(line); });
  return outcome;
}

}  // namespace replay::testing_support

#endif  // NQSERVICE_TOOLS_REPLAY_INPUT_TEST_FIXTURES_H_
