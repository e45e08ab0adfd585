// The raw tick buffer over the in-memory proxy: windows, fold marks and bars against a direct fold
// of the same records, the two kind tests, refusals, failed fetches, reads bounded by what is
// held, and the dump file (folder, name, lines, hostile codes, folders that cannot be written).
#include "view/tick_buffer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "accessor/minute_bars.h"
#include "accessor/record_writer.h"
#include "common/coding.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "symbol/quote.h"
#include "view_test_support.h"

namespace NQService {
namespace {

using riveder::Fn;
using view_testing::Owned;
using view_testing::PriceOf;
using Args = std::vector<std::int64_t>;
using Bytes = std::vector<std::uint8_t>;
using MakeRecord = std::function<Bytes(std::int32_t n)>;

constexpr const char* kCode = "2330";

// Tick kinds of the test symbol, each with the record kind that shows one behaviour.
constexpr std::int16_t kTrades = 1;       // record kind 7: a time, minute bars, dump lines
constexpr std::int16_t kDepth = 2;        // record kind 13: neither a time nor minute bars
constexpr std::int16_t kTimedRaw = 3;     // record kind 42: a time, no minute bars
constexpr std::int16_t kUntimedBars = 4;  // record kind 31: minute bars, no time field
constexpr std::int16_t kSummed = 5;       // record kind 12: bars with summed fields, dump lines
constexpr std::int16_t kNoLines = 6;      // record kind 24: minute bars, no dump lines

riveder::SymbolDef Def(const std::string& code = kCode) {
  riveder::SymbolDef def;
  def.code = code;
  def.market_kind = 1;
  def.price_decimals = 2;
  def.quote_record_kind = 7;
  def.quote_record_size = 11;
  def.tick_kinds = {{kTrades, 7, 37, false, true},    {kDepth, 13, 9, false, true},
                    {kTimedRaw, 42, 32, false, true}, {kUntimedBars, 31, 8, false, true},
                    {kSummed, 12, 12, false, true},   {kNoLines, 24, 28, false, true}};
  return def;
}

// Trade record n (kind 7, from 1): two ticks a second, so that record 2502 opens a new minute;
// volume n % 7 + 1 with its running total.
std::int32_t TradeTime(std::int32_t n) { return 34749 + n / 2; }
std::int32_t TradeVolume(std::int32_t n) { return n % 7 + 1; }
std::int32_t TradeTotal(std::int32_t n) {
  std::int32_t total = 0;
  for (std::int32_t k = 1; k <= n; ++k) total += TradeVolume(k);
  return total;
}
Bytes Trade(std::int32_t n) {
  Bytes r(37);
  SetTickField(7, r.data(), r.size(), TickField::kTime, TradeTime(n));
  SetTickField(7, r.data(), r.size(), TickField::kPrice, PriceOf(n));
  SetTickField(7, r.data(), r.size(), TickField::kVolume, TradeVolume(n));
  SetTickField(7, r.data(), r.size(), TickField::kTotalVolume, TradeTotal(n));
  SetTickField(7, r.data(), r.size(), TickField::kBid, PriceOf(n) - 1);
  SetTickField(7, r.data(), r.size(), TickField::kAsk, PriceOf(n) + 1);
  SetTickField(7, r.data(), r.size(), TickField::kDif, n % 11);
  SetTickField(7, r.data(), r.size(), TickField::kInOut, n % 2 != 0 ? 'B' : 'S');
  return r;
}

// Kind 12 record n: one tick a second from 09:30:00, fields 72 = n and 74 = 10n (both summed).
Bytes Five(std::int32_t n) {
  Bytes r(12);
  SetTickField(12, r.data(), r.size(), TickField::kTime, 34200 + n);
  SetTickField(12, r.data(), r.size(), TickField::kFiveBS, n);
  SetTickField(12, r.data(), r.size(), TickField::kFiveAS, 10 * n);
  return r;
}

// Kind 13 record n: price and volume, no time.
Bytes Depth(std::int32_t n) {
  Bytes r(9);
  SetTickField(13, r.data(), r.size(), TickField::kPrice, PriceOf(n));
  SetTickField(13, r.data(), r.size(), TickField::kVolume, n);
  return r;
}

void Append(const std::string& code, std::int16_t tick_kind, const MakeRecord& make,
            std::int32_t from, std::int32_t to) {
  for (std::int32_t n = from; n <= to; ++n) riveder::AppendTick(code, tick_kind, make(n));
}

// The bars of records 1..count folded in one call, as bytes.
Bytes DirectFold(std::int32_t kind, const MakeRecord& make, std::int32_t count) {
  Bytes records;
  for (std::int32_t n = 1; n <= count; ++n) {
    const Bytes r = make(n);
    records.insert(records.end(), r.begin(), r.end());
  }
  void* bars = nullptr;
  std::int32_t bar_count = 0;
  std::int32_t bar_capacity = 0;
  EXPECT_EQ(FoldMinuteBars(kind, records.data(), 0, count, &bars, &bar_count, &bar_capacity), 1);
  const auto* bytes = static_cast<const std::uint8_t*>(bars);
  Bytes out(bytes, bytes + static_cast<std::size_t>(bar_count) * MinuteBarSize(kind));
  RecordFree(bars);
  return out;
}

Bytes BarBytes(const CNQTickBuffer* buffer, std::int32_t kind) {
  if (buffer->bars() == nullptr) return {};
  return Bytes(buffer->bars(), buffer->bars() + static_cast<std::size_t>(buffer->bar_count()) *
                                                    MinuteBarSize(kind));
}

class TickBufferTest : public view_testing::ViewTest {
 protected:
  CNQTickBuffer* Create(std::int32_t tick_kind) {
    buffers_.emplace_back(static_cast<CNQTickBuffer*>(symbol_->CreateTickBuffer(tick_kind)));
    EXPECT_NE(buffers_.back(), nullptr);
    return buffers_.back().get();
  }
  // Releases the buffers and the symbol, for tests that open several in turn.
  void Close() {
    buffers_.clear();
    if (symbol_ != nullptr) symbol_->Release();
    symbol_ = nullptr;
  }
  void TearDown() override {
    buffers_.clear();
    ViewTest::TearDown();
  }
  // The requests of NQGetSymbolTick since the journal was cleared: {tick kind, start, count, size}.
  static std::vector<Args> Requests() {
    std::vector<Args> out;
    for (const riveder::Call& call : riveder::Journal(Fn::GetSymbolTick)) {
      out.push_back(Args(call.args.begin() + 1, call.args.end()));
    }
    return out;
  }

