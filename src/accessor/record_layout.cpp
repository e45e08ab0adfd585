// The quote and tick record layouts, written once as rows and compiled into dense indexes.
//
// A row stands for `count` consecutive fields of one width: ids first_id, first_id + 1, ... at
// offsets offset, offset + width, ... A kind is its prefix rows, then the rows of the kind whose
// layout it extends (if any), then its own rows. The builder rejects at compile time a duplicate
// id, two fields sharing a byte, an id out of range and a field past the kind's covered bytes.
#include "accessor/record_layout.h"

#include <cstddef>
#include <span>

namespace NQService {
namespace {

// Rows of all kinds sit in one flat table, so each carries its kind and AddRows filters on it. For
// example {2, 17, 20, 96, 4} gives kind 2 the ids 17 to 36 at offsets 96, 100, ... 172; the last
// ends at byte 176, where the row for id 14 begins.
struct Row {
  std::int16_t kind;
  std::int16_t first_id;
  std::int16_t count;
  std::int16_t offset;
  std::int8_t width;
};

// A row of a prefix shared by several kinds.
struct Run {
  std::int16_t first_id;
  std::int16_t count;
  std::int16_t offset;
  std::int8_t width;
};

// Within the quote group and within the trade group each larger prefix contains the smaller ones.
// AddPrefix relies on this by falling through from larger to smaller, so a new prefix needs its
// place in that chain.
enum class Prefix : std::uint8_t {
  kNone,
  kQuoteCommon,        // 3, 5, 4
  kQuoteCommonPrices,  // common + 6..9 and 77 (kind 22)
  kQuoteFull,          // common + 6..9, 77 and 82..85
  kTrade12,            // 47, 48, 51
  kTrade16,            // + 52
  kTrade24,            // + 49, 50
};

// The prefix must be named even when the kind extends another one, because `extends` brings in the
// other kind's rows but not its prefix: kind 16 names kQuoteCommon just as kind 9 does.
struct KindEntry {
  std::int16_t kind;
  Prefix prefix;
  std::int16_t extends;  // kind whose own rows come first, 0 for none
  std::int16_t covers;   // Covers column, record size, or bytes covered
  bool exact;            // the last field must end exactly at `covers`
};

// ---- Quote record layouts ----------------------------------------------------------------------

constexpr Run kQuoteCommon[] = {{3, 1, 0, 4}, {5, 1, 4, 1}, {4, 1, 9, 2}};
// Ids 6 to 9 fill bytes 15 to 30 and id 77 fills bytes 31 to 34. Bytes 11 to 14 stay free in the
// prefix, and kind 22 puts its id 532 there.
constexpr Run kQuotePrices[] = {{6, 4, 15, 4}, {77, 1, 31, 4}};
// Ids 82 to 85 end at 35 + 4 x 4 = 51, which is all that kind 1 covers. The other kinds with this
// prefix continue at byte 79; bytes 51 to 78 belong to no field, which the builder accepts.
constexpr Run kQuoteFullTail[] = {{82, 4, 35, 4}};

// Entries run from kind 1 upward without a gap. A kind may do without rows of its own: 19 is the
// full prefix plus the rows of 10 and ends at 87, while 17 extends 7, which has no rows either, so
// both end with the common prefix at byte 11.
constexpr KindEntry kQuoteKinds[] = {
    {1, Prefix::kQuoteFull, 0, 51, true},    {2, Prefix::kQuoteFull, 0, 354, true},
    {3, Prefix::kQuoteFull, 0, 123, true},   {4, Prefix::kQuoteFull, 0, 372, true},
    {5, Prefix::kQuoteFull, 0, 877, true},   {6, Prefix::kQuoteFull, 0, 91, true},
    {7, Prefix::kQuoteCommon, 0, 11, true},  {8, Prefix::kQuoteCommon, 0, 19, true},
    {9, Prefix::kQuoteCommon, 0, 31, true},  {10, Prefix::kQuoteFull, 0, 87, true},
    {11, Prefix::kQuoteFull, 0, 99, true},   {12, Prefix::kQuoteFull, 0, 123, true},
    {13, Prefix::kQuoteFull, 0, 131, true},  {14, Prefix::kNone, 0, 53, true},
    {15, Prefix::kQuoteFull, 0, 243, true},  {16, Prefix::kQuoteCommon, 9, 35, true},
    {17, Prefix::kQuoteCommon, 7, 11, true}, {18, Prefix::kQuoteFull, 3, 403, true},
    {19, Prefix::kQuoteFull, 10, 87, true},  {20, Prefix::kQuoteCommon, 0, 23, true},
    {21, Prefix::kQuoteFull, 0, 311, true},  {22, Prefix::kQuoteCommonPrices, 0, 448, true},
};

// The builder scans the whole table for each kind, so row order does not change the result. Holes
// are accepted: in kind 2, id 150 ends at byte 204 and id 174 starts at 212. A row added to kind
// 3, 9 or 10 also lands in kind 18, 16 or 19, and must not clash with what that kind already
// holds.
constexpr Row kQuoteRows[] = {
    // kind 2
    {2, 12, 1, 79, 1},
    {2, 16, 1, 80, 4},
    {2, 13, 1, 84, 4},
    {2, 10, 2, 88, 4},
    {2, 17, 20, 96, 4},
    {2, 14, 2, 176, 4},
    {2, 52, 1, 184, 4},
    {2, 70, 1, 188, 4},
    {2, 128, 1, 192, 4},
    {2, 149, 2, 196, 4},
    {2, 174, 2, 212, 4},
    {2, 181, 1, 220, 4},
    {2, 226, 4, 224, 4},
    {2, 467, 6, 329, 4},
    {2, 473, 1, 353, 1},
    // kind 3 (kind 18 extends it)
    {3, 16, 1, 79, 4},
    {3, 13, 1, 83, 4},
    {3, 52, 1, 87, 4},
    {3, 96, 1, 91, 4},
    {3, 124, 2, 95, 4},
    {3, 128, 1, 103, 4},
    {3, 306, 4, 107, 4},
    // kind 4 (47, 48 and 51 answer only under the marker rule)
    {4, 13, 1, 79, 4},
    {4, 37, 2, 83, 4},
    {4, 10, 2, 91, 4},
    {4, 39, 1, 99, 4},
    {4, 14, 2, 103, 4},
    {4, 52, 1, 111, 4},
    {4, 17, 20, 115, 4},
    {4, 122, 2, 195, 4},
    {4, 40, 4, 203, 4},
    {4, 137, 4, 239, 4},
    {4, 142, 3, 255, 4},
    {4, 147, 2, 267, 4},
    {4, 151, 1, 275, 4},
    {4, 396, 1, 279, 1},
    {4, 397, 20, 280, 4},
    {4, 47, 1, 360, 4},
    {4, 48, 1, 364, 4},
    {4, 51, 1, 368, 4},
    // kind 5
    {5, 13, 1, 79, 4},
    {5, 44, 1, 83, 4},
    {5, 52, 1, 87, 4},
    {5, 45, 2, 91, 4},
    {5, 17, 1, 99, 4},
    {5, 22, 1, 103, 4},
    {5, 27, 1, 107, 4},
    {5, 32, 1, 111, 4},
    {5, 14, 2, 115, 4},
    {5, 149, 2, 123, 4},
    {5, 670, 10, 757, 4},
    {5, 690, 5, 797, 4},
    {5, 680, 10, 817, 4},
    {5, 695, 5, 857, 4},
    // kind 6
    {6, 39, 1, 79, 4},
    {6, 124, 2, 83, 4},
    // kind 8
    {8, 47, 1, 15, 4},
    // kind 9 (kind 16 extends it)
    {9, 6, 1, 15, 4},
    {9, 47, 2, 19, 4},
    {9, 52, 1, 27, 4},
    // kind 10 (kind 19 shares it)
    {10, 13, 1, 79, 4},
    {10, 52, 1, 83, 4},
    // kind 11
    {11, 40, 4, 79, 4},
    {11, 97, 1, 95, 4},
    // kind 12
    {12, 13, 1, 79, 4},
    {12, 37, 2, 83, 4},
    {12, 49, 2, 91, 4},
    {12, 39, 1, 99, 4},
    {12, 52, 1, 103, 4},
    {12, 124, 2, 107, 4},
    {12, 22, 1, 115, 4},
    {12, 32, 1, 119, 4},
    // kind 13
    {13, 13, 1, 79, 4},
    {13, 37, 2, 83, 4},
    {13, 49, 2, 91, 4},
    {13, 39, 1, 99, 4},
    {13, 14, 2, 103, 4},
    {13, 52, 1, 111, 4},
    {13, 124, 2, 115, 4},
    {13, 22, 1, 123, 4},
    {13, 32, 1, 127, 4},
    // kind 14 (no prefix)
    {14, 3, 1, 48, 4},
    {14, 5, 1, 52, 1},
    // kind 15
    {15, 16, 1, 79, 4},
    {15, 13, 1, 83, 4},
    {15, 10, 2, 87, 4},
    {15, 17, 20, 95, 4},
    {15, 14, 2, 175, 4},
    {15, 52, 1, 183, 4},
    {15, 124, 2, 187, 4},
    {15, 128, 1, 195, 4},
    {15, 149, 2, 199, 4},
    {15, 306, 4, 227, 4},
    // kind 16: kind 9 plus
    {16, 76, 1, 31, 4},
    // kind 18: kind 3 plus
    {18, 47, 1, 387, 4},
    {18, 49, 3, 391, 4},
    // kind 20
    {20, 47, 1, 15, 4},
    {20, 150, 1, 19, 4},
    // kind 21
    {21, 13, 1, 79, 4},
    {21, 10, 2, 83, 4},
    {21, 17, 5, 91, 4},
    {21, 231, 5, 111, 4},
    {21, 22, 5, 131, 4},
    {21, 236, 5, 151, 4},
    {21, 27, 5, 171, 4},
    {21, 241, 5, 191, 4},
    {21, 32, 5, 211, 4},
    {21, 246, 5, 231, 4},
    {21, 14, 2, 251, 4},
    {21, 52, 1, 259, 4},
    {21, 128, 1, 263, 4},
    {21, 149, 2, 267, 4},
    {21, 251, 2, 295, 4},
    {21, 41, 1, 303, 4},
    {21, 43, 1, 307, 4},
    // kind 22 (common prefix with 6..9 and 77)
    {22, 532, 1, 11, 4},
    {22, 16, 1, 79, 4},
    {22, 13, 1, 83, 4},
    {22, 10, 2, 87, 4},
    {22, 17, 5, 95, 4},
    {22, 22, 5, 135, 4},
    {22, 27, 5, 175, 4},
    {22, 32, 5, 215, 4},
    {22, 14, 2, 255, 4},
    {22, 52, 1, 263, 4},
    {22, 124, 2, 267, 4},
    {22, 128, 1, 275, 4},
    {22, 149, 2, 279, 4},
    {22, 306, 4, 307, 4},
    {22, 520, 6, 403, 4},
    {22, 526, 1, 427, 1},
    {22, 527, 5, 428, 4},
};

// ---- Tick record layouts -----------------------------------------------------------------------

// The trade tick block: 47 time, 48 price, 51 volume, 52 total volume, 49 bid, 50 ask.
constexpr Run kTrade12[] = {{47, 2, 0, 4}, {51, 1, 8, 4}};
// Follows directly on the 12-byte block, so the total volume ends at byte 16.
constexpr Run kTrade16Tail[] = {{52, 1, 12, 4}};
// Ids 49 and 50 take bytes 16 to 23, so kinds with this prefix place their own fields from byte 24
// on.
constexpr Run kTrade24Tail[] = {{49, 2, 16, 4}};

// Kinds with minute bars give their fixed record size (the last field may end before it); the ten
// kinds without give the bytes their layout covers.
constexpr KindEntry kTickKinds[] = {
    {1, Prefix::kTrade24, 0, 34, false},  {2, Prefix::kTrade16, 0, 17, false},
    {3, Prefix::kNone, 0, 44, false},     {4, Prefix::kNone, 0, 8, false},
    {5, Prefix::kNone, 0, 14, false},     {6, Prefix::kNone, 0, 24, false},
    {7, Prefix::kTrade24, 0, 37, false},  {8, Prefix::kNone, 0, 8, false},
    {9, Prefix::kNone, 0, 20, false},     {10, Prefix::kTrade24, 0, 33, false},
    {11, Prefix::kNone, 0, 24, false},    {12, Prefix::kNone, 0, 12, false},
    {13, Prefix::kNone, 0, 9, true},      {14, Prefix::kNone, 0, 12, false},
    {15, Prefix::kNone, 0, 20, false},    {16, Prefix::kNone, 9, 20, false},
    {17, Prefix::kNone, 0, 10, false},    {18, Prefix::kNone, 0, 16, false},
    {19, Prefix::kNone, 0, 17, true},     {20, Prefix::kNone, 0, 12, false},
    {21, Prefix::kTrade24, 0, 28, false}, {22, Prefix::kTrade12, 0, 12, false},
    {23, Prefix::kTrade24, 0, 29, false}, {24, Prefix::kTrade24, 0, 28, false},
    {25, Prefix::kNone, 0, 0, true},      {26, Prefix::kTrade24, 0, 58, false},
    {27, Prefix::kNone, 0, 21, true},     {28, Prefix::kNone, 0, 44, false},
    {29, Prefix::kNone, 0, 16, false},    {30, Prefix::kNone, 0, 12, false},
    {31, Prefix::kNone, 0, 8, false},     {32, Prefix::kTrade24, 26, 58, false},
    {33, Prefix::kTrade24, 0, 34, false}, {34, Prefix::kTrade12, 0, 24, false},
    {35, Prefix::kNone, 0, 20, true},     {36, Prefix::kNone, 0, 32, true},
    {37, Prefix::kNone, 0, 24, true},     {38, Prefix::kNone, 0, 32, true},
    {39, Prefix::kTrade16, 0, 25, false}, {40, Prefix::kTrade16, 0, 17, false},
    {41, Prefix::kNone, 0, 8, false},     {42, Prefix::kTrade12, 0, 32, true},
    {43, Prefix::kNone, 0, 29, true},     {44, Prefix::kTrade24, 0, 45, false},
    {45, Prefix::kTrade24, 0, 50, false},
};

// Kinds 16, 22, 24, 25 and 32 have no rows here: 16 and 32 extend another kind, 22 and 24 are
// their prefix alone, and 25 has no field at all. Fields need no alignment; kind 1 has a four-byte
// field at offset 25.
constexpr Row kTickRows[] = {
    {1, 53, 1, 24, 1},   {1, 167, 1, 25, 4},  {2, 534, 1, 16, 1},  {3, 47, 1, 0, 4},
    {3, 40, 4, 4, 4},    {3, 97, 2, 20, 4},   {4, 47, 1, 0, 4},    {4, 54, 2, 4, 2},
    {5, 47, 1, 0, 4},    {5, 59, 1, 4, 2},    {5, 56, 1, 6, 2},    {5, 58, 1, 8, 2},
    {5, 57, 1, 10, 2},   {5, 60, 1, 12, 2},   {6, 47, 1, 0, 4},    {6, 63, 1, 4, 4},
    {6, 61, 1, 8, 4},    {6, 65, 1, 12, 4},   {6, 62, 1, 16, 4},   {6, 64, 1, 20, 4},
    {7, 66, 1, 24, 4},   {7, 53, 1, 28, 1},   {7, 535, 2, 29, 4},  {8, 47, 2, 0, 4},
    {9, 47, 1, 0, 4},  // kind 16 shares it
    {9, 40, 4, 4, 4},    {10, 53, 1, 24, 1},  {11, 47, 1, 0, 4},   {11, 49, 4, 4, 4},
    {12, 47, 1, 0, 4},   {12, 72, 1, 4, 4},   {12, 74, 1, 8, 4},   {13, 71, 1, 0, 1},
    {13, 48, 1, 1, 4},   {13, 51, 1, 5, 4},   {14, 47, 1, 0, 4},   {14, 14, 2, 4, 4},
    {15, 47, 1, 0, 4},   {15, 72, 4, 4, 4},   {17, 47, 1, 0, 4},   {17, 56, 1, 4, 2},
    {17, 58, 1, 6, 2},   {17, 57, 1, 8, 2},   {18, 47, 1, 0, 4},   {18, 61, 1, 4, 4},
    {18, 65, 1, 8, 4},   {18, 62, 1, 12, 4},  {19, 71, 1, 0, 1},   {19, 69, 1, 13, 4},
    {20, 47, 1, 0, 4},   {20, 40, 1, 4, 4},   {20, 42, 1, 8, 4},   {21, 66, 1, 24, 4},
    {23, 53, 1, 24, 1},  {23, 167, 1, 25, 4}, {26, 53, 1, 24, 1},  // kind 32 shares it
    {26, 167, 1, 25, 4}, {26, 6, 1, 50, 4},   {26, 13, 1, 54, 4},  {27, 71, 1, 0, 1},
    {27, 48, 1, 13, 4},  {27, 69, 1, 17, 4},  {28, 47, 1, 0, 4},   {28, 137, 4, 4, 4},
    {28, 142, 3, 20, 4}, {28, 147, 2, 32, 4}, {28, 151, 1, 40, 4}, {29, 47, 1, 0, 4},
    {29, 141, 1, 4, 4},  {29, 145, 1, 8, 4},  {29, 185, 1, 12, 4}, {30, 47, 1, 0, 4},
    {30, 165, 2, 4, 4},  {31, 48, 1, 0, 4},   {33, 53, 1, 24, 1},  {33, 167, 1, 25, 4},
    {33, 197, 1, 29, 1}, {33, 198, 1, 30, 4}, {34, 220, 1, 12, 4}, {34, 221, 4, 16, 2},
    {35, 51, 1, 16, 4},  {36, 51, 1, 16, 4},  {36, 255, 1, 20, 4}, {36, 150, 1, 24, 4},
    {36, 149, 1, 28, 4}, {37, 51, 1, 16, 4},  {37, 256, 1, 20, 4}, {38, 51, 1, 16, 4},
    {38, 257, 2, 20, 4}, {38, 48, 1, 28, 4},  {39, 53, 1, 16, 1},  {39, 98, 1, 17, 4},
    {39, 167, 1, 21, 4}, {40, 53, 1, 16, 1},  {41, 47, 1, 0, 4},   {41, 357, 1, 4, 4},
    {42, 417, 1, 28, 4}, {43, 48, 1, 16, 4},  {43, 51, 1, 20, 4},  {43, 71, 1, 24, 1},
    {43, 417, 1, 25, 4}, {44, 66, 1, 24, 4},  {44, 53, 1, 28, 1},  {44, 122, 2, 29, 4},
    {44, 535, 2, 37, 4}, {45, 53, 1, 24, 1},  {45, 167, 1, 25, 4}, {45, 122, 2, 34, 4},
    {45, 535, 2, 42, 4},
};

// ---- Builder -----------------------------------------------------------------------------------

constexpr std::uint16_t kMaxCovers = 1024;

// Compile-time checked construction of one kind's dense index.
class LayoutBuilder {
 public:
  // `covers` has to be known before the first field is added, because AddField checks each field
  // against it.
  explicit constexpr LayoutBuilder(std::int32_t covers) { layout_.covers = covers; }

