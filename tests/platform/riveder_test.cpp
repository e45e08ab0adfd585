/*
 * Drives the NQ calls from both ends within one process: feed calls such as DefineSymbol and
 * AppendTick store records for a symbol, and the NQ functions read them back through a handle into
 * caller buffers. The blocks exchanged are raw bytes, so small helpers write and read fields at
 * given offsets. Symbols, handles, subscriptions, faults and the journal of calls are shared by
 * the whole process, which is why the fixture calls Reset before and after a test. Expected bytes
 * are mostly built beside the call, and buffers are filled with 0xEE beforehand so that a stray or
 * missing write shows.
 */
#include "proxy/riveder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "riveder/riveder_feed.h"

namespace riveder {
namespace {

using NQService::NQCurrentIndex;
using NQService::NQMinTickRecord;
using NQService::NQQuoteLayout;
using NQService::NQSymbolBaseAttr;
using NQService::NQTickRequest;
using NQService::SpreadRule;
using Bytes = std::vector<std::uint8_t>;

// Copies the bytes out instead of casting the pointer, so the offset needs no alignment. The
// 16-bit value is widened with its sign, so a stored -3 compares equal to -3.
std::int32_t I16(const std::uint8_t* p, int offset) {
  std::int16_t v;
  std::memcpy(&v, p + offset, 2);
  return v;
}
std::int32_t I32(const std::uint8_t* p, int offset) {
  std::int32_t v;
  std::memcpy(&v, p + offset, 4);
  return v;
}
// Keeps only the low 16 bits, so callers must stay within the 16-bit range; -8 survives, 100000
// would not.
void PutI16(std::uint8_t* p, int offset, std::int32_t v) {
  const auto b = static_cast<std::int16_t>(v);
  std::memcpy(p + offset, &b, 2);
}
void PutI32(std::uint8_t* p, int offset, std::int32_t v) { std::memcpy(p + offset, &v, 4); }
// Copies the whole fixed-size field and cuts it at the first NUL. Without a NUL, find gives npos
// and the full field comes back, so a lost terminator shows up as a longer text.
std::string Text(const std::uint8_t* p, int offset, int size) {
  std::string s(static_cast<std::size_t>(size), '\0');
  std::memcpy(s.data(), p + offset, s.size());
  return s.substr(0, s.find('\0'));
}

// `n` bytes counting up from `first`.
Bytes Seq(int n, std::uint8_t first) {
  // The cast wraps at 256: a run from 250 goes 250 to 255 and then on from 0.
  Bytes b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(first + i);
  return b;
}

// Builds the layout block a caller would pass. The carried count is written as given and not
// derived from the entries, so a test can claim fewer or more entries than it fills in. Unfilled
// slots stay zero.
NQQuoteLayout Layout(std::int32_t carried, std::int32_t quote_size,
                     std::vector<std::pair<int, int>> entries) {
  NQQuoteLayout l{};
  PutI32(l.bytes, NQQuoteLayout::kCarriedCount, carried);
  PutI16(l.bytes, NQQuoteLayout::kQuoteRecordSize, quote_size);
  // Entry j takes the 2 bytes at 2 * j in both the kinds and the sizes array. Entries after the
  // 22nd are dropped so that the writes stay inside those arrays.
  for (std::size_t j = 0; j < entries.size() && j < 22; ++j) {
    PutI16(l.bytes, NQQuoteLayout::kTickKinds + 2 * static_cast<int>(j), entries[j].first);
    PutI16(l.bytes, NQQuoteLayout::kTickSizes + 2 * static_cast<int>(j), entries[j].second);
  }
  return l;
}

// Writes the fields unchecked, so that tests can also ask for zero, negative or huge windows.
// Start counts records from 1.
NQTickRequest Request(int kind, int start, int count, int size) {
  NQTickRequest r{};
  PutI16(r.bytes, NQTickRequest::kTickKind, kind);
  PutI32(r.bytes, NQTickRequest::kStart, start);
  PutI32(r.bytes, NQTickRequest::kCount, count);
  PutI16(r.bytes, NQTickRequest::kRecordSize, size);
  return r;
}

// Two symbols: AAA lists tick kinds 1 (12 bytes, in quote), 5 (6 bytes) and 7 (4 bytes, in
// quote); BBB lists tick kind 1 only.
class RivederTest : public testing::Test {
 protected:
  // Resets first, so that handle numbers start at 1 and nothing left in the shared state reaches
  // the test.
  void SetUp() override {
    Reset();
    SymbolDef a;
    a.code = "AAA";
    a.alt_code = "AAA.X";
    a.quote_record_kind = 3;
    a.quote_record_size = 8;
    // An entry holds the tick kind, record kind, record size, in-quote flag and extent flag. Its
    // place in the list matters: current indexes are reported in this order, so kind 5 is found at
    // index 1 and kind 7 at index 2.
    a.tick_kinds = {{1, 2, 12, true, true}, {5, 4, 6, false, false}, {7, 9, 4, true, false}};
    DefineSymbol(a);
    SymbolDef b;
    b.code = "BBB";
    b.tick_kinds = {{1, 2, 12, false, true}};
    DefineSymbol(b);
  }
  // Also drops faults, forced answers and the journal, which would otherwise act on whatever runs
  // next in the process.
  void TearDown() override { Reset(); }
};

// Nearly every field gets a value of its own, so a field written at the wrong offset fails its
// check. The finished block is then fed back through DefineSymbolRaw, which shows that a
// definition and a raw block are two ways to the same symbol.
TEST_F(RivederTest, BaseAttrBlockFromDefinition) {
  SymbolDef d;
  d.code = "C1";
  d.alt_code = "C1 ALT";
  d.type = 7;
  // Negative on purpose: the reader must get the sign back from the 16-bit field.
  d.market_kind = -3;
  d.price_decimals = 2;
  d.spread_rule_id = 11;
  d.sessions = {9001130, 13001500};
  d.lot_multiplier = 1000;
  d.quote_record_kind = 22;
  d.quote_record_size = 300;
  d.tick_kinds = {{30, 45, 80, true, true}};
  const NQSymbolBaseAttr a = MakeBaseAttr(d);
  EXPECT_EQ(I16(a.bytes, NQSymbolBaseAttr::kType), 7);
  EXPECT_EQ(Text(a.bytes, NQSymbolBaseAttr::kCode, 20), "C1");
  EXPECT_EQ(Text(a.bytes, NQSymbolBaseAttr::kAltCode, 70), "C1 ALT");
  EXPECT_EQ(I16(a.bytes, NQSymbolBaseAttr::kMarketKind), -3);
  EXPECT_EQ(I16(a.bytes, NQSymbolBaseAttr::kPriceDecimals), 2);
  EXPECT_EQ(I16(a.bytes, NQSymbolBaseAttr::kSpreadRuleId), 11);
  // Sessions are consecutive 4-byte numbers, so the second of the two lies at +4 and the first
  // unused one at +8 reads 0.
  EXPECT_EQ(I32(a.bytes, NQSymbolBaseAttr::kSessions + 4), 13001500);
  EXPECT_EQ(I32(a.bytes, NQSymbolBaseAttr::kSessions + 8), 0);
  EXPECT_EQ(I32(a.bytes, NQSymbolBaseAttr::kLotMultiplier), 1000);
  EXPECT_EQ(I16(a.bytes, NQSymbolBaseAttr::kQuoteRecordSize), 300);
  EXPECT_EQ(I16(a.bytes, NQSymbolBaseAttr::kTickKindCount), 1);
  EXPECT_EQ(I16(a.bytes, NQSymbolBaseAttr::kTickRecordKind), 45);
  EXPECT_EQ(I16(a.bytes, NQSymbolBaseAttr::kTickKind), 30);
  EXPECT_EQ(I16(a.bytes, NQSymbolBaseAttr::kTickRecordSize), 80);
  // The flags are only required to be nonzero; no particular value for true is relied on.
  EXPECT_NE(I32(a.bytes, NQSymbolBaseAttr::kInQuote), 0);
  EXPECT_NE(I32(a.bytes, NQSymbolBaseAttr::kExtent), 0);

  // Too long codes keep their terminator inside the field.
  d.code = std::string(40, 'x');
  // The code field has 20 bytes: of the 40 characters, 19 are kept at positions 0 to 18, and
  // position 19 holds the NUL.
  const NQSymbolBaseAttr b = MakeBaseAttr(d);
  EXPECT_EQ(b.bytes[NQSymbolBaseAttr::kCode + 19], 0);
  EXPECT_EQ(b.bytes[NQSymbolBaseAttr::kCode + 18], 'x');

  // A raw block is found by the code it carries and handed back unchanged.
  DefineSymbolRaw(a);
  // The raw call was given no code, so this lookup succeeds only if the code was read out of the
  // block.
  const std::int32_t h = NQGetSymbol("C1");
  ASSERT_NE(h, 0);
  NQSymbolBaseAttr got{};
  EXPECT_NE(NQGetSymbolBaseAttr(h, &got), 0);
  EXPECT_EQ(std::memcmp(got.bytes, a.bytes, sizeof(a.bytes)), 0);
}

// Opening the same code twice gives two separate handles, and releasing one must leave the other
// usable.
TEST_F(RivederTest, HandlesOpenReleaseAndDieOnRelease) {
  EXPECT_EQ(NQGetSymbol("NONE"), 0);
  EXPECT_EQ(NQGetSymbol(nullptr), 0);
  EXPECT_EQ(NQGetSymbol("aaa"), 0);  // exact text
  const std::int32_t h1 = NQGetSymbol("AAA");
  const std::int32_t h2 = NQGetSymbol("AAA");
  ASSERT_NE(h1, 0);
  ASSERT_NE(h2, 0);
  EXPECT_NE(h1, h2);
  EXPECT_EQ(OpenHandles(), 2);

  EXPECT_EQ(NQReleaseSymbol(h1), 1);
  EXPECT_EQ(NQReleaseSymbol(h1), 0);  // twice: harmless
  EXPECT_EQ(NQReleaseSymbol(0), 0);
  // A number that was never given out is refused like one already released.
  EXPECT_EQ(NQReleaseSymbol(12345), 0);
  EXPECT_EQ(OpenHandles(), 1);

  // A released handle answers like 0 everywhere.
  NQSymbolBaseAttr attr{};
  NQCurrentIndex index{};
  EXPECT_EQ(NQGetSymbolBaseAttr(h1, &attr), 0);
  EXPECT_EQ(NQSymbolAddQuote(h1, 1), 0);
  EXPECT_EQ(NQGetSymbolCurrentIndex(h1, &index), 0);
  EXPECT_EQ(NQSymbolClearBuffer(h1, 0, ""), 0);
  // Confirms that the refused NQSymbolAddQuote above changed no count, beyond merely returning 0.
  EXPECT_EQ(QuoteSubscriptions("AAA"), 0);
  EXPECT_NE(NQGetSymbolBaseAttr(h2, &attr), 0);
}

// Subscriptions are plain counters kept per symbol, and per tick kind or period where the call
// names one. A removal at zero is accepted but has no effect, so a caller that removes once too
// often does not spoil the next add.
TEST_F(RivederTest, SubscriptionsAreCountedAndNeverBelowZero) {
  const std::int32_t h = NQGetSymbol("AAA");
  EXPECT_EQ(NQSymbolAddQuote(h, 1), 1);
  EXPECT_EQ(NQSymbolAddQuote(h, 1), 1);
  EXPECT_EQ(QuoteSubscriptions("AAA"), 2);
  // Three removals against a count of 2: the third still returns 1. Had it taken the count to -1,
  // the add that follows would give 0 and not 1.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(NQSymbolRemoveQuote(h, 1), 1);
  EXPECT_EQ(QuoteSubscriptions("AAA"), 0);
  EXPECT_EQ(NQSymbolAddQuote(h, 1), 1);
  EXPECT_EQ(QuoteSubscriptions("AAA"), 1);  // the extra removal did not go negative

  EXPECT_NE(NQSymbolAddTick(h, 5, 1), 0);
  EXPECT_EQ(NQSymbolAddTick(h, 6, 1), 0);  // not listed
  EXPECT_EQ(TickSubscriptions("AAA", 6), 0);
  NQSymbolRemoveTick(h, 5, 1);
  // The second removal finds the count at 0; the later add must bring it to exactly 1.
  NQSymbolRemoveTick(h, 5, 1);
  EXPECT_EQ(TickSubscriptions("AAA", 5), 0);
  EXPECT_NE(NQSymbolAddTick(h, 5, 1), 0);
  EXPECT_EQ(TickSubscriptions("AAA", 5), 1);

  // Periods 1 to 16 are accepted. These values lie just outside that range, while 16 and 1 below
  // are its two ends.
  for (int period : {0, 17, -1}) EXPECT_EQ(NQSymbolAddHistData(h, period), 0) << period;
  EXPECT_NE(NQSymbolAddHistData(h, 16), 0);
  EXPECT_NE(NQSymbolAddHistData(h, 1), 0);
  NQSymbolRemoveHistData(h, 1);
  NQSymbolRemoveHistData(h, 1);
  // Removing period 1 twice must leave the count of period 16 alone.
  EXPECT_EQ(HistSubscriptions("AAA", 16), 1);
  EXPECT_EQ(HistSubscriptions("AAA", 1), 0);

  EXPECT_NE(NQSymbolAddMinData(h, 1), 0);
  NQSymbolRemoveMinData(h, 1);
  NQSymbolRemoveMinData(h, 1);
  EXPECT_EQ(MinSubscriptions("AAA"), 0);

  // Counts belong to the symbol, not to the handle.
  const std::int32_t other = NQGetSymbol("AAA");
  // The subscription was added through h and is removed through the other handle.
  NQSymbolRemoveTick(other, 5, 1);
  EXPECT_EQ(TickSubscriptions("AAA", 5), 0);
  EXPECT_EQ(TickSubscriptions("BBB", 5), 0);
}

// The delivered buffer is the quote record followed by one record for each carried entry, in the
// order of the layout and without gaps. Sizes come from the layout, not from the stored records,
// so the caller can compute where each part starts.
TEST_F(RivederTest, QuoteFollowsTheCallersLayoutWithPaddingAndTruncation) {
  SetQuoteRecord("AAA", Seq(8, 1));
  AppendTick("AAA", 1, Seq(12, 100));
  AppendTick("AAA", 1, Seq(12, 200));  // the newest one is delivered
  AppendTick("AAA", 5, Seq(6, 50));
  // Quote record 8 stored, 12 asked: padded. Tick kind 1: 12 stored, 8 asked: truncated.
  // Tick kind 7: nothing stored: zeros.
  const NQQuoteLayout layout = Layout(3, 12, {{1, 8}, {7, 3}, {5, 2}});
  // The parts make 25 bytes; the buffer has 8 more, which must still hold 0xEE afterwards.
  const int total = 12 + 8 + 3 + 2;
  Bytes buffer(total + 8, 0xEE);
  NQCurrentIndex index;
  // Filled with 0xEE, so the zeros expected in the unused slots prove that the call writes the
  // whole index array.
  std::memset(index.bytes, 0xEE, sizeof(index.bytes));
  const std::int32_t h = NQGetSymbol("AAA");
  ASSERT_EQ(NQGetSymbolQuote(h, buffer.data(), &layout, &index, "client"), 1);

  Bytes want = Seq(8, 1);
  want.resize(12, 0);
  // The first 8 of the newest record's 12 bytes. The older record, starting at 100, must not
  // appear.
  const Bytes tick = Seq(8, 200);
  want.insert(want.end(), tick.begin(), tick.end());
  want.insert(want.end(), 3, 0);
  want.push_back(50);
  want.push_back(51);
  want.insert(want.end(), 8, 0xEE);  // untouched beyond the total
  EXPECT_EQ(buffer, want);

  // The first index lies at offset 4. Indexes follow the symbol's own list (1, 5, 7) although the
  // layout asked for 1, 7, 5.
  EXPECT_EQ(I32(index.bytes, 4), 2);   // kind 1 at index 0
  EXPECT_EQ(I32(index.bytes, 8), 1);   // kind 5 at index 1
  EXPECT_EQ(I32(index.bytes, 12), 0);  // kind 7 at index 2
  for (int i = 3; i < 22; ++i) EXPECT_EQ(I32(index.bytes, 4 + 4 * i), 0) << i;

  const auto call = LastCall(Fn::GetSymbolQuote);
  ASSERT_TRUE(call.has_value());
  // The journal keeps the handle, the carried count and the quote size as numbers, the client text
  // as text, and a copy of the whole layout block as input.
  EXPECT_EQ(call->args, (std::vector<std::int64_t>{h, 3, 12}));
  EXPECT_EQ(call->text, "client");
  EXPECT_EQ(Bytes(call->input.begin(), call->input.end()),
            Bytes(layout.bytes, layout.bytes + sizeof(layout.bytes)));

  NQReleaseSymbol(h);
  EXPECT_EQ(NQGetSymbolQuote(h, buffer.data(), &layout, &index, "client"), 0);
}

// The bytes written are decided by the layout after clamping: negative sizes count as 0 and the
// carried count is held between 0 and 22. A caller sizes its buffer by the same sum, so a
// different clamp on either side would run past the buffer.
TEST_F(RivederTest, QuoteWritesNoMoreThanTheLayoutAllows) {
  SetQuoteRecord("AAA", Seq(8, 1));
  // The stored records are 40 bytes long, more than any size asked for below, so copying by stored
  // length would overrun the buffer.
  for (int kind : {1, 5, 7}) AppendTick("AAA", kind, Seq(40, 10));
  struct Case {
    const char* name;
    NQQuoteLayout layout;
    int written;  // bytes the layout stands for after clamping
  };
  const std::vector<std::pair<int, int>> all22(22, {1, 2});
  // The sums worked out: a carried count of -5 leaves only the 4 quote bytes; 100000 is cut to 22
  // entries, 4 + 44 = 48; sizes -8 and -12 add nothing, so 3 remain; a count of 1 ignores the
  // second entry, 2 + 5 = 7.
  const Case cases[] = {
      {"negative carried count", Layout(-5, 4, {{1, 12}}), 4},
      {"absurd carried count", Layout(100000, 4, all22), 4 + 22 * 2},
      {"negative sizes", Layout(2, -8, {{1, -12}, {7, 3}}), 3},
      {"zero quote size", Layout(1, 0, {{5, 6}}), 6},
      {"carried count below the entries", Layout(1, 2, {{1, 5}, {7, 30}}), 2 + 5},
  };
  const std::int32_t h = NQGetSymbol("AAA");
  for (const Case& c : cases) {
    // Exactly the size the caller would allocate: the sanitizers catch any write past it.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(c.written));
    NQCurrentIndex index{};
    EXPECT_EQ(NQGetSymbolQuote(h, buffer.empty() ? nullptr : buffer.data(), &c.layout, &index, ""),
              1)
        << c.name;
  }
  // No layout or a missing buffer for a nonzero total: refused.
  std::uint8_t one[4];
  EXPECT_EQ(NQGetSymbolQuote(h, one, nullptr, nullptr, ""), 0);
  const NQQuoteLayout l = Layout(0, 4, {});
  EXPECT_EQ(NQGetSymbolQuote(h, nullptr, &l, nullptr, ""), 0);
  EXPECT_EQ(NQGetSymbolQuote(h, one, &l, nullptr, ""), 1);  // index is optional
}

// A window is delivered whole or not at all: if it starts below 1, is empty or reaches past the
// newest record, the call returns 0 and leaves the destination alone.
TEST_F(RivederTest, TickWindows) {
  for (int i = 1; i <= 5; ++i) AppendTick("AAA", 5, Seq(6, static_cast<std::uint8_t>(10 * i)));
  const std::int32_t h = NQGetSymbol("AAA");
  struct Case {
    int start, count, size;
    // On success this is the number of the last record delivered, start + count - 1, and not how
    // many there were: a window of 2 from record 3 gives 4.
    std::int32_t result;  // 0: refused, nothing written
    Bytes want;           // the first bytes of the destination
  };
  const Case cases[] = {
      {1, 5, 6, 5,
       [] {
         Bytes b;
         for (int i = 1; i <= 5; ++i) {
           const Bytes r = Seq(6, static_cast<std::uint8_t>(10 * i));
           b.insert(b.end(), r.begin(), r.end());
         }
         return b;
       }()},
      {4, 2, 6, 5,
       [] {
         Bytes b = Seq(6, 40);
         const Bytes r = Seq(6, 50);
         b.insert(b.end(), r.begin(), r.end());
         return b;
       }()},
      {2, 1, 4, 2, {20, 21, 22, 23, 0xEE}},              // truncated, stride 4
      {3, 2, 8, 4, {30, 31, 32, 33, 34, 35, 0, 0, 40}},  // zero-padded to 8
      {5, 2, 6, 0, {0xEE}},                              // reaches past the newest
      {0, 2, 6, 0, {0xEE}},
      {1, 0, 6, 0, {0xEE}},
      {1, -3, 6, 0, {0xEE}},
      {6, 1, 6, 0, {0xEE}},
      {1, 1, 0, 0, {0xEE}},
      {2147483647, 2, 6, 0, {0xEE}},  // no overflow in start + count
  };
  for (const Case& c : cases) {
    // The longest window takes 5 * 6 = 30 bytes, so 64 leave room to see a write where none
    // belongs.
    Bytes dest(64, 0xEE);
    const NQTickRequest req = Request(5, c.start, c.count, c.size);
    EXPECT_EQ(NQGetSymbolTick(h, dest.data(), &req, "id"), c.result)
        << c.start << "+" << c.count << "x" << c.size;
    EXPECT_EQ(Bytes(dest.begin(), dest.begin() + static_cast<std::ptrdiff_t>(c.want.size())),
              c.want)
        << c.start << "+" << c.count << "x" << c.size;
  }
  const auto call = LastCall(Fn::GetSymbolTick);
  ASSERT_TRUE(call.has_value());
  // The arguments are the handle, kind, start, count and size. The last case was refused, yet it
  // is in the journal like any other call.
  EXPECT_EQ(call->args, (std::vector<std::int64_t>{h, 5, 2147483647, 2, 6}));

  // A kind without records and an override of the current index.
  Bytes dest(16);
  // Kind 7 is listed for the symbol but holds no records, so even the smallest window is refused.
  const NQTickRequest none = Request(7, 1, 1, 4);
  EXPECT_EQ(NQGetSymbolTick(h, dest.data(), &none, ""), 0);
  // The override replaces the reported index only: 5 records are held, but 9 is reported. Clearing
  // the ticks must drop the override along with the records, hence 0 further down.
  SetCurrentIndex("AAA", 5, 9);
  NQCurrentIndex index{};
  EXPECT_EQ(NQGetSymbolCurrentIndex(h, &index), 1);
  EXPECT_EQ(I32(index.bytes, 4 + 4 * 1), 9);
  ClearTicks("AAA", 5);
  EXPECT_EQ(NQGetSymbolCurrentIndex(h, &index), 1);
  EXPECT_EQ(I32(index.bytes, 4 + 4 * 1), 0);
}

// The number of records copied is the smallest of the count asked for, the records held and the
// whole records that fit in the given bytes. They are taken from the end of the series but written
// oldest first.
TEST_F(RivederTest, HistoryCopiesTheNewestRecordsOldestFirstWithinBytes) {
  Bytes bars;
  for (int i = 1; i <= 5; ++i) {
    // Bars are 64 bytes with the date in the first four, which is how the copied records are told
    // apart below. Period 1 uses 40-byte records instead.
    Bytes bar(64, 0);
    PutI32(bar.data(), 0, 20240100 + i);
    bars.insert(bars.end(), bar.begin(), bar.end());
  }
  bars.resize(bars.size() + 10, 0xAB);  // a partial record is dropped
  SetHistRecords("AAA", 8, bars);
  Bytes ticks(3 * 40, 0);
  for (int i = 0; i < 3; ++i) PutI32(ticks.data() + 40 * i, 0, 20230100 + i);
  SetHistRecords("AAA", 1, ticks);
  const std::int32_t h = NQGetSymbol("AAA");
  EXPECT_EQ(NQGetSymbolHistDataCount(h, 8, "id"), 5);
  EXPECT_EQ(NQGetSymbolHistDataCount(h, 1, "id"), 3);
  EXPECT_EQ(NQGetSymbolHistDataCount(h, 9, "id"), 0);

  struct Case {
    int period, count, bytes;
    std::int32_t result;
    std::vector<std::int32_t> dates;  // of the records copied, in buffer order
  };
  // In the third row 2 * 64 + 63 = 191 bytes hold two whole bars, so the newest two are copied
  // although four were asked for. With 63 bytes no bar fits and the result is 0.
  const Case cases[] = {
      {8, 3, 3 * 64, 3, {20240103, 20240104, 20240105}},
      {8, 10, 10 * 64, 5, {20240101, 20240102, 20240103, 20240104, 20240105}},
      {8, 4, 2 * 64 + 63, 2, {20240104, 20240105}},  // bytes bound the copy
      {8, 4, 63, 0, {}},
      {8, 0, 640, 0, {}},
      {1, 2, 80, 2, {20230101, 20230102}},  // period 1: 40-byte records
      {9, 2, 128, 0, {}},
  };
  for (const Case& c : cases) {
    // The 64 spare bytes let the check after the loop look at the byte just behind the last copied
    // record, even when the copy fills the stated size.
    Bytes buffer(static_cast<std::size_t>(c.bytes) + 64, 0xEE);
    EXPECT_EQ(
        NQGetSymbolHistDataBefore2(h, c.period, buffer.data(), c.bytes, -1, 0, c.count, "id", 0, 1),
        c.result)
        << c.period << " " << c.count << " " << c.bytes;
    const int size = c.period == 1 ? 40 : 64;
    for (std::size_t i = 0; i < c.dates.size(); ++i) {
      EXPECT_EQ(I32(buffer.data(), static_cast<int>(i) * size), c.dates[i]);
    }
    EXPECT_EQ(buffer[c.dates.size() * static_cast<std::size_t>(size)], 0xEE);
  }
  const auto call = LastCall(Fn::GetSymbolHistDataBefore2);
  ASSERT_TRUE(call.has_value());
  // The numbers are kept in call order; the buffer pointer and the id text are left out of them.
  EXPECT_EQ(call->args, (std::vector<std::int64_t>{h, 9, 128, -1, 0, 2, 0, 1}));

  SetHistAckDate("AAA", 8, 20240108);
  EXPECT_EQ(NQGetSymbolHistAckDate(h, 8), 20240108);
  EXPECT_EQ(NQGetSymbolHistAckDate(h, 9), 0);
}

// Period 0 acts as the default: a period with its own lot size uses that, others take the one of
// period 0, and with neither set the answer is 0.
TEST_F(RivederTest, LotSizeFallsBackToPeriodZero) {
  const std::int32_t h = NQGetSymbol("AAA");
  EXPECT_EQ(NQGetSymbolLotSize(h, 3), 0);
  SetLotSize("AAA", 0, 1000);
  SetLotSize("AAA", 8, 1);
  EXPECT_EQ(NQGetSymbolLotSize(h, 8), 1);
  EXPECT_EQ(NQGetSymbolLotSize(h, 3), 1000);
  EXPECT_EQ(NQGetSymbolLotSize(h, 0), 1000);
  EXPECT_EQ(NQGetSymbolLotSize(0, 8), 0);
}

// NQSymbolGetMinTick hands over a freshly allocated block that the caller must free, or a null
// pointer with result 0. The update range is a text written into a caller buffer of 260 bytes.
TEST_F(RivederTest, MinuteBlocksAndUpdateRanges) {
  std::vector<NQMinTickRecord> minutes(4);
  for (int i = 0; i < 4; ++i) {
    std::memset(minutes[i].bytes, 0, sizeof(minutes[i].bytes));
    // Times are one minute apart, so a record's time gives its number: record 3 has 32400 + 120 =
    // 32520.
    PutI32(minutes[i].bytes, NQMinTickRecord::kTime, 32400 + 60 * i);
  }
  SetMinRecords("AAA", 1, minutes);
  const std::int32_t h = NQGetSymbol("AAA");
  EXPECT_EQ(NQSymbolGetMinTickCount(h, 1), 4);
  EXPECT_EQ(NQSymbolGetMinTickCount(h, 5), 0);

  struct Case {
    int first, count;
    std::int32_t result;
    int first_time;
  };
  // A count of 0 or less means up to the last record: from record 2 that is 3 of the 4. A count
  // that is too large is cut, so 10 from record 3 gives 2. A first record of 0 or beyond the last
  // gives nothing.
  const Case cases[] = {
      {1, 0, 4, 32400},  {2, -1, 3, 32460}, {2, 2, 2, 32460},
      {3, 10, 2, 32520}, {5, 1, 0, 0},      {0, 2, 0, 0},
  };
  for (const Case& c : cases) {
    int sentinel = 0;
    void* block = &sentinel;  // must be overwritten either way
    EXPECT_EQ(NQSymbolGetMinTick(h, 1, c.first, c.count, &block), c.result) << c.first;
    if (c.result == 0) {
      EXPECT_EQ(block, nullptr);
      continue;
    }
    ASSERT_NE(block, nullptr);
    const auto* p = static_cast<const std::uint8_t*>(block);
    EXPECT_EQ(I32(p, 0), c.first_time);
    // Checks the last record in the block. With first 2 and result 3 it is record 4, at 32400 + 60
    // * 3 = 32580, found 2 * 40 bytes into the block.
    EXPECT_EQ(I32(p, (c.result - 1) * 40), 32400 + 60 * (c.first + c.result - 2));
    std::free(block);  // the receiver frees with free
  }

  char text[260];
  // No text was set and no ticks carry minute numbers, so the window itself comes back.
  EXPECT_EQ(NQSymbolGetMinDataUpdateRange(h, 1, 241, 3, text), 1);
  EXPECT_STREQ(text, "241,3");
  SetMinUpdateRange("AAA", 1, "17");
  EXPECT_EQ(NQSymbolGetMinDataUpdateRange(h, 1, 241, 3, text), 1);
  EXPECT_STREQ(text, "17");
  EXPECT_EQ(LastCall(Fn::SymbolGetMinDataUpdateRange)->text, "17");
  SetMinUpdateRange("AAA", 1, std::string(400, '9'));
  std::memset(text, 'z', sizeof(text));
  EXPECT_EQ(NQSymbolGetMinDataUpdateRange(h, 1, 1, 1, text), 1);
  // Of the 400 characters, 259 are kept and the terminator takes the last byte of the 260.
  EXPECT_EQ(text[259], '\0');
  EXPECT_EQ(std::strlen(text), 259u);
  EXPECT_EQ(NQSymbolGetMinDataUpdateRange(h, 1, 1, 1, nullptr), 0);
}

// Sizes differ from record to record within one kind, so neither finding a record nor padding it
// may rely on the size of its neighbours.
TEST_F(RivederTest, RecordsOfChangingSizeKeepTheirBytes) {
  // The first records share one size, then the sizes differ: every record keeps its own bytes
  // and is fetched in the request's size, across the change.
  const std::vector<Bytes> records = {Seq(6, 10), Seq(6, 20), Seq(4, 30), Seq(9, 40), Seq(6, 50)};
  for (const Bytes& r : records) AppendTick("AAA", 5, r);
  const std::int32_t h = NQGetSymbol("AAA");
  struct Case {
    int start, count, size;
  };
  // The third window joins a 4-byte record, padded with five zeros, to a 9-byte one delivered
  // whole.
  const Case cases[] = {{1, 5, 6}, {2, 3, 6}, {3, 2, 9}, {4, 1, 2}, {1, 2, 6}};
  for (const Case& c : cases) {
    // One byte more than the window needs; it must still be 0xEE after the call.
    Bytes dest(static_cast<std::size_t>(c.count * c.size) + 1, 0xEE);
    const NQTickRequest req = Request(5, c.start, c.count, c.size);
    ASSERT_EQ(NQGetSymbolTick(h, dest.data(), &req, ""), c.start + c.count - 1) << c.start;
    Bytes want;
    for (int n = c.start; n < c.start + c.count; ++n) {
      Bytes r = records[static_cast<std::size_t>(n - 1)];
      r.resize(static_cast<std::size_t>(c.size), 0);
      want.insert(want.end(), r.begin(), r.end());
    }
    want.push_back(0xEE);
    EXPECT_EQ(dest, want) << c.start << "+" << c.count << "x" << c.size;
  }
  // The quote carries the newest record (6 bytes) in the layout's size.
  AppendTick("AAA", 1, Seq(3, 60));
  AppendTick("AAA", 1, Seq(12, 70));
  const NQQuoteLayout layout = Layout(1, 0, {{1, 12}});
  Bytes buffer(12);
  // The previous record of this kind had 3 bytes. The newer one must come back with all 12, not
  // cut to the earlier size.
  ASSERT_EQ(NQGetSymbolQuote(h, buffer.data(), &layout, nullptr, ""), 1);
  EXPECT_EQ(buffer, Seq(12, 70));
}

// Stores 5000 records and reads windows that start and end at awkward places. The expected bytes
// come from a plain vector kept alongside, so the way the series is stored has no part in the
// expectation.
TEST_F(RivederTest, LongSeriesReadBackInEveryWindowAcrossTheirChunks) {
  // Thousands of records, whose slots lie in many chunks of growing size; one record of another
  // size late in the day (every slot laid out again); minute numbers from the 1000th record on.
  std::vector<Bytes> records;
  for (int n = 1; n <= 5000; ++n) {
    Bytes r(n == 4000 ? 11 : 7);
    // The bytes depend on the record number, so a window shifted by one record does not match.
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(n * 31 + i);
    // Records before 1000 pass 0, meaning no minute record. From there on two consecutive numbers
    // share a minute: 1001 and 1002 both give 501.
    AppendTick("AAA", 5, r, n >= 1000 ? (n + 1) / 2 : 0);
    records.push_back(std::move(r));
  }
  const std::int32_t h = NQGetSymbol("AAA");
  struct Case {
    int start, count, size;
  };
  // Windows within the first chunks, across chunk ends (slots 16, 32, 64, ..., 1024 and every
  // 1024 after 1024 for 7-byte slots before the wider record; others after it), the whole day.
  const Case cases[] = {{1, 16, 7},     {15, 3, 7},    {16, 18, 7},  {1000, 100, 7},
                        {2040, 20, 7},  {3990, 20, 7}, {3990, 20, 11}, {1, 5000, 7},
                        {4001, 1000, 4}};
  for (const Case& c : cases) {
    // Exactly the size of the window, with nothing to spare for a write beyond it.
    Bytes dest(static_cast<std::size_t>(c.count * c.size));
    const NQTickRequest req = Request(5, c.start, c.count, c.size);
    ASSERT_EQ(NQGetSymbolTick(h, dest.data(), &req, ""), c.start + c.count - 1) << c.start;
    Bytes want;
    for (int n = c.start; n < c.start + c.count; ++n) {
      Bytes r = records[static_cast<std::size_t>(n - 1)];
      r.resize(static_cast<std::size_t>(c.size), 0);
      want.insert(want.end(), r.begin(), r.end());
    }
    EXPECT_EQ(dest, want) << c.start << "+" << c.count << "x" << c.size;
  }
  char text[260];
  // The window covers records 990 to 1009. The first ten have no number and do not count; the rest
  // span 500 to 505, which is 6 minute records starting at 500.
  ASSERT_EQ(NQSymbolGetMinDataUpdateRange(h, 5, 990, 20, text), 1);
  EXPECT_STREQ(text, "500,6");  // records 1000..1009 went into minutes 500..505
  // The window is cut at record 5000. Records 4999 and 5000 both went into minute record 2500.
  ASSERT_EQ(NQSymbolGetMinDataUpdateRange(h, 5, 4999, 5, text), 1);
  EXPECT_STREQ(text, "2500,1");
}

// The answer is the lowest minute number in the window and the width of the span up to the
// highest, written as "first,count". Ticks without a number are skipped, and a window holding no
// numbers at all gives "0,0".
TEST_F(RivederTest, UpdateRangesFromTheTicksMinuteNumbers) {
  // Ticks 1..7 of kind 1 went into minute records 1, 1, 2, 2, 2, (none), 4.
  for (std::int32_t m : {1, 1, 2, 2, 2, 0, 4}) AppendTick("AAA", 1, Seq(12, 0), m);
  const std::int32_t h = NQGetSymbol("AAA");
  struct Case {
    int start, count;
    const char* want;
  };
  // Ticks 1 to 7 reach from minute 1 to minute 4, so the count is 4 although no tick went into
  // minute 3. Window 5, 10 is cut to ticks 5 to 7 with numbers 2, none and 4, which gives "2,3".
  const Case cases[] = {
      {1, 2, "1,1"},
      {2, 2, "1,2"},
      {3, 3, "2,1"},
      {1, 7, "1,4"},
      {6, 1, "0,0"},  // a tick that went into no minute record
      {6, 2, "4,1"},
      {5, 10, "2,3"},  // cut to the ticks held
      {8, 1, "0,0"},
      {0, 2, "1,1"},
      {3, 0, "0,0"},
      {3, -2, "0,0"},
      {2147483647, 2147483647, "0,0"},  // no overflow in start + count
  };
  char text[260];
  for (const Case& c : cases) {
    ASSERT_EQ(NQSymbolGetMinDataUpdateRange(h, 1, c.start, c.count, text), 1);
    EXPECT_STREQ(text, c.want) << c.start << "+" << c.count;
  }
  EXPECT_EQ(LastCall(Fn::SymbolGetMinDataUpdateRange)->text, "0,0");

  // Numbers that go back still give the range from the lowest to the highest.
  for (std::int32_t m : {3, 1, 2}) AppendTick("AAA", 7, Seq(4, 0), m);
  ASSERT_EQ(NQSymbolGetMinDataUpdateRange(h, 7, 1, 3, text), 1);
  EXPECT_STREQ(text, "1,3");
  ASSERT_EQ(NQSymbolGetMinDataUpdateRange(h, 7, 2, 2, text), 1);
  EXPECT_STREQ(text, "1,2");

  // Ticks appended before the first number count as going into none.
  AppendTick("AAA", 5, Seq(6, 0));
  AppendTick("AAA", 5, Seq(6, 0), 9);
  // Once a kind has one number, its earlier ticks answer "0,0" and no longer echo the window.
  ASSERT_EQ(NQSymbolGetMinDataUpdateRange(h, 5, 1, 1, text), 1);
  EXPECT_STREQ(text, "0,0");
  ASSERT_EQ(NQSymbolGetMinDataUpdateRange(h, 5, 1, 2, text), 1);
  EXPECT_STREQ(text, "9,1");

  // A set text wins; a kind without numbers echoes; clearing the ticks drops the numbers.
  SetMinUpdateRange("AAA", 7, "5,5");
  ASSERT_EQ(NQSymbolGetMinDataUpdateRange(h, 7, 1, 3, text), 1);
  EXPECT_STREQ(text, "5,5");
  AppendTick("BBB", 1, Seq(12, 0));
  const std::int32_t b = NQGetSymbol("BBB");
  // The only tick of BBB came without a number, so this kind still echoes.
  ASSERT_EQ(NQSymbolGetMinDataUpdateRange(b, 1, 241, 3, text), 1);
  EXPECT_STREQ(text, "241,3");
  ClearTicks("AAA", 1);
  // With the numbers in place this window gave "1,1" above. The echo "1,2" shows that they went
  // with the ticks.
  ASSERT_EQ(NQSymbolGetMinDataUpdateRange(h, 1, 1, 2, text), 1);
  EXPECT_STREQ(text, "1,2");
}

// The answer must match snprintf byte for byte, which is used here as the reference.
TEST_F(RivederTest, EchoedUpdateRangesPrintAsPrintfDoes) {
  // No set text and no minute numbers: the window comes back as "%d,%d" would print it, with
  // the text's terminator and nothing after it written.
  const std::int32_t h = NQGetSymbol("AAA");
  // Chosen for the signs, for a number with inner zeros and for INT32_MIN, whose negation does not
  // fit in 32 bits and so breaks a conversion that simply flips the sign.
  const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 0},
                                                         {241, 3},
                                                         {-1, 5},
                                                         {7, -10},
                                                         {1000000000, 9},
                                                         {INT32_MAX, -1},
                                                         {INT32_MIN, 0},
                                                         {INT32_MIN, INT32_MIN},
                                                         {-2147483647, INT32_MAX}};
  for (const auto& [start, count] : cases) {
    char want[64];
    std::snprintf(want, sizeof(want), "%d,%d", start, count);
    char text[260];
    std::memset(text, 'z', sizeof(text));
    ASSERT_EQ(NQSymbolGetMinDataUpdateRange(h, 5, start, count, text), 1);
    EXPECT_STREQ(text, want);
    // The byte right behind the terminator must be as it was, so a caller's buffer is not cleared
    // to its end.
    EXPECT_EQ(text[std::strlen(want) + 1], 'z') << want;
    EXPECT_EQ(LastCall(Fn::SymbolGetMinDataUpdateRange)->text, want);
  }
  // A set text with a NUL inside ends there, in the answer and in the journal.
  SetMinUpdateRange("AAA", 5, std::string("4,2\0junk", 8));
  char text[260];
  std::memset(text, 'z', sizeof(text));
  ASSERT_EQ(NQSymbolGetMinDataUpdateRange(h, 5, 1, 1, text), 1);
  EXPECT_STREQ(text, "4,2");
  // The text ends at index 3; a copy by length would have put the "j" here.
  EXPECT_EQ(text[4], 'z');
  EXPECT_EQ(LastCall(Fn::SymbolGetMinDataUpdateRange)->text, "4,2");
  // Refused calls write nothing and journal no text.
  Fail(Fn::SymbolGetMinDataUpdateRange);
  ASSERT_EQ(NQSymbolGetMinDataUpdateRange(h, 5, 1, 1, text), 0);
  // Still the first character of the previous answer.
  EXPECT_EQ(text[0], '4');
  // The refused call has its own journal entry; otherwise the last text would still be "4,2".
  EXPECT_EQ(LastCall(Fn::SymbolGetMinDataUpdateRange)->text, "");
}

