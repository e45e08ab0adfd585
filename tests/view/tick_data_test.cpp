// The tick data view over the in-memory proxy: requests, record contents, the high-water mark and
// what a refused refresh leaves behind.
#include "view/tick_data.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "accessor/record_layout.h"
#include "accessor/record_writer.h"
#include "format/formatter.h"
#include "symbol/quote.h"
#include "view/fetch_range.h"
#include "view_test_support.h"

namespace NQService {
namespace {

using riveder::Fn;
using view_testing::AppendTrades;
using view_testing::Owned;
using view_testing::PriceOf;
using Args = std::vector<std::int64_t>;

constexpr std::int16_t kRecordKind = 24;  // trade block, covers 28 bytes
constexpr std::int16_t kSize = 30;
constexpr std::int16_t kExtending = 1;  // tick kind whose views always extend to the newest record
constexpr std::int16_t kWindowed = 2;   // tick kind whose extent flag is 0

riveder::SymbolDef Def() {
  riveder::SymbolDef def;
  def.code = "2330";
  def.market_kind = 1;
  def.price_decimals = 2;
  def.quote_record_kind = 7;
  def.quote_record_size = 11;
  def.tick_kinds = {{kExtending, kRecordKind, kSize, false, true},
                    {kWindowed, kRecordKind, kSize, false, false}};
  return def;
}

TEST(MergeFetchRangeTest, WindowFromTheMarkOrTheNewestRecord) {
  struct Case {
    std::int32_t high_water, latest, start, count;
  };
  const Case cases[] = {
      {0, 2503, 2503, 1},     // no mark yet: the newest record only
      {2501, 2505, 2501, 5},  // from the mark through the newest
      {2506, 2505, 2505, 1},  // mark beyond the newest
      {2505, 2505, 2505, 1},  // nothing new: the newest again
      {-7, 10, 10, 1},        // a mark that is not positive
      {1, INT32_MAX, 1, INT32_MAX},
      {INT32_MIN + 1, INT32_MAX, INT32_MAX, 1},  // the count would not fit 32 bits
      {5, -3, -3, 1},
  };
  for (const Case& c : cases) {
    std::int32_t start = -99, count = -99;
    MergeFetchRange(c.high_water, c.latest, 1, &start, &count);
    EXPECT_EQ(start, c.start) << c.high_water << " " << c.latest;
    EXPECT_EQ(count, c.count) << c.high_water << " " << c.latest;
  }
  std::int32_t mark = 10;
  RaiseMark(&mark, INT32_MAX, 5);
  EXPECT_EQ(mark, INT32_MAX);  // saturated, not wrapped below the old mark
  RaiseMark(&mark, 3, 4);
  EXPECT_EQ(mark, INT32_MAX);
}

class TickDataTest : public view_testing::ViewTest {
 protected:
  CNQTickData* Create(std::int32_t tick_kind) {
    views_.emplace_back(static_cast<CNQTickData*>(symbol_->CreateTickData(tick_kind)));
    EXPECT_NE(views_.back(), nullptr);
    return views_.back().get();
  }
  // The requests of NQGetSymbolTick since the journal was cleared: {tick kind, start, count, size}.
  std::vector<Args> Requests() const {
    std::vector<Args> out;
    for (const riveder::Call& call : riveder::Journal(Fn::GetSymbolTick)) {
      out.push_back(Args(call.args.begin() + 1, call.args.end()));
    }
    return out;
  }
  // Prices of every readable record, 0 for a zero-filled one.
  static std::vector<std::int32_t> Prices(CNQTickData* view) {
    std::vector<std::int32_t> prices;
    for (std::int32_t i = 0; i < view->records().Readable(); ++i) {
      prices.push_back(view->GetRecordValue(i, TickField::kPrice));
    }
    return prices;
  }

