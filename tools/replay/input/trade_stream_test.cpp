// The trades file read as it goes, one trading day at a time: what it holds, the order rule, the
// accounting of bad rows and of trades outside the sessions, and a source over a loaded session.
#include "replay/input/trade_stream.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "replay/input/generator.h"
#include "replay/input/test_fixtures.h"
#include "replay/input/trades_reader.h"
#include "support/temp_dir.h"

namespace replay {
namespace {

using NQService::testing_support::TempDir;
using testing::ElementsAre;
using testing::HasSubstr;
using testing_support::MakeInstrument;
using testing_support::TwoInstrumentMarket;
using testing_support::WriteText;

constexpr char kHeader[] = "code,date,time,price,volume\n";

// Every day a source hands out, and the most trades it held at once after each.
struct Drained {
  std::vector<TradingDayTrades> days;
  std::string error;
  ReadStats stats;
  std::vector<std::string> messages;
};

Drained Drain(TradeSource* source) {
  Drained out;
  TradingDayTrades day;
  while (source->NextDay(&day)) out.days.push_back(day);
  out.error = source->error();
  out.stats = source->stats();
  return out;
}

// Streams `text` over `market` with `options` (its trades path set here).
Drained StreamText(const TempDir& dir, const nqtools::MarketFile& market, const std::string& text,
                   Options options = {}) {
  options.trades_path = dir.Sub("trades.csv");
  WriteText(options.trades_path, text);
  Drained out;
  std::string error;
  std::vector<std::string> messages;
  std::unique_ptr<TradeSource> stream = OpenTradeStream(
      market, options, &error, [&messages](const std::string& line) { messages.push_back(line); });
  if (!stream) {
    out.error = error;
    return out;
  }
  out = Drain(stream.get());
  out.messages = std::move(messages);
  return out;
}

std::vector<std::int32_t> Dates(const Drained& drained) {
  std::vector<std::int32_t> dates;
  for (const TradingDayTrades& day : drained.days) dates.push_back(day.date);
  return dates;
}

std::vector<std::int32_t> Lines(const Drained& drained) {
  std::vector<std::int32_t> lines;
  for (const TradingDayTrades& day : drained.days) {
    for (const Trade& trade : day.trades) lines.push_back(trade.line);
  }
  return lines;
}

std::int64_t Count(const ReadStats& stats, RowProblem problem) {
  return stats.skipped_by_kind[static_cast<std::size_t>(problem)];
}

const OffSessionCount& Off(const ReadStats& stats, OffSession kind) {
  return stats.off_session[static_cast<std::size_t>(kind)];
}

// A generated week and more over the market of every session shape (night sessions first, around
// the clock, 18:00-17:00, a night session after a day one): the stream holds the day it hands out
// and at most the part of the next one that overlaps it, never the file; it hands out the same
// days and trades as a read of the whole file.
TEST(TradeStream, HoldsAtMostTwoTradingDays) {
  nqtools::MarketFile base;
  std::string error;
  ASSERT_TRUE(nqtools::LoadMarketFile(std::string(NQ_REPLAY_TEST_DATA) + "/sessions_market.json",
                                      &base, &error))
      << error;
  TempDir dir;
  GenerateOptions generate;
  generate.dir = dir.path();
  generate.days = 8;
  generate.trades_per_day = 200;
  generate.seed = 3;
  generate.start_date = 20240605;  // a Wednesday: two week ends
  GenerateStats generated;
  ASSERT_TRUE(Generate(base, generate, &generated, &error)) << error;

  Options options;
  options.market_path = dir.Sub("market.json");
  options.trades_path = dir.Sub("trades.csv");
  std::unique_ptr<TradeSource> stream = OpenTradeStream(options, &error, [](const std::string&) {});
  ASSERT_NE(stream, nullptr) << error;
  const Drained streamed = Drain(stream.get());
  ASSERT_TRUE(streamed.error.empty()) << streamed.error;
  ASSERT_EQ(streamed.days.size(), 8u);
  std::size_t largest = 0;
  for (const TradingDayTrades& day : streamed.days) largest = std::max(largest, day.trades.size());
  EXPECT_EQ(streamed.stats.trades_kept, generated.trades);
  EXPECT_EQ(streamed.stats.days, 8);
  EXPECT_LE(streamed.stats.peak_days_held, 2);
  EXPECT_LE(streamed.stats.peak_trades_held, static_cast<std::int64_t>(2 * largest));
  EXPECT_LT(streamed.stats.peak_trades_held, generated.trades / 3);

  // The whole file at once (--sort) holds every trade, and gives the same days.
  options.sort = true;
  stream = OpenTradeStream(options, &error, [](const std::string&) {});
  ASSERT_NE(stream, nullptr) << error;
  const Drained sorted = Drain(stream.get());
  EXPECT_EQ(sorted.stats.peak_trades_held, generated.trades);
  EXPECT_EQ(sorted.stats.peak_days_held, 8);
  ASSERT_EQ(Dates(sorted), Dates(streamed));
  EXPECT_EQ(Lines(sorted), Lines(streamed));

  // Each day in replay order, each instrument forward in time across the days.
  std::vector<std::int64_t> latest(base.instruments.size(), 0);
  for (const TradingDayTrades& day : streamed.days) {
    for (std::size_t i = 1; i < day.trades.size(); ++i) {
      const Trade& a = day.trades[i - 1];
      const Trade& b = day.trades[i];
      ASSERT_LE(a.time_stamp * 1000 + a.millis, b.time_stamp * 1000 + b.millis);
    }
    for (const Trade& trade : day.trades) {
      ASSERT_EQ(trade.trading_date, day.date);
      std::int64_t& last = latest[static_cast<std::size_t>(trade.instrument)];
      ASSERT_GE(trade.time_stamp * 1000 + trade.millis, last);
      last = trade.time_stamp * 1000 + trade.millis;
    }
  }
}

// The order rule. Rows of the days still held may come in any order; a day goes to the replay once
// two rows lie three hours past its end (AAA's day ends at midnight, NIGHT's at 06:52:30 the next
// morning, halfway between its 05:00 close and 08:45 open: so 09:52:30 for the market); a row of
// a day that went is skipped as out of order.
TEST(TradeStream, SkipsRowsOfADayThatWentToTheReplay) {
  const nqtools::MarketFile market = TwoInstrumentMarket("Asia/Taipei");
  TempDir dir;
  const std::string text = std::string(kHeader) +
                           "AAA,20240603,09:00:01,585,1\n"       // 2
                           "AAA,20240604,09:00:00,585,1\n"       // 3: before 09:52:30
                           "AAA,20240603,13:00:00,585,1\n"       // 4: still in time
                           "AAA,20240604,10:00:00,585,1\n"       // 5: past it
                           "NIGHT,20240603,16:00:00,20150,1\n"   // 6: one row past: still in time
                           "AAA,20240604,10:00:01,585,1\n"       // 7: the second: 0603 goes
                           "NIGHT,20240603,17:00:00,20150,1\n"   // 8: out of order
                           "NIGHT,20240604,10:00:00,20150,1\n";  // 9
  Drained read = StreamText(dir, market, text);
  ASSERT_TRUE(read.error.empty()) << read.error;
  EXPECT_THAT(Dates(read), ElementsAre(20240603, 20240604));
  EXPECT_THAT(Lines(read), ElementsAre(2, 4, 6, 3, 5, 9, 7));
  EXPECT_EQ(Count(read.stats, RowProblem::kDayOver), 1);
  EXPECT_THAT(read.messages,
              testing::Contains(dir.Sub("trades.csv") +
                                ":8: trading day 20240603 of NIGHT went to the replay before this "
                                "row (the file is not in time order; --sort reads it)"));

  // --strict stops there; --sort reads every row.
  Options options;
  options.strict = true;
  read = StreamText(dir, market, text, options);
  EXPECT_EQ(read.error, dir.Sub("trades.csv") +
                            ":8: trading day 20240603 of NIGHT went to the replay before this row "
                            "(the file is not in time order; --sort reads it)");
  options = {};
  options.sort = true;
  read = StreamText(dir, market, text, options);
  ASSERT_TRUE(read.error.empty()) << read.error;
  EXPECT_THAT(Lines(read), ElementsAre(2, 4, 6, 8, 3, 5, 9, 7));
  EXPECT_EQ(read.stats.rows_skipped, 0);
}

// One row with a wrong time far ahead (a typo in the year) does not end the days before it: the
// rows after it are read as they come, and it makes a day of its own, last.
TEST(TradeStream, OneStrayRowDoesNotEndADay) {
  TempDir dir;
  const Drained read = StreamText(dir, TwoInstrumentMarket("Asia/Taipei"),
                                  std::string(kHeader) +
                                      "AAA,20240603,09:00:01,585,1\n"
                                      "AAA,20250603,09:00:02,585,1\n"  // a year ahead
                                      "AAA,20240603,09:00:03,585,1\n"
                                      "AAA,20240604,09:00:04,585,1\n");
  ASSERT_TRUE(read.error.empty()) << read.error;
  EXPECT_THAT(Dates(read), ElementsAre(20240603, 20240604, 20250603));
  EXPECT_THAT(Lines(read), ElementsAre(2, 4, 5, 3));
  EXPECT_EQ(read.stats.rows_skipped, 0);
}

// A file sorted by instrument (each instrument's rows from first to last, then the next one's) is
// not in time order: as it goes, the later instruments' first days are out of order; --sort reads
// it whole, and gives what the same rows in time order give.
TEST(TradeStream, SortReadsAFileSortedByInstrument) {
  const nqtools::MarketFile market = TwoInstrumentMarket("Asia/Taipei");
  std::string by_instrument = kHeader;
  std::string in_time = kHeader;
  for (const char* code : {"AAA", "NIGHT"}) {
    for (int day = 3; day <= 7; ++day) {
      by_instrument +=
          fmt::format("{},2024060{},09:00:0{},585,{}\n", code, day, code[0] == 'A' ? 1 : 0, day);
    }
  }
  for (int day = 3; day <= 7; ++day) {
    in_time +=
        fmt::format("NIGHT,2024060{0},09:00:00,585,{0}\nAAA,2024060{0},09:00:01,585,{0}\n", day);
  }
  TempDir dir;
  Drained read = StreamText(dir, market, by_instrument);
  // AAA's rows of Thursday and Friday end Monday and Tuesday: NIGHT's rows of those are late.
  EXPECT_EQ(Count(read.stats, RowProblem::kDayOver), 2);
  Options sort;
  sort.sort = true;
  read = StreamText(dir, market, by_instrument, sort);
  ASSERT_TRUE(read.error.empty()) << read.error;
  const Drained expected = StreamText(dir, market, in_time);
  ASSERT_EQ(Dates(read), Dates(expected));
  for (std::size_t d = 0; d < read.days.size(); ++d) {
    ASSERT_EQ(read.days[d].trades.size(), expected.days[d].trades.size());
    for (std::size_t i = 0; i < read.days[d].trades.size(); ++i) {
      const Trade& a = read.days[d].trades[i];
      const Trade& b = expected.days[d].trades[i];
      EXPECT_EQ(a.instrument, b.instrument);
      EXPECT_EQ(a.time_stamp, b.time_stamp);
      EXPECT_EQ(a.volume, b.volume);
    }
  }
}

// A file with one fault in every row prints the first 20, then one line for the rest, and counts
// them: five million rows, generated here.
TEST(TradeStream, CapsTheMessagesOfARepeatedFault) {
  TempDir dir;
  const std::string path = dir.Sub("trades.csv");
  constexpr std::int64_t kRows = 5'000'000;
  {
    std::ofstream out(path, std::ios::binary);
    out << "time,price,volume\n09:00:00,585,1\n";
    const std::string row = "09:00:01,5x5,1\n";
    std::string block;
    for (int i = 0; i < 10000; ++i) block += row;
    for (std::int64_t i = 0; i < kRows / 10000; ++i) out << block;
  }
  Options options;
  options.trades_path = path;
  options.format.code = "AAA";
  options.format.date = 20240603;
  std::string error;
  std::vector<std::string> messages;
  std::unique_ptr<TradeSource> stream =
      OpenTradeStream(TwoInstrumentMarket("Asia/Taipei"), options, &error,
                      [&messages](const std::string& line) { messages.push_back(line); });
  ASSERT_NE(stream, nullptr) << error;
  const Drained read = Drain(stream.get());
  ASSERT_TRUE(read.error.empty()) << read.error;
  ASSERT_EQ(read.days.size(), 1u);
  EXPECT_EQ(read.days[0].trades.size(), 1u);
  EXPECT_EQ(Count(read.stats, RowProblem::kPrice), kRows);
  EXPECT_EQ(read.stats.rows_skipped, kRows);
  ASSERT_EQ(messages.size(), 23u);
  EXPECT_EQ(messages[0], path + ":3: price '5x5' is not a number");
  EXPECT_EQ(messages[19], path + ":22: price '5x5' is not a number");
  EXPECT_EQ(messages[20], path + ": ... and 4999980 more like this (bad price)");
  EXPECT_EQ(messages[21], path + ": 5000001 rows read, 1 trades kept, 5000000 rows skipped");
  EXPECT_EQ(messages[22], path + ": skipped: 5000000 bad price");
}

// Each kind has a cap of its own.
TEST(TradeStream, CapsEachKindOfFaultApart) {
  std::string text = kHeader;
  for (int i = 0; i < 25; ++i) text += "AAA,20240603,09:00:01,x,1\n";
  for (int i = 0; i < 21; ++i) text += "ZZZ,20240603,09:00:01,585,1\n";
  for (int i = 0; i < 3; ++i) text += "AAA,20240603,09:00,585,1\n";
  text += "AAA,20240603,09:00:02,585,1\n";
  TempDir dir;
  const Drained read = StreamText(dir, TwoInstrumentMarket("Asia/Taipei"), text);
  ASSERT_TRUE(read.error.empty()) << read.error;
  const std::string path = dir.Sub("trades.csv");
  std::vector<std::string> tail(read.messages.end() - 4, read.messages.end());
  EXPECT_THAT(tail, ElementsAre(path + ": ... and 1 more like this (unknown code)",
                                path + ": ... and 5 more like this (bad price)",
                                path + ": 50 rows read, 1 trades kept, 49 rows skipped",
                                path + ": skipped: 21 unknown code, 3 bad time, 25 bad price"));
  EXPECT_EQ(read.messages.size(), 20u + 20u + 3u + 4u);
}

// Trades outside the sessions, by kind, each with its first line: before the open and after the
// close (within a minute of the close a trade is the last bar's), in a break, and on a day
// without a session (a Saturday, a holiday, a weekday the instrument does not list), which is no
// trading day: not handed out.
TEST(TradeStream, CountsTradesOutsideTheSessions) {
  nqtools::MarketFile market;
  market.time_zone = "America/New_York";
  market.holidays = {20131014};  // a Monday
  market.instruments = {MakeInstrument("GC", 1, {18001700}),
                        MakeInstrument("EQ", 2, {9301130, 13001600})};
  market.instruments[1].weekdays = 0b0011110;  // Monday to Thursday
  const std::string text = std::string(kHeader) +
                           "GC,20131007,09:00:00,1313.7,1\n"   // 2: in the session
                           "EQ,20131007,09:00:00,50.00,1\n"    // 3: before the open
                           "EQ,20131007,09:10:00,50.00,1\n"    // 4: before the open
                           "EQ,20131007,11:30:30,50.00,1\n"    // 5: in the break
                           "EQ,20131007,16:00:59,50.00,1\n"    // 6: the last bar's
                           "EQ,20131007,16:01:00,50.00,1\n"    // 7: after the close
                           "GC,20131007,17:00:30,1313.7,1\n"   // 8: the last bar's
                           "GC,20131007,17:01:00,1313.7,1\n"   // 9: after the close
                           "GC,20131007,17:29:59,1313.7,1\n"   // 10: after the close
                           "GC,20131007,17:30:00,1313.7,1\n"   // 11: before Tuesday's open
                           "EQ,20131011,10:00:00,50.00,1\n"    // 12: a Friday: not its day
                           "GC,20131012,10:00:00,1313.7,1\n"   // 13: a Saturday
                           "GC,20131013,17:00:00,1313.7,1\n"   // 14: before 17:30: Sunday's
                           "GC,20131013,18:00:00,1313.7,1\n"   // 15: Monday's day, a holiday
                           "GC,20131015,09:00:00,1313.7,1\n";  // 16
  TempDir dir;
  const Drained read = StreamText(dir, market, text);
  ASSERT_TRUE(read.error.empty()) << read.error;
  EXPECT_THAT(Dates(read), ElementsAre(20131007, 20131008, 20131015));
  EXPECT_THAT(Lines(read), ElementsAre(2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16));
  const ReadStats& s = read.stats;
  EXPECT_EQ(s.trades_kept, 11);
  EXPECT_EQ(s.rows_skipped, 0);
  EXPECT_EQ(Off(s, OffSession::kBeforeOpen).count, 3);
  EXPECT_EQ(Off(s, OffSession::kBeforeOpen).first_line, 3);
  EXPECT_EQ(Off(s, OffSession::kBeforeOpen).first_instrument, 1);
  EXPECT_EQ(Off(s, OffSession::kBreak).count, 1);
  EXPECT_EQ(Off(s, OffSession::kBreak).first_line, 5);
  EXPECT_EQ(Off(s, OffSession::kAfterClose).count, 3);
  EXPECT_EQ(Off(s, OffSession::kAfterClose).first_line, 7);
  EXPECT_EQ(Off(s, OffSession::kNoSession).count, 4);
  EXPECT_EQ(Off(s, OffSession::kNoSession).first_line, 12);
  EXPECT_EQ(Off(s, OffSession::kNoSession).first_trading_date, 20131011);
  const auto k = [](OffSession kind) { return static_cast<std::size_t>(kind); };
  EXPECT_EQ(s.off_session_by_instrument.at(0)[k(OffSession::kAfterClose)], 2);
  EXPECT_EQ(s.off_session_by_instrument.at(0)[k(OffSession::kBeforeOpen)], 1);
  EXPECT_EQ(s.off_session_by_instrument.at(0)[k(OffSession::kNoSession)], 3);
  EXPECT_EQ(s.off_session_by_instrument.at(1)[k(OffSession::kAfterClose)], 1);
  EXPECT_EQ(s.off_session_by_instrument.at(1)[k(OffSession::kNoSession)], 1);
  const std::string path = dir.Sub("trades.csv");
  EXPECT_THAT(read.messages,
              ElementsAre(path + ": 15 rows read, 11 trades kept, 0 rows skipped",
                          path + ": outside the sessions: 3 before the open (first: line 3, EQ of "
                                 "trade date 20131007); 1 in a break between sessions (first: "
                                 "line 5, EQ of trade date 20131007); 3 after the close (first: "
                                 "line 7, EQ of trade date 20131007); 4 on a day without a "
                                 "session, not replayed (first: line 12, EQ of trade date "
                                 "20131011)"));
}

// The bundled session reads as the reader of the whole file read it before it streamed: the same
// trades in the same order and the same days (the fingerprint was taken then), nothing outside
// the sessions; the stream hands out its two days.
TEST(TradeStream, ReadsTheBundledSessionAsBefore) {
  Options options;
  Session session;
  std::string error;
  ASSERT_TRUE(LoadSession(options, &session, nullptr, &error, [](const std::string&) {})) << error;
  EXPECT_EQ(session.trades.size(), 3000u);
  EXPECT_THAT(session.days, ElementsAre(20240603, 20240604));
  EXPECT_EQ(testing_support::Fingerprint(session), 0x5812844b80c9c962u);
  for (const OffSessionCount& c : session.read_stats.off_session) EXPECT_EQ(c.count, 0);

  std::unique_ptr<TradeSource> stream = OpenTradeStream(options, &error, [](const std::string&) {});
  ASSERT_NE(stream, nullptr) << error;
  const Drained read = Drain(stream.get());
  EXPECT_THAT(Dates(read), ElementsAre(20240603, 20240604));
  EXPECT_EQ(read.days[0].trades.size() + read.days[1].trades.size(), 3000u);
}

// Over a loaded session: its days in order with their trades, the session's statistics.
TEST(TradeStream, SessionSourceHandsOutTheSessionsDays) {
  Options options;
  Session session;
  std::string error;
  ASSERT_TRUE(LoadSession(options, &session, nullptr, &error, [](const std::string&) {})) << error;
  const Session copy = session;
  std::unique_ptr<TradeSource> source = SessionSource(std::move(session));
  EXPECT_EQ(source->market().instruments.size(), copy.market.instruments.size());
  const Drained read = Drain(source.get());
  EXPECT_TRUE(read.error.empty());
  EXPECT_EQ(Dates(read), copy.days);
  std::vector<std::int32_t> expected;
  for (const std::int32_t date : copy.days) {
    for (const Trade& trade : copy.trades) {
      if (trade.trading_date == date) expected.push_back(trade.line);
    }
  }
  EXPECT_EQ(Lines(read), expected);
  EXPECT_EQ(read.stats.trades_kept, 3000);
  EXPECT_EQ(read.stats.days, 2);
}

// What cannot be streamed: a market or trades file that cannot be used, and a file without a row
// to replay (the error comes with the end of the file).
TEST(TradeStream, RefusesWhatItCannotRead) {
  TempDir dir;
  Options options;
  options.market_path = dir.Sub("absent.json");
  std::string error;
  EXPECT_EQ(OpenTradeStream(options, &error), nullptr);
  EXPECT_THAT(error, HasSubstr("absent.json"));
  options = {};
  options.trades_path = dir.Sub("absent.csv");
  EXPECT_EQ(OpenTradeStream(TwoInstrumentMarket("UTC"), options, &error), nullptr);
  EXPECT_EQ(error, dir.Sub("absent.csv") + ": cannot open: No such file or directory");

  const Drained read = StreamText(dir, TwoInstrumentMarket("UTC"),
                                  std::string(kHeader) + "AAA,20240608,09:00:01,585,1\n");
  EXPECT_TRUE(read.days.empty());
  EXPECT_EQ(read.error, dir.Sub("trades.csv") +
                            ": no trade kept (0 rows skipped, 1 trades on days without a session)");
}

}  // namespace
}  // namespace replay