// The steps build on one another, so their order matters. After each one both read paths are
// checked, the index call and the quote, since both must show a change on the very next call.
TEST_F(RivederTest, CurrentIndexesFollowEveryChangeOfTheSeries) {
  // Each step changes the series or the listed kinds; the current indexes and the carried record
  // of tick kind 1 that a refresh sees follow at once.
  const std::int32_t h = NQGetSymbol("AAA");
  // Reads four slots although only three kinds are listed, so the last one must stay 0 throughout.
  const auto indexes = [&] {
    NQCurrentIndex index{};
    EXPECT_EQ(NQGetSymbolCurrentIndex(h, &index), 1);
    std::vector<std::int32_t> out;
    for (int i = 0; i < 4; ++i) out.push_back(I32(index.bytes, NQCurrentIndex::kIndexes + 4 * i));
    return out;
  };
  const auto carried = [&] {
    // With a quote size of 0 the buffer holds nothing but the newest record of kind 1, or zeros if
    // there is none.
    const NQQuoteLayout layout = Layout(1, 0, {{1, 12}});
    Bytes buffer(12, 0xEE);
    EXPECT_EQ(NQGetSymbolQuote(h, buffer.data(), &layout, nullptr, ""), 1);
    return buffer;
  };
  // Moves kind 7 to the front, drops kind 5 and adds kind 8, so the indexes must be found by kind
  // and not by their former place.
  SymbolDef swapped;
  swapped.code = "AAA";
  swapped.tick_kinds = {{7, 9, 4, true, false}, {1, 2, 12, true, true}, {8, 2, 12, false, false}};
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<std::int32_t> want;
    Bytes kind1;
  };
  // When the kinds are listed anew, the records of 7 and 1 are kept and give 1, 1, while the
  // override of kind 5 disappears from view because 5 is no longer listed. The final batch puts
  // two records into kind 8 and empties kind 7: 0, 1, 2.
  const Step steps[] = {
      {"nothing appended", [] {}, {0, 0, 0, 0}, Bytes(12, 0)},
      {"two ticks of kind 1",
       [] {
         AppendTick("AAA", 1, Seq(12, 1));
         AppendTick("AAA", 1, Seq(12, 2));
       },
       {2, 0, 0, 0},
       Seq(12, 2)},
      {"a first tick of kind 7", [] { AppendTick("AAA", 7, Seq(4, 3)); }, {2, 0, 1, 0}, Seq(12, 2)},
      {"an override of kind 5", [] { SetCurrentIndex("AAA", 5, 9); }, {2, 9, 1, 0}, Seq(12, 2)},
      {"kind 1 cleared", [] { ClearTicks("AAA", 1); }, {0, 9, 1, 0}, Bytes(12, 0)},
      {"kind 1 anew",
       [] { AppendTick(FeedSymbol("AAA"), 1, Seq(12, 4)); },
       {1, 9, 1, 0},
       Seq(12, 4)},
      {"kinds listed anew", [&] { DefineSymbol(swapped); }, {1, 1, 0, 0}, Seq(12, 4)},
      {"a kind listed last",
       [] {
         FeedBatch batch(FeedSymbol("AAA"));
         batch.AppendTick(8, Seq(12, 5));
         batch.AppendTick(8, Seq(12, 6));
         batch.ClearTicks(7);
       },
       {0, 1, 2, 0},
       Seq(12, 4)},
  };
  // Running the change and reading straight after it leaves no other call in between that could
  // bring the indexes up to date.
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(indexes(), step.want) << step.what;
    EXPECT_EQ(carried(), step.kind1) << step.what;
  }
}