  std::vector<Owned<CNQTickData>> views_;
};

// The numbered scenario: a full refresh, then two incremental ones.
TEST_F(TickDataTest, FullThenIncrementalRefreshes) {
  Open(Def());
  CNQTickData* view = Create(kExtending);
  EXPECT_EQ(view->GetCount(), 0);
  EXPECT_EQ(view->GetRecordValue(0, TickField::kPrice), NO_VALUE);
  EXPECT_EQ(view->GetValueAsDouble(0, TickField::kPrice), 0.0);

  AppendTrades("2330", kExtending, kRecordKind, kSize, 1, 2500);
  view->Refresh(0, 0);
  EXPECT_EQ(Requests(), (std::vector<Args>{{kExtending, 1, 2500, kSize}}));
  EXPECT_EQ(view->records().capacity(), 90000);  // 3000 records
  EXPECT_EQ(view->GetCount(), 2500);
  EXPECT_EQ(view->GetRecordValue(2499, TickField::kPrice), PriceOf(2500));
  EXPECT_EQ(view->GetRecordValue(2500, TickField::kPrice), NO_VALUE);
  EXPECT_EQ(view->GetRecordValue(-1, TickField::kPrice), NO_VALUE);
  EXPECT_EQ(view->high_water(), 0);
  const std::uint8_t* buffer = view->records().buffer();

  // The mark 0 gives the newest record only; the gap before it reads as zeros.
  riveder::ClearJournal();
  AppendTrades("2330", kExtending, kRecordKind, kSize, 2501, 2503);
  RecordAllocFailAfter(0, 1);  // filled in place: nothing is allocated
  view->Refresh(2500, 1);
  RecordAllocFailNone();
  EXPECT_EQ(Requests(), (std::vector<Args>{{kExtending, 2503, 1, kSize}}));
  EXPECT_EQ(view->records().buffer(), buffer);
  EXPECT_EQ(view->GetCount(), 2503);
  EXPECT_EQ(view->records().Readable(), 2503);
  EXPECT_EQ(view->GetRecordValue(2500, TickField::kPrice), 0);
  EXPECT_EQ(view->GetRecordValue(2501, TickField::kPrice), 0);
  EXPECT_EQ(view->GetRecordValue(2502, TickField::kPrice), PriceOf(2503));
  EXPECT_EQ(view->high_water(), 2501);

  // From the mark through the newest record: the two zeroed records are filled.
  riveder::ClearJournal();
  AppendTrades("2330", kExtending, kRecordKind, kSize, 2504, 2505);
  view->Refresh(2503, 1);
  EXPECT_EQ(Requests(), (std::vector<Args>{{kExtending, 2501, 5, kSize}}));
  EXPECT_EQ(view->records().buffer(), buffer);
  EXPECT_EQ(view->GetCount(), 2505);
  for (std::int32_t n = 2495; n <= 2505; ++n)
    EXPECT_EQ(view->GetRecordValue(n - 1, TickField::kPrice), PriceOf(n));
  EXPECT_EQ(view->high_water(), 2504);

  // Once the mark passes the newest record, only the newest record is fetched.
  view->Refresh(2505, 1);
  ASSERT_EQ(view->high_water(), 2506);
  riveder::ClearJournal();
  view->Refresh(1, 1);
  EXPECT_EQ(Requests(), (std::vector<Args>{{kExtending, 2505, 1, kSize}}));
  EXPECT_EQ(view->GetCount(), 2505);

  const auto request = riveder::LastCall(Fn::GetSymbolTick);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->text, "client");
  EXPECT_EQ(request->args[0], H());
}

TEST_F(TickDataTest, CrossingABlockFetchesTheWindowIntoANewBufferAndCopiesTheRest) {
  Open(Def());
  CNQTickData* view = Create(kExtending);
  AppendTrades("2330", kExtending, kRecordKind, kSize, 1, 1000);
  view->Refresh(0, 0);
  view->Refresh(999, 1);  // the newest record again; the mark becomes 1000
  ASSERT_EQ(view->high_water(), 1000);
  ASSERT_EQ(view->records().capacity(), 1000 * kSize);
  const std::uint8_t* old_buffer = view->records().buffer();

  riveder::ClearJournal();
  AppendTrades("2330", kExtending, kRecordKind, kSize, 1001, 1001);
  view->Refresh(1000, 1);
  // One fetch of the window; records 1..999 can only have come from the old buffer.
  EXPECT_EQ(Requests(), (std::vector<Args>{{kExtending, 1000, 2, kSize}}));
  EXPECT_NE(view->records().buffer(), old_buffer);
  EXPECT_EQ(view->records().capacity(), 2000 * kSize);
  EXPECT_EQ(view->GetCount(), 1001);
  std::vector<std::int32_t> expected;
  for (std::int32_t n = 1; n <= 1001; ++n) expected.push_back(PriceOf(n));
  EXPECT_EQ(Prices(view), expected);
  EXPECT_EQ(view->high_water(), 1001);
}

// A day of ticks one at a time: the buffer grows by half again each time it must (in whole
// blocks), so it is copied a few times rather than once every thousand records, and every record
// stays readable through each growth.
TEST_F(TickDataTest, GrowingOneTickAtATimeTakesHalfAsMuchAgain) {
  Open(Def());
  CNQTickData* view = Create(kExtending);
  std::vector<std::int32_t> capacities;
  for (std::int32_t n = 1; n <= 8500; ++n) {
    AppendTrades("2330", kExtending, kRecordKind, kSize, n, n);
    view->Refresh(n, 1);
    const std::int32_t records = view->records().capacity() / kSize;
    if (capacities.empty() || capacities.back() != records) capacities.push_back(records);
  }
  EXPECT_EQ(capacities, (std::vector<std::int32_t>{1000, 2000, 3000, 5000, 8000, 12000}));
  ASSERT_EQ(view->GetCount(), 8500);
  std::vector<std::int32_t> expected;
  for (std::int32_t n = 1; n <= 8500; ++n) expected.push_back(PriceOf(n));
  EXPECT_EQ(Prices(view), expected);
}

// Bytes of records that were held once and are not readable any more (the proxy's index went
// back) are zeroed when a later refresh in place makes them readable again without fetching them.
TEST_F(TickDataTest, RefillInPlaceZeroesRecordsItDoesNotFetch) {
  Open(Def());
  CNQTickData* view = Create(kExtending);
  AppendTrades("2330", kExtending, kRecordKind, kSize, 1, 1510);
  view->Refresh(0, 0);
  riveder::SetCurrentIndex("2330", kExtending, 1490);
  view->Refresh(0, 0);
  ASSERT_EQ(view->records().Readable(), 1490);  // records 1491..1510 are still in the buffer

  // The gap between the held records and a window at 1505.
  riveder::SetCurrentIndex("2330", kExtending, 1505);
  view->Refresh(0, 1);
  std::vector<std::int32_t> expected;
  for (std::int32_t n = 1; n <= 1490; ++n) expected.push_back(PriceOf(n));
  expected.resize(1504, 0);
  expected.push_back(PriceOf(1505));
  EXPECT_EQ(Prices(view), expected);

  // Past the window: records 1506..1510 are held but not readable, the quote reports a stale
  // newest record (1495) while the proxy's index is 1508, so the window is record 1495 and
  // records 1506..1508 become readable without being fetched.
  view->Reset();
  riveder::SetCurrentIndex("2330", kExtending, 1510);
  view->Refresh(0, 0);
  riveder::SetCurrentIndex("2330", kExtending, 1495);
  view->Refresh(0, 0);  // the quote's index becomes 1495
  riveder::Fail(Fn::GetSymbolQuote);
  riveder::SetCurrentIndex("2330", kExtending, 1505);
  view->Refresh(0, 0);  // 1505 readable, 1506..1510 still held
  riveder::SetCurrentIndex("2330", kExtending, 1508);
  riveder::ClearJournal();
  view->Refresh(0, 1);
  EXPECT_EQ(Requests(), (std::vector<Args>{{kExtending, 1495, 1, kSize}}));
  expected.clear();
  for (std::int32_t n = 1; n <= 1505; ++n) expected.push_back(PriceOf(n));
  expected.resize(1508, 0);
  EXPECT_EQ(Prices(view), expected);
  EXPECT_EQ(view->GetCount(), 1508);
}

TEST_F(TickDataTest, AnyCountButOneIsAFullRefreshThatStillRaisesTheMark) {
  Open(Def());
  CNQTickData* view = Create(kExtending);
  AppendTrades("2330", kExtending, kRecordKind, kSize, 1, 40);
  struct Case {
    std::int32_t first, count, mark;
  };
  const Case cases[] = {{100, 2, 102}, {5, 2, 102}, {0, 0, 102}, {7, -1, 102}, {200, 3, 203}};
  for (const Case& c : cases) {
    riveder::ClearJournal();
    view->Refresh(c.first, c.count);
    EXPECT_EQ(Requests(), (std::vector<Args>{{kExtending, 1, 40, kSize}}))
        << c.first << "," << c.count;
    EXPECT_EQ(view->high_water(), c.mark) << c.first << "," << c.count;
    EXPECT_EQ(view->GetCount(), 40);
  }
}

// ClearBuffer drops the records but keeps the mark; Reset drops both: the next incremental
// refresh shows which.
TEST_F(TickDataTest, ClearBufferKeepsTheMarkResetDoesNot) {
  struct Case {
    bool clear;
    Args next_request;
  };
  const Case cases[] = {{true, {kExtending, 2501, 3, kSize}},
                        {false, {kExtending, 2503, 1, kSize}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clear ? "ClearBuffer" : "Reset");
    riveder::Reset();
    Open(Def());
    Owned<CNQTickData> view(static_cast<CNQTickData*>(symbol_->CreateTickData(kExtending)));
    AppendTrades("2330", kExtending, kRecordKind, kSize, 1, 2503);
    view->Refresh(0, 0);
    view->Refresh(2500, 1);
    ASSERT_EQ(view->high_water(), 2501);

    riveder::Answer(Fn::SymbolClearBuffer, 9);
    riveder::ClearJournal();
    if (c.clear) {
      EXPECT_EQ(view->ClearBuffer(4), 9);
      const auto call = riveder::LastCall(Fn::SymbolClearBuffer);
      ASSERT_TRUE(call.has_value());
      EXPECT_EQ(call->args, (Args{H(), 4}));
      EXPECT_EQ(call->text, "");
      EXPECT_EQ(view->high_water(), 2501);
    } else {
      EXPECT_EQ(view->Reset(), 0);
      EXPECT_EQ(riveder::CallCount(Fn::SymbolClearBuffer), 0);
      EXPECT_EQ(view->high_water(), 0);
    }
    EXPECT_EQ(view->GetCount(), 0);
    EXPECT_EQ(view->GetRecordValue(0, TickField::kPrice), NO_VALUE);
    EXPECT_EQ(view->records().buffer(), nullptr);
    EXPECT_EQ(view->records().capacity(), 0);

    view->Refresh(9, 1);
    EXPECT_EQ(Requests(), (std::vector<Args>{c.next_request}));
    view.reset();
    symbol_->Release();
    symbol_ = nullptr;
  }
}

// For tick kinds 30 and 31 a fetch into a new buffer reports the fetch result as the count.
TEST_F(TickDataTest, KindsThirtyAndThirtyOneTakeTheFetchResultAsTheirCount) {
  riveder::SymbolDef def = Def();
  def.tick_kinds.clear();
  for (std::int16_t kind : {29, 30, 31, 32})
    def.tick_kinds.push_back({kind, kRecordKind, kSize, false, true});
  Open(def);
  for (std::int16_t kind : {29, 30, 31, 32}) {
    SCOPED_TRACE(kind);
    CNQTickData* view = Create(kind);
    AppendTrades("2330", kind, kRecordKind, kSize, 1, 50);
    riveder::Answer(Fn::GetSymbolTick, 777, "2330", 1);
    view->Refresh(0, 0);  // a new buffer
    const bool reports = kind == 30 || kind == 31;
    EXPECT_EQ(view->GetCount(), reports ? 777 : 50);
    EXPECT_EQ(view->records().Readable(), 50);
    riveder::Answer(Fn::GetSymbolTick, 555, "2330", 1);
    view->Refresh(0, 0);  // in place: the larger of the index and the end
    EXPECT_EQ(view->GetCount(), 50);
  }
}

TEST_F(TickDataTest, AKindTheSymbolDoesNotListFetchesNothing) {
  Open(Def());
  CNQTickData* view = Create(99);
  riveder::AppendTick("2330", 99, view_testing::TradeTick(kRecordKind, kSize, 1));
  view->Refresh(0, 0);
  view->Refresh(0, 1);
  EXPECT_EQ(riveder::CallCount(Fn::GetSymbolQuote), 2);  // the quote is refreshed first
  EXPECT_EQ(riveder::CallCount(Fn::GetSymbolCurrentIndex), 0);
  EXPECT_EQ(riveder::CallCount(Fn::GetSymbolTick), 0);
  EXPECT_EQ(view->GetCount(), 0);
  EXPECT_EQ(view->GetRecordValue(0, TickField::kPrice), NO_VALUE);
  EXPECT_EQ(view->high_water(), 0);
}

TEST_F(TickDataTest, SlotsWithoutData) {
  Open(Def());
  CNQTickData* view = Create(kExtending);
  EXPECT_EQ(view->ReservedA(), 0);
  EXPECT_EQ(view->ReservedB(), 0);
  view->ReservedC(1, 2, 3);
  EXPECT_EQ(view->GetKind(), kExtending);
  ASSERT_NE(view->quote(), nullptr);
  view->UpdateData(6);
  const auto call = riveder::LastCall(Fn::SymbolUpdateData);
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->args, (Args{H(), 6}));
  EXPECT_EQ(call->text, "");