  std::vector<Owned<CNQTickBuffer>> buffers_;
};

// The numbered scenario: everything, then five new records, then nothing new.
TEST_F(TickBufferTest, FullThenIncrementalRefreshesFoldEachRecordOnce) {
  Open(Def());
  CNQTickBuffer* buffer = Create(kTrades);
  EXPECT_EQ(buffer->GetCount(), 0);
  EXPECT_EQ(buffer->GetRecordValue(0, TickField::kPrice), NO_VALUE);

  Append(kCode, kTrades, Trade, 1, 2500);
  EXPECT_EQ(buffer->Refresh(0, 0), 1);
  EXPECT_EQ(Requests(), (std::vector<Args>{{kTrades, 1, 2500, 37}}));
  EXPECT_EQ(buffer->fold_mark(), 2501);
  EXPECT_EQ(BarBytes(buffer, 7), DirectFold(7, Trade, 2500));
  const std::int32_t bars = buffer->bar_count();
  ASSERT_GT(bars, 20);
  EXPECT_EQ(buffer->GetCount(), bars);
  EXPECT_EQ(buffer->GetRecordValue(bars - 1, TickField::kTotalVolume), TradeTotal(2500));
  EXPECT_EQ(buffer->GetRecordValue(bars - 1, TickField::kPrice), PriceOf(2500));
  EXPECT_EQ(buffer->GetRecordValue(bars, TickField::kPrice), NO_VALUE);
  EXPECT_EQ(buffer->GetRecordValue(-1, TickField::kPrice), NO_VALUE);

  // From the fold mark through the newest record; record 2502 opens a new minute, so a record
  // left out shows in the bars.
  riveder::ClearJournal();
  Append(kCode, kTrades, Trade, 2501, 2505);
  EXPECT_EQ(buffer->Refresh(2500, 1), 1);
  EXPECT_EQ(Requests(), (std::vector<Args>{{kTrades, 2501, 5, 37}}));
  EXPECT_EQ(buffer->fold_mark(), 2506);
  EXPECT_EQ(BarBytes(buffer, 7), DirectFold(7, Trade, 2505));
  EXPECT_EQ(buffer->GetCount(), bars + 1);

  // Nothing new: the newest record is fetched again and nothing is folded.
  riveder::ClearJournal();
  EXPECT_EQ(buffer->Refresh(2505, 1), 1);
  EXPECT_EQ(Requests(), (std::vector<Args>{{kTrades, 2505, 1, 37}}));
  EXPECT_EQ(buffer->fold_mark(), 2506);
  EXPECT_EQ(BarBytes(buffer, 7), DirectFold(7, Trade, 2505));

  const auto request = riveder::LastCall(Fn::GetSymbolTick);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->args[0], H());
  EXPECT_EQ(request->text, "client");
}

TEST_F(TickBufferTest, KindWithoutMinuteBarsFetchesOnlyTheNewestRecord) {
  Open(Def());
  CNQTickBuffer* buffer = Create(kDepth);
  Append(kCode, kDepth, Depth, 1, 30);
  EXPECT_EQ(buffer->Refresh(0, 0), 1);
  EXPECT_EQ(Requests(), (std::vector<Args>{{kDepth, 1, 30, 9}}));
  EXPECT_EQ(buffer->fold_mark(), 0);
  EXPECT_EQ(buffer->bars(), nullptr);
  EXPECT_EQ(buffer->GetCount(), 30);
  EXPECT_EQ(buffer->GetRecordValue(29, TickField::kPrice), PriceOf(30));
  EXPECT_EQ(buffer->GetRecordValue(30, TickField::kPrice), NO_VALUE);

  // The fold mark stays 0: each incremental refresh fetches the newest record alone.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Append(kCode, kDepth, Depth, 31 + 5 * round, 35 + 5 * round);
    riveder::ClearJournal();
    EXPECT_EQ(buffer->Refresh(0, 1), 1);
    EXPECT_EQ(Requests(), (std::vector<Args>{{kDepth, 35 + 5 * round, 1, 9}}));
    EXPECT_EQ(buffer->fold_mark(), 0);
    EXPECT_EQ(buffer->GetCount(), 35 + 5 * round);
    EXPECT_EQ(buffer->GetRecordValue(34 + 5 * round, TickField::kPrice), PriceOf(35 + 5 * round));
    EXPECT_EQ(buffer->GetRecordValue(33 + 5 * round, TickField::kPrice),
              0);  // between: zero-filled
    EXPECT_EQ(buffer->GetRecordValue(35 + 5 * round, TickField::kPrice), NO_VALUE);
  }
  EXPECT_EQ(buffer->GetRecordValue(29, TickField::kPrice), PriceOf(30));
  EXPECT_EQ(buffer->bars(), nullptr);
}

