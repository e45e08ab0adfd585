/*
 * Checks day lookup, grouping and the history split against one six-trade session whose days
 * interleave, so code that took a day's trades as one contiguous range would fail.
 */
#include "replay/input/session_days.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace replay {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Three trading days whose trades interleave in replay order: a night session's trades of one day
// run past the next day's first trades of another instrument.
Session InterleavedSession() {
  Session session;
  for (const std::int32_t day : {20240603, 20240603, 20240604, 20240603, 20240604, 20240605}) {
    Trade trade;
    trade.trading_date = day;
    session.trades.push_back(trade);
  }
  // Ascending and without repeats, as the binary search in DayIndex needs.
  session.days = {20240603, 20240604, 20240605};
  return session;
}

TEST(SessionDays, GroupsTradesByDay) {
  const Session session = InterleavedSession();
  EXPECT_EQ(DayIndex(session, 20240604), 1);
  EXPECT_EQ(DayIndex(session, 20240602), -1);
  // Past the last day lower_bound returns end(), while 20240602 above stops at the first day with
  // a different value. The two dates cover both halves of the -1 test.
  EXPECT_EQ(DayIndex(session, 20240606), -1);
  const auto by_day = TradesByDay(session);
  ASSERT_EQ(by_day.size(), 3u);
  // Trade 3 follows trade 2 of the next day, yet still belongs to day 0.
  EXPECT_THAT(by_day[0], ElementsAre(0u, 1u, 3u));
  EXPECT_THAT(by_day[1], ElementsAre(2u, 4u));
  EXPECT_THAT(by_day[2], ElementsAre(5u));
}

TEST(SessionDays, SplitsTheFirstDaysOffAsHistory) {
  const Session session = InterleavedSession();
  EXPECT_THAT(FirstDays(session, 0), IsEmpty());
  // A negative count must be caught before the cast to size_t, where it would become huge and
  // select all the days.
  EXPECT_THAT(FirstDays(session, -1), IsEmpty());
  EXPECT_THAT(FirstDays(session, 2), ElementsAre(20240603, 20240604));
  EXPECT_THAT(FirstDays(session, 9), ElementsAre(20240603, 20240604, 20240605));

  HistorySplit split = SplitHistory(session, 1);
  EXPECT_THAT(split.history_days, ElementsAre(20240603));
  EXPECT_THAT(split.replay_days, ElementsAre(20240604, 20240605));
  EXPECT_THAT(split.history_trades, ElementsAre(0u, 1u, 3u));
  EXPECT_THAT(split.replay_trades, ElementsAre(2u, 4u, 5u));

  // With no history there is no last history day to compare with, so all six trades go to the
  // replay side.
  split = SplitHistory(session, 0);
  EXPECT_THAT(split.history_days, IsEmpty());
  EXPECT_THAT(split.history_trades, IsEmpty());
  EXPECT_EQ(split.replay_trades.size(), 6u);

  split = SplitHistory(session, 5);
  EXPECT_THAT(split.replay_days, IsEmpty());
  EXPECT_THAT(split.replay_trades, IsEmpty());
  EXPECT_EQ(split.history_trades.size(), 6u);
}

}  // namespace
}  // namespace replay