// Handle numbers start again after Reset, so a number alone does not identify a symbol for good.
// Calls are made on the handle before and after it changes meaning, so an answer remembered for
// the old symbol would be noticed.
TEST_F(RivederTest, HandleNumbersUsedAgainNameTheirNewSymbol) {
  // Handle 1 names AAA, then (after a Reset) BBB: calls on it must reach the symbol it names now.
  ASSERT_EQ(NQGetSymbol("AAA"), 1);
  NQSymbolBaseAttr attr{};
  ASSERT_EQ(NQGetSymbolBaseAttr(1, &attr), 1);
  EXPECT_EQ(Text(attr.bytes, NQSymbolBaseAttr::kCode, 20), "AAA");
  Reset();
  EXPECT_EQ(NQGetSymbolBaseAttr(1, &attr), 0);
  SymbolDef b;
  b.code = "BBB";
  DefineSymbol(b);
  ASSERT_EQ(NQGetSymbol("BBB"), 1);
  ASSERT_EQ(NQGetSymbolBaseAttr(1, &attr), 1);
  EXPECT_EQ(Text(attr.bytes, NQSymbolBaseAttr::kCode, 20), "BBB");
  // A released handle, just used, answers 0; the other open one still answers.
  ASSERT_EQ(NQGetSymbol("BBB"), 2);
  ASSERT_EQ(NQSymbolAddQuote(2, 1), 1);
  ASSERT_EQ(NQReleaseSymbol(2), 1);
  EXPECT_EQ(NQSymbolAddQuote(2, 1), 0);
  EXPECT_EQ(NQSymbolAddQuote(1, 1), 1);
  // One add came through handle 2 before its release and one through handle 1. Releasing a handle
  // does not take back the subscriptions made with it.
  EXPECT_EQ(QuoteSubscriptions("BBB"), 2);
}

