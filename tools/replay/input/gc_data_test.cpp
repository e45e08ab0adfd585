// The real gold futures trades of 2013-10-07 (time_ms,price,size, a UTC clock) over a market that
// keeps New York time. Skips when the shared data folder is absent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "replay/input/test_fixtures.h"
#include "replay/input/trades_reader.h"

namespace replay {
namespace {

TEST(GcData, ReadsEveryTradeOfTheDay) {
  const std::string trades = std::string(NQ_SHARED_DATA_DIR) + "/gc-20131007/trades.csv";
  if (!std::filesystem::exists(trades)) GTEST_SKIP() << trades << " is absent";

  Options options;
  options.market_path = std::string(NQ_REPLAY_TEST_DATA) + "/gc_market.json";
  options.trades_path = trades;
  options.format.code = "GC";
  options.format.date = 20131007;
  options.format.time_ms = true;
  options.format.columns.time = "time_ms";
  options.format.columns.volume = "size";
  options.format.clock_zone = "UTC";
  Session session;
  ReadStats stats;
  std::string error;
  std::vector<std::string> messages;
  ASSERT_TRUE(LoadSession(options, &session, &stats, &error, [&messages](const std::string& line) {
    messages.push_back(line);
  })) << error;
  EXPECT_EQ(stats.rows_read, 39702);
  EXPECT_EQ(stats.trades_kept, 39702);
  EXPECT_EQ(stats.rows_skipped, 0);
  // The 61 prints of the break after 17:00 that no minute bar takes (those of 17:00:00 to
  // 17:00:59 go to the day's last bar) are after the close of Monday's trading day, and replayed.
  EXPECT_THAT(messages,
              testing::ElementsAre(trades + ": 39702 rows read, 39702 trades kept, 0 rows skipped",
                                   trades + ": outside the sessions: 61 after the close (first: "
                                            "line 39247, GC of trade date 20131007)"));
  const OffSessionCount& after =
      stats.off_session[static_cast<std::size_t>(OffSession::kAfterClose)];
  EXPECT_EQ(after.count, 61);
  EXPECT_EQ(after.first_line, 39247);
  EXPECT_EQ(after.first_trading_date, 20131007);
  EXPECT_EQ(after.first_trading_seconds, 86400 + 17 * 3600 + 2 * 60 + 20);  // 17:02:20
  EXPECT_EQ(session.read_stats.off_session_by_instrument.at(
                0)[static_cast<std::size_t>(OffSession::kAfterClose)],
            61);

  // Sunday evening's session runs to 17:00 on Monday (21:00 UTC) and is Monday's trading day, as
  // are the 67 trades of the break after it; Monday evening's session opens at 18:00 (22:00 UTC)
  // and is Tuesday's.
  ASSERT_EQ(session.days, (std::vector<std::int32_t>{20131007, 20131008}));
  std::int64_t tuesday = 0;
  for (const Trade& trade : session.trades) tuesday += trade.trading_date == 20131008;
  EXPECT_EQ(tuesday, 396);

  const Trade& first = session.trades.front();
  EXPECT_EQ(first.trading_date, 20131007);
  EXPECT_EQ(first.trading_seconds, 72000);
  EXPECT_EQ(first.millis, 276);
  EXPECT_EQ(first.price, 13137);
  EXPECT_EQ(first.line, 2);
  const Trade& last = session.trades.back();
  EXPECT_EQ(last.trading_date, 20131008);
  EXPECT_EQ(last.time_stamp, 1381104000 + 86392);
  EXPECT_EQ(last.millis, 934);
  EXPECT_EQ(last.price, 13234);
  EXPECT_EQ(last.volume, 2);
  EXPECT_EQ(last.line, 39703);
  // Every trade and day as the reader of the whole file gave them before it streamed the file
  // (its fingerprint, taken then).
  EXPECT_EQ(testing_support::Fingerprint(session), 0x55b8af18023af4e9u);
}

}  // namespace
}  // namespace replay
