// Edge cases of the quote and tick accessors on records packed by hand in each case.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <utility>
#include <vector>

#include "accessor/accessor_registry.h"
#include "common/coding.h"
#include "common/record_alloc.h"
#include "log/log_file.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

namespace NQService {
namespace {

// One run of bytes placed in a record from offset upwards. {47, {0x78, 0x56, 0x34, 0x12}} fills
// bytes 47 to 50, and a 32-bit field there is expected to read 0x12345678, so the lowest byte
// comes first.
struct Bytes {
  int offset;
  std::vector<std::uint8_t> values;
};

// One row of the quote and tick tables: the record to pack, the field to ask for and the answer
// expected. Bytes that a row does not name are 0.
struct Case {
  const char* what;
  // Counted from 1, while the registry getters take an index from 0, so the loops pass kind - 1.
  int kind;
  int size;  // record length; the record is allocated exactly this long
  std::vector<Bytes> bytes;
  std::int32_t id;
  // NO_VALUE where the kind, or the marker in the record, does not offer the field. Narrow fields
  // are expected sign-extended, so one byte 0xC8 gives 200 - 256 = -56.
  std::int32_t want;
};

// Builds a zero-filled record of exactly size bytes and copies each run into it. Runs are applied
// in order, so a later run would overwrite an earlier one at the same offset.
std::vector<std::uint8_t> Pack(int size, const std::vector<Bytes>& bytes) {
  std::vector<std::uint8_t> rec(static_cast<std::size_t>(size), 0);
  for (const Bytes& b : bytes) {
    EXPECT_LE(b.offset + static_cast<int>(b.values.size()), size) << "case packs past its record";
    // EXPECT_LE only records the failure and lets the function go on. This test is what keeps a
    // wrongly written row from writing past the end of the vector.
    if (b.offset + static_cast<int>(b.values.size()) > size) continue;
    for (std::size_t i = 0; i < b.values.size(); ++i) {
      rec[static_cast<std::size_t>(b.offset) + i] = b.values[i];
    }
  }
  return rec;
}

// The framework builds a new fixture for each test, so every test gets its own registry. The
// accessors are used through pointers the registry hands out, and the tests never delete them.
class AccessorTest : public ::testing::Test {
 protected:
  CAccessorRegistry registry_;
};

TEST_F(AccessorTest, QuoteEdgeCases) {
  // Several rows put different bytes where another kind keeps the field: for kind 14, field 3 must
  // come from byte 48, and the 1s at bytes 0 to 3 would give 0x01010101 if read instead. In kind
  // 4, byte 4 is a marker: with 52 or 53 the tail fields answer, such as field 48 = 9 + 1 * 256 =
  // 265, while with 0, 54 or 65 the same bytes must give NO_VALUE. Fields 52 and 5 answer with
  // marker 65 too.
  const Case cases[] = {
      {"kind 1 has no field 10", 1, 51, {{15, {1, 0, 0, 0}}}, 10, NO_VALUE},
      {"kind 1 field 85 at 47..50", 1, 51, {{47, {0x78, 0x56, 0x34, 0x12}}}, 85, 0x12345678},
      {"kind 4 marker 52: 48 at 364", 4, 372, {{4, {52}}, {364, {9, 1, 0, 0}}}, 48, 265},
      {"kind 4 marker 53: 47 at 360", 4, 372, {{4, {53}}, {360, {0x10, 0x8C, 0, 0}}}, 47, 35856},
      {"kind 4 marker 53: 51 at 368", 4, 372, {{4, {53}}, {368, {0xFF, 0xFF, 0xFF, 0xFF}}}, 51, -1},
      {"kind 4 marker 65: no 48", 4, 372, {{4, {65}}, {364, {9, 1, 0, 0}}}, 48, NO_VALUE},
      {"kind 4 marker 65: no 47", 4, 372, {{4, {65}}, {360, {9, 1, 0, 0}}}, 47, NO_VALUE},
      {"kind 4 marker 0: no 51", 4, 372, {{368, {9, 1, 0, 0}}}, 51, NO_VALUE},
      {"kind 4 marker 54: no 51", 4, 372, {{4, {54}}, {368, {9, 1, 0, 0}}}, 51, NO_VALUE},
      {"kind 4 marker 65: 52 still", 4, 372, {{4, {65}}, {111, {7, 0, 0, 0}}}, 52, 7},
      {"kind 4 marker 52: 52", 4, 372, {{4, {52}}, {111, {7, 0, 0, 0}}}, 52, 7},
      {"kind 4 marker 65: 5 reads the marker", 4, 372, {{4, {65}}}, 5, 65},
      {"kind 14 field 3 at 48", 14, 53, {{0, {1, 1, 1, 1}}, {48, {4, 3, 2, 1}}}, 3, 0x01020304},
      {"kind 14 field 5 at 52", 14, 53, {{4, {7}}, {52, {0x41}}}, 5, 0x41},
      {"kind 14 has no field 4", 14, 53, {{9, {1, 0}}}, 4, NO_VALUE},
      {"field 4 0xFFFF is -1", 7, 11, {{9, {0xFF, 0xFF}}}, 4, -1},
      {"field 4 0x8000", 9, 31, {{9, {0x00, 0x80}}}, 4, -32768},
      {"field 5 0xC8 is -56", 7, 11, {{4, {0xC8}}}, 5, -56},
      {"kind 22 has no 82", 22, 448, {{35, {1, 0, 0, 0}}}, 82, NO_VALUE},
      {"kind 22 field 532 at 11..14",
       22,
       448,
       {{11, {0xEF, 0xBE, 0xAD, 0xDE}}},
       532,
       static_cast<std::int32_t>(0xDEADBEEFu)},
      {"kind 22 field 77 at 31", 22, 448, {{31, {5, 0, 0, 0}}}, 77, 5},
      {"kind 22 field 526 8-bit at 427", 22, 448, {{427, {0x80}}}, 526, -128},
      {"kind 7 field 3", 7, 11, {{0, {1, 2, 0, 0}}}, 3, 513},
      {"kind 7 has no 6", 7, 11, {}, 6, NO_VALUE},
      {"kind 17 has no 6", 17, 11, {}, 6, NO_VALUE},
      {"kind 17 field 4", 17, 11, {{9, {3, 0}}}, 4, 3},
      {"kind 18 field 50 at 395", 18, 403, {{395, {2, 0, 0, 0}}}, 50, 2},
      {"kind 18 keeps kind 3's 306 at 107", 18, 403, {{107, {6, 0, 0, 0}}}, 306, 6},
      {"kind 2 field 12 8-bit at 79", 2, 354, {{79, {0xFE}}}, 12, -2},
      {"kind 5 field 699 at 873",
       5,
       877,
       {{873, {1, 0, 0, 0x80}}},
       699,
       static_cast<std::int32_t>(0x80000001u)},
  };
  for (const Case& c : cases) {
    // The vector ends where the record ends, so a field read at a wrong, higher offset leaves the
    // allocation instead of quietly finding padding.
    const std::vector<std::uint8_t> rec = Pack(c.size, c.bytes);
    const CQuoteAccessor* acc = registry_.GetQuoteAccessor(c.kind - 1);
    // Has to be an ASSERT, because the next statement dereferences the pointer.
    ASSERT_NE(acc, nullptr) << c.what;
    EXPECT_EQ(acc->GetValue(rec.data(), c.id), c.want) << c.what;
  }
}

TEST_F(AccessorTest, QuoteKinds7And17AnswerOnlyTheCommonPrefix) {
  // Filling with 0x11 gives a carried field a plain nonzero value at any width, such as 0x11111111
  // or 0x1111, so comparing with NO_VALUE is enough to tell carried from not carried. Eleven bytes
  // is just enough for the 16-bit field 4 at bytes 9 and 10.
  std::vector<std::uint8_t> rec(11, 0x11);
  for (int kind : {7, 17}) {
    const CQuoteAccessor* acc = registry_.GetQuoteAccessor(kind - 1);
    // The sweep includes negative ids and ids far above the carried ones, so an id outside an
    // accessor's range must also end in NO_VALUE.
    for (std::int32_t id = -5; id < 1000; ++id) {
      const bool carried = id == 3 || id == 4 || id == 5;
      EXPECT_EQ(acc->GetValue(rec.data(), id) != NO_VALUE, carried) << kind << " id " << id;
    }
  }
}

TEST_F(AccessorTest, TickEdgeCases) {
  // The same field id can sit at different offsets: field 49 is at byte 4 in kind 11 but at byte
  // 16 in kind 24, and the first kind 11 row fills both places to tell them apart. Kind 13 starts
  // with a single byte, which leaves its 32-bit fields at the odd offsets 1 and 5. The 16-bit
  // value 0x9234 of kind 34 is 37428 - 65536 = -28108.
  const Case cases[] = {
      {"kind 1 field 53 0x42", 1, 34, {{24, {0x42}}}, 53, 66},
      {"kind 1 field 53 0xB0", 1, 34, {{24, {0xB0}}}, 53, -80},
      {"kind 1 field 167 at 25..28", 1, 34, {{25, {1, 2, 3, 4}}}, 167, 0x04030201},
      {"kind 1 bytes 29..33 are no field", 1, 34, {{29, {1, 1, 1, 1, 1}}}, 66, NO_VALUE},
      {"kind 11 bid at 4", 11, 24, {{4, {9, 0, 0, 0}}, {16, {8, 0, 0, 0}}}, 49, 9},
      {"kind 11 total volume at 16", 11, 24, {{16, {8, 0, 0, 0}}}, 52, 8},
      {"trade bid at 16", 24, 28, {{16, {8, 0, 0, 0}}}, 49, 8},
      {"trade ask at 20", 24, 28, {{20, {7, 0, 0, 0}}}, 50, 7},
      {"kind 13 unaligned 48 at 1..4",
       13,
       9,
       {{0, {0xFF}}, {1, {0x10, 0x20, 0x30, 0x40}}},
       48,
       0x40302010},
      {"kind 13 field 71 8-bit at 0", 13, 9, {{0, {0xFF}}}, 71, -1},
      {"kind 13 field 51 at 5..8",
       13,
       9,
       {{5, {1, 0, 0, 0x80}}},
       51,
       static_cast<std::int32_t>(0x80000001u)},
      {"kind 31 has no time", 31, 8, {{0, {5, 0, 0, 0}}}, 47, NO_VALUE},
      {"kind 31 price at 0", 31, 8, {{0, {5, 0, 0, 0}}}, 48, 5},
      {"kind 5 field 59 at 4", 5, 14, {{4, {0x00, 0x80}}}, 59, -32768},
      {"kind 5 field 56 at 6", 5, 14, {{6, {0x01, 0x00}}}, 56, 1},
      {"kind 5 field 58 at 8", 5, 14, {{8, {0xFF, 0x7F}}}, 58, 32767},
      {"kind 5 field 57 at 10", 5, 14, {{10, {0x02, 0x00}}}, 57, 2},
      {"kind 5 field 60 at 12", 5, 14, {{12, {0xFE, 0xFF}}}, 60, -2},
      {"kind 25 time", 25, 8, {{0, {1, 0, 0, 0}}}, 47, NO_VALUE},
      {"kind 43 field 417 at 25", 43, 29, {{25, {3, 0, 0, 0}}}, 417, 3},
      {"kind 42 field 417 at 28", 42, 32, {{28, {3, 0, 0, 0}}}, 417, 3},
      {"kind 42 has no total volume", 42, 32, {{12, {3, 0, 0, 0}}}, 52, NO_VALUE},
      {"kind 34 field 224 16-bit at 22", 34, 24, {{22, {0x34, 0x92}}}, 224, -28108},
      {"kind 45 field 536 at 46", 45, 50, {{46, {1, 0, 0, 0}}}, 536, 1},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> rec = Pack(c.size, c.bytes);
    // Same steps as the quote loop, but through the tick accessors, whose kinds are numbered
    // separately from the quote kinds.
    const CTickAccessor* acc = registry_.GetTickAccessor(c.kind - 1);
    ASSERT_NE(acc, nullptr) << c.what;
    EXPECT_EQ(acc->GetValue(rec.data(), c.id), c.want) << c.what;
  }
}

TEST_F(AccessorTest, Kind25ReadsNothingAndBuildsNoBars) {
  // Index 24 is kind 25.
  const CTickAccessor* acc = registry_.GetTickAccessor(24);
  const std::vector<std::uint8_t> rec(64, 0x33);
  // ASSERT stops at the first id that answers, which avoids up to 2010 repeated failures.
  for (std::int32_t id = -10; id < 2000; ++id) ASSERT_EQ(acc->GetValue(rec.data(), id), NO_VALUE);
  EXPECT_EQ(acc->HasMinuteBars(), 0);
}

TEST_F(AccessorTest, KindsWithoutBarsKeepTheBaseFold) {
  const std::vector<std::uint8_t> rec(64, 0x33);
  for (int kind : {13, 19, 25, 27, 35, 36, 37, 38, 42, 43}) {
    const CTickAccessor* acc = registry_.GetTickAccessor(kind - 1);
    EXPECT_EQ(acc->HasMinuteBars(), 0) << kind;
    // The buffer pointer, 7 and 9 are arbitrary nonzero values that a fold would not produce by
    // resetting or allocating, so any write to the three outputs shows up below.
    int sentinel = 0;
    void* bars = &sentinel;
    std::int32_t count = 7;
    std::int32_t capacity = 9;
    // The answer is 1, the same as for a successful fold, so a caller cannot tell from it that no
    // bars exist; HasMinuteBars tells that.
    EXPECT_EQ(acc->BuildMinuteBars(rec.data(), 0, 1, &bars, &count, &capacity), 1) << kind;
    EXPECT_EQ(bars, &sentinel);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(capacity, 9);
  }
}

TEST_F(AccessorTest, OnlyKinds7And9And12Print) {
  // The base operation writes nothing and answers 0, whatever it is handed.
  const std::vector<std::uint8_t> rec(64, 0x33);
  for (int kind = 1; kind <= 45; ++kind) {
    if (kind == 7 || kind == 9 || kind == 12) continue;
    EXPECT_EQ(registry_.GetTickAccessor(kind - 1)->DumpRecords(nullptr, rec.data(), 1), 0) << kind;
  }
}

TEST_F(AccessorTest, AggregatingKindsFoldThroughTheMinuteBars) {
  // Null records: the fold refuses them (0), the base operation of the ten kinds answers 1.
  for (int kind = 1; kind <= 45; ++kind) {
    void* bars = nullptr;
    std::int32_t count = 0;
    std::int32_t capacity = 0;
    // The expected answer is derived from the accessor's own HasMinuteBars, so this loop checks
    // that the two methods agree for each kind.
    const int keeps = registry_.GetTickAccessor(kind - 1)->HasMinuteBars();
    EXPECT_EQ(registry_.GetTickAccessor(kind - 1)->BuildMinuteBars(nullptr, 0, 1, &bars, &count,
                                                                   &capacity),
              keeps != 0 ? 0 : 1)
        << kind;
    EXPECT_EQ(bars, nullptr);
  }
  // Kind 1, three records over two minutes.
  std::vector<std::uint8_t> recs(3 * 34, 0);
  // Each row is time in seconds, volume and total volume. Minute 570 runs from 34200 to 34259, so
  // the first two rows share a bar and 34262 opens the next.
  const std::int32_t rows[3][4] = {{34205, 10, 1000}, {34240, 5, 1005}, {34262, 7, 1012}};
  for (int i = 0; i < 3; ++i) {
    StoreI32(recs.data() + i * 34 + 0, rows[i][0]);
    StoreI32(recs.data() + i * 34 + 8, rows[i][1]);
    StoreI32(recs.data() + i * 34 + 12, rows[i][2]);
  }
  const CTickAccessor* acc = registry_.GetTickAccessor(0);
  void* bars = nullptr;
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  ASSERT_EQ(acc->BuildMinuteBars(recs.data(), 0, 3, &bars, &count, &capacity), 1);
  ASSERT_NE(bars, nullptr);
  // The first allocation makes room for 120 bars, although only two are used.
  EXPECT_EQ(capacity, 120);
  ASSERT_EQ(count, 2);
  const auto* bar = static_cast<const std::uint8_t*>(bars);
  // A bar has the same layout as a record of its kind, so the same accessor reads both. The second
  // bar starts 34 bytes on.
  EXPECT_EQ(acc->GetValue(bar, 47), 34240);
  // The first record gives 10 and the second adds the rise in total volume, 1005 - 1000, which
  // makes 15.
  EXPECT_EQ(acc->GetValue(bar, 51), 15);
  EXPECT_EQ(acc->GetValue(bar, 52), 1005);
  EXPECT_EQ(acc->GetValue(bar + 34, 47), 34262);
  EXPECT_EQ(acc->GetValue(bar + 34, 51), 7);
  // The fold leaves the buffer to the caller, who must release it with RecordFree.
  RecordFree(bars);
}

TEST_F(AccessorTest, Kinds7And9And12PrintThroughTheDumpLines) {
  testing_support::TempDir dir;
  // One zeroed buffer serves the three kinds, as it is as long as the longest of their records,
  // the 37 bytes of kind 7.
  const std::vector<std::uint8_t> rec(37, 0);
  for (int kind : {7, 9, 12}) {
    {
      // The inner block destroys the log before the file is read below.
      CLogFile log(dir.path().c_str(), "dump", 0, nullptr);
      EXPECT_EQ(registry_.GetTickAccessor(kind - 1)->DumpRecords(&log, rec.data(), 1), 1) << kind;
    }
    const auto lines = testing_support::Messages(testing_support::ReadFile(dir.Sub("dump.log")));
    ASSERT_EQ(lines.size(), 1u) << kind;
    // rfind with start position 0 matches only at the beginning of the line, so this is a prefix
    // test. Time 0 prints as 000000.
    EXPECT_EQ(lines[0].rfind("[0] T:000000, ", 0), 0u) << lines[0];
    // The three kinds share one file name, so the file must go before the next kind expects
    // exactly one line.
    std::remove(dir.Sub("dump.log").c_str());
  }
}

TEST_F(AccessorTest, NullRecordGivesNoValue) {
  EXPECT_EQ(registry_.GetQuoteAccessor(0)->GetValue(nullptr, 3), NO_VALUE);
  // Kind 4 decides about field 48 from the marker inside the record, so the null test has to come
  // before the marker is read.
  EXPECT_EQ(registry_.GetQuoteAccessor(3)->GetValue(nullptr, 48), NO_VALUE);
  EXPECT_EQ(registry_.GetTickAccessor(0)->GetValue(nullptr, 47), NO_VALUE);
}

}  // namespace
}  // namespace NQService