// A FeedRef spares the lookup by code. It survives a redefinition of its symbol but not a Reset,
// and feed calls report a stale or empty reference by returning false.
TEST_F(RivederTest, FeedReferencesAppendSetAndPutUntilReset) {
  EXPECT_TRUE(FeedSymbol("NONE").empty());
  EXPECT_FALSE(AppendTick(FeedSymbol("NONE"), 1, Seq(12, 0)));
  EXPECT_FALSE(SetQuoteRecord(FeedRef(), Seq(8, 0)));

  const FeedRef ref = FeedSymbol("AAA");
  ASSERT_FALSE(ref.empty());
  EXPECT_TRUE(AppendTick(ref, 1, Seq(12, 1), 1));
  EXPECT_TRUE(SetQuoteRecord(ref, Seq(8, 100)));
  NQMinTickRecord minute{};
  PutI32(minute.bytes, NQMinTickRecord::kTime, 34200);
  struct Case {
    int number;
    bool ok;
    int count_after;
  };
  // A minute record may replace one already held or follow directly after the last, so the number
  // must lie between 1 and the count plus 1. With none held, 2 is refused; with two held, 4 is
  // refused because it would leave a gap at 3.
  const Case cases[] = {{0, false, 0}, {2, false, 0}, {1, true, 1},  {1, true, 1},
                        {2, true, 2},  {4, false, 2}, {-1, false, 2}};
  const std::int32_t h = NQGetSymbol("AAA");
  for (const Case& c : cases) {
    // Stamps the record with its own number, so the block read back below shows which one sits
    // where.
    PutI32(minute.bytes, NQMinTickRecord::kClose, c.number);
    EXPECT_EQ(PutMinRecord(ref, 1, c.number, minute), c.ok) << c.number;
    EXPECT_EQ(NQSymbolGetMinTickCount(h, 1), c.count_after) << c.number;
  }
  void* block = nullptr;
  ASSERT_EQ(NQSymbolGetMinTick(h, 1, 1, 0, &block), 2);
  EXPECT_EQ(I32(static_cast<const std::uint8_t*>(block), NQMinTickRecord::kClose), 1);  // replaced
  std::free(block);

  // One batch, several steps; the quote shows them.
  {
    // The inner scope ends the batch before the quote is read.
    FeedBatch batch(ref);
    ASSERT_TRUE(batch.ok());
    EXPECT_TRUE(batch.AppendTick(1, Seq(12, 2)));
    EXPECT_TRUE(batch.AppendTick(7, Seq(4, 3)));
    EXPECT_TRUE(batch.SetQuoteRecord(Seq(8, 9)));
  }
  const NQQuoteLayout layout = Layout(2, 8, {{1, 12}, {7, 4}});
  Bytes buffer(24);
  NQCurrentIndex index{};
  ASSERT_EQ(NQGetSymbolQuote(h, buffer.data(), &layout, &index, ""), 1);
  Bytes want = Seq(8, 9);
  for (const Bytes& part : {Seq(12, 2), Seq(4, 3)})
    want.insert(want.end(), part.begin(), part.end());
  EXPECT_EQ(buffer, want);
  // Kind 1 has two records, one appended through the reference and one in the batch; kind 7 has
  // the one from the batch.
  EXPECT_EQ(I32(index.bytes, 4), 2);
  EXPECT_EQ(I32(index.bytes, 12), 1);

  // Redefining keeps the reference; Reset makes it stale, also for a symbol defined anew.
  SymbolDef plain;
  plain.code = "AAA";
  DefineSymbol(plain);
  // The new definition sets no tick kinds, yet the append is accepted: feeding a kind does not
  // depend on its being listed.
  EXPECT_TRUE(AppendTick(ref, 1, Seq(12, 4)));
  Reset();
  DefineSymbol(plain);
  EXPECT_FALSE(AppendTick(ref, 1, Seq(12, 5)));
  EXPECT_FALSE(FeedBatch(ref).ok());
  EXPECT_FALSE(PutMinRecord(ref, 1, 1, minute));
  // A fresh lookup after Reset gives a reference that works again.
  EXPECT_TRUE(AppendTick(FeedSymbol("AAA"), 1, Seq(12, 6)));
}

