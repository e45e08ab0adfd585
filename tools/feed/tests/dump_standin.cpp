// The reference side of the feed tests: replays a session in process, as nq_replay's engine does
// (the stand-in's store, one MarketFeed, every instrument's day ended together after the day's
// trades), and writes what the proxy functions then answer (proxy_dump.h).
//
// Usage: riveder_dump_standin --out FILE [--market M] [--trades T] [--last-day D] [--leave-open]
//        [the trades format options of nq_replay]
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>

#include "market/market_feed.h"
#include "proxy_dump.h"
#include "replay/engine/engine.h"
#include "replay/input/options.h"
#include "replay/input/session_days.h"
#include "replay/input/trades_reader.h"
#include "riveder/riveder_feed.h"
#include "test_process.h"

// Exits with 1 when the session does not load or the dump cannot be written, with the reason on
// stderr.
int main(int argc, char** argv) {
  CLI::App app("Replays a session over the in-memory stand-in and dumps the proxy's answers.");
  replay::Options input;
  std::string out;
  std::int32_t last_day = 0;
  bool leave_open = false;
  app.add_option("--out", out, "dump file")->required();
  app.add_option("--market", input.market_path, "market file");
  app.add_option("--trades", input.trades_path, "trades file");
  app.add_option("--last-day", last_day, "replay the days up to this one");
  app.add_flag("--leave-open", leave_open, "do not end the last day replayed");
  app.add_flag("--time-ms", input.format.time_ms, "times in milliseconds since midnight");
  app.add_option("--col-time", input.format.columns.time, "time column");
  app.add_option("--col-volume", input.format.columns.volume, "volume column");
  app.add_option("--clock-zone", input.format.clock_zone, "the file's clock zone");
  app.add_option("--code", input.format.code, "code of every row");
  app.add_option("--date", input.format.date, "date of every row");
  CLI11_PARSE(app, argc, argv);

  replay::Session session;
  std::string error;
  // The reader's messages are dropped by the empty sink; just a failure that stops the load is
  // printed.
  if (!replay::LoadSession(input, &session, nullptr, &error, [](const std::string&) {})) {
    std::fprintf(stderr, "riveder_dump_standin: %s\n", error.c_str());
    return 1;
  }
  riveder::Reset();
  riveder::EnableJournal(false);
  riveder::SetSpreadRules(session.market.spread_rules);
  riveder::MarketFeed feed;
  // Each instrument gets an entry even when the feed returns a negative number, so that a trade's
  // instrument index finds the right one. Its code is kept too and so takes part in the dump.
  std::vector<int> numbers;
  std::vector<std::string> codes;
  for (const nqtools::Instrument& i : session.market.instruments) {
    numbers.push_back(feed.AddInstrument(i.def, i.lot_size, i.reference_price));
    codes.push_back(i.def.code);
  }
  const auto by_day = replay::TradesByDay(session);
  for (std::size_t d = 0; d < by_day.size(); ++d) {
    if (last_day != 0 && session.days[d] > last_day) break;
    for (std::size_t index : by_day[d]) {
      const replay::Trade& t = session.trades[index];
      const int number = numbers[static_cast<std::size_t>(t.instrument)];
      if (number < 0) continue;
      // The result is not looked at: a trade the feed refuses simply does not count, just as
      // BuildSchedule leaves it out of what is published.
      feed.Trade(number, replay::ToFeedTrade(t));
    }
    // The size test comes first so that days[d + 1] is not read past the end. With three days and
    // last_day falling between the second and third, d = 1 is the last one, because days[2] is
    // already beyond the limit.
    const bool last = d + 1 == by_day.size() || (last_day != 0 && session.days[d + 1] > last_day);
    if (last && leave_open) break;
    // Without a number this ends the day for the whole feed, so it has to follow all of the day's
    // trades.
    feed.EndDay();
  }
  // The subscriber's host sorts its codes as well, so both dumps are asked for in the same order.
  std::sort(codes.begin(), codes.end());
  if (!riveder::redis::testing::WriteText(out, riveder::redis::testing::DumpProxy(codes))) {
    std::fprintf(stderr, "riveder_dump_standin: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