  // A view without a symbol answers nothing and calls nothing.
  CNQTickData orphan(kExtending, nullptr);
  ASSERT_EQ(orphan.Init(), 1);
  riveder::ClearJournal();
  orphan.Refresh(0, 0);
  orphan.UpdateData(1);
  EXPECT_EQ(orphan.ClearBuffer(1), 0);
  EXPECT_EQ(orphan.GetCount(), 0);
  EXPECT_EQ(riveder::Journal().size(), 0u);

  // A view whose Init never ran has no quote snapshot: Refresh stops at once.
  CNQTickData bare(kExtending, symbol_);
  AppendTrades("2330", kExtending, kRecordKind, kSize, 1, 3);
  bare.Refresh(0, 0);
  EXPECT_EQ(riveder::Journal().size(), 0u);
}

// A kind whose extent flag is 0 reads only the window's count after an incremental refresh, but
// the window's last record is written all the same: the buffer must reach it.
TEST_F(TickDataTest, WindowedEndStillSizesTheBufferForTheWindow) {
  Open(Def());
  CNQTickData* view = Create(kWindowed);
  AppendTrades("2330", kWindowed, kRecordKind, kSize, 1, 1500);
  view->Refresh(0, 0);
  ASSERT_EQ(view->records().Readable(), 1500);
  ASSERT_EQ(view->records().capacity(), 2000 * kSize);

  AppendTrades("2330", kWindowed, kRecordKind, kSize, 1501, 2600);
  riveder::ClearJournal();
  view->Refresh(0, 1);  // the newest record, 2600, at byte 2599 x 30
  EXPECT_EQ(Requests(), (std::vector<Args>{{kWindowed, 2600, 1, kSize}}));
  EXPECT_EQ(view->records().Readable(), 1);
  EXPECT_EQ(view->GetCount(), 2600);
  EXPECT_EQ(view->GetRecordValue(0, TickField::kPrice), PriceOf(1));
  ASSERT_GE(view->records().capacity(), 2600 * kSize);
  EXPECT_EQ(
      TickLayout(kRecordKind)->Read(view->records().buffer() + 2599 * kSize, TickField::kPrice),
      PriceOf(2600));
}