// Runs a writer thread against a reader in the test's own thread. Both values compared come out of
// a single quote call, so a mismatch can only mean that the call saw half a batch.
TEST_F(RivederTest, BatchIsSeenWholeByProxyCallers) {
  // The writer stamps the quote with the number of the tick it appends in the same batch; a
  // reader must never see a quote whose stamp differs from the current index.
  const FeedRef ref = FeedSymbol("BBB");
  constexpr int kTicks = 2000;
  std::thread writer([&] {
    for (int i = 1; i <= kTicks; ++i) {
      FeedBatch batch(ref);
      Bytes quote(8, 0);
      // The tick number goes into the first four bytes of the quote; the tick appended next brings
      // the index to the same number.
      PutI32(quote.data(), 0, i);
      batch.AppendTick(1, Seq(12, 0));
      batch.SetQuoteRecord(quote);
    }
  });
  const std::int32_t h = NQGetSymbol("BBB");
  const NQQuoteLayout layout = Layout(0, 8, {});
  int torn = 0;
  int last = 0;
  // Ends when the reader has seen the last tick. It may miss numbers in between, and before the
  // first batch both values are 0, which counts as a match.
  while (last < kTicks) {
    std::uint8_t buffer[8];
    NQCurrentIndex index{};
    ASSERT_EQ(NQGetSymbolQuote(h, buffer, &layout, &index, ""), 1);
    last = I32(index.bytes, 4);
    if (I32(buffer, 0) != last) ++torn;
  }
  writer.join();
  EXPECT_EQ(torn, 0);
}

