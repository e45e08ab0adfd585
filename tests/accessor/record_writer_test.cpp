#include "accessor/record_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace NQService {
namespace {

TEST(RecordWriterTest, WritesLittleEndianAtTheFieldAndNothingElse) {
  std::vector<std::uint8_t> rec(34, 0xEE);
  ASSERT_TRUE(SetTickField(1, rec.data(), rec.size(), 167, 0x11223344));  // bytes 25..28
  ASSERT_TRUE(SetTickField(1, rec.data(), rec.size(), 53, -80));          // byte 24
  EXPECT_EQ(rec[24], 0xB0);
  EXPECT_EQ(rec[25], 0x44);
  EXPECT_EQ(rec[26], 0x33);
  EXPECT_EQ(rec[27], 0x22);
  EXPECT_EQ(rec[28], 0x11);
  for (int i : {0, 23, 29, 33}) EXPECT_EQ(rec[i], 0xEE) << i;

  std::vector<std::uint8_t> quote(11, 0);
  ASSERT_TRUE(SetQuoteField(7, quote.data(), quote.size(), 4, -2));  // 16-bit at 9
  EXPECT_EQ(quote[9], 0xFE);
  EXPECT_EQ(quote[10], 0xFF);
}

TEST(RecordWriterTest, RefusesWhatTheLayoutDoesNotHold) {
  std::vector<std::uint8_t> rec(64, 0);
  struct Case {
    bool quote;
    std::int32_t kind;
    std::size_t size;
    std::int32_t id;
  } cases[] = {
      {true, 1, 64, 10},    // kind 1 has no field 10
      {true, 0, 64, 3},     // no kind 0
      {true, 23, 64, 3},    // no kind 23
      {true, 1, 50, 85},    // 85 ends at byte 51
      {true, 14, 64, 4},    // kind 14 has no prefix
      {false, 25, 64, 47},  // kind 25 has no field
      {false, 46, 64, 47},  // no kind 46
      {false, 31, 64, 47},  // kind 31 has no time
      {false, 1, 28, 167},  // 167 ends at byte 29
      {false, 1, 64, -1},   //
      {false, 1, 64, 700},  //
  };
  for (const Case& c : cases) {
    const bool ok = c.quote ? SetQuoteField(c.kind, rec.data(), c.size, c.id, 7)
                            : SetTickField(c.kind, rec.data(), c.size, c.id, 7);
    EXPECT_FALSE(ok) << c.quote << " kind " << c.kind << " id " << c.id;
  }
  for (std::uint8_t b : rec) ASSERT_EQ(b, 0);
  EXPECT_FALSE(SetTickField(1, nullptr, 34, 47, 1));
}

TEST(RecordWriterTest, PlansWriteWhatTheFieldCallsWrite) {
  // Every quote and tick kind (and kinds without a layout), records shorter than, as long as and
  // longer than the layout, and ids the kinds carry, do not carry, out of range or repeated: a
  // plan's record equals the one the field calls write one by one, byte for byte.
  constexpr std::array<std::int32_t, 20> kIds = {3,  6,  7, 8, 9,   47, 48,  49, 50,  51,
                                                 52, 53, 5, 4, 699, -1, 700, 0,  128, 48};
  std::array<std::int32_t, kIds.size()> values{};
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = static_cast<std::int32_t>(0x9E3779B9u * static_cast<std::uint32_t>(i + 1));
  }
  for (const bool quote : {true, false}) {
    const std::int32_t kinds = quote ? kQuoteKindCount : kTickKindCount;
    for (std::int32_t kind = 0; kind <= kinds + 1; ++kind) {
      const std::int32_t covers = quote ? QuoteLayoutCovers(kind) : TickLayoutCovers(kind);
      for (const std::int32_t size : {0, 3, covers / 2, covers - 1, covers, covers + 7}) {
        if (size < 0) continue;
        const auto bytes = static_cast<std::size_t>(size);
        std::vector<std::uint8_t> want(bytes + 8, 0xA5);
        for (std::size_t i = 0; i < kIds.size(); ++i) {
          if (quote) {
            SetQuoteField(kind, want.data(), bytes, kIds[i], values[i]);
          } else {
            SetTickField(kind, want.data(), bytes, kIds[i], values[i]);
          }
        }
        const CFieldPlan<kIds.size()> plan(quote ? QuoteLayout(kind) : TickLayout(kind), bytes,
                                           kIds);
        std::vector<std::uint8_t> got(bytes + 8, 0xA5);
        plan.Write(got.data(), values);
        EXPECT_EQ(got, want) << (quote ? "quote" : "tick") << " kind " << kind << " size " << size;
      }
    }
  }
  // An empty plan writes nothing.
  std::vector<std::uint8_t> rec(8, 0xA5);
  CFieldPlan<kIds.size()>().Write(rec.data(), values);
  EXPECT_EQ(rec, std::vector<std::uint8_t>(8, 0xA5));
}

TEST(RecordWriterTest, CoversAndRecordSizes) {
  EXPECT_EQ(QuoteLayoutCovers(1), 51);
  EXPECT_EQ(QuoteLayoutCovers(5), 877);
  EXPECT_EQ(QuoteLayoutCovers(0), 0);
  EXPECT_EQ(QuoteLayoutCovers(23), 0);
  EXPECT_EQ(TickLayoutCovers(1), 34);  // record size
  EXPECT_EQ(TickLayoutCovers(13), 9);  // bytes covered
  EXPECT_EQ(TickLayoutCovers(25), 0);  // reads nothing
  EXPECT_EQ(TickLayoutCovers(46), 0);
  EXPECT_EQ(FixedTickRecordSize(1), 34);
  EXPECT_EQ(FixedTickRecordSize(13), 0);
}

}  // namespace
}  // namespace NQService
