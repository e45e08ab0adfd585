// Every field of every kind against a second, independent transcription of the layouts, written in
// the notation of the layout tables ("offset: id", "offset: first..last", "(8-bit)", "trade 24"),
// on records filled byte by byte here. Plus structural checks of the built tables.
#include "accessor/record_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "accessor/accessor_registry.h"

namespace NQService {
namespace {

// One field's place in a record: `offset` counts bytes from the record's start, `width` is 1, 2 or
// 4. Parse makes these from text, and Expected turns one plus a filled record into the value an
// accessor must return.
struct RefField {
  int offset;
  int width;
};
using RefLayout = std::map<int, RefField>;  // by field id

// Parses "0: 47; 4: 54 (16-bit); 96: 17..36; trade 24".
RefLayout Parse(const std::string& text) {
  RefLayout out;
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ';')) {
    // A piece of spaces has no number for std::stoi to read, so it must be skipped before the
    // parsing below.
    if (item.find_first_not_of(' ') == std::string::npos) continue;
    if (item.find("trade") != std::string::npos) {
      const int n = std::stoi(item.substr(item.find("trade") + 5));
      // The fields of a trade block in record order, which is not id order. With n / 4 fields
      // taken, "trade 12" gives 47 at 0, 48 at 4 and 51 at 8; "trade 16" adds 52 at 12; "trade 24"
      // adds 49 at 16 and 50 at 20.
      const int ids[] = {47, 48, 51, 52, 49, 50};
      for (int i = 0; i < n / 4; ++i) out[ids[i]] = {4 * i, 4};
      continue;
    }
    const int width = item.find("8-bit") != std::string::npos    ? 1
                      : item.find("16-bit") != std::string::npos ? 2
                                                                 : 4;
    const auto colon = item.find(':');
    int offset = std::stoi(item.substr(0, colon));
    const std::string ids = item.substr(colon + 1);
    const auto dots = ids.find("..");
    // std::stoi stops at the first character that is not a digit, so " 17..36" gives 17 here, and
    // the text after the two dots gives 36. A single id has no dots and is its own range.
    const int first = std::stoi(ids);
    const int last = dots == std::string::npos ? first : std::stoi(ids.substr(dots + 2));
    // The offset moves along with the id. "96: 17..36" puts 17 at 96, 18 at 100 and 36 at 96 + 19
    // * 4 = 172, so the range ends before byte 176.
    for (int id = first; id <= last; ++id, offset += width) {
      // A repeated id is reported without stopping, since a gtest ASSERT cannot be used in a
      // function that returns a value. The later entry then replaces the earlier one.
      EXPECT_EQ(out.count(id), 0u) << "reference lists id " << id << " twice";
      out[id] = {offset, width};
    }
  }
  return out;
}

// One row of a reference table. `kind` counts from 1, while the registry is asked with kind - 1.
struct RefKind {
  int kind;
  std::string layout;
  int covers;  // Covers column, record size, or bytes covered
  bool bars;   // tick kinds: keeps minute bars, `covers` is the record size
};

const std::string kCommon = "0: 3; 4: 5 (8-bit); 9: 4 (16-bit);";
// Starts from kCommon, which is declared above it and so is initialized first. kCommon leaves
// bytes 11 to 14 free, and the last item here puts 85 at bytes 47 to 50, which gives the 51 bytes
// of quote kind 1.
const std::string kFull = kCommon + "15: 6..9; 31: 77; 35: 82..85;";
const std::string kQuote3 =
    "79: 16; 83: 13; 87: 52; 91: 96; 95: 124..125; 103: 128; 107: 306..309;";

