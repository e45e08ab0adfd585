#include "replay/input/generator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "nqservice/trading_day.h"
#include "replay/input/calendar.h"
#include "replay/input/prices.h"
#include "replay/input/test_fixtures.h"
#include "replay/input/trades_reader.h"
#include "support/temp_dir.h"

namespace replay {
namespace {

using NQService::testing_support::ReadFile;
using NQService::testing_support::TempDir;
using testing::ElementsAre;

nqtools::MarketFile BundledMarket() {
  nqtools::MarketFile market;
  std::string error;
  EXPECT_TRUE(nqtools::LoadMarketFile(NQ_SAMPLE_MARKET_DEFAULT, &market, &error)) << error;
  return market;
}

GenerateOptions Small(const std::string& dir) {
  GenerateOptions options;
  options.dir = dir;
  options.instruments = 8;
  options.days = 3;
  options.trades_per_day = 1500;  // 36 000 rows: the reader crosses its block boundary
  options.seed = 5;
  options.start_date = 20240607;  // a Friday
  return options;
}

// The generated market and trades read back as they were meant: every row good, the trades of
// each instrument on its trading days and inside its sessions, prices on its tick grid.
TEST(Generator, WritesASessionThatReadsBackWhole) {
  TempDir dir;
  GenerateStats stats;
  std::string error;
  ASSERT_TRUE(Generate(BundledMarket(), Small(dir.path()), &stats, &error)) << error;
  EXPECT_EQ(stats.instruments, 8);
  EXPECT_EQ(stats.trades, 8 * 3 * 1500);
  EXPECT_EQ(stats.first_day, 20240607);
  EXPECT_EQ(stats.last_day, 20240611);

  Options options;
  options.market_path = dir.Sub("market.json");
  options.trades_path = dir.Sub("trades.csv");
  Session session;
  ReadStats read;
  std::vector<std::string> messages;
  ASSERT_TRUE(LoadSession(options, &session, &read, &error, [&messages](const std::string& line) {
    messages.push_back(line);
  })) << error;
  EXPECT_EQ(read.rows_skipped, 0);
  EXPECT_EQ(read.trades_kept, stats.trades);
  EXPECT_EQ(messages.size(), 1u);  // the summary only
  // Friday, then Monday and Tuesday.
  EXPECT_THAT(session.days, ElementsAre(20240607, 20240610, 20240611));

  const nqtools::MarketFile& market = session.market;
  ASSERT_EQ(market.instruments.size(), 8u);
  EXPECT_EQ(market.time_zone, "Asia/Taipei");
  EXPECT_EQ(market.instruments[6].def.code, "2330-2");
  EXPECT_EQ(market.instruments[7].def.code, "0050-2");
  EXPECT_EQ(market.spread_rules.size(), 3u);

  std::vector<std::int64_t> per_instrument(8);
  std::int64_t after_midnight = 0;
  for (const Trade& trade : session.trades) {
    const nqtools::Instrument& instrument = market.instruments[trade.instrument];
    ++per_instrument[trade.instrument];
    bool in_session = false;
    const NQService::TradingSessions sessions =
        NQService::ParseSessions(instrument.def.sessions.data(), instrument.def.sessions.size());
    for (std::int32_t i = 0; i < sessions.count; ++i) {
      in_session |= trade.trading_seconds >= sessions.sessions[i].start &&
                    trade.trading_seconds < sessions.sessions[i].end;
    }
    ASSERT_TRUE(in_session) << instrument.def.code << " line " << trade.line;
    const std::int32_t tick = TickSizeAt(market, instrument, trade.price);
    ASSERT_EQ(trade.price % tick, 0) << instrument.def.code << " line " << trade.line;
    ASSERT_LT(trade.bid, trade.price);
    ASSERT_GT(trade.ask, trade.price);
    ASSERT_EQ(trade.ask % TickSizeAt(market, instrument, trade.ask), 0);
    ASSERT_EQ(trade.bid % TickSizeAt(market, instrument, trade.bid), 0);
    ASSERT_GE(trade.volume, 1);
    if (trade.trading_seconds >= kSecondsPerDay) ++after_midnight;
  }
  EXPECT_THAT(per_instrument, testing::Each(3 * 1500));
  // Two of the instruments have a night session from 15:00 to 05:00: 4/14 of their trading time
  // lies after midnight.
  EXPECT_GT(after_midnight, 2 * 3 * 1500 / 5);
}

// The night session's hours after midnight are written with the next calendar date.
TEST(Generator, WritesNightHoursWithTheCalendarDate) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(Generate(BundledMarket(), Small(dir.path()), nullptr, &error)) << error;
  const std::string text = ReadFile(dir.Sub("trades.csv"));
  EXPECT_EQ(text.substr(0, text.find('\n')), "code,date,time,price,volume,bid,ask");
  // Friday's night session ends early on Saturday.
  EXPECT_NE(text.find("\nTXF06,20240608,0"), std::string::npos);
  EXPECT_NE(text.find("\nTXO17800F4,20240608,0"), std::string::npos);
  EXPECT_EQ(text.find(",20240608,1"), std::string::npos);
  EXPECT_EQ(text.find("\n2330,20240608"), std::string::npos);
}

TEST(Generator, IsDeterministicForASeed) {
  TempDir one;
  TempDir two;
  TempDir other;
  std::string error;
  GenerateOptions options = Small(one.path());
  ASSERT_TRUE(Generate(BundledMarket(), options, nullptr, &error)) << error;
  options.dir = two.path();
  ASSERT_TRUE(Generate(BundledMarket(), options, nullptr, &error)) << error;
  options.dir = other.path();
  options.seed = 6;
  ASSERT_TRUE(Generate(BundledMarket(), options, nullptr, &error)) << error;
  EXPECT_EQ(ReadFile(one.Sub("trades.csv")), ReadFile(two.Sub("trades.csv")));
  EXPECT_EQ(ReadFile(one.Sub("market.json")), ReadFile(two.Sub("market.json")));
  EXPECT_NE(ReadFile(one.Sub("trades.csv")), ReadFile(other.Sub("trades.csv")));
  EXPECT_EQ(ReadFile(one.Sub("market.json")), ReadFile(other.Sub("market.json")));
}

// The committed sample session is what the command line in tools/replay/input/CMakeLists.txt makes.
TEST(Generator, BundledSessionIsReproducible) {
  TempDir dir;
  GenerateOptions options;
  options.dir = dir.path();
  options.days = 2;
  options.trades_per_day = 250;
  options.seed = 20240603;
  options.start_date = 20240603;
  std::string error;
  ASSERT_TRUE(Generate(BundledMarket(), options, nullptr, &error)) << error;
  EXPECT_EQ(ReadFile(dir.Sub("trades.csv")), ReadFile(NQ_SAMPLE_SESSION_FILE));
}

// The calendar: an instrument trades only on its days (not on its holidays or the market's, only
// on its weekdays), the market file written carries the calendar and the up colour, and the
// session reads back without a trade on a day without a session.
TEST(Generator, FollowsTheCalendar) {
  nqtools::MarketFile base;
  base.time_zone = "Asia/Taipei";
  base.up_color = "red";
  base.holidays = {20240611};  // Tuesday
  base.instruments = {testing_support::MakeInstrument("EQ", 2, {9001330}),
                      testing_support::MakeInstrument("TUE", 2, {9001330}),
                      testing_support::MakeInstrument("ALL", 2, {2400})};
  base.instruments[0].holidays = {20240610};  // Monday
  base.instruments[1].weekdays = 0b0000100;   // Tuesdays only
  TempDir dir;
  GenerateOptions options = Small(dir.path());
  options.instruments = 0;
  options.days = 4;  // Friday 7, Monday 10, Tuesday 11, Wednesday 12
  options.trades_per_day = 20;
  GenerateStats stats;
  std::string error;
  ASSERT_TRUE(Generate(base, options, &stats, &error)) << error;
  EXPECT_EQ(stats.trades, 20 * (2 + 0 + 3));

  Options read;
  read.market_path = dir.Sub("market.json");
  read.trades_path = dir.Sub("trades.csv");
  Session session;
  ASSERT_TRUE(LoadSession(read, &session, nullptr, &error, [](const std::string&) {})) << error;
  EXPECT_EQ(session.market.up_color, "red");
  EXPECT_EQ(session.market.holidays, base.holidays);
  EXPECT_EQ(session.market.instruments[0].holidays, base.instruments[0].holidays);
  EXPECT_EQ(session.market.instruments[1].weekdays, 0b0000100);
  EXPECT_EQ(session.market.instruments[2].weekdays, nqtools::kEveryDay);
  std::set<std::pair<std::int32_t, std::int32_t>> days;
  for (const Trade& trade : session.trades) days.insert({trade.instrument, trade.trading_date});
  EXPECT_THAT(days,
              ElementsAre(std::pair{0, 20240607}, std::pair{0, 20240612}, std::pair{2, 20240607},
                          std::pair{2, 20240610}, std::pair{2, 20240612}));
  for (const OffSessionCount& off : session.read_stats.off_session) EXPECT_EQ(off.count, 0);
}

TEST(Generator, DerivesCodesOfCopies) {
  nqtools::MarketFile base;
  base.instruments.push_back(testing_support::MakeInstrument("ABCDEFGHIJKLMNOPQRS", 2, {9001330}));
  base.instruments.push_back(testing_support::MakeInstrument("B", 2, {9001330}));
  base.instruments[1].def.alt_code = "B.ALT";
  nqtools::MarketFile market;
  std::string error;
  ASSERT_TRUE(GeneratedMarket(base, 5, &market, &error)) << error;
  std::vector<std::string> codes;
  for (const nqtools::Instrument& i : market.instruments) codes.push_back(i.def.code);
  EXPECT_THAT(codes, ElementsAre("ABCDEFGHIJKLMNOPQRS", "B", "ABCDEFGHIJKLMNOPQ-2", "B-2",
                                 "ABCDEFGHIJKLMNOPQ-3"));
  EXPECT_EQ(market.instruments[3].def.alt_code, "B.ALT-2");
  EXPECT_TRUE(market.instruments[2].def.alt_code.empty());

  ASSERT_TRUE(GeneratedMarket(base, 1, &market, &error)) << error;
  EXPECT_EQ(market.instruments.size(), 1u);

  // A copy's code that the market already has is refused.
  base.instruments[1].def.code = "ABCDEFGHIJKLMNOPQ-2";
  EXPECT_FALSE(GeneratedMarket(base, 3, &market, &error));
  EXPECT_EQ(error, "the derived code 'ABCDEFGHIJKLMNOPQ-2' repeats a code of the market");
}

// A run that cannot finish leaves no partial file and no temporary file behind.
TEST(Generator, WritesWholeFilesOrNone) {
  TempDir dir;
  std::filesystem::create_directory(dir.Sub("trades.csv"));  // the rename cannot replace it
  std::string error;
  EXPECT_FALSE(Generate(BundledMarket(), Small(dir.path()), nullptr, &error));
  EXPECT_NE(error.find("trades.csv: cannot rename the temporary file into place"),
            std::string::npos)
      << error;
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_THAT(names, ElementsAre("market.json", "trades.csv"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Sub("trades.csv")));
}

}  // namespace
}  // namespace replay
