// The quote snapshot against the in-memory proxy and the real accessors.
#include "symbol/quote.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "accessor/record_layout.h"
#include "accessor/record_writer.h"
#include "common/coding.h"
#include "common/record_alloc.h"
#include "riveder/riveder_feed.h"
#include "service/service.h"
#include "symbol/symbol.h"

namespace NQService {
namespace {

using riveder::Fn;

// Quote kind 7 carries field 3 (4 bytes at 0), 5 (1 byte at 4) and 4 (2 bytes at 9).
constexpr std::int16_t kQuoteKind = 7;

// The first tick kinds (from `from` on) whose layout carries `id`.
std::int16_t TickKindWith(std::int32_t id, std::int32_t from = 1) {
  for (std::int32_t k = from; k <= kTickKindCount; ++k) {
    if (TickLayout(k)->Find(id).width != 0 && TickLayoutCovers(k) > 0) {
      return static_cast<std::int16_t>(k);
    }
  }
  return 0;
}

std::vector<std::uint8_t> TickRecord(std::int16_t kind, std::int32_t id, std::int32_t value) {
  std::vector<std::uint8_t> record(static_cast<std::size_t>(TickLayoutCovers(kind)));
  EXPECT_TRUE(SetTickField(kind, record.data(), record.size(), id, value));
  return record;
}

class QuoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    riveder::Reset();
    wzNQServiceGetNQService("client");
    price_kind_ = TickKindWith(48);
    other_kind_ = TickKindWith(48, price_kind_ + 1);
    ASSERT_NE(price_kind_, 0);
    ASSERT_NE(other_kind_, 0);
  }
  void TearDown() override {
    RecordAllocFailNone();
    if (quote_ != nullptr) quote_->Release();
    if (symbol_ != nullptr) symbol_->Release();
    wzNQServiceGetNQService("");
    riveder::Reset();
  }
  // A symbol with three tick kinds: 11 (price kind, in the quote), 12 (other kind, not in the
  // quote) and 13 (other kind, in the quote).
  riveder::SymbolDef Def() const {
    riveder::SymbolDef def;
    def.code = "2330";
    def.quote_record_kind = kQuoteKind;
    def.quote_record_size = static_cast<std::int16_t>(QuoteLayoutCovers(kQuoteKind));
    const auto size = [](std::int16_t k) { return static_cast<std::int16_t>(TickLayoutCovers(k)); };
    def.tick_kinds = {{11, price_kind_, size(price_kind_), true, false},
                      {12, other_kind_, size(other_kind_), false, false},
                      {13, other_kind_, size(other_kind_), true, false}};
    return def;
  }
  CNQQuote* Open(const riveder::SymbolDef& def) {
    riveder::DefineSymbol(def);
    symbol_ = static_cast<CNQSymbol*>(GetService().CreateSymbol(def.code.c_str()));
    EXPECT_NE(symbol_, nullptr);
    quote_ = static_cast<CNQQuote*>(symbol_->CreateQuote());
    riveder::ClearJournal();
    return quote_;
  }
  void FeedQuote(std::int32_t stamp) {
    std::vector<std::uint8_t> record(static_cast<std::size_t>(QuoteLayoutCovers(kQuoteKind)));
    ASSERT_TRUE(
        SetQuoteField(kQuoteKind, record.data(), record.size(), QuoteField::kTimeStamp, stamp));
    riveder::SetQuoteRecord("2330", record);
  }

  std::int16_t price_kind_ = 0;
  std::int16_t other_kind_ = 0;
  CNQSymbol* symbol_ = nullptr;
  CNQQuote* quote_ = nullptr;
};