// The quote kinds in order from 1. `covers` is the end of the field that reaches furthest, not the
// sum of the widths: kind 22 ends with 527..531 from byte 428, so 428 + 5 * 4 = 448, though bytes
// 323 to 402 hold no field. Kind 14 does not use the shared prefix and has field 3 at byte 48.
const std::vector<RefKind>& QuoteRef() {
  static const std::vector<RefKind> ref = {
      {1, kFull, 51, false},
      {2,
       kFull + "79: 12 (8-bit); 80: 16; 84: 13; 88: 10..11; 96: 17..36; 176: 14..15; 184: 52; "
               "188: 70; 192: 128; 196: 149..150; 212: 174..175; 220: 181; 224: 226..229; "
               "329: 467..472; 353: 473 (8-bit)",
       354, false},
      {3, kFull + kQuote3, 123, false},
      {4,
       kFull + "79: 13; 83: 37..38; 91: 10..11; 99: 39; 103: 14..15; 111: 52; 115: 17..36; "
               "195: 122..123; 203: 40..43; 239: 137..140; 255: 142..144; 267: 147..148; "
               "275: 151; 279: 396 (8-bit); 280: 397..416; 360: 47; 364: 48; 368: 51",
       372, false},
      {5,
       kFull + "79: 13; 83: 44; 87: 52; 91: 45..46; 99: 17; 103: 22; 107: 27; 111: 32; "
               "115: 14..15; 123: 149..150; 757: 670..679; 797: 690..694; 817: 680..689; "
               "857: 695..699",
       877, false},
      {6, kFull + "79: 39; 83: 124..125", 91, false},
      {7, kCommon, 11, false},
      {8, kCommon + "15: 47", 19, false},
      {9, kCommon + "15: 6; 19: 47..48; 27: 52", 31, false},
      {10, kFull + "79: 13; 83: 52", 87, false},
      {11, kFull + "79: 40..43; 95: 97", 99, false},
      {12,
       kFull + "79: 13; 83: 37..38; 91: 49..50; 99: 39; 103: 52; 107: 124..125; 115: 22; "
               "119: 32",
       123, false},
      {13,
       kFull + "79: 13; 83: 37..38; 91: 49..50; 99: 39; 103: 14..15; 111: 52; 115: 124..125; "
               "123: 22; 127: 32",
       131, false},
      {14, "48: 3; 52: 5 (8-bit)", 53, false},
      {15,
       kFull + "79: 16; 83: 13; 87: 10..11; 95: 17..36; 175: 14..15; 183: 52; 187: 124..125; "
               "195: 128; 199: 149..150; 227: 306..309",
       243, false},
      {16, kCommon + "15: 6; 19: 47..48; 27: 52; 31: 76", 35, false},
      {17, kCommon, 11, false},
      {18, kFull + kQuote3 + "387: 47; 391: 49..51", 403, false},
      {19, kFull + "79: 13; 83: 52", 87, false},
      {20, kCommon + "15: 47; 19: 150", 23, false},
      {21,
       kFull + "79: 13; 83: 10..11; 91: 17..21; 111: 231..235; 131: 22..26; 151: 236..240; "
               "171: 27..31; 191: 241..245; 211: 32..36; 231: 246..250; 251: 14..15; 259: 52; "
               "263: 128; 267: 149..150; 295: 251..252; 303: 41; 307: 43",
       311, false},
      {22,
       kCommon + "15: 6..9; 31: 77; 11: 532; 79: 16; 83: 13; 87: 10..11; 95: 17..21; "
                 "135: 22..26; 175: 27..31; 215: 32..36; 255: 14..15; 263: 52; 267: 124..125; "
                 "275: 128; 279: 149..150; 307: 306..309; 403: 520..525; 427: 526 (8-bit); "
                 "428: 527..531",
       448, false},
  };
  return ref;
}

