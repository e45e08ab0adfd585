/*
 * Checks the price conversions against tables of worked cases, and the fast parser against the
 * full one on random text. ParseDecimal is the reference: where ParseDecimalFast accepts a text,
 * both must give the same units, while a refusal only matters for the plain texts listed. The tick
 * sizes use the bundled market file, with one more rule added in memory.
 */
#include "replay/input/prices.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "replay/input/test_fixtures.h"

namespace replay {
namespace {

TEST(Prices, ParsesDecimalTextExactly) {
  struct Case {
    std::string text;
    int decimals;
    NumberError error;
    std::int32_t value;
    bool allow_zero = false;
  };
  // Many rows lie at an edge: 21474836.47 is the largest price with 2 decimals, and one unit more
  // is too large; 99999999999999999999.5 fails for its decimals before its size is looked at.
  const std::vector<Case> cases = {
      {"585", 2, NumberError::kNone, 58500},
      {"585.5", 2, NumberError::kNone, 58550},
      {"585.50000000000", 2, NumberError::kNone, 58550},
      {"+0.01", 2, NumberError::kNone, 1},
      {".5", 1, NumberError::kNone, 5},
      {"7.", 0, NumberError::kNone, 7},
      {"000123", 0, NumberError::kNone, 123},
      {"2147483647", 0, NumberError::kNone, 2147483647},
      {"21474836.47", 2, NumberError::kNone, 2147483647},
      {"2.147483647", 9, NumberError::kNone, 2147483647},
      {"2147483648", 0, NumberError::kTooLarge, 0},
      {"21474836.48", 2, NumberError::kTooLarge, 0},
      {"3", 9, NumberError::kTooLarge, 0},
      {"99999999999999999999999", 0, NumberError::kTooLarge, 0},
      {"585.001", 2, NumberError::kTooManyDecimals, 0},
      {"1.5", 0, NumberError::kTooManyDecimals, 0},
      {"99999999999999999999.5", 0, NumberError::kTooManyDecimals, 0},
      {"0", 2, NumberError::kNotPositive, 0},
      {"0.000", 2, NumberError::kNotPositive, 0},
      {"-0", 2, NumberError::kNotPositive, 0},
      {"-5", 2, NumberError::kNotPositive, 0},
      {"-99999999999999", 0, NumberError::kNotPositive, 0},
      {"", 2, NumberError::kNotANumber, 0},
      {".", 2, NumberError::kNotANumber, 0},
      {"+", 2, NumberError::kNotANumber, 0},
      {"1e3", 2, NumberError::kNotANumber, 0},
      {"1.2.3", 2, NumberError::kNotANumber, 0},
      {"1 2", 2, NumberError::kNotANumber, 0},
      {"0x10", 2, NumberError::kNotANumber, 0},
      {"--1", 2, NumberError::kNotANumber, 0},
      {"0", 0, NumberError::kNone, 0, true},
      {"0.0", 0, NumberError::kNone, 0, true},
      {"-1", 0, NumberError::kNegative, 0, true},
      {"-0", 0, NumberError::kNone, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::int32_t value = 0;
    EXPECT_EQ(ParseDecimal(c.text, c.decimals, &value, c.allow_zero), c.error);
    if (c.error == NumberError::kNone) {
      EXPECT_EQ(value, c.value);
    }
    std::int32_t fast = -1;
    // The fast path may refuse any of these texts, but one it takes must be valid and give the
    // same value.
    if (ParseDecimalFast(c.text, c.decimals, &fast, c.allow_zero)) {
      EXPECT_EQ(c.error, NumberError::kNone);
      EXPECT_EQ(fast, c.value);
    }
  }
}

// The reader's inline fast path takes only texts that the full parser reads the same way, and
// takes the plain ones a recorder writes.
TEST(Prices, FastPathAgreesWithTheFullParser) {
  // The fixed seed makes each run try the same texts, so a failure can be repeated.
  std::mt19937 random(11);
  // Mostly digits, so that valid numbers turn up often; the point is in twice, which gives it 2
  // chances in 16.
  const std::string alphabet = "0123456789..+- e";
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    const std::size_t length = random() % 13;
    for (std::size_t k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
    const int decimals = static_cast<int>(random() % 10);
    const bool allow_zero = random() % 2 == 0;
    // The two start values differ, so a parser that reports success without writing its result
    // shows up as a mismatch.
    std::int32_t fast = -1;
    std::int32_t full = -2;
    if (ParseDecimalFast(text, decimals, &fast, allow_zero)) {
      ASSERT_EQ(ParseDecimal(text, decimals, &full, allow_zero), NumberError::kNone) << text;
      ASSERT_EQ(fast, full) << text << " with " << decimals << " decimals";
    }
  }
  // The loop above would also pass if the fast path refused everything; these texts must be taken.
  std::int32_t value = 0;
  for (const char* plain : {"585", "585.5", "20149", "140.0", "0.05", ".5", "7."}) {
    EXPECT_TRUE(ParseDecimalFast(plain, 2, &value)) << plain;
  }
  EXPECT_TRUE(ParseDecimalFast("0", 0, &value, /*allow_zero=*/true));
}

TEST(Prices, WritesDecimalText) {
  struct Case {
    std::int64_t units;
    int decimals;
    std::string text;
  };
  const std::vector<Case> cases = {
      {58500, 2, "585.00"}, {5, 2, "0.05"},      {0, 0, "0"},
      {-5, 1, "-0.5"},      {20150, 0, "20150"}, {2147483647, 9, "2.147483647"},
  };
  for (const Case& c : cases) {
    // The leading x shows that the text is appended and what was there is kept.
    std::string text = "x";
    AppendDecimal(&text, c.units, c.decimals);
    EXPECT_EQ(text, "x" + c.text);
  }
}

// Tick sizes of the bundled market's rules, and of a rule whose decimals differ from the
// instrument's price decimals.
TEST(Prices, TickSizesFollowTheSpreadRule) {
  nqtools::MarketFile market;
  std::string error;
  ASSERT_TRUE(nqtools::LoadMarketFile(NQ_SAMPLE_MARKET_DEFAULT, &market, &error)) << error;
  const auto instrument = [&market](const std::string& code) {
    for (const nqtools::Instrument& i : market.instruments) {
      if (i.def.code == code) return i;
    }
    // ADD_FAILURE can be used in a function that returns a value, where ASSERT cannot; the default
    // instrument lets the test go on.
    ADD_FAILURE() << code;
    return nqtools::Instrument();
  };

  // Price decimals 3 against a rule with 2: ranges [0, 10.00) 0.01, [10.00, 50.00) 0.05, then
  // 0.10 without an upper bound.
  NQService::SpreadRule shifted{};
  // TickGrid takes the first rule with a matching id, so this one needs an id that no earlier rule
  // has.
  shifted.id = 9;
  shifted.decimals = 2;
  shifted.ranges[0] = {0, 1000, 1, 0};
  shifted.ranges[1] = {1000, 5000, 5, 0};
  shifted.ranges[2] = {5000, -1, 10, 0};
  market.spread_rules.push_back(shifted);
  nqtools::Instrument thousandths = testing_support::MakeInstrument("T", 3, {9001330});
  thousandths.def.spread_rule_id = 9;
  nqtools::Instrument no_market_kind = instrument("2330");
  // The lambda returns a copy, so the market's own 2330 keeps its market kind for the other rows.
  no_market_kind.def.market_kind = 0;

  struct Case {
    nqtools::Instrument instrument;
    std::int32_t price;
    std::int32_t tick;
  };
  // 999 and 1000 expect different ticks, since a range ends just before its upper bound. 58500
  // gives 100 by the rule and 1 without a market kind. For thousandths the rule's bounds and ticks
  // are multiplied by 10, so 9999 is still below 10000 and its tick is 1 * 10 = 10.
  const std::vector<Case> cases = {
      {instrument("2330"), 999, 1},
      {instrument("2330"), 1000, 5},
      {instrument("2330"), 58500, 100},
      {instrument("2330"), 100000, 500},
      {instrument("2330"), 99999999, 500},
      {instrument("TXO17800F4"), 99, 1},
      {instrument("TXO17800F4"), 1450, 50},
      {instrument("USDTWD"), 324560, 1},
      {instrument("TSE01"), 2034567, 1},
      {instrument("TXF06"), 20150, 1},
      {no_market_kind, 58500, 1},
      {thousandths, 9999, 10},
      {thousandths, 12345, 50},
      {thousandths, 60000, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instrument.def.code + " at " + std::to_string(c.price));
    EXPECT_EQ(TickSizeAt(market, c.instrument, c.price), c.tick);
  }
}

}  // namespace
}  // namespace replay
