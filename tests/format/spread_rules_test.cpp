// Loading the spread rule table from the proxy and the tick size lookup over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <thread>
#include <vector>

#include "format/formatter.h"
#include "format/symbol_info_builder.h"
#include "riveder/riveder_feed.h"

namespace NQService {
namespace {

constexpr std::int32_t kOpen = 2147483647;

struct RangeDef {
  std::int32_t lower, upper, tick;
};

SpreadRule MakeRule(std::int16_t id, std::int16_t decimals, std::initializer_list<RangeDef> ranges,
                    std::int16_t fixed_tick = 0) {
  SpreadRule row{};
  row.id = id;
  row.decimals = decimals;
  row.fixed_tick = fixed_tick;
  int k = 0;
  for (const RangeDef& r : ranges) {
    row.ranges[k].lower = r.lower;
    row.ranges[k].upper = r.upper;
    row.ranges[k].tick = static_cast<std::int16_t>(r.tick);
    ++k;
  }
  return row;
}

class SpreadRulesTest : public ::testing::Test {
 protected:
  void SetUp() override { riveder::Reset(); }
  void TearDown() override { riveder::Reset(); }

  void Load(const std::vector<SpreadRule>& rows) {
    riveder::SetSpreadRules(rows);
    formatter_.LoadSpreadRules();
  }
  std::int32_t Count() const {
    std::int32_t count = -99;
    formatter_.GetSpreadRuleTable(&count);
    return count;
  }