// With `bars` true, `covers` is the whole record, which can be longer than its fields: kind 10
// ends its last field at byte 25 of 33. With `bars` false it is the end of the last field: kind 13
// has 51 at bytes 5 to 8 and covers 9. Kind 25 has no fields and covers 0.
const std::vector<RefKind>& TickRef() {
  static const std::vector<RefKind> ref = {
      {1, "trade 24; 24: 53 (8-bit); 25: 167", 34, true},
      {2, "trade 16; 16: 534 (8-bit)", 17, true},
      {3, "0: 47; 4: 40; 8: 41; 12: 42; 16: 43; 20: 97; 24: 98", 44, true},
      {4, "0: 47; 4: 54 (16-bit); 6: 55 (16-bit)", 8, true},
      {5, "0: 47; 4: 59 (16-bit); 6: 56 (16-bit); 8: 58 (16-bit); 10: 57 (16-bit); 12: 60 (16-bit)",
       14, true},
      {6, "0: 47; 4: 63; 8: 61; 12: 65; 16: 62; 20: 64", 24, true},
      {7, "trade 24; 24: 66; 28: 53 (8-bit); 29: 535; 33: 536", 37, true},
      {8, "0: 47; 4: 48", 8, true},
      {9, "0: 47; 4: 40; 8: 41; 12: 42; 16: 43", 20, true},
      {10, "trade 24; 24: 53 (8-bit)", 33, true},
      {11, "0: 47; 4: 49; 8: 50; 12: 51; 16: 52", 24, true},
      {12, "0: 47; 4: 72; 8: 74", 12, true},
      {13, "0: 71 (8-bit); 1: 48; 5: 51", 9, false},
      {14, "0: 47; 4: 14; 8: 15", 12, true},
      {15, "0: 47; 4: 72; 8: 73; 12: 74; 16: 75", 20, true},
      {16, "0: 47; 4: 40; 8: 41; 12: 42; 16: 43", 20, true},
      {17, "0: 47; 4: 56 (16-bit); 6: 58 (16-bit); 8: 57 (16-bit)", 10, true},
      {18, "0: 47; 4: 61; 8: 65; 12: 62", 16, true},
      {19, "0: 71 (8-bit); 13: 69", 17, false},
      {20, "0: 47; 4: 40; 8: 42", 12, true},
      {21, "trade 24; 24: 66", 28, true},
      {22, "trade 12", 12, true},
      {23, "trade 24; 24: 53 (8-bit); 25: 167", 29, true},
      {24, "trade 24", 28, true},
      {25, "", 0, false},
      {26, "trade 24; 24: 53 (8-bit); 25: 167; 50: 6; 54: 13", 58, true},
      {27, "0: 71 (8-bit); 13: 48; 17: 69", 21, false},
      {28,
       "0: 47; 4: 137; 8: 138; 12: 139; 16: 140; 20: 142; 24: 143; 28: 144; 32: 147; 36: 148; "
       "40: 151",
       44, true},
      {29, "0: 47; 4: 141; 8: 145; 12: 185", 16, true},
      {30, "0: 47; 4: 165; 8: 166", 12, true},
      {31, "0: 48", 8, true},
      {32, "trade 24; 24: 53 (8-bit); 25: 167; 50: 6; 54: 13", 58, true},
      {33, "trade 24; 24: 53 (8-bit); 25: 167; 29: 197 (8-bit); 30: 198", 34, true},
      {34,
       "trade 12; 12: 220; 16: 221 (16-bit); 18: 222 (16-bit); 20: 223 (16-bit); "
       "22: 224 (16-bit)",
       24, true},
      {35, "16: 51", 20, false},
      {36, "16: 51; 20: 255; 24: 150; 28: 149", 32, false},
      {37, "16: 51; 20: 256", 24, false},
      {38, "16: 51; 20: 257; 24: 258; 28: 48", 32, false},
      {39, "trade 16; 16: 53 (8-bit); 17: 98; 21: 167", 25, true},
      {40, "trade 16; 16: 53 (8-bit)", 17, true},
      {41, "0: 47; 4: 357", 8, true},
      {42, "trade 12; 28: 417", 32, false},
      {43, "16: 48; 20: 51; 24: 71 (8-bit); 25: 417", 29, false},
      {44, "trade 24; 24: 66; 28: 53 (8-bit); 29: 122; 33: 123; 37: 535; 41: 536", 45, true},
      {45, "trade 24; 24: 53 (8-bit); 25: 167; 34: 122; 38: 123; 42: 535; 46: 536", 50, true},
  };
  return ref;
}

// The value a field of `width` bytes at `offset` holds, assembled byte by byte and sign-extended.
std::int32_t Expected(const std::vector<std::uint8_t>& rec, RefField f) {
  std::uint32_t u = 0;
  // Goes from the field's highest byte down to its lowest, so the byte at `offset` ends up lowest:
  // little-endian. Bytes FE FF in a 16-bit field make 0xFFFE.
  for (int i = f.width - 1; i >= 0; --i) u = (u << 8) | rec[static_cast<std::size_t>(f.offset + i)];
  const int shift = 32 - 8 * f.width;
  const std::uint32_t sign = 1u << (8 * f.width - 1);
  // Fills the bits above the field with its sign. One byte 0xB0 has bit 0x80 set and becomes
  // 0xFFFFFFB0, which is -80. A 4-byte field must skip this, as shifting a 32-bit value by 32 is
  // undefined.
  if (shift > 0 && (u & sign) != 0) u |= ~0u << (8 * f.width);
  return static_cast<std::int32_t>(u);
}

// Two fills per kind so that every byte is seen with its top bit both set and clear.
std::vector<std::uint8_t> Filled(int size, int kind, bool invert) {
  std::vector<std::uint8_t> rec(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) {
    // Neighbouring bytes differ by 37 modulo 256, so a read from an offset one off meets other
    // bytes, and the kind moves the starting value. Kind 1 starts 0x90, 0xB5; inverted, 0x6F,
    // 0x4A.
    auto b = static_cast<std::uint8_t>(i * 37 + kind * 11 + 0x85);
    rec[static_cast<std::size_t>(i)] = invert ? static_cast<std::uint8_t>(~b) : b;
  }
  return rec;
}