// PutHistRecords keeps the records before the given number and replaces everything from there on
// with the new ones. Old records are not kept behind a shorter replacement.
TEST_F(RivederTest, HistoryRecordsPutFromARecordOn) {
  const auto bars = [](std::vector<std::int32_t> dates) {
    Bytes b;
    for (std::int32_t d : dates) {
      Bytes bar(64, 0);
      PutI32(bar.data(), 0, d);
      b.insert(b.end(), bar.begin(), bar.end());
    }
    return b;
  };
  const auto dates = [](const Bytes& b) {
    std::vector<std::int32_t> out;
    for (std::size_t i = 0; i + 64 <= b.size(); i += 64) out.push_back(I32(b.data() + i, 0));
    return out;
  };
  struct Case {
    const char* name;
    int first;
    std::vector<std::int32_t> put;
    std::vector<std::int32_t> want;
  };
  // Putting 7, 8, 9 from record 2 keeps only record 1 and yields four records. An empty put from
  // record 2 therefore works as a cut.
  const Case cases[] = {
      {"append after the last", 4, {4}, {1, 2, 3, 4}},
      {"replace the newest", 3, {9}, {1, 2, 9}},
      {"replace the newest two, add one", 2, {7, 8, 9}, {1, 7, 8, 9}},
      {"past the end appends", 100, {4}, {1, 2, 3, 4}},
      {"below 1 replaces all", 0, {5}, {5}},
      {"nothing from record 2 on", 2, {}, {1}},
  };
  for (const Case& c : cases) {
    // Back to three known records, so a case does not depend on the one before it.
    SetHistRecords("AAA", 9, bars({1, 2, 3}));
    PutHistRecords("AAA", 9, c.first, bars(c.put));
    EXPECT_EQ(dates(HistRecords("AAA", 9)), c.want) << c.name;
  }
  // A partial record is dropped; 40-byte records for period 1; unknown codes and periods empty.
  Bytes partial = bars({6});
  // 100 bytes are one 64-byte record and 36 left over. The last case leaves one record held, so
  // two are expected after the put.
  partial.resize(100, 0);
  PutHistRecords("AAA", 9, 2, partial);
  EXPECT_EQ(HistRecords("AAA", 9).size(), 2u * 64);
  PutHistRecords("AAA", 1, 1, Bytes(100, 0));
  // Records of 40 bytes: 100 bytes give two, and the remaining 20 are dropped.
  EXPECT_EQ(HistRecords("AAA", 1).size(), 80u);
  EXPECT_EQ(NQGetSymbolHistDataCount(NQGetSymbol("AAA"), 1, ""), 2);
  EXPECT_TRUE(HistRecords("AAA", 10).empty());
  EXPECT_TRUE(HistRecords("NONE", 9).empty());
}