// GetCount asks whether the first record has a time, GetRecordValue whether the kind keeps bars.
// Three records in one minute: one bar holding the third record, against three raw records.
TEST_F(TickBufferTest, CountAndReadsEachKeepTheirOwnKindTest) {
  struct Case {
    std::int16_t tick_kind, record_kind, size;
    std::int32_t count;  // what GetCount answers
    bool reads_bars;     // whether GetRecordValue reads bars
  };
  const Case cases[] = {
      {kTrades, 7, 37, 1, true},       // time and bars: the bar count, bars
      {kDepth, 13, 9, 3, false},       // neither: the raw count, raw records
      {kTimedRaw, 42, 32, 0, false},   // a time but no bars: the bar count 0, raw records
      {kUntimedBars, 31, 8, 3, true},  // bars but no time: the raw count, bars
  };
  Open(Def());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick_kind);
    // Field 48 of record n; for kind 31 it lies at offset 0, where the fold reads the time.
    const auto value = [&c](std::int32_t n) {
      return c.record_kind == 31 ? 34200 + n : PriceOf(n);
    };
    const MakeRecord make = [&](std::int32_t n) {
      Bytes r(static_cast<std::size_t>(c.size));
      SetTickField(c.record_kind, r.data(), r.size(), TickField::kTime, 34200 + n);
      SetTickField(c.record_kind, r.data(), r.size(), TickField::kPrice, value(n));
      return r;
    };
    Append(kCode, c.tick_kind, make, 1, 3);
    CNQTickBuffer* buffer = Create(c.tick_kind);
    ASSERT_EQ(buffer->Refresh(0, 0), 1);
    EXPECT_EQ(buffer->GetCount(), c.count);
    EXPECT_EQ(buffer->GetRecordValue(0, TickField::kPrice), c.reads_bars ? value(3) : value(1));
    EXPECT_EQ(buffer->GetRecordValue(2, TickField::kPrice), c.reads_bars ? NO_VALUE : value(3));
    EXPECT_EQ(buffer->bar_count(), c.reads_bars ? 1 : 0);
  }
}

// Reset and ClearBuffer drop records, bars and the fold mark: the next incremental refresh
// fetches the newest record only.
TEST_F(TickBufferTest, ResetAndClearBufferEmptyRecordsBarsAndFoldMark) {
  for (const bool clear : {true, false}) {
    SCOPED_TRACE(clear ? "ClearBuffer" : "Reset");
    riveder::Reset();
    Open(Def());
    CNQTickBuffer* buffer = Create(kTrades);
    Append(kCode, kTrades, Trade, 1, 2500);
    buffer->Refresh(0, 0);
    Append(kCode, kTrades, Trade, 2501, 2505);
    buffer->Refresh(0, 1);
    ASSERT_EQ(buffer->fold_mark(), 2506);

    riveder::Answer(Fn::SymbolClearBuffer, 9);
    riveder::ClearJournal();
    if (clear) {
      EXPECT_EQ(buffer->ClearBuffer(4), 9);
      const auto call = riveder::LastCall(Fn::SymbolClearBuffer);
      ASSERT_TRUE(call.has_value());
      EXPECT_EQ(call->args, (Args{H(), 4}));
    } else {
      EXPECT_EQ(buffer->Reset(), 0);
      EXPECT_EQ(riveder::CallCount(Fn::SymbolClearBuffer), 0);
    }
    EXPECT_EQ(buffer->GetCount(), 0);
    EXPECT_EQ(buffer->GetRecordValue(0, TickField::kPrice), NO_VALUE);
    EXPECT_EQ(buffer->fold_mark(), 0);
    EXPECT_EQ(buffer->bars(), nullptr);
    EXPECT_EQ(buffer->bar_count(), 0);
    EXPECT_EQ(buffer->bar_capacity(), 0);
    EXPECT_EQ(buffer->records().buffer(), nullptr);

    riveder::ClearJournal();
    EXPECT_EQ(buffer->Refresh(9, 1), 1);
    EXPECT_EQ(Requests(), (std::vector<Args>{{kTrades, 2505, 1, 37}}));
    EXPECT_EQ(buffer->fold_mark(), 2506);
    // Record 1 is zero-filled now: its time 0 counts as a time, and the one bar holds record 2505.
    EXPECT_EQ(buffer->GetCount(), 1);
    EXPECT_EQ(buffer->GetRecordValue(0, TickField::kTotalVolume), TradeTotal(2505));
    Close();
  }
}