TEST_F(QuoteTest, FieldsFromTheQuoteRecordThenTheCarriedRecords) {
  Open(Def());
  EXPECT_EQ(quote_->GetValue(QuoteField::kTimeStamp), NO_VALUE);  // before the first Refresh
  EXPECT_EQ(quote_->GetCurrentIndexAt(0), 0);

  FeedQuote(1700000000);
  riveder::AppendTick("2330", 11, TickRecord(price_kind_, 48, 1111));
  riveder::AppendTick("2330", 11, TickRecord(price_kind_, 48, 2222));  // the newest is carried
  riveder::AppendTick("2330", 12, TickRecord(other_kind_, 48, 3333));
  riveder::AppendTick("2330", 13, TickRecord(other_kind_, 48, 4444));
  ASSERT_EQ(quote_->Refresh(1), 1);

  const auto call = riveder::LastCall(Fn::GetSymbolQuote);
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->text, "client");
  EXPECT_EQ(call->args, std::vector<std::int64_t>({symbol_->handle(), 2, Def().quote_record_size}));

  // The layout carries positions 0 and 2 only.
  const NQQuoteLayout& layout = quote_->layout();
  EXPECT_EQ(LoadI32(At(layout.bytes, NQQuoteLayout::kCarriedCount)), 2);
  EXPECT_EQ(LoadI16(At(layout.bytes, NQQuoteLayout::kQuoteRecordSize)), Def().quote_record_size);
  EXPECT_EQ(LoadI16(At(layout.bytes, NQQuoteLayout::kTickKinds)), 11);
  EXPECT_EQ(LoadI16(At(layout.bytes, NQQuoteLayout::kTickKinds + 2)), 13);
  EXPECT_EQ(LoadI16(At(layout.bytes, NQQuoteLayout::kTickKinds + 4)), 0);
  EXPECT_EQ(LoadI16(At(layout.bytes, NQQuoteLayout::kTickSizes)), TickLayoutCovers(price_kind_));
  EXPECT_EQ(LoadI16(At(layout.bytes, NQQuoteLayout::kTickSizes + 2)),
            TickLayoutCovers(other_kind_));
  EXPECT_EQ(LoadI16(At(layout.bytes, 94)), 0);

  EXPECT_EQ(quote_->GetValue(QuoteField::kTimeStamp), 1700000000);  // quote record
  EXPECT_EQ(quote_->GetValue(QuoteField::kLast), 2222);             // newest record of position 0
  EXPECT_EQ(quote_->GetValue(-1), NO_VALUE);
  EXPECT_EQ(quote_->GetValue(699), NO_VALUE);
  EXPECT_EQ(quote_->GetCurrentIndexAt(0), 2);
  EXPECT_EQ(quote_->GetCurrentIndexAt(1), 1);
  EXPECT_EQ(quote_->GetCurrentIndexAt(2), 1);
}

// Quote kind 4 answers its price only under its marker byte; the snapshot must ask the accessor
// rather than read the table, and fall back to the carried record otherwise.
TEST_F(QuoteTest, QuoteKindFourFollowsItsMarker) {
  riveder::SymbolDef def = Def();
  def.quote_record_kind = 4;
  def.quote_record_size = static_cast<std::int16_t>(QuoteLayoutCovers(4));
  Open(def);
  std::vector<std::uint8_t> record(static_cast<std::size_t>(QuoteLayoutCovers(4)));
  ASSERT_TRUE(SetQuoteField(4, record.data(), record.size(), QuoteField::kLast, 7777));
  riveder::AppendTick("2330", 11, TickRecord(price_kind_, 48, 2222));
  for (const auto& [marker, expected] :
       {std::pair<std::uint8_t, std::int32_t>{'4', 7777}, {'5', 7777}, {'X', 2222}, {0, 2222}}) {
    record[4] = marker;
    riveder::SetQuoteRecord("2330", record);
    ASSERT_EQ(quote_->Refresh(1), 1);
    EXPECT_EQ(quote_->GetValue(QuoteField::kLast), expected) << "marker " << int{marker};
  }
}