  // Expands one row into single fields, so every field passes the checks of AddField on its own. A
  // count of 0 would add nothing.
  constexpr void Add(std::int32_t first_id, std::int32_t count, std::int32_t offset,
                     std::int32_t width) {
    for (std::int32_t i = 0; i < count; ++i) AddField(first_id + i, offset + i * width, width);
  }
  constexpr void AddRuns(std::span<const Run> runs) {
    for (const Run& r : runs) Add(r.first_id, r.count, r.offset, r.width);
  }
  // Called once for the extended kind and once for the kind itself, both on the same builder, so
  // clashes between the two sets of rows are found.
  constexpr void AddRows(std::span<const Row> rows, std::int32_t kind) {
    for (const Row& r : rows) {
      if (r.kind == kind) Add(r.first_id, r.count, r.offset, r.width);
    }
  }
  // Must come after the last row, since `end_` is final only then. Quote kind 1 is exact and has
  // to end at 51; tick kind 1 is not, and its last field may end at 29 inside a 34-byte record.
  constexpr CRecordLayout Finish(bool exact) const {
    if (exact ? end_ != layout_.covers : end_ > layout_.covers) throw "layout and covers disagree";
    return layout_;
  }

 private:
  // Checks one field and enters it into the index. The builder runs in constant evaluation, where
  // reaching a `throw` is a compile error, so a wrong row stops the build and never reaches a
  // reader.
  constexpr void AddField(std::int32_t id, std::int32_t offset, std::int32_t width) {
    // Comes first because `id` indexes both arrays below. The highest id in use is 699, from the
    // row {5, 695, 5, 857, 4}, so a larger one needs a higher kFieldIdLimit.
    if (id < 0 || id >= kFieldIdLimit) throw "field id out of range";
    const auto at = static_cast<std::size_t>(id);
    // Every slot starts as kAbsent, so any other value means the id was placed before. A kind
    // therefore cannot move a field that its prefix or its extended kind already set.
    if (layout_.shift[at] != CRecordLayout::kAbsent) throw "field id listed twice";
    // Also keeps the loop below inside `used_`, which has kMaxCovers entries; a kind covering more
    // than 1024 bytes needs that limit raised.
    if (offset < 0 || offset + width > layout_.covers || layout_.covers > kMaxCovers) {
      throw "field outside the covered bytes";
    }
    for (std::int32_t b = offset; b < offset + width; ++b) {
      if (used_[static_cast<std::size_t>(b)]) throw "fields overlap";
      used_[static_cast<std::size_t>(b)] = true;
    }
    // The reads know these three widths. A four-byte field always ends at byte 4 or later, so
    // kExact is combined with 1 or 2 alone, as ReadApart expects.
    if (width != 1 && width != 2 && width != 4) throw "bad width";
    const std::int32_t end = offset + width;
    if (end >= 4) {
      // The four bytes ending with the field.
      layout_.window[at] = static_cast<std::uint16_t>(end - 4);
      // The field ends up in the top bytes of the little-endian word, and the shift moves it down
      // with its sign. Id 4 of the quote prefix, two bytes at offset 9, ends at 11: window 7,
      // shift 16. A one-byte field at offset 4 gets window 1, shift 24.
      layout_.shift[at] = static_cast<std::uint8_t>(32 - 8 * width);
    } else {
      // A window here would start before the record. Tick kind 13 has id 71 as one byte at offset
      // 0, so it is stored as window 0 and shift 0x81.
      layout_.window[at] = static_cast<std::uint16_t>(offset);
      layout_.shift[at] = static_cast<std::uint8_t>(CRecordLayout::kExact | width);
    }
    // Takes the maximum because fields do not arrive in offset order; AddPrefix, for one, adds the
    // tail of a prefix before its start.
    if (end > end_) end_ = end;
  }