// A full refresh other than Refresh(0, 0) has no window: it fetches records 1 through the current
// index and folds them all, and the fold mark goes just past them, so the next incremental
// refresh folds neither the newest record a second time (which would add its summed fields
// again) nor skips the records that arrived before it.
TEST_F(TickBufferTest, FullRefreshWithoutAWindowSetsTheFoldMarkPastWhatItFolded) {
  struct Case {
    std::int32_t first, count;
  };
  const Case cases[] = {{0, 0}, {0, 2}, {7, 2}, {5, 0}, {3, -1}, {0, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << "," << c.count);
    riveder::Reset();
    Open(Def());
    CNQTickBuffer* buffer = Create(kSummed);
    Append(kCode, kSummed, Five, 1, 3);
    riveder::ClearJournal();
    EXPECT_EQ(buffer->Refresh(c.first, c.count), 1);
    EXPECT_EQ(Requests(), (std::vector<Args>{{kSummed, 1, 3, 12}}));
    EXPECT_EQ(buffer->fold_mark(), 4);
    EXPECT_EQ(buffer->GetRecordValue(0, TickField::kFiveBS), 1 + 2 + 3);

    riveder::ClearJournal();
    buffer->Refresh(0, 1);
    EXPECT_EQ(Requests(), (std::vector<Args>{{kSummed, 3, 1, 12}}));
    EXPECT_EQ(buffer->GetRecordValue(0, TickField::kFiveBS), 1 + 2 + 3);
    EXPECT_EQ(buffer->GetRecordValue(0, TickField::kFiveAS), 10 * (1 + 2 + 3));

    Append(kCode, kSummed, Five, 4, 5);
    riveder::ClearJournal();
    buffer->Refresh(0, 1);
    EXPECT_EQ(Requests(), (std::vector<Args>{{kSummed, 4, 2, 12}}));
    EXPECT_EQ(buffer->GetRecordValue(0, TickField::kFiveBS), 1 + 2 + 3 + 4 + 5);
    EXPECT_EQ(buffer->fold_mark(), 6);
    Close();
  }
}

TEST_F(TickBufferTest, RefusalsAndSlotsWithoutData) {
  Open(Def());
  EXPECT_EQ(symbol_->CreateTickBuffer(54), nullptr);
  EXPECT_EQ(symbol_->CreateTickBuffer(INT32_MAX), nullptr);

  // Kind 53 is made (and initialised) although the symbol does not list it; it never holds data.
  CNQTickBuffer* unlisted = Create(53);
  ASSERT_NE(unlisted->quote(), nullptr);
  riveder::AppendTick(kCode, 53, Trade(1));
  riveder::ClearJournal();
  EXPECT_EQ(unlisted->Refresh(0, 0), 0);
  EXPECT_EQ(unlisted->Refresh(0, 1), 0);
  EXPECT_EQ(riveder::CallCount(Fn::GetSymbolQuote), 2);  // the quote is refreshed first
  EXPECT_EQ(riveder::CallCount(Fn::GetSymbolTick), 0);
  EXPECT_EQ(unlisted->GetCount(), 0);
  EXPECT_EQ(unlisted->GetRecordValue(0, TickField::kPrice), NO_VALUE);

  // A negative newest index from the quote stops the refresh as well.
  CNQTickBuffer* buffer = Create(kTrades);
  Append(kCode, kTrades, Trade, 1, 3);
  riveder::SetCurrentIndex(kCode, kTrades, -5);
  riveder::ClearJournal();
  EXPECT_EQ(buffer->Refresh(0, 0), 0);
  EXPECT_EQ(riveder::CallCount(Fn::GetSymbolTick), 0);

  EXPECT_EQ(buffer->ReservedA(), 0);
  riveder::ClearJournal();
  EXPECT_EQ(buffer->RefreshQuote(), 1);
  EXPECT_EQ(riveder::CallCount(Fn::GetSymbolQuote), 1);
  riveder::Fail(Fn::GetSymbolQuote);
  EXPECT_EQ(buffer->RefreshQuote(), 1);  // the snapshot's result does not matter
  riveder::ClearFaults();
  buffer->UpdateData(6);
  const auto call = riveder::LastCall(Fn::SymbolUpdateData);
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->args, (Args{H(), 6}));

  // Without Init there is no quote snapshot; without a symbol nothing is called at all.
  CNQTickBuffer bare(kTrades, symbol_);
  EXPECT_EQ(bare.Refresh(0, 0), 0);
  EXPECT_EQ(bare.RefreshQuote(), 0);
  CNQTickBuffer orphan(kTrades, nullptr);
  ASSERT_EQ(orphan.Init(), 1);
  riveder::ClearJournal();
  EXPECT_EQ(orphan.Refresh(0, 0), 0);
  EXPECT_EQ(orphan.ClearBuffer(1), 0);
  orphan.UpdateData(1);
  EXPECT_EQ(orphan.GetCount(), 0);
  EXPECT_EQ(orphan.Dump(), 0);
  EXPECT_EQ(riveder::Journal().size(), 0u);
}