// Registrations are numbered from 1 and hold a list of codes of their own, apart from symbol
// handles; CCC is accepted although no such symbol is defined.
TEST_F(RivederTest, QuoteRegistrations) {
  const std::int32_t r1 = NQAddQuote("AAA,BBB", 1, 1);
  const std::int32_t r2 = NQAddQuote("BBB", 1, 1);
  EXPECT_EQ(r1, 1);
  EXPECT_EQ(r2, 2);
  EXPECT_EQ(RegistrationCodes(r1), "AAA,BBB");
  EXPECT_EQ(NQUpdateQuote(r1, "CCC", 1, 1), 1);
  // An update replaces the list and does not add to it.
  EXPECT_EQ(RegistrationCodes(r1), "CCC");
  EXPECT_EQ(NQUpdateQuote(99, "CCC", 1, 1), 0);
  EXPECT_EQ(NQRemoveQuote(-1, 1, 1), 0);
  EXPECT_EQ(NQRemoveQuote(99, 1, 1), 0);
  EXPECT_EQ(OpenRegistrations(), 2);
  EXPECT_EQ(NQRemoveQuote(r1, 1, 1), 1);
  EXPECT_EQ(NQRemoveQuote(r1, 1, 1), 0);
  EXPECT_EQ(OpenRegistrations(), 1);
  EXPECT_EQ(RegistrationCodes(r1), "");
  EXPECT_EQ(Journal(Fn::AddQuote)[0].text, "AAA,BBB");
  EXPECT_EQ(Journal(Fn::UpdateQuote)[0].args, (std::vector<std::int64_t>{r1, 1, 1}));
}