// The symbol declares records shorter than the kind's layout: reads of the last record stay
// inside the buffer (AddressSanitizer checks each one).
TEST_F(TickDataTest, ShortDeclaredRecordsAreReadInsideThePaddedBuffer) {
  constexpr std::int16_t kWide = 26;  // trade block and more, 58 bytes
  ASSERT_GT(TickLayoutCovers(kWide), 8);
  riveder::SymbolDef def = Def();
  def.tick_kinds = {{kExtending, kWide, 8, false, true}};
  Open(def);
  CNQTickData* view = Create(kExtending);
  AppendTrades("2330", kExtending, kWide, 8, 1, 1000);  // exactly one block
  view->Refresh(0, 0);
  ASSERT_EQ(view->records().capacity(), 8000);
  ASSERT_EQ(view->GetCount(), 1000);
  for (std::int32_t id = 0; id < kFieldIdLimit; ++id) view->GetRecordValue(999, id);
  EXPECT_EQ(view->GetRecordValue(999, TickField::kPrice), PriceOf(1000));
  EXPECT_EQ(view->GetRecordValue(999, TickField::kVolume), 0);  // past the record: the zero padding
  EXPECT_EQ(view->GetRecordValue(998, TickField::kVolume),
            view->GetRecordValue(999, TickField::kTime));  // the next record
}