// A refresh whose fetch is refused answers 1 and leaves records, bars and fold mark as they were.
TEST_F(TickBufferTest, RefusedFetchesLeaveRecordsBarsAndFoldMark) {
  struct State {
    std::int32_t fold_mark, bar_count, bar_capacity, current, readable, capacity;
    const std::uint8_t* bars;
    const std::uint8_t* records;
    Bytes bar_bytes, record_bytes;
    bool operator==(const State&) const = default;
  };
  // A fetch in place that is refused may have rewritten the window's bytes; the readable records
  // are what must not change.
  const auto capture = [](const CNQTickBuffer* b) {
    const CTickRecordBuffer& r = b->records();
    return State{b->fold_mark(),
                 b->bar_count(),
                 b->bar_capacity(),
                 r.CurrentIndexAt(0),
                 r.Readable(),
                 r.capacity(),
                 b->bars(),
                 r.buffer(),
                 BarBytes(b, 7),
                 Bytes(r.buffer(), r.buffer() + static_cast<std::size_t>(r.Readable()) * 37)};
  };
  struct Case {
    const char* name;
    std::int32_t newest;  // records in the proxy when the refresh runs
    std::int32_t first, count;
    void (*fault)();
  };
  const Case cases[] = {
      {"allocation for a new block, incremental", 1001, 0, 1, [] { RecordAllocFailAfter(0, 1); }},
      {"allocation for a new block, full", 1001, 0, 0, [] { RecordAllocFailAfter(0, 1); }},
      {"fetch refused in place", 1000, 0, 1, [] { riveder::Fail(Fn::GetSymbolTick); }},
      {"fetch refused into a new block", 1001, 0, 1, [] { riveder::Fail(Fn::GetSymbolTick); }},
      {"fetch answering 0 into a new block", 1001, 0, 0,
       [] { riveder::Answer(Fn::GetSymbolTick, 0); }},
      {"fetch answering 0 in place", 1000, 0, 2, [] { riveder::Answer(Fn::GetSymbolTick, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    riveder::Reset();
    Open(Def());
    CNQTickBuffer* buffer = Create(kTrades);
    Append(kCode, kTrades, Trade, 1, 999);
    ASSERT_EQ(buffer->Refresh(0, 0), 1);
    ASSERT_EQ(buffer->fold_mark(), 1000);
    ASSERT_EQ(buffer->records().capacity(), 1000 * 37);
    Append(kCode, kTrades, Trade, 1000, c.newest);
    const State before = capture(buffer);
    const std::int32_t count = buffer->GetCount();
    c.fault();
    EXPECT_EQ(buffer->Refresh(c.first, c.count), 1);
    RecordAllocFailNone();
    riveder::ClearFaults();
    EXPECT_EQ(capture(buffer) == before, true);
    EXPECT_EQ(buffer->GetCount(), count);
    Close();
  }
}

// A proxy that empties a tick kind (as at a new day) answers a current index of 0: records and
// bars go, and the next incremental refresh fetches and folds the new records from the first one,
// with nothing of the old ones. A current-index call that fails changes nothing.
TEST_F(TickBufferTest, AKindTheProxyEmptiedLeavesNothingOfItsOldRecordsOrBars) {
  // The new day's records: the same times and volumes, prices apart from every old one.
  const MakeRecord new_trade = [](std::int32_t n) {
    Bytes r = Trade(n);
    SetTickField(7, r.data(), r.size(), TickField::kPrice, 20000 + n);
    return r;
  };
  struct Case {
    const char* name;
    std::int32_t first, count;
  };
  const Case cases[] = {
      {"full refresh", 0, 0}, {"incremental refresh", 2500, 1}, {"another count", 7, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    riveder::Reset();
    Open(Def());
    CNQTickBuffer* buffer = Create(kTrades);
    Append(kCode, kTrades, Trade, 1, 2500);
    ASSERT_EQ(buffer->Refresh(0, 0), 1);
    const Bytes old_bars = BarBytes(buffer, 7);
    ASSERT_GT(buffer->GetCount(), 0);
    riveder::ClearTicks(kCode, kTrades);

    riveder::Fail(Fn::GetSymbolCurrentIndex);
    EXPECT_EQ(buffer->Refresh(c.first, c.count), 1);
    riveder::ClearFaults();
    EXPECT_EQ(BarBytes(buffer, 7), old_bars);
    EXPECT_EQ(buffer->fold_mark(), 2501);

    riveder::ClearJournal();
    EXPECT_EQ(buffer->Refresh(c.first, c.count), 1);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(buffer->GetCount(), 0);
    EXPECT_EQ(buffer->GetRecordValue(0, TickField::kPrice), NO_VALUE);
    EXPECT_EQ(buffer->bar_count(), 0);
    EXPECT_EQ(buffer->bars(), nullptr);
    EXPECT_EQ(buffer->records().buffer(), nullptr);

    Append(kCode, kTrades, new_trade, 1, 5);
    riveder::ClearJournal();
    EXPECT_EQ(buffer->Refresh(1, 1), 1);
    EXPECT_EQ(Requests(), (std::vector<Args>{{kTrades, 1, 5, 37}}));
    EXPECT_EQ(BarBytes(buffer, 7), DirectFold(7, new_trade, 5));
    EXPECT_EQ(buffer->fold_mark(), 6);
    EXPECT_EQ(buffer->GetRecordValue(buffer->GetCount() - 1, TickField::kPrice), 20005);
    Close();
  }
}

// The proxy's answers can push the current-index copy far past what was fetched (tick kinds 30
// and 31 take a fetch's result as their index): raw reads, the fold and the raw dump stop at the
// records the buffer holds.
TEST_F(TickBufferTest, ReadsAndFoldStayInsideTheRecordsHeld) {
  riveder::SymbolDef def = Def();
  def.tick_kinds = {{30, 12, 12, false, true}, {31, 13, 9, false, true}};
  Open(def);

  CNQTickBuffer* raw = Create(31);
  Append(kCode, 31, Depth, 1, 10);
  riveder::Answer(Fn::GetSymbolTick, 5000000, kCode, 1);
  ASSERT_EQ(raw->Refresh(0, 0), 1);
  ASSERT_EQ(raw->records().CurrentIndexAt(1), 5000000);
  ASSERT_EQ(raw->records().HeldRecords(), 1000);
  EXPECT_EQ(raw->GetCount(), 5000000);
  EXPECT_EQ(raw->GetRecordValue(9, TickField::kPrice), PriceOf(10));
  EXPECT_EQ(raw->GetRecordValue(999, TickField::kPrice), 0);
  EXPECT_EQ(raw->GetRecordValue(1000, TickField::kPrice), NO_VALUE);
  EXPECT_EQ(raw->GetRecordValue(4999999, TickField::kPrice), NO_VALUE);

  CNQTickBuffer* bars = Create(30);
  Append(kCode, 30, Five, 1, 130);
  riveder::Answer(Fn::GetSymbolTick, 5000000, kCode, 1);
  ASSERT_EQ(bars->Refresh(0, 0), 1);
  ASSERT_EQ(bars->records().CurrentIndexAt(0), 5000000);
  // Records 131..1000 are zeros (skipped by the fold); nothing past record 1000 is read.
  EXPECT_EQ(BarBytes(bars, 12), DirectFold(12, Five, 130));
  EXPECT_EQ(bars->GetCount(), bars->bar_count());
}

// A symbol may declare a bar kind's records at another size than the kind's own. Bars are then
// read at the bar size the fold wrote them with, and the fold and the dump step through the raw
// records only as far as records of the kind's size fit the buffer (AddressSanitizer checks each
// read).
TEST_F(TickBufferTest, DeclaredSizeOtherThanTheBarSizeStaysInsideBothBuffers) {
  for (const std::int16_t size : {16, 50}) {
    SCOPED_TRACE(size);
    riveder::Reset();
    riveder::SymbolDef def = Def();
    def.tick_kinds = {{kTrades, 7, size, false, true}};
    Open(def);
    CNQTickBuffer* buffer = Create(kTrades);
    Append(kCode, kTrades, Trade, 1, 1000);
    ASSERT_EQ(buffer->Refresh(0, 0), 1);
    const std::int32_t count = buffer->bar_count();
    ASSERT_GT(count, 0);
    for (std::int32_t i = 0; i < count; ++i) {
      for (std::int32_t id = 0; id < kFieldIdLimit; ++id) buffer->GetRecordValue(i, id);
    }
    EXPECT_EQ(buffer->GetRecordValue(count - 1, TickField::kTime),
              LoadI32(buffer->bars() + static_cast<std::size_t>(count - 1) * 37));
    EXPECT_EQ(buffer->GetRecordValue(count, TickField::kTime), NO_VALUE);
    Append(kCode, kTrades, Trade, 1001, 1100);
    buffer->Refresh(0, 1);
    EXPECT_GE(buffer->bar_count(), count);
    Close();
  }
}

TEST(TickBufferNameTest, CodesStayOneFileNameInsideTheFolder) {
  struct Case {
    std::string code, name;
  };
  const Case cases[] = {
      {"2330", "20240102030405-2330-7"},
      {"TXF06", "20240102030405-TXF06-7"},
      {"TXFF4.TF", "20240102030405-TXFF4.TF-7"},
      {"BRK.B", "20240102030405-BRK.B-7"},
      {"", "20240102030405--7"},
      {"..", "20240102030405-..-7"},  // inside the name, dots climb nowhere
      {"../../etc/x", "20240102030405-.._.._etc_x-7"},
      {"/", "20240102030405-_-7"},
      {"a\\b", "20240102030405-a_b-7"},
      {std::string("a\x01\x1f\x7f"
                   "b",
                   5),
       "20240102030405-a___b-7"},
      {"\xe5\x8f\xb0", "20240102030405-\xe5\x8f\xb0-7"},  // bytes above 127 are kept
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CNQTickBuffer::DumpFileName("20240102030405", c.code, 7), c.name) << c.code;
  }
  // Without a time stamp the name still starts with "-", so it is never "." or "..".
  EXPECT_EQ(CNQTickBuffer::DumpFileName("", ".", 1), "-.-1");
}

// Dumps run with a temporary folder as the current directory.
class TickBufferDumpTest : public TickBufferTest {
 protected:
  void SetUp() override {
    TickBufferTest::SetUp();
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    previous_ = cwd;
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(::chdir(previous_.c_str()), 0);
    TickBufferTest::TearDown();
  }
  std::string LogFolder() const { return dir_.Sub("Log"); }
  // Names of the files in Log.
  std::vector<std::string> LogFiles() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(LogFolder(), ignored)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  // Everything in the temporary folder, relative to it.
  std::vector<std::string> Tree() const {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      paths.push_back(std::filesystem::relative(entry.path(), dir_.path()).string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  static std::string Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
  }

  testing_support::TempDir dir_;
  std::string previous_;
};

// Kind 7 with four ticks in three minutes: three bars, three lines, in Log under the current
// directory, named by the time, the trimmed code and the tick kind.
TEST_F(TickBufferDumpTest, ThreeBarsOfKindSevenMakeThreeLines) {
  Open(Def("  TXFF4.TF "));
  CNQTickBuffer* buffer = Create(kTrades);
  EXPECT_EQ(buffer->Dump(), 0);  // nothing held: nothing created
  EXPECT_FALSE(testing_support::Exists(LogFolder()));

  struct Tick {
    std::int32_t time, price, volume, total, bid, ask, dif;
    char in_out;
  };
  const Tick ticks[] = {{34200, 1234, 10, 1000, 1233, 1235, 5, 'B'},
                        {34230, 1236, 5, 1005, 1235, 1237, 7, 'S'},
                        {34262, 1240, 7, 1012, 1239, 1241, 11, 'B'},
                        {34380, 1238, 3, 1015, 1237, 1240, 9, 'S'}};
  for (const Tick& t : ticks) {
    Bytes r(37);
    const std::pair<std::int32_t, std::int32_t> fields[] = {
        {47, t.time}, {48, t.price}, {51, t.volume}, {52, t.total},
        {49, t.bid},  {50, t.ask},   {66, t.dif},    {53, t.in_out}};
    for (const auto& [id, value] : fields) SetTickField(7, r.data(), r.size(), id, value);
    riveder::AppendTick("  TXFF4.TF ", kTrades, r);
  }
  ASSERT_EQ(buffer->Refresh(0, 0), 1);
  ASSERT_EQ(buffer->GetCount(), 3);

  const std::string before = Now();
  EXPECT_EQ(buffer->Dump(), 1);
  const std::string after = Now();
  const std::vector<std::string> files = LogFiles();
  ASSERT_EQ(files.size(), 1u);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(files[0], match, std::regex(R"((\d{14})-TXFF4\.TF-1\.log)")))
      << files[0];
  EXPECT_GE(match[1].str(), before);
  EXPECT_LE(match[1].str(), after);
  EXPECT_EQ(testing_support::Messages(testing_support::ReadFile(LogFolder() + "/" + files[0])),
            (std::vector<std::string>{
                "[0] T:093030, P:1236, V:15, TV:1005, InOut:S, Ask:1237, Bid:1235, Dif:7",
                "[1] T:093102, P:1240, V:7, TV:1012, InOut:B, Ask:1241, Bid:1239, Dif:11",
                "[2] T:093300, P:1238, V:3, TV:1015, InOut:S, Ask:1240, Bid:1237, Dif:9"}));
  EXPECT_EQ(Tree(), (std::vector<std::string>{"Log", "Log/" + files[0]}));
}

// Dumps of one code and kind within one second each get a file of their own, all with the same
// lines: the second's name, then "-2", "-3", ... in the order they were made. (A mend: they used
// to share one file, each dump appending to the one before.)
TEST_F(TickBufferDumpTest, DumpsWithinOneSecondEachGetAFileOfTheirOwn) {
  Open(Def());
  CNQTickBuffer* buffer = Create(kSummed);
  Append(kCode, kSummed, Five, 1, 3);
  ASSERT_EQ(buffer->Refresh(0, 0), 1);
  constexpr std::size_t kDumps = 20;
  for (std::size_t i = 0; i < kDumps; ++i) ASSERT_EQ(buffer->Dump(), 1) << i;
  const std::vector<std::string> files = LogFiles();
  ASSERT_EQ(files.size(), kDumps);
  // The dumps may straddle a change of second: each second numbers its own from 1.
  std::map<std::string, std::vector<int>> by_second;
  const std::regex name(R"((\d{14})-2330-5(?:-(\d+))?\.log)");
  for (const std::string& file : files) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(file, match, name)) << file;
    by_second[match[1].str()].push_back(match[2].matched ? std::stoi(match[2].str()) : 1);
  }
  EXPECT_LE(by_second.size(), 2u);
  for (auto& [second, numbers] : by_second) {
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      EXPECT_EQ(numbers[i], static_cast<int>(i) + 1) << second;
    }
  }
  const std::string lines = testing_support::ReadFile(LogFolder() + "/" + files[0]);
  EXPECT_FALSE(testing_support::Messages(lines).empty());
  for (const std::string& file : files) {
    EXPECT_EQ(testing_support::ReadFile(LogFolder() + "/" + file), lines) << file;
  }
}