  CNQFormatter formatter_;
};

TEST_F(SpreadRulesTest, LoadMarksOpenRangesWithTheLargestBound) {
  Load({MakeRule(7, 2, {{0, 1000, 1}, {1000, -1, 5}}), MakeRule(8, 1, {{-1, -1, -1}})});
  std::int32_t count = 0;
  const SpreadRule* rows = formatter_.GetSpreadRuleTable(&count);
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(rows[0].ranges[0].upper, 1000);
  EXPECT_EQ(rows[0].ranges[1].lower, 1000);
  EXPECT_EQ(rows[0].ranges[1].upper, kOpen);
  EXPECT_EQ(rows[0].ranges[1].tick, 5);
  // Only upper bounds change; every row is visited.
  EXPECT_EQ(rows[1].ranges[0].lower, -1);
  EXPECT_EQ(rows[1].ranges[0].upper, kOpen);
  EXPECT_EQ(rows[1].ranges[0].tick, -1);
  EXPECT_EQ(rows[1].ranges[1].upper, 0);
  EXPECT_EQ(riveder::CallCount(riveder::Fn::GetSpreadRule), 1);
}

// Unusable answers leave the table as it was (empty or loaded) and free any block handed over;
// the leak checker of the sanitizer build sees a block that is kept by mistake.
TEST_F(SpreadRulesTest, UnusableAnswersLeaveTheTableUnchanged) {
  const std::vector<SpreadRule> two = {MakeRule(1, 0, {{0, -1, 1}}), MakeRule(2, 0, {{0, -1, 2}})};
  struct Case {
    const char* what;
    std::int32_t result, count;
    bool hand_block;
  };
  const Case cases[] = {
      {"failure with a block", 0, 2, true},           {"failure without a block", 0, 2, false},
      {"success without a block", 1, 2, false},       {"success with no rows", 1, 0, true},
      {"success with a negative count", 1, -2, true},
  };
  for (bool preloaded : {false, true}) {
    for (const Case& c : cases) {
      riveder::Reset();
      formatter_.FreeSpreadRules();
      const SpreadRule* before = nullptr;
      if (preloaded) {
        Load({MakeRule(9, 0, {{0, -1, 3}})});
        before = formatter_.GetSpreadRuleTable(nullptr);
        ASSERT_NE(before, nullptr);
      }
      riveder::SetSpreadRuleAnswer(c.result, two, c.count, c.hand_block);
      formatter_.LoadSpreadRules();
      EXPECT_EQ(formatter_.GetSpreadRuleTable(nullptr), before) << c.what;
      EXPECT_EQ(Count(), preloaded ? 1 : 0) << c.what;
      // Lookups still answer from the earlier table, or fall back without one.
      const NQSymbolInfo info = MakeSymbolInfo(1, 0, 9);
      EXPECT_EQ(formatter_.GetTickSize(&info, 100, nullptr), preloaded ? 3 : 1) << c.what;
    }
  }
}

TEST_F(SpreadRulesTest, ReloadReplacesAndFreeEmpties) {
  Load({MakeRule(1, 0, {{0, -1, 2}})});
  Load({MakeRule(1, 0, {{0, -1, 4}}), MakeRule(2, 0, {})});
  EXPECT_EQ(Count(), 2);
  const NQSymbolInfo info = MakeSymbolInfo(1, 0, 1);
  EXPECT_EQ(formatter_.GetTickSize(&info, 100, nullptr), 4);

  formatter_.FreeSpreadRules();
  EXPECT_EQ(formatter_.GetSpreadRuleTable(nullptr), nullptr);
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(formatter_.GetTickSize(&info, 100, nullptr), 1);
}

TEST_F(SpreadRulesTest, TheTableLivesAsLongAsItsFormatter) {
  {
    CNQFormatter other;
    riveder::SetSpreadRules(std::vector<SpreadRule>{MakeRule(1, 0, {{0, -1, 2}})});
    other.LoadSpreadRules();
    // Process-wide: every formatter object sees the same table.
    EXPECT_EQ(Count(), 1);
  }
  EXPECT_EQ(formatter_.GetSpreadRuleTable(nullptr), nullptr);
  EXPECT_EQ(Count(), 0);
}

TEST_F(SpreadRulesTest, GetTickSize) {
  Load({
      MakeRule(7, 2, {{0, 1000, 1}, {1000, 5000, 5}, {5000, -1, 10}}),
      MakeRule(7, 2, {{0, -1, 99}}, 99),                           // shadowed by the first id 7
      MakeRule(3, 2, {{0, -1, 77}}, 5),                            // fixed tick
      MakeRule(4, 4, {{0, -1, 5}}),                                // tick below one price unit
      MakeRule(5, 2, {{0, 1000, 0}}),                              // tick 0
      MakeRule(6, 2, {{0, -1, 1000}}),                             // more zeros than decimals
      MakeRule(8, 2, {{100, 200, 2}, {500, -1, 50}, {0, -1, 7}}),  // first open range wins
      MakeRule(9, 2, {{100, 200, 2}}),                             // no open range
      MakeRule(-2, 1, {{0, -1, 3}}),                               // 16-bit id
      MakeRule(10, 0, {{0, -1, 30000}}),                           // tick x multiplier wraps
      MakeRule(11, 0, {{20000, 30000, 3}, {0, -1, 9}}),            // upper x multiplier wraps
      MakeRule(12, 4, {{-1000000000, 0, 300}, {0, -1, 700}}),      // price x divisor wraps
      MakeRule(13, 0, {{0, -1, 1}}),                               // tick 1, rule decimals 0
      MakeRule(14, 2, {{0, -1, 1}}),                               // tick 1, rule decimals 2
      MakeRule(15, 2, {{0, 1000, -5}, {1000, -1, -100}}),          // negative ticks in the ranges
      MakeRule(16, 2, {{0, -1, 7}}, -3),                           // negative fixed tick
  });
  struct Case {
    const char* what;
    std::int32_t kind, price_decimals, rule, price;
    std::int32_t tick, decimals;
  };
  const Case cases[] = {
      {"range 1 of the example", 1, 3, 7, 12345, 50, 2},
      {"open range of the example", 1, 3, 7, 60000, 100, 1},
      {"range 0 of the example", 1, 3, 7, 9999, 10, 2},
      {"lower bound inclusive", 1, 3, 7, 10000, 50, 2},
      {"market kind 0", 0, 3, 7, 12345, 1, 0},
      {"no rule id", 1, 3, 0, 12345, 1, 3},
      {"unknown rule id", 1, 3, 55, 12345, 1, 3},
      {"negative price decimals, no rule", 1, -2, 0, 12345, 1, 0},
      {"fixed tick", 1, 3, 3, 12345, 50, 2},
      {"fixed tick, fewer decimals", 1, 1, 3, 12345, 1, 2},  // 5 / 10 = 0 gives 1
      {"tick converts to 0", 1, 2, 4, 12345, 1, 4},
      {"tick 0 in the table", 1, 2, 5, 500, 1, 2},
      {"decimals never negative", 1, 2, 6, 500, 1000, 0},
      {"open range below its lower bound", 1, 2, 8, 50, 50, 1},
      {"earlier range before the open one", 1, 2, 8, 150, 2, 2},
      {"no range matches", 1, 3, 9, 50, 10, 2},
      {"no range matches, divided to 0", 1, 1, 9, 5, 1, 2},
      {"negative 16-bit id", 1, 1, -2, 5, 3, 1},
      // 30000 x 100000 wraps to -1294967296 in 32 bits: below 1, so 1.
      {"tick product wraps below 1", 1, 5, 10, 5, 1, 0},
      // 30000 x 100000 wraps negative, so range 0 fails and the open range answers.
      {"bound product wraps", 1, 5, 11, 2100000000, 900000, 0},
      // 40000000 x 100 wraps to -294967296, inside range 0: 300 / 100, decimals 4 - 2.
      {"price product wraps", 1, 2, 12, 40000000, 3, 2},
      // 10^12 wraps to -727379968, a tick below 1, so 1; 10^32 wraps to 0 and gives the fallback
      // tick.
      {"multiplier beyond 10^9", 1, 12, 13, 1, 1, 0},
      // A tick below 1 in the table becomes 1; the decimals still follow the table's tick.
      {"negative range tick", 1, 3, 15, 5000, 1, 2},
      {"negative range tick with zeros", 1, 2, 15, 1000, 1, 0},
      {"negative fixed tick", 1, 2, 16, 12345, 1, 2},
      {"negative fixed tick, more decimals", 1, 4, 16, 12345, 1, 2},
      {"divisor wraps to zero", 1, -30, 14, 1, 1, 2},
      {"huge decimals difference", 1, 2147483647, 13, 1, 1, 0},
  };
  for (const Case& c : cases) {
    const NQSymbolInfo info = MakeSymbolInfo(c.kind, c.price_decimals, c.rule);
    std::int32_t decimals = -99;
    EXPECT_EQ(formatter_.GetTickSize(&info, c.price, &decimals), c.tick) << c.what;
    EXPECT_EQ(decimals, c.decimals) << c.what;
    EXPECT_EQ(formatter_.GetTickSize(&info, c.price, nullptr), c.tick) << c.what;
  }
  // Without an attribute block: as market kind 0.
  std::int32_t decimals = -99;
  EXPECT_EQ(formatter_.GetTickSize(nullptr, 100, &decimals), 1);
  EXPECT_EQ(decimals, 0);
}

// The lookup as its rule reads, searched afresh on every call: the reference of the differential
// test below. 32-bit products wrap; a divisor that wrapped to 0 gives the fallback tick.
std::int32_t ReferenceTickSize(const std::vector<SpreadRule>& rows, const NQSymbolInfo& info,
                               std::int32_t price, std::int32_t* decimals) {
  const auto wrap = [](std::int64_t a, std::int64_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
  };
  const auto power = [&](std::int64_t e) {
    std::int32_t p = 1;
    for (std::int64_t i = 0; i < e && p != 0; ++i) p = wrap(p, 10);
    return p;
  };
  std::int32_t tick = 1;
  std::int64_t shift = 0, d = 0;
  std::int32_t m = 1, q = 1;
  if (LoadI32(At(info.bytes, NQSymbolInfo::kMarketKind)) != 0) {
    d = LoadI32(At(info.bytes, NQSymbolInfo::kPriceDecimals));
    const std::int32_t id = LoadI16(At(info.bytes, NQSymbolInfo::kSpreadRuleId));
    const SpreadRule* row = nullptr;
    for (const SpreadRule& r : rows) {
      if (id != 0 && r.id == id) {
        row = &r;
        break;
      }
    }
    if (row != nullptr) {
      shift = d - row->decimals;
      if (shift > 0) m = power(shift);
      if (shift < 0) q = power(-shift);
      if (row->fixed_tick != 0) {
        tick = row->fixed_tick;
      } else {
        for (const SpreadRule::Range& r : row->ranges) {
          const std::int32_t upper = r.upper == -1 ? kOpen : r.upper;
          if (upper == kOpen ||
              (wrap(r.lower, m) <= wrap(price, q) && wrap(price, q) < wrap(upper, m))) {
            tick = r.tick;
            break;
          }
        }
      }
    }
  }
  std::int32_t zeros = 0;
  for (std::int32_t c = tick; c != 0 && c % 10 == 0; c /= 10) ++zeros;
  *decimals = static_cast<std::int32_t>(std::max<std::int64_t>(0, d - shift - zeros));
  if (q == 0) return 1;
  return std::max(1, wrap(tick, m) / q);
}

TEST_F(SpreadRulesTest, EveryLookupAnswersAsAFreshSearch) {
  // Random tables (overlapping, empty, unordered and open ranges, wrapping bounds, repeated ids),
  // then lookups in the orders hosts make them: runs of nearby prices of one symbol, symbols in
  // turn, prices anywhere in 32 bits, and the table loaded anew in between.
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const auto pick = [&](std::int64_t lo, std::int64_t hi) {  // lo..hi
    return static_cast<std::int32_t>(
        lo + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(hi - lo + 1)));
  };
  for (int table = 0; table < 40; ++table) {
    std::vector<SpreadRule> rows(static_cast<std::size_t>(pick(1, 6)));
    for (SpreadRule& row : rows) {
      row = SpreadRule{};
      row.id = static_cast<std::int16_t>(pick(-2, 5));
      row.decimals = static_cast<std::int16_t>(pick(-1, 6));
      row.fixed_tick = static_cast<std::int16_t>(pick(0, 7) == 0 ? pick(-5, 500) : 0);
      const int ranges = pick(0, 16);
      std::int32_t bound = pick(-2000, 2000);
      for (int k = 0; k < ranges; ++k) {
        SpreadRule::Range& r = row.ranges[k];
        switch (pick(0, 5)) {
          case 0:  // anywhere, perhaps empty or reversed
            r.lower = pick(-3000000, 3000000);
            r.upper = pick(-3000000, 3000000);
            break;
          case 1:  // open
            r.lower = pick(-1000, 100000);
            r.upper = -1;
            break;
          case 2:  // bounds whose product with a multiplier wraps
            r.lower = pick(INT32_MIN / 2, INT32_MAX / 2);
            r.upper = r.lower + pick(1, INT32_MAX / 2);
            break;
          default:  // the usual ladder
            r.lower = bound;
            bound += pick(1, 50000);
            r.upper = bound;
            break;
        }
        r.tick = static_cast<std::int16_t>(pick(-3, 5) == 0 ? pick(-20, 0) : pick(1, 5000));
      }
    }
    Load(rows);
    for (int run = 0; run < 60; ++run) {
      // Two symbols whose lookups interleave, each with prices that walk.
      NQSymbolInfo infos[2];
      std::int32_t prices[2];
      for (int i = 0; i < 2; ++i) {
        infos[i] = MakeSymbolInfo(pick(0, 9) == 0 ? 0 : pick(1, 4), pick(-2, 11), pick(-2, 6));
        prices[i] = pick(0, 3) == 0 ? pick(INT32_MIN, INT32_MAX) : pick(-100000, 5000000);
      }
      for (int call = 0; call < 40; ++call) {
        const int i = pick(0, 3) == 0 ? 1 : 0;
        std::int32_t& price = prices[i];
        std::int32_t want_decimals = -99, got_decimals = -99;
        const std::int32_t want = ReferenceTickSize(rows, infos[i], price, &want_decimals);
        ASSERT_EQ(formatter_.GetTickSize(&infos[i], price, &got_decimals), want)
            << "table " << table << " run " << run << " price " << price;
        ASSERT_EQ(got_decimals, want_decimals) << "table " << table << " price " << price;
        price = static_cast<std::int32_t>(static_cast<std::uint32_t>(price) +
                                          static_cast<std::uint32_t>(pick(-3000, 3000)));
      }
    }
  }
}

TEST_F(SpreadRulesTest, ALookupAfterAReloadReadsTheNewTable) {
  // The same symbol and price before and after the table changes under the same rule id, also
  // when the new block lands where the old one was.
  const NQSymbolInfo info = MakeSymbolInfo(1, 2, 7);
  std::int32_t decimals = -99;
  for (const std::int16_t tick : {5, 10, 3, 250}) {
    Load({MakeRule(7, 2, {{0, 1000, 1}, {1000, -1, tick}})});
    EXPECT_EQ(formatter_.GetTickSize(&info, 1500, &decimals), tick);
    EXPECT_EQ(formatter_.GetTickSize(&info, 500, nullptr), 1);
  }
  formatter_.FreeSpreadRules();
  EXPECT_EQ(formatter_.GetTickSize(&info, 1500, &decimals), 1);
  EXPECT_EQ(decimals, 2);
}

TEST_F(SpreadRulesTest, ThreadsLookUpAtOnce) {
  // Each thread walks its own symbol's prices across the ranges; every answer is its own.
  Load({MakeRule(1, 2, {{0, 1000, 1}, {1000, 5000, 5}, {5000, -1, 10}}),
        MakeRule(2, 1, {{0, 100, 1}, {100, -1, 50}})});
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const NQSymbolInfo info = MakeSymbolInfo(1, t % 2 == 0 ? 2 : 1, t % 2 == 0 ? 1 : 2);
      const auto want = [t](std::int32_t price) {
        if (t % 2 != 0) return price < 100 ? 1 : 50;
        if (price < 1000) return 1;
        return price < 5000 ? 5 : 10;
      };
      for (std::int32_t price = 0; price < 20000; price += 7) {
        if (formatter_.GetTickSize(&info, price, nullptr) != want(price)) ++wrong;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(SpreadRulesTest, NoTableFallsBackToThePriceDecimals) {
  const NQSymbolInfo info = MakeSymbolInfo(1, 3, 7);
  std::int32_t decimals = -99;
  EXPECT_EQ(formatter_.GetTickSize(&info, 12345, &decimals), 1);
  EXPECT_EQ(decimals, 3);
}

TEST_F(SpreadRulesTest, FormatPriceDiffUsesTheDecimalsAtPriceOne) {
  Load({MakeRule(7, 2, {{0, 1000, 1}, {1000, -1, 10}})});
  const NQSymbolInfo info = MakeSymbolInfo(1, 3, 7);
  EXPECT_EQ(formatter_.FormatPriceDiff(&info, 20000, 7655), "12.34");  // 12.345 cut to 2 decimals
}

}  // namespace
}  // namespace NQService
