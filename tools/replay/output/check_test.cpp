/*
 * Checks the path from raw bar bytes to mismatch messages at three levels. Hand-written bytes pin
 * the record layouts for DecodeBars, altered copies of one bar list pin the wording and order of
 * CompareBars' lines, and a small session runs through ExpectedBars and both forms of Check. In
 * the last test the expected bars are themselves encoded by Pack, so the array matches until one
 * value or the count is changed.
 */
#include "replay/output/check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "replay/output/test_fixtures.h"

namespace replay {
namespace {

using testing_fixtures::DecimalValue;
using testing_fixtures::Definition;
using testing_fixtures::MakeBar;
using testing_fixtures::MakeTrade;

// Lays the encoded bars back to back, bar i at byte i * BarRecordSize(period), which is the array
// form that Check reads.
std::vector<std::uint8_t> Pack(int period, const std::vector<Bar>& bars) {
  const auto size = static_cast<std::size_t>(BarRecordSize(period));
  std::vector<std::uint8_t> bytes(bars.size() * size);
  for (std::size_t i = 0; i < bars.size(); ++i) EncodeBar(period, bars[i], bytes.data() + i * size);
  return bytes;
}

TEST(DecodeBarsTest, ReadsHandPackedRecordsOfBothLayouts) {
  // Copies through memcpy because the tick records start at an odd address, where storing through
  // a typed pointer would be undefined.
  auto put = [](std::uint8_t* at, auto value) { std::memcpy(at, &value, sizeof value); };
  // Two tick records, the second one at an odd offset inside the buffer.
  std::vector<std::uint8_t> ticks(1 + 2 * 40, 0xEE);
  // Bytes 4 to 7, 12 to 15 and 24 to 31 of each record keep the 0xEE fill, so the comparison
  // passes only if the decoder ignores them. Record 1 gets time 250131 (hour 25, past midnight)
  // and volume 4.
  for (int i = 0; i < 2; ++i) {
    std::uint8_t* r = ticks.data() + 1 + 40 * i;
    put(r + 0, std::int32_t{20240102});
    put(r + 8, std::int32_t{250130 + i});
    put(r + 16, 3.0 + i);
    put(r + 32, 1313.7);
  }
  const std::vector<Bar> decoded = DecodeBars(1, ticks.data() + 1, 2);
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded[1], testing_fixtures::Tick(20240102, 250131, 1313.7, 4.0));

  // Zeroed first, because the gaps between the fields take part in the memcmp below.
  std::uint8_t bar[64] = {};
  put(bar + 0, std::int32_t{20240103});
  put(bar + 8, std::int32_t{94700});
  put(bar + 16, 12.0);
  // The record holds close before open, high and low, while MakeBar takes open, high, low, close;
  // four different prices expose a swapped pair.
  put(bar + 32, 586.0);  // close
  put(bar + 40, 584.0);  // open
  put(bar + 48, 587.5);  // high
  put(bar + 56, 583.5);  // low
  EXPECT_EQ(DecodeBar(2, bar), MakeBar(20240103, 94700, 584.0, 587.5, 583.5, 586.0, 12.0));
  // Left unset on purpose of the comparison: the memcmp can be relied on only when EncodeBar fills
  // all 64 bytes, gaps included.
  std::uint8_t again[64];
  EncodeBar(2, DecodeBar(2, bar), again);
  EXPECT_EQ(std::memcmp(bar, again, sizeof bar), 0);