// A Log folder that is a link to a folder elsewhere is not followed: nothing is written there.
TEST_F(TickBufferDumpTest, LogFolderThatIsALinkIsNotFollowed) {
  Open(Def());
  CNQTickBuffer* buffer = Create(kSummed);
  Append(kCode, kSummed, Five, 1, 3);
  ASSERT_EQ(buffer->Refresh(0, 0), 1);
  const std::string elsewhere = dir_.Sub("elsewhere");
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), LogFolder().c_str()), 0);
  EXPECT_EQ(buffer->Dump(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

// A kind that prints no lines: the folder is made, no file, and nothing failed.
TEST_F(TickBufferDumpTest, KindWithoutDumpLinesCreatesTheFolderOnly) {
  Open(Def());
  CNQTickBuffer* buffer = Create(kNoLines);
  Bytes r(28);
  SetTickField(24, r.data(), r.size(), TickField::kTime, 34200);
  riveder::AppendTick(kCode, kNoLines, r);
  ASSERT_EQ(buffer->Refresh(0, 0), 1);
  EXPECT_EQ(buffer->Dump(), 1);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"Log"}));
}

// Codes that would name a path elsewhere still give one file inside Log.
TEST_F(TickBufferDumpTest, HostileCodesStayInsideTheLogFolder) {
  struct Case {
    std::string code, shown;
  };
  const Case cases[] = {{"../up", ".._up"}, {"a/b", "a_b"},      {"..", ".."},
                        {"/", "_"},         {"..\\..", ".._.."}, {" ./\x01 ", ".__"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    riveder::Reset();
    Open(Def(c.code));
    CNQTickBuffer* buffer = Create(kSummed);
    Append(c.code, kSummed, Five, 1, 2);
    ASSERT_EQ(buffer->Refresh(0, 0), 1);
    EXPECT_EQ(buffer->Dump(), 1);
    const std::vector<std::string> files = LogFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].substr(14), "-" + c.shown + "-5.log");
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Log", "Log/" + files[0]}));
    std::filesystem::remove_all(LogFolder());
    Close();
  }
}