// Ids that no reference row lists. The negative ones catch a lookup that checks just the upper
// limit, and 65535 is what -1 becomes when cut to 16 unsigned bits.
const std::int32_t kOutsideIds[] = {0, -1, 1000000, 700, 701, INT32_MIN, INT32_MAX, 65535};

class LayoutTest : public ::testing::Test {
 protected:
  CAccessorRegistry registry_;
};

TEST_F(LayoutTest, EveryQuoteFieldReadsAsTabulated) {
  ASSERT_EQ(QuoteRef().size(), 22u);
  for (const RefKind& k : QuoteRef()) {
    SCOPED_TRACE("quote kind " + std::to_string(k.kind));
    const RefLayout ref = Parse(k.layout);
    const CQuoteAccessor* acc = registry_.GetQuoteAccessor(k.kind - 1);
    ASSERT_NE(acc, nullptr);
    EXPECT_EQ(QuoteLayoutCovers(k.kind), k.covers);
    for (bool invert : {false, true}) {
      // Exactly as long as the kind covers: a read past it trips AddressSanitizer.
      std::vector<std::uint8_t> rec = Filled(k.covers, k.kind, invert);
      // Must come before the expected values are computed: byte 4 is also the 8-bit field 5, so
      // that field has to read back as 52 or 53.
      if (k.kind == 4) rec[4] = invert ? 53 : 52;  // the marker under which 47, 48, 51 answer
      for (std::int32_t id = 0; id < kFieldIdLimit + 20; ++id) {
        const auto it = ref.find(id);
        const std::int32_t want = it == ref.end() ? NO_VALUE : Expected(rec, it->second);
        ASSERT_EQ(acc->GetValue(rec.data(), id), want) << "id " << id;
      }
      for (std::int32_t id : kOutsideIds) EXPECT_EQ(acc->GetValue(rec.data(), id), NO_VALUE);
    }
  }
}

TEST_F(LayoutTest, EveryTickFieldReadsAsTabulated) {
  ASSERT_EQ(TickRef().size(), 45u);
  for (const RefKind& k : TickRef()) {
    SCOPED_TRACE("tick kind " + std::to_string(k.kind));
    const RefLayout ref = Parse(k.layout);
    const CTickAccessor* acc = registry_.GetTickAccessor(k.kind - 1);
    ASSERT_NE(acc, nullptr);
    EXPECT_EQ(TickLayoutCovers(k.kind), k.covers);
    // A fixed size is reported for kinds that keep minute bars; the others must answer 0 even when
    // they cover bytes, as kind 13 covers 9.
    EXPECT_EQ(FixedTickRecordSize(k.kind), k.bars ? k.covers : 0);
    EXPECT_EQ(acc->HasMinuteBars(), k.bars ? 1 : 0);
    for (bool invert : {false, true}) {
      std::vector<std::uint8_t> rec = Filled(k.covers, k.kind, invert);
      // A zero-length vector has no storage; give the reader a valid pointer anyway.
      const std::uint8_t dummy = 0;
      const void* p = rec.empty() ? &dummy : rec.data();
      for (std::int32_t id = 0; id < kFieldIdLimit + 20; ++id) {
        const auto it = ref.find(id);
        const std::int32_t want = it == ref.end() ? NO_VALUE : Expected(rec, it->second);
        ASSERT_EQ(acc->GetValue(p, id), want) << "id " << id;
      }
      for (std::int32_t id : kOutsideIds) EXPECT_EQ(acc->GetValue(p, id), NO_VALUE);
    }
  }
}

// Checks of the built tables against facts stated apart from the field rows.
struct Extent {
  int end = 0;
  bool overlap = false;
  int fields = 0;
};
Extent Measure(const CRecordLayout& layout) {
  Extent e;
  // Holds the id that claimed each byte, or -1 while it is free; 0 cannot mark a free byte because
  // the scan treats it as an id. The 1024 entries bound the layouts: a field ending past byte 1024
  // would write outside, and the longest one here, quote kind 5, covers 877.
  std::vector<int> owner(1024, -1);
  for (std::int32_t id = 0; id < kFieldIdLimit; ++id) {
    const FieldPlace f = layout.Find(id);
    if (f.width == 0) continue;
    ++e.fields;
    for (int b = f.offset; b < f.offset + f.width; ++b) {
      if (owner[static_cast<std::size_t>(b)] != -1) e.overlap = true;
      owner[static_cast<std::size_t>(b)] = id;
    }
    if (f.offset + f.width > e.end) e.end = f.offset + f.width;
  }
  return e;
}