// A field that the quote record carries but holds NO_VALUE in is looked for in the carried
// records; asked twice, since the second read goes through what the first one bound.
TEST_F(QuoteTest, FieldHoldingNoValueIsLookedForFurther) {
  constexpr std::int16_t kTimedQuoteKind = 8;  // carries field 47, as the price kind does
  ASSERT_EQ(QuoteLayout(kTimedQuoteKind)->Find(47).width, 4);
  ASSERT_EQ(TickLayout(price_kind_)->Find(47).width, 4);
  riveder::SymbolDef def = Def();
  def.quote_record_kind = kTimedQuoteKind;
  def.quote_record_size = static_cast<std::int16_t>(QuoteLayoutCovers(kTimedQuoteKind));
  Open(def);
  riveder::AppendTick("2330", 11, TickRecord(price_kind_, 47, 1234));
  std::vector<std::uint8_t> record(static_cast<std::size_t>(def.quote_record_size));
  for (const auto& [in_quote, expected] :
       {std::pair{5, 5}, std::pair{NO_VALUE, 1234}, std::pair{6, 6}}) {
    ASSERT_TRUE(
        SetQuoteField(kTimedQuoteKind, record.data(), record.size(), QuoteField::kTime, in_quote));
    riveder::SetQuoteRecord("2330", record);
    ASSERT_EQ(quote_->Refresh(1), 1);
    EXPECT_EQ(quote_->GetValue(QuoteField::kTime), expected) << in_quote;
    EXPECT_EQ(quote_->GetValue(QuoteField::kTime), expected) << in_quote;
  }
}

// Records that lie further into the buffer than 16-bit offsets reach are read where they are.
TEST_F(QuoteTest, RecordsFarIntoALargeBuffer) {
  constexpr std::int16_t kLarge = 30000;
  riveder::SymbolDef def = Def();
  def.quote_record_size = kLarge;
  def.tick_kinds = {{11, price_kind_, kLarge, true, false},
                    {12, price_kind_, kLarge, true, false},
                    {13, price_kind_, kLarge, true, false}};
  Open(def);
  FeedQuote(31);
  riveder::AppendTick("2330", 11, TickRecord(price_kind_, 48, NO_VALUE));
  riveder::AppendTick("2330", 12, TickRecord(price_kind_, 48, NO_VALUE));
  riveder::AppendTick("2330", 13, TickRecord(price_kind_, 48, 777));
  ASSERT_EQ(quote_->Refresh(1), 1);
  ASSERT_GT(quote_->capacity(), 65535);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(quote_->GetValue(QuoteField::kTimeStamp), 31);
    EXPECT_EQ(quote_->GetValue(QuoteField::kLast), 777);  // from the record at 4 x 30000 - 30000
  }
}

TEST_F(QuoteTest, WalkStopsAtTheFirstTickKindNotCarried) {
  // A field that only the record of position 2 carries is not found: the walk stops at
  // position 1, which the quote does not carry.
  riveder::SymbolDef def = Def();
  def.tick_kinds[0].record_kind = 46;  // a tick record kind without an accessor
  def.tick_kinds[0].record_size = 8;
  Open(def);
  FeedQuote(5);
  riveder::AppendTick("2330", 13, TickRecord(other_kind_, 48, 4444));
  ASSERT_EQ(quote_->Refresh(1), 1);
  EXPECT_EQ(quote_->GetValue(QuoteField::kLast), NO_VALUE);

  // With position 1 carried as well, the same field is found in position 2's record.
  quote_->Release();
  symbol_->Release();
  def.tick_kinds[1].in_quote = true;
  Open(def);
  riveder::AppendTick("2330", 13, TickRecord(other_kind_, 48, 4444));
  riveder::AppendTick("2330", 12, TickRecord(other_kind_, 48, 0));
  ASSERT_EQ(quote_->Refresh(1), 1);
  // Position 1 (zero price, but a value) comes first.
  EXPECT_EQ(quote_->GetValue(QuoteField::kLast), 0);
}