// Whatever keeps the lines from the file makes Dump answer 0; a current directory that cannot be
// read creates nothing anywhere.
TEST_F(TickBufferDumpTest, FolderOrDirectoryThatCannotBeWrittenAnswersZero) {
  Open(Def());
  CNQTickBuffer* buffer = Create(kSummed);
  Append(kCode, kSummed, Five, 1, 3);
  ASSERT_EQ(buffer->Refresh(0, 0), 1);

  // Log is a regular file: nobody, root included, can create a file in it.
  std::ofstream(LogFolder()) << "not a folder";
  EXPECT_EQ(buffer->Dump(), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(LogFolder()));
  std::filesystem::remove(LogFolder());

  // The current directory was removed: it cannot be read.
  const std::string gone = dir_.Sub("gone");
  ASSERT_EQ(::mkdir(gone.c_str(), 0700), 0);
  ASSERT_EQ(::chdir(gone.c_str()), 0);
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  EXPECT_EQ(buffer->Dump(), 0);
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);

  // The current directory is longer than PATH_MAX.
  const std::string level(200, 'd');
  int depth = 0;
  while (depth * static_cast<int>(level.size() + 1) <= PATH_MAX) {
    ASSERT_EQ(::mkdir(level.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(level.c_str()), 0);
    ++depth;
  }
  EXPECT_EQ(buffer->Dump(), 0);
  EXPECT_FALSE(testing_support::Exists("Log"));
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(::chdir(".."), 0);
    ASSERT_EQ(::rmdir(level.c_str()), 0);
  }
  EXPECT_EQ(Tree(), std::vector<std::string>{});

  // And the buffer still dumps once the folder can be written.
  EXPECT_EQ(buffer->Dump(), 1);
  EXPECT_EQ(LogFiles().size(), 1u);
}