  // A null array with a count and a real array with count 0 both decode to no bars.
  EXPECT_TRUE(DecodeBars(2, nullptr, 3).empty());
  EXPECT_TRUE(DecodeBars(2, bar, 0).empty());
}

TEST(CompareBarsTest, Messages) {
  const std::vector<Bar> expected = {
      MakeBar(20240102, 94600, 585.0, 586.0, 585.0, 585.5, 10),
      MakeBar(20240102, 94700, 585.5, 586.0, 585.5, 586.0, 4),
  };
  struct Case {
    const char* name;
    std::vector<Bar> actual;
    std::vector<std::string> lines;
  };
  // Each variant starts as a copy of the expected bars, so the fields changed here are the only
  // source of messages.
  std::vector<Bar> close = expected;
  close[1].close = 585.5;
  std::vector<Bar> stamp = expected;
  stamp[0].date = 20240103;
  stamp[0].time = 94800;
  stamp[0].volume = 10.5;
  // One bar instead of two, with a wrong high as well: the count line must come first and must not
  // stop the comparison of the bar both lists have.
  std::vector<Bar> shorter = {expected[0]};
  shorter[0].high = 0.1;
  const Case cases[] = {
      {"equal", expected, {}},
      {"one field", close, {"2330 period 2 bar 1 (20240102 09:47:00): close 585.5, expected 586"}},
      {"several fields of one bar, in field order",
       stamp,
       {"2330 period 2 bar 0 (20240102 09:46:00): date 20240103, expected 20240102",
        "2330 period 2 bar 0 (20240102 09:46:00): time 09:48:00, expected 09:46:00",
        "2330 period 2 bar 0 (20240102 09:46:00): volume 10.5, expected 10"}},
      {"count, then the bars both have",
       shorter,
       {"2330 period 2: 1 bars, expected 2",
        "2330 period 2 bar 0 (20240102 09:46:00): high 0.1, expected 586"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareBars("2330", 2, c.actual, expected), c.lines) << c.name;
  }
}

TEST(CheckTest, BarArrayAgainstTheSessionsTrades) {
  Session session;
  nqtools::Instrument instrument;
  // 9001330 is one session from 09:00 to 13:30.
  instrument.def = Definition("2330", {9001330});
  session.market.instruments = {instrument};
  // Period 3 has bars of 300 seconds, so the first day's two trades share the 09:00:00 bar and the
  // third opens the same window a day later: one closed bar and one live bar.
  session.trades = {MakeTrade(20240102, "09:00:10", 5850, 3),
                    MakeTrade(20240102, "09:00:20", 5860, 2),
                    MakeTrade(20240103, "09:01:10", 5855, 1)};
  // One decimal place: 5855 units become 585.5, the low expected further down.
  const auto price = [](int, std::int32_t units) { return DecimalValue(units, 1); };
  const std::int32_t day = 20240103;
  std::vector<Bar> bars = ExpectedBars(session, 0, 3, day, price);
  ASSERT_EQ(bars.size(), 2u);

  std::vector<std::uint8_t> array = Pack(3, bars);
  EXPECT_TRUE(Check(session, 0, 3, day, array.data(), 2, price).empty());
  // The same bytes with a count of 1: the bar that is present matches, so the count line stands
  // alone.
  EXPECT_EQ(Check(session, 0, 3, day, array.data(), 1, price),
            std::vector<std::string>{"2330 period 3: 1 bars, expected 2"});
  bars[1].low = 585.0;
  array = Pack(3, bars);
  EXPECT_EQ(
      Check(session, 0, 3, day, array.data(), 2, price),
      std::vector<std::string>{"2330 period 3 bar 1 (20240103 09:00:00): low 585, expected 585.5"});
  // An instrument index outside the market gives a message of its own, even though the array is a
  // valid one.
  EXPECT_EQ(Check(session, 4, 3, day, array.data(), 2, price),
            std::vector<std::string>{"instrument 4 is not in the market (1 instruments)"});

  // The fold's form: the same bars from an incrementally fed fold, here the tick period (the
  // live day's two trades, the first day kept none).
  ReferenceFold fold(instrument.def, [](std::int32_t units) { return DecimalValue(units, 1); });
  for (const Trade& trade : session.trades) fold.Add(trade);
  // A second trade on the live day, so the tick period expects two bars.
  fold.Add(MakeTrade(20240103, "09:02:00", 5857, 4));
  const std::vector<std::uint8_t> ticks = Pack(1, fold.Expected(1));
  EXPECT_TRUE(Check("2330", 1, ticks.data(), 2, fold).empty());
  EXPECT_EQ(Check("2330", 1, ticks.data(), 0, fold),
            std::vector<std::string>{"2330 period 1: 0 bars, expected 2"});
}

}  // namespace
}  // namespace replay