  CRecordLayout layout_{};
  // One flag per record byte, needed while building and not part of the finished layout.
  std::array<bool, kMaxCovers> used_{};
  std::int32_t end_ = 0;
};

// Enters at the named prefix and falls through to the smaller ones it contains. kTrade24 thus adds
// bytes 16 to 23, then 12 to 15, then 0 to 11. Removing a [[fallthrough]] step would drop the
// leading fields of the larger prefixes.
constexpr void AddPrefix(LayoutBuilder& b, Prefix prefix) {
  switch (prefix) {
    case Prefix::kNone:
      break;
    case Prefix::kQuoteFull:
      b.AddRuns(kQuoteFullTail);
      [[fallthrough]];
    case Prefix::kQuoteCommonPrices:
      b.AddRuns(kQuotePrices);
      [[fallthrough]];
    case Prefix::kQuoteCommon:
      b.AddRuns(kQuoteCommon);
      break;
    case Prefix::kTrade24:
      b.AddRuns(kTrade24Tail);
      [[fallthrough]];
    case Prefix::kTrade16:
      b.AddRuns(kTrade16Tail);
      [[fallthrough]];
    case Prefix::kTrade12:
      b.AddRuns(kTrade12);
      break;
  }
}

// Builds the layouts of all kinds of one family, each with a fresh builder, so ids and bytes are
// checked for clashes within a kind and not between kinds.
template <std::size_t N>
constexpr std::array<CRecordLayout, N> BuildLayouts(std::span<const KindEntry> kinds,
                                                    std::span<const Row> rows) {
  if (kinds.size() != N) throw "one entry per kind";
  std::array<CRecordLayout, N> out{};
  for (std::size_t k = 0; k < N; ++k) {
    const KindEntry& entry = kinds[k];
    // QuoteLayout and TickLayout find kind k at position k - 1, so an entry out of place would
    // give a kind the layout of another.
    if (entry.kind != static_cast<std::int32_t>(k + 1)) throw "kinds out of order";
    LayoutBuilder b(entry.covers);
    AddPrefix(b, entry.prefix);
    // Goes one level deep: what the extended kind itself extends is not followed. Kind 18 gets the
    // full prefix, the rows of kind 3 up to byte 123 and its own from 387 to 403.
    if (entry.extends != 0) b.AddRows(rows, entry.extends);
    b.AddRows(rows, entry.kind);
    out[k] = b.Finish(entry.exact);
  }
  return out;
}

// Declaring the result constexpr forces the builder to run at compile time, which is what turns
// its throws into build errors.
constexpr std::array<CRecordLayout, kQuoteKindCount> kQuoteBuilt =
    BuildLayouts<kQuoteKindCount>(kQuoteKinds, kQuoteRows);
constexpr std::array<CRecordLayout, kTickKindCount> kTickBuilt =
    BuildLayouts<kTickKindCount>(kTickKinds, kTickRows);

}  // namespace

// The tables the header declares. Being constant-initialised, they are ready before any dynamic
// initialiser runs, so static objects in other files may read them.
constinit const std::array<CRecordLayout, kQuoteKindCount> kQuoteLayouts = kQuoteBuilt;
constinit const std::array<CRecordLayout, kTickKindCount> kTickLayouts = kTickBuilt;

std::int32_t QuoteLayoutCovers(std::int32_t kind) {
  const CRecordLayout* layout = QuoteLayout(kind);
  return layout != nullptr ? layout->covers : 0;
}

// A kind outside 1 to 45 and kind 25 both give 0, so the result alone does not tell an unknown
// kind from one without fields.
std::int32_t TickLayoutCovers(std::int32_t kind) {
  const CRecordLayout* layout = TickLayout(kind);
  return layout != nullptr ? layout->covers : 0;
}

// Kind 13 gives 0 here although its layout covers 9 bytes. TickKindKeepsMinuteBars answers 1 for
// unknown kinds too; those still end as 0 because TickLayoutCovers finds no layout.
std::int32_t FixedTickRecordSize(std::int32_t kind) {
  return TickKindKeepsMinuteBars(kind) != 0 ? TickLayoutCovers(kind) : 0;
}

}  // namespace NQService