// A first record without a time dumps raw records: as many as the buffer holds, not the
// current-index copy the proxy pushed far beyond them.
TEST_F(TickBufferDumpTest, RawDumpStopsAtTheRecordsHeld) {
  riveder::SymbolDef def = Def();
  def.tick_kinds = {{30, 12, 12, false, true}};
  Open(def);
  CNQTickBuffer* buffer = Create(30);
  Bytes first = Five(1);
  SetTickField(12, first.data(), first.size(), TickField::kTime, NO_VALUE);
  riveder::AppendTick(kCode, 30, first);
  Append(kCode, 30, Five, 2, 4);
  riveder::Answer(Fn::GetSymbolTick, 5000000, kCode, 1);
  ASSERT_EQ(buffer->Refresh(0, 0), 1);
  EXPECT_EQ(buffer->GetCount(), 5000000);  // the raw count: record 1 has no time
  EXPECT_EQ(buffer->Dump(), 1);
  const std::vector<std::string> files = LogFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::vector<std::string> lines =
      testing_support::Messages(testing_support::ReadFile(LogFolder() + "/" + files[0]));
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_EQ(lines[1], "[1] T:093002, FiveAS:20, FiveBS:2");
  EXPECT_EQ(lines[999], "[999] T:000000, FiveAS:0, FiveBS:0");
}

}  // namespace
}  // namespace NQService