// The layout takes every in-quote flag of the 22 positions, also beyond the tick-kind count;
// GetValue searches only positions below the count.
TEST_F(QuoteTest, LayoutCoversAllPositionsButReadsStopAtTheCount) {
  riveder::SymbolDef def;
  def.code = "2330";
  def.quote_record_kind = kQuoteKind;
  def.quote_record_size = static_cast<std::int16_t>(QuoteLayoutCovers(kQuoteKind));
  def.tick_kinds = {{11, 46, 8, true, false}};  // a tick record kind without an accessor
  NQSymbolBaseAttr attr = riveder::MakeBaseAttr(def);
  const int far = 1;  // just beyond the tick-kind count of 1
  const auto price_size = static_cast<std::int16_t>(TickLayoutCovers(price_kind_));
  StoreI16(At(attr.bytes, NQSymbolBaseAttr::kTickRecordKind + 2 * far), price_kind_);
  StoreI16(At(attr.bytes, NQSymbolBaseAttr::kTickKind + 2 * far), 16);
  StoreI16(At(attr.bytes, NQSymbolBaseAttr::kTickRecordSize + 2 * far), price_size);
  StoreI32(At(attr.bytes, NQSymbolBaseAttr::kInQuote + 4 * far), 1);
  riveder::DefineSymbolRaw(attr);
  symbol_ = static_cast<CNQSymbol*>(GetService().CreateSymbol("2330"));
  ASSERT_NE(symbol_, nullptr);
  quote_ = static_cast<CNQQuote*>(symbol_->CreateQuote());
  FeedQuote(9);
  riveder::AppendTick("2330", 16, TickRecord(price_kind_, 48, 5555));
  riveder::ClearJournal();
  ASSERT_EQ(quote_->Refresh(1), 1);

  const NQQuoteLayout& layout = quote_->layout();
  EXPECT_EQ(LoadI32(At(layout.bytes, NQQuoteLayout::kCarriedCount)), 2);
  EXPECT_EQ(LoadI16(At(layout.bytes, NQQuoteLayout::kTickKinds)), 11);
  EXPECT_EQ(LoadI16(At(layout.bytes, NQQuoteLayout::kTickKinds + 2)), 16);
  EXPECT_EQ(LoadI16(At(layout.bytes, NQQuoteLayout::kTickSizes)), 8);
  EXPECT_EQ(LoadI16(At(layout.bytes, NQQuoteLayout::kTickSizes + 2)), price_size);
  const auto call = riveder::LastCall(Fn::GetSymbolQuote);
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->args[1], 2);
  // The far record was delivered (its price sits after the quote record and position 0's
  // record), but no read reaches it.
  const std::int32_t at = def.quote_record_size + 8 + TickLayout(price_kind_)->Find(48).offset;
  ASSERT_EQ(TickLayout(price_kind_)->Find(48).width, 4);
  EXPECT_EQ(LoadI32(quote_->buffer() + at), 5555);
  EXPECT_EQ(quote_->GetValue(QuoteField::kTimeStamp), 9);
  EXPECT_EQ(quote_->GetValue(QuoteField::kLast), NO_VALUE);
}

TEST_F(QuoteTest, NothingToFetch) {
  struct Case {
    std::int16_t quote_size;
    std::int16_t tick_size;
    bool in_quote;
  };
  const Case cases[] = {
      {0, 16, false},                      // no quote record and nothing carried
      {-1, 16, false},                     // negative quote record size
      {-32768, 16, true}, {16, -4, true},  // negative carried tick record size
      {0, 0, true},                        // carried, but every size 0
  };
  for (const Case& c : cases) {
    riveder::Reset();
    riveder::SymbolDef def;
    def.code = "X";
    def.quote_record_kind = kQuoteKind;
    def.quote_record_size = c.quote_size;
    def.tick_kinds = {{1, price_kind_, c.tick_size, c.in_quote, false}};
    riveder::DefineSymbol(def);
    CNQSymbol symbol;
    ASSERT_NE(symbol.Open("X", "id"), 0);
    CNQQuote quote(&symbol);
    riveder::ClearJournal();
    EXPECT_EQ(quote.Refresh(1), 0) << c.quote_size << " " << c.tick_size;
    EXPECT_EQ(quote.buffer(), nullptr);
    EXPECT_EQ(riveder::CallCount(Fn::GetSymbolQuote), 0);
    EXPECT_EQ(quote.GetValue(QuoteField::kTimeStamp), NO_VALUE);
  }
}