// NQGetSpreadRule hands over an allocated copy that the caller frees. SetSpreadRuleAnswer then
// forces the result, count and block independently, which lets a test produce combinations that
// contradict each other.
TEST_F(RivederTest, SpreadRulesAreFreshCopiesAndAnswersCanBeForced) {
  SpreadRule sentinel{};
  // Starts out non-null, so the null expected below proves that the call wrote the pointer even
  // with nothing to deliver.
  SpreadRule* rows = &sentinel;
  std::int32_t count = 7;
  EXPECT_EQ(NQGetSpreadRule(&rows, &count), 0);  // no table
  EXPECT_EQ(rows, nullptr);
  EXPECT_EQ(count, 0);

  std::vector<SpreadRule> table(2);
  std::memset(table.data(), 0, table.size() * sizeof(SpreadRule));
  table[0].id = 3;
  table[1].id = 4;
  table[1].ranges[0].upper = -1;
  SetSpreadRules(table);
  SpreadRule* first = nullptr;
  ASSERT_NE(NQGetSpreadRule(&first, &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(first[1].id, 4);
  first[1].ranges[0].upper = 2147483647;  // the receiver owns and may change its copy
  SpreadRule* second = nullptr;
  ASSERT_NE(NQGetSpreadRule(&second, &count), 0);
  EXPECT_NE(first, second);
  // The first copy was changed before this one was fetched; the table still delivers -1.
  EXPECT_EQ(second[1].ranges[0].upper, -1);
  std::free(first);
  std::free(second);

  struct Case {
    const char* name;
    std::int32_t result;
    std::int32_t count;
    bool block;
  };
  const Case cases[] = {
      {"failure with a block", 0, 2, true},
      {"negative count", 1, -3, true},
      {"count 0 with a block", 1, 0, true},
      {"success without a block", 1, 2, false},
  };
  for (const Case& c : cases) {
    // Only one row is supplied whatever count is announced, so the loop may read rows[0] but must
    // not trust the count.
    SetSpreadRuleAnswer(c.result, std::span<const SpreadRule>(table.data(), 1), c.count, c.block);
    rows = nullptr;
    EXPECT_EQ(NQGetSpreadRule(&rows, &count), c.result) << c.name;
    EXPECT_EQ(count, c.count) << c.name;
    EXPECT_EQ(rows != nullptr, c.block) << c.name;
    if (rows != nullptr) {
      EXPECT_EQ(rows[0].id, 3);
    }
    // For the case without a block this is free(nullptr), which does nothing.
    std::free(rows);
  }
  ClearSpreadRuleAnswer();
  // Clearing the forced answer brings back the table set earlier. The fault overrides it for one
  // call, and the call after that succeeds again.
  Fail(Fn::GetSpreadRule, {}, 1);
  EXPECT_EQ(NQGetSpreadRule(&rows, &count), 0);
  EXPECT_EQ(rows, nullptr);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(NQGetSpreadRule(&rows, &count), 1);  // the fault was used up
  std::free(rows);
}

// An entry holds the function, its number arguments, its text and its result. The handle comes
// first among the arguments where there is one, and the code passed to NQGetSymbol is kept as
// text.
TEST_F(RivederTest, JournalRecordsEveryCallInOrder) {
  const std::int32_t h = NQGetSymbol("AAA");
  NQSymbolAddTick(h, 7, 1);
  NQSymbolClearBuffer(h, 3, "");
  NQSymbolUpdateData(h, 4, "");
  const std::vector<Call> j = Journal();
  ASSERT_EQ(j.size(), 4u);
  EXPECT_EQ(j[0].fn, Fn::GetSymbol);
  EXPECT_EQ(j[0].text, "AAA");
  EXPECT_EQ(j[0].result, h);
  EXPECT_TRUE(j[0].args.empty());
  EXPECT_EQ(j[1].args, (std::vector<std::int64_t>{h, 7, 1}));
  EXPECT_EQ(j[1].result, 1);
  EXPECT_EQ(j[2].fn, Fn::SymbolClearBuffer);
  EXPECT_EQ(j[2].args, (std::vector<std::int64_t>{h, 3}));
  EXPECT_EQ(j[2].result, 1);
  EXPECT_EQ(CallCount(Fn::SymbolUpdateData), 1);
  EXPECT_STREQ(FnName(Fn::SymbolGetMinDataUpdateRange), "NQSymbolGetMinDataUpdateRange");
  EXPECT_STREQ(FnName(Fn::GetSpreadRule), "NQGetSpreadRule");
  EXPECT_FALSE(LastCall(Fn::RemoveQuote).has_value());

  EnableJournal(false);
  NQSymbolAddQuote(h, 1);
  EnableJournal(true);
  // The call was made while the journal was off, and turning it on again does not add it later.
  EXPECT_EQ(CallCount(Fn::SymbolAddQuote), 0);
  ClearJournal();
  EXPECT_TRUE(Journal().empty());
}

// Fail makes a call return 0 without doing its work, while Answer lets the work happen and changes
// only the result. Both can be limited to one code and to a number of calls.
TEST_F(RivederTest, FaultsScopedToOneCodeAndCounted) {
  const std::int32_t a = NQGetSymbol("AAA");
  const std::int32_t b = NQGetSymbol("BBB");
  Fail(Fn::SymbolAddTick, "BBB", 1);
  // A call for another code neither fails nor uses up the single fault meant for BBB.
  EXPECT_EQ(NQSymbolAddTick(a, 1, 1), 1);
  EXPECT_EQ(NQSymbolAddTick(b, 1, 1), 0);  // failed, nothing counted
  EXPECT_EQ(TickSubscriptions("BBB", 1), 0);
  EXPECT_EQ(NQSymbolAddTick(b, 1, 1), 1);  // used up
  EXPECT_EQ(TickSubscriptions("BBB", 1), 1);
  // The failed call is journaled with the result its caller saw.
  EXPECT_EQ(Journal(Fn::SymbolAddTick)[1].result, 0);

  // Answer overrides the result, the work still happens.
  Answer(Fn::SymbolClearBuffer, 7, "AAA");
  EXPECT_EQ(NQSymbolClearBuffer(a, 0, ""), 7);
  EXPECT_EQ(NQSymbolClearBuffer(a, 0, ""), 7);
  EXPECT_EQ(NQSymbolClearBuffer(b, 0, ""), 1);
  Answer(Fn::SymbolAddQuote, 0, {}, 2);
  EXPECT_EQ(NQSymbolAddQuote(b, 1), 0);
  // The caller was told 0, but the subscription was counted.
  EXPECT_EQ(QuoteSubscriptions("BBB"), 1);
  // A Fail wins over an Answer and leaves the Answer for later.
  Fail(Fn::SymbolAddQuote, "BBB", 1);
  EXPECT_EQ(NQSymbolAddQuote(b, 1), 0);
  EXPECT_EQ(QuoteSubscriptions("BBB"), 1);
  EXPECT_EQ(NQSymbolAddQuote(b, 1), 0);  // the second Answer
  EXPECT_EQ(NQSymbolAddQuote(b, 1), 1);
  // The failed call left the count at 1, the second Answer raised it to 2 behind a result of 0,
  // and the plain call made it 3.
  EXPECT_EQ(QuoteSubscriptions("BBB"), 3);

  // Functions without a handle match by the codes they name.
  Fail(Fn::GetSymbol, "BBB");
  EXPECT_EQ(NQGetSymbol("BBB"), 0);
  EXPECT_NE(NQGetSymbol("AAA"), 0);
  Fail(Fn::AddQuote, "BBB");
  // BBB is matched inside the list, even with a space after the comma.
  EXPECT_EQ(NQAddQuote("AAA, BBB", 1, 1), 0);
  const std::int32_t r = NQAddQuote("AAA", 1, 1);
  EXPECT_NE(r, 0);
  Fail(Fn::RemoveQuote, "AAA", 1);
  // The call passes only a number, so the fault is matched by the codes of that registration. It
  // stays open and can be removed by the next call.
  EXPECT_EQ(NQRemoveQuote(r, 1, 1), 0);
  EXPECT_EQ(OpenRegistrations(), 1);
  EXPECT_EQ(NQRemoveQuote(r, 1, 1), 1);

  // Handing-over functions fail with a null block.
  std::vector<NQMinTickRecord> minutes(2);
  // Two records are present, so only the fault can explain the 0 and the null block.
  SetMinRecords("AAA", 1, minutes);
  Fail(Fn::SymbolGetMinTick, "AAA", 1);
  void* block = nullptr;
  EXPECT_EQ(NQSymbolGetMinTick(a, 1, 1, 0, &block), 0);
  EXPECT_EQ(block, nullptr);

  ClearFaults();
  EXPECT_NE(NQGetSymbol("BBB"), 0);
  // The forced 7 had no limit on its number of uses; 1 shows that ClearFaults removes answers as
  // well as failures.
  EXPECT_EQ(NQSymbolClearBuffer(a, 0, ""), 1);
}

// Leaves a handle, a registration, a fault without limit and journal entries behind, then checks
// that Reset removes them and restarts both number series at 1.
TEST_F(RivederTest, ResetEmptiesEverythingAndRenumbers) {
  NQGetSymbol("AAA");
  NQAddQuote("AAA", 1, 1);
  Fail(Fn::GetSymbol);
  Reset();
  EXPECT_EQ(OpenHandles(), 0);
  EXPECT_EQ(OpenRegistrations(), 0);
  EXPECT_TRUE(Journal().empty());
  EXPECT_EQ(NQGetSymbol("AAA"), 0);  // no symbols, and no fault left
  // The journal was emptied but is still recording: this lookup is its entry.
  EXPECT_EQ(LastCall(Fn::GetSymbol)->result, 0);
  SymbolDef def;
  def.code = "AAA";
  DefineSymbol(def);
  EXPECT_EQ(NQGetSymbol("AAA"), 1);
  EXPECT_EQ(NQAddQuote("AAA", 1, 1), 1);
}

// Four threads feed and read two symbols at once, two threads to a symbol. Results inside the loop
// are not checked, since they depend on timing; the totals after the join do not.
TEST_F(RivederTest, ConcurrentCallersAndFeedersSmoke) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      const std::string code = t % 2 == 0 ? "AAA" : "BBB";
      for (int i = 0; i < kRounds; ++i) {
        const std::int32_t h = NQGetSymbol(code.c_str());
        NQSymbolAddQuote(h, 1);
        AppendTick(code, 1, Seq(12, static_cast<std::uint8_t>(i)));
        const NQQuoteLayout layout = Layout(1, 8, {{1, 12}});
        // Fits the layout exactly: 8 quote bytes and one 12-byte record. The tick request below
        // needs only 12.
        std::uint8_t buffer[20];
        NQCurrentIndex index{};
        NQGetSymbolQuote(h, buffer, &layout, &index, "id");
        // Asks for record 1, which exists by now because this thread has just appended one.
        const NQTickRequest req = Request(1, 1, 1, 12);
        NQGetSymbolTick(h, buffer, &req, "id");
        NQSymbolRemoveQuote(h, 1);
        // Reads the journal now and then while other threads are adding to it.
        if (i % 50 == 0) (void)CallCount(Fn::GetSymbolQuote);
        NQReleaseSymbol(h);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(OpenHandles(), 0);
  EXPECT_EQ(QuoteSubscriptions("AAA"), 0);
  // 4 threads times 300 rounds make 1200 entries, so no call was lost from the journal.
  EXPECT_EQ(CallCount(Fn::GetSymbolQuote), kThreads * kRounds);
  const std::int32_t h = NQGetSymbol("AAA");
  NQCurrentIndex index{};
  NQGetSymbolCurrentIndex(h, &index);
  // Two of the four threads fed AAA, 300 ticks each, so its index must be 600.
  EXPECT_EQ(I32(index.bytes, 4), kThreads / 2 * kRounds);
}

}  // namespace
}  // namespace riveder
