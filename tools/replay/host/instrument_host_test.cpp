// The instrument host over the stand-in filled through its feed API alone, as for a front-end
// whose data come from elsewhere than nq_replay's market feed: what it opens, what its refreshes
// bring, what a day change resets, and that it leaves nothing open at the proxy.
#include "replay/host/instrument_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "accessor/record_writer.h"
#include "riveder/riveder_feed.h"
#include "support/symbol_defs.h"

namespace replay {
namespace {

constexpr char kCode[] = "HOST";
// The one tick kind, 1: trade records of kind 1, in their full 34 bytes.
constexpr std::int32_t kRecordKind = 1;
constexpr std::int32_t kRecordSize = 34;

class InstrumentHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    riveder::Reset();
    riveder::SymbolDef def = NQService::testing_support::StockDef(kCode);
    def.tick_kinds = {{1, kRecordKind, kRecordSize, true, true}};
    riveder::DefineSymbol(def);
    riveder::SetLotSize(kCode, 0, 1);
    service_ = NQService::wzNQServiceGetNQService("host-test");
  }
  void TearDown() override {
    NQService::wzNQServiceRelease();
    riveder::Reset();
  }

  // Appends the trade ticks numbered from..to: 09:00:00 + n seconds at 585.00 + n ticks.
  static void AppendTrades(std::int32_t from, std::int32_t to) {
    for (std::int32_t n = from; n <= to; ++n) {
      std::vector<std::uint8_t> record(kRecordSize);
      NQService::SetTickField(kRecordKind, record.data(), record.size(), 47, 32400 + n);
      NQService::SetTickField(kRecordKind, record.data(), record.size(), 48, 58500 + n);
      NQService::SetTickField(kRecordKind, record.data(), record.size(), 51, n);
      riveder::AppendTick(kCode, 1, record);
    }
  }

  static void ExpectNothingOpen() {
    EXPECT_EQ(riveder::OpenHandles(), 0);
    EXPECT_EQ(riveder::QuoteSubscriptions(kCode), 0);
    EXPECT_EQ(riveder::TickSubscriptions(kCode, 1), 0);
    EXPECT_EQ(riveder::MinSubscriptions(kCode), 0);
    for (std::int32_t p = 1; p <= 16; ++p) EXPECT_EQ(riveder::HistSubscriptions(kCode, p), 0) << p;
  }

  NQService::INQService* service_ = nullptr;
};

TEST_F(InstrumentHostTest, RefreshesUpToTheTicksTheProxyHoldsAndResetsThemAtADayChange) {
  {
    InstrumentHost host(kCode, {1, 2, 8}, /*tick_buffer=*/true);
    std::vector<Refusal> refusals;
    ASSERT_TRUE(host.Open(service_, &refusals));
    EXPECT_TRUE(refusals.empty());
    ASSERT_TRUE(host.opened());
    ASSERT_NE(host.info(), nullptr);
    EXPECT_EQ(host.price_decimals(), 2);
    ASSERT_NE(host.quote(), nullptr);
    ASSERT_NE(host.ticks(), nullptr);
    ASSERT_NE(host.tick_buffer(), nullptr);
    ASSERT_EQ(host.series().size(), 3u);
    EXPECT_EQ(host.series()[0].period, 1);
    EXPECT_GT(riveder::QuoteSubscriptions(kCode), 0);
    EXPECT_GT(riveder::TickSubscriptions(kCode, 1), 0);

    host.Start();
    NQService::INQBarSeries* ticks_series = host.series()[0].series.get();
    EXPECT_EQ(ticks_series->GetCount(), 0);
    // Ticks arrive in batches (a front-end refreshing on a timer), and a day without history ends
    // after the second; each refresh names the newest tick of the day the proxy holds.
    struct Batch {
      std::int32_t first;
      std::int32_t newest;
      bool day_change_before;
    };
    for (const Batch& b : {Batch{1, 3, false}, Batch{4, 5, false}, Batch{1, 2, true}}) {
      SCOPED_TRACE(b.newest);
      if (b.day_change_before) {
        riveder::ClearTicks(kCode, 1);
        host.DayChange(20240604);
        // The day's ticks are gone from the views, and the series' live bars with them (this
        // proxy keeps no history).
        EXPECT_EQ(host.ticks()->GetCount(), 0);
        EXPECT_EQ(ticks_series->GetHistoryCount(), 0);
        for (const InstrumentHost::Series& s : host.series()) {
          EXPECT_EQ(s.series->GetCount(), 0) << s.period;
        }
      }
      AppendTrades(b.first, b.newest);
      host.Refresh(b.newest);
      EXPECT_EQ(host.ticks()->GetCount(), b.newest);
      // Every tick of the day, not only the newest: the files keep the minutes the view's ticks
      // traded in, also when the first refresh of a day brings many.
      for (std::int32_t n = 1; n <= b.newest; ++n) {
        EXPECT_EQ(host.ticks()->GetRecordValue(n - 1, NQService::TickField::kPrice), 58500 + n)
            << n;
      }
      EXPECT_EQ(ticks_series->GetCount(), b.newest);
    }

    host.Release();
    EXPECT_FALSE(host.opened());
    EXPECT_EQ(host.quote(), nullptr);
    EXPECT_TRUE(host.series().empty());
    ExpectNothingOpen();
    host.Release();  // idempotent; the destructor releases nothing more
  }
  ExpectNothingOpen();
}

TEST_F(InstrumentHostTest, ACodeTheLibraryCannotOpenHoldsNothing) {
  InstrumentHost host("ABSENT", {1, 2}, /*tick_buffer=*/true);
  std::vector<Refusal> refusals;
  EXPECT_FALSE(host.Open(service_, &refusals));
  EXPECT_TRUE(refusals.empty());
  EXPECT_FALSE(host.opened());
  EXPECT_EQ(host.info(), nullptr);
  EXPECT_EQ(host.quote(), nullptr);
  EXPECT_TRUE(host.series().empty());
  host.Start();
  host.Refresh(1);
  host.DayChange(20240604);
  host.Release();
  EXPECT_EQ(riveder::OpenHandles(), 0);
}

// A view the library refuses is named with what the host goes without, and the rest is held.
TEST_F(InstrumentHostTest, RefusedCallsAreNamedAndGoneWithout) {
  riveder::Fail(riveder::Fn::SymbolAddTick, kCode);
  InstrumentHost host(kCode, {1}, /*tick_buffer=*/false);
  std::vector<Refusal> refusals;
  ASSERT_TRUE(host.Open(service_, &refusals));
  ASSERT_FALSE(refusals.empty());
  EXPECT_EQ(refusals[0].call, "AddQuoteAndTick(1)");
  EXPECT_EQ(refusals[0].consequence, "no quote and tick subscription");
  EXPECT_NE(host.quote(), nullptr);
  EXPECT_EQ(host.tick_buffer(), nullptr);
  riveder::ClearFaults();
  host.Release();
  ExpectNothingOpen();
}

}  // namespace
}  // namespace replay