TEST_F(QuoteTest, ShortRecordsStayInsideTheBuffer) {
  // The proxy declares records shorter than their kinds' layouts: the buffer still spans every
  // byte an accessor reads (ASan checks the reads themselves).
  riveder::SymbolDef def = Def();
  def.quote_record_kind = 5;  // a large layout
  def.quote_record_size = 4;
  def.tick_kinds[0].record_size = 1;
  def.tick_kinds[2].record_size = 1;
  Open(def);
  ASSERT_EQ(quote_->Refresh(1), 1);
  EXPECT_GE(quote_->capacity(), QuoteLayoutCovers(5));
  EXPECT_GE(quote_->capacity(), 4 + 1 + TickLayoutCovers(other_kind_));
  for (std::int32_t id = 0; id < kFieldIdLimit; ++id) quote_->GetValue(id);

  // A buffer as long as declared would have been 6 bytes.
  const auto call = riveder::LastCall(Fn::GetSymbolQuote);
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->args[2], 4);
}

TEST_F(QuoteTest, BufferIsReusedAndAllocationFailureIsReported) {
  Open(Def());
  RecordAllocFailAfter(0, 1);
  EXPECT_EQ(quote_->Refresh(1), 0);
  EXPECT_EQ(quote_->buffer(), nullptr);
  EXPECT_EQ(riveder::CallCount(Fn::GetSymbolQuote), 0);
  EXPECT_EQ(quote_->GetValue(QuoteField::kTimeStamp), NO_VALUE);

  FeedQuote(42);
  ASSERT_EQ(quote_->Refresh(1), 1);
  const std::uint8_t* buffer = quote_->buffer();
  const std::int32_t capacity = quote_->capacity();
  RecordAllocFailAfter(0, 1);  // a reuse allocates nothing
  ASSERT_EQ(quote_->Refresh(1), 1);
  EXPECT_EQ(quote_->buffer(), buffer);
  EXPECT_EQ(quote_->capacity(), capacity);
  RecordAllocFailNone();

  // A refused refresh leaves the last contents to read.
  riveder::Fail(Fn::GetSymbolQuote);
  FeedQuote(43);
  EXPECT_EQ(quote_->Refresh(1), 0);
  EXPECT_EQ(quote_->GetValue(QuoteField::kTimeStamp), 42);
}

TEST_F(QuoteTest, CurrentIndexesOfAllPositions) {
  riveder::SymbolDef def;
  def.code = "2330";
  def.quote_record_kind = kQuoteKind;
  def.quote_record_size = 16;
  for (std::int16_t i = 0; i < 22; ++i) {
    def.tick_kinds.push_back({static_cast<std::int16_t>(i + 1), price_kind_, 8, false, false});
  }
  Open(def);
  riveder::SetCurrentIndex("2330", 22, 777);
  riveder::SetCurrentIndex("2330", 1, 5);
  ASSERT_EQ(quote_->Refresh(1), 1);
  EXPECT_EQ(quote_->GetCurrentIndexAt(0), 5);
  EXPECT_EQ(quote_->GetCurrentIndexAt(21), 777);
  EXPECT_EQ(quote_->GetCurrentIndexAt(22), 0);
  EXPECT_EQ(quote_->GetCurrentIndexAt(-1), 0);
}

TEST_F(QuoteTest, ReadsFollowANewRegistryAfterRelease) {
  Open(Def());
  FeedQuote(7);
  riveder::AppendTick("2330", 11, TickRecord(price_kind_, 48, 99));
  ASSERT_EQ(quote_->Refresh(1), 1);
  EXPECT_EQ(quote_->GetValue(QuoteField::kLast), 99);
  // The accessors looked up before belong to the freed registry; the next read uses the new one
  // (ASan reports a read through the old ones).
  wzNQServiceRelease();
  EXPECT_EQ(quote_->GetValue(QuoteField::kTimeStamp), 7);
  EXPECT_EQ(quote_->GetValue(QuoteField::kLast), 99);
}

TEST_F(QuoteTest, ReservedSlots) {
  Open(Def());
  EXPECT_EQ(quote_->ReservedA(), 0);
  EXPECT_EQ(quote_->ReservedB(), 0);
  quote_->ReservedC(1, 2);
  EXPECT_EQ(quote_->buffer(), nullptr);
  EXPECT_TRUE(riveder::Journal().empty());
}

}  // namespace
}  // namespace NQService