// Quote layouts must end exactly at `covers`. Tick kinds with bars may end earlier, because their
// `covers` is the record size, but must hold at least one field.
TEST(LayoutStructureTest, NoOverlapAndLastByteMatchesCovers) {
  for (const RefKind& k : QuoteRef()) {
    const Extent e = Measure(*QuoteLayout(k.kind));
    EXPECT_FALSE(e.overlap) << "quote kind " << k.kind;
    EXPECT_EQ(e.end, k.covers) << "quote kind " << k.kind;
  }
  for (const RefKind& k : TickRef()) {
    const Extent e = Measure(*TickLayout(k.kind));
    EXPECT_FALSE(e.overlap) << "tick kind " << k.kind;
    if (k.bars) {
      EXPECT_LE(e.end, k.covers) << "tick kind " << k.kind;
      EXPECT_GT(e.end, 0) << "tick kind " << k.kind;
    } else {
      EXPECT_EQ(e.end, k.covers) << "tick kind " << k.kind;
    }
  }
  EXPECT_EQ(Measure(*TickLayout(25)).fields, 0);
  EXPECT_EQ(QuoteLayout(0), nullptr);
  EXPECT_EQ(QuoteLayout(23), nullptr);
  EXPECT_EQ(TickLayout(0), nullptr);
  EXPECT_EQ(TickLayout(46), nullptr);
}

// Each field reads the same from a copy of the record that ends right after the field: no read
// touches a byte past the field it reads (AddressSanitizer watches the copy's end), whatever the
// field's width and place, also for fields in the first bytes of a record.
TEST(LayoutStructureTest, FieldReadsStopAtTheFieldsEnd) {
  const auto check = [](const CRecordLayout& layout, const std::string& what) {
    SCOPED_TRACE(what);
    for (bool invert : {false, true}) {
      const std::vector<std::uint8_t> full = Filled(layout.covers, layout.covers, invert);
      for (std::int32_t id = 0; id < kFieldIdLimit; ++id) {
        const FieldPlace f = layout.Find(id);
        if (f.width == 0) continue;
        // An 8-bit field at offset 4 gets a copy of 5 bytes. A 4-byte load followed by masking
        // would give the right value but run past this copy.
        const std::vector<std::uint8_t> cut(full.begin(), full.begin() + f.offset + f.width);
        ASSERT_EQ(layout.Read(cut.data(), id), layout.Read(full.data(), id)) << "id " << id;
      }
    }
  };
  for (std::int32_t kind = 1; kind <= kQuoteKindCount; ++kind) {
    check(*QuoteLayout(kind), "quote kind " + std::to_string(kind));
  }
  for (std::int32_t kind = 1; kind <= kTickKindCount; ++kind) {
    check(*TickLayout(kind), "tick kind " + std::to_string(kind));
  }
}

// Kinds listed with equal rows must also behave the same through the accessors. One record serves
// both kinds of a pair, which is why their sizes are compared before it is filled.
TEST_F(LayoutTest, KindsSharingALayoutAnswerEveryIdAlike) {
  struct Pair {
    bool quote;
    int a, b;
  } pairs[] = {{true, 7, 17}, {true, 10, 19}, {false, 9, 16}, {false, 26, 32}};
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.quote ? "quote " : "tick ") + std::to_string(p.a) + "/" +
                 std::to_string(p.b));
    const int size = p.quote ? QuoteLayoutCovers(p.a) : TickLayoutCovers(p.a);
    ASSERT_EQ(size, p.quote ? QuoteLayoutCovers(p.b) : TickLayoutCovers(p.b));
    const std::vector<std::uint8_t> rec = Filled(size, p.a, false);
    // Starts at -2 and runs two past the limit, so the answers outside the id range are compared
    // as well.
    for (std::int32_t id = -2; id < kFieldIdLimit + 2; ++id) {
      if (p.quote) {
        ASSERT_EQ(registry_.GetQuoteAccessor(p.a - 1)->GetValue(rec.data(), id),
                  registry_.GetQuoteAccessor(p.b - 1)->GetValue(rec.data(), id))
            << id;
      } else {
        ASSERT_EQ(registry_.GetTickAccessor(p.a - 1)->GetValue(rec.data(), id),
                  registry_.GetTickAccessor(p.b - 1)->GetValue(rec.data(), id))
            << id;
      }
    }
  }
}

}  // namespace
}  // namespace NQService