// After the service freed its registry the view reads through the one built next.
TEST_F(TickDataTest, ReadsFollowARebuiltRegistry) {
  Open(Def());
  CNQTickData* view = Create(kExtending);
  AppendTrades("2330", kExtending, kRecordKind, kSize, 1, 3);
  view->Refresh(0, 0);
  ASSERT_EQ(view->GetRecordValue(2, TickField::kPrice), PriceOf(3));
  wzNQServiceRelease();
  EXPECT_EQ(view->GetRecordValue(2, TickField::kPrice), PriceOf(3));
  EXPECT_EQ(view->GetRecordValue(1, TickField::kTime), view_testing::TimeOf(2));
}

// A price as the formatter shows it, read back: under the symbol's spread rule the display
// decimals change with the price, and the number equals strtod of the displayed text.
TEST_F(TickDataTest, ValueAsDoubleIsTheDisplayedTextReadBack) {
  SpreadRule rule{};
  rule.id = 1;
  rule.decimals = 2;
  rule.ranges[0] = {0, 1000, 1, 0};
  rule.ranges[1] = {1000, 10000, 10, 0};
  rule.ranges[2] = {10000, -1, 100, 0};
  riveder::SetSpreadRules({&rule, 1});
  wzNQServiceRelease();  // the next formatter loads the rule
  riveder::SymbolDef def = Def();
  def.spread_rule_id = 1;
  Open(def);
  CNQTickData* view = Create(kExtending);
  const std::int32_t prices[] = {0, 7, 999, 1000, 1234, 9999, 10000, 123456, -5, -1234, -99999};
  for (std::int32_t price : prices) {
    std::vector<std::uint8_t> record(kSize);
    SetTickField(kRecordKind, record.data(), record.size(), TickField::kPrice, price);
    riveder::AppendTick("2330", kExtending, record);
  }
  view->Refresh(0, 0);
  CNQFormatter* formatter = GetService().GetFormatter();
  ASSERT_NE(formatter, nullptr);
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(prices)); ++i) {
    std::int32_t decimals = 0;
    formatter->GetTickSize(&symbol_->info(), prices[i], &decimals);
    const std::string text = formatter->FormatPrice(prices[i], 10, 2, decimals);
    const double value = view->GetValueAsDouble(i, TickField::kPrice);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value),
              std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)))
        << prices[i] << " shown as " << text;
  }
  EXPECT_EQ(view->GetValueAsDouble(4, TickField::kPrice), 12.3);  // 1234 at a step of 10: "12.3"
  EXPECT_EQ(view->GetValueAsDouble(0, 700), 0.0);  // no such field
  EXPECT_EQ(view->GetValueAsDouble(99, TickField::kPrice), 0.0);  // no such record
}

// Every refused refresh leaves the view exactly as it was.
TEST_F(TickDataTest, RefusedRefreshesChangeNothing) {
  struct State {
    std::int32_t count, readable, capacity, mark, start;
    const std::uint8_t* buffer;
    std::vector<std::int32_t> prices;
    bool operator==(const State&) const = default;
  };
  const auto capture = [](CNQTickData* view) {
    return State{view->GetCount(),   view->records().Readable(),     view->records().capacity(),
                 view->high_water(), view->records().RequestStart(), view->records().buffer(),
                 Prices(view)};
  };
  struct Case {
    const char* name;
    std::int32_t newest;  // records in the proxy when the refresh runs
    std::int32_t first, count;
    void (*fault)();
    bool fetches;  // whether the refresh still asks the proxy for ticks
  };
  const Case cases[] = {
      {"allocation for a new block", 1001, 1000, 1, [] { RecordAllocFailAfter(0, 1); }, false},
      {"fetch refused in place", 1000, 999, 1, [] { riveder::Fail(Fn::GetSymbolTick); }, true},
      {"fetch refused into a new block", 1001, 1000, 1, [] { riveder::Fail(Fn::GetSymbolTick); },
       true},
      {"fetch answering 0", 1000, 0, 0, [] { riveder::Answer(Fn::GetSymbolTick, 0); }, true},
      {"fetch answering -5", 1001, 0, 0, [] { riveder::Answer(Fn::GetSymbolTick, -5); }, true},
      {"current index failed", 1000, 0, 0, [] { riveder::Fail(Fn::GetSymbolCurrentIndex); }, false},
      {"index beyond 2^31 bytes", 1000, 0, 0,
       [] { riveder::SetCurrentIndex("2330", kExtending, INT32_MAX); }, false},
      {"window beyond 2^31 bytes", 1000, 0, 1,
       [] { riveder::SetCurrentIndex("2330", kExtending, INT32_MAX); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    riveder::Reset();
    Open(Def());
    Owned<CNQTickData> view(static_cast<CNQTickData*>(symbol_->CreateTickData(kExtending)));
    AppendTrades("2330", kExtending, kRecordKind, kSize, 1, 999);
    view->Refresh(0, 0);
    view->Refresh(998, 1);  // mark 999
    AppendTrades("2330", kExtending, kRecordKind, kSize, 1000, c.newest);
    const State before = capture(view.get());
    riveder::ClearJournal();
    c.fault();
    view->Refresh(c.first, c.count);
    RecordAllocFailNone();
    riveder::ClearFaults();
    EXPECT_EQ(capture(view.get()) == before, true);
    EXPECT_EQ(riveder::CallCount(Fn::GetSymbolTick), c.fetches ? 1 : 0);
    view.reset();
    symbol_->Release();
    symbol_ = nullptr;
  }
}

// A proxy that empties a tick kind (as at a new day) answers a current index of 0: the view then
// holds nothing, and whatever it fetches next holds none of the old records. A current-index call
// that fails is no such answer and changes nothing.
TEST_F(TickDataTest, AKindTheProxyEmptiedLeavesNothingOfItsOldRecords) {
  // Record n of the new day: price 20000 + n, apart from every old price.
  const auto new_price = [](std::int32_t n) { return 20000 + n; };
  struct Case {
    const char* name;
    std::int32_t first, count;
  };
  const Case cases[] = {
      {"full refresh", 0, 0}, {"incremental refresh", 1500, 1}, {"another count", 7, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    riveder::Reset();
    Open(Def());
    Owned<CNQTickData> view(static_cast<CNQTickData*>(symbol_->CreateTickData(kExtending)));
    AppendTrades("2330", kExtending, kRecordKind, kSize, 1, 1500);
    view->Refresh(0, 0);
    view->Refresh(1499, 1);
    ASSERT_EQ(view->GetCount(), 1500);
    riveder::ClearTicks("2330", kExtending);

    riveder::Fail(Fn::GetSymbolCurrentIndex);
    view->Refresh(c.first, c.count);
    riveder::ClearFaults();
    EXPECT_EQ(view->GetCount(), 1500);
    EXPECT_EQ(view->GetRecordValue(1499, TickField::kPrice), PriceOf(1500));

    riveder::ClearJournal();
    view->Refresh(c.first, c.count);
    EXPECT_EQ(riveder::CallCount(Fn::GetSymbolTick), 0);
    EXPECT_EQ(view->GetCount(), 0);
    EXPECT_EQ(view->records().Readable(), 0);
    EXPECT_EQ(view->records().buffer(), nullptr);
    EXPECT_EQ(view->GetRecordValue(0, TickField::kPrice), NO_VALUE);

    for (std::int32_t n = 1; n <= 5; ++n) {
      std::vector<std::uint8_t> record(kSize);
      SetTickField(kRecordKind, record.data(), record.size(), TickField::kPrice, new_price(n));
      riveder::AppendTick("2330", kExtending, record);
    }
    // The next incremental refresh fetches the new day from its first record on.
    view->Refresh(5, 1);
    EXPECT_EQ(view->GetCount(), 5);
    EXPECT_EQ(Prices(view.get()),
              (std::vector<std::int32_t>{new_price(1), new_price(2), new_price(3), new_price(4),
                                         new_price(5)}));
    view->Refresh(0, 0);
    EXPECT_EQ(Prices(view.get()),
              (std::vector<std::int32_t>{new_price(1), new_price(2), new_price(3), new_price(4),
                                         new_price(5)}));
    view.reset();
    symbol_->Release();
    symbol_ = nullptr;
  }
}

// One-byte records make the largest buffer for an index: still refused past 2^31 - 1 bytes.
TEST_F(TickDataTest, OneByteRecordsAtTheLargestIndexAreRefused) {
  riveder::SymbolDef def = Def();
  def.tick_kinds = {{kExtending, 4, 1, false, true}};  // kind 4 covers 8 bytes
  Open(def);
  CNQTickData* view = Create(kExtending);
  riveder::AppendTick("2330", kExtending, std::vector<std::uint8_t>(1, 7));
  riveder::SetCurrentIndex("2330", kExtending, INT32_MAX - 100);
  view->Refresh(0, 0);
  EXPECT_EQ(riveder::CallCount(Fn::GetSymbolTick), 0);
  EXPECT_EQ(view->records().buffer(), nullptr);
  EXPECT_EQ(view->GetCount(), 0);
}

}  // namespace
}  // namespace NQService
