// The minute tick view over the in-memory proxy: the adopted first block, capacity steps, the
// update-range text and what the count says after a refresh.
#include "view/min_tick.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/coding.h"
#include "view_test_support.h"

namespace NQService {
namespace {

using riveder::Fn;
using view_testing::Owned;
using Args = std::vector<std::int64_t>;

riveder::SymbolDef Def() {
  riveder::SymbolDef def;
  def.code = "2330";
  def.quote_record_kind = 7;
  def.quote_record_size = 11;
  def.tick_kinds = {{1, 24, 30, false, true}};
  return def;
}

// Minute n (from 1): starts at 09:00 + n - 1 minutes, prices around 1000 + n, volume n.
NQMinTickRecord Minute(std::int32_t n) {
  NQMinTickRecord r{};
  StoreI32(At(r.bytes, NQMinTickRecord::kTime), 32400 + 60 * (n - 1));
  StoreI32(At(r.bytes, NQMinTickRecord::kOpen), 1000 + n);
  StoreI32(At(r.bytes, NQMinTickRecord::kHigh), 1002 + n);
  StoreI32(At(r.bytes, NQMinTickRecord::kLow), 999 + n);
  StoreI32(At(r.bytes, NQMinTickRecord::kClose), 1001 + n);
  StoreI32(At(r.bytes, NQMinTickRecord::kVolume), n);
  return r;
}

void SetMinutes(std::int32_t count) {
  std::vector<NQMinTickRecord> records;
  for (std::int32_t n = 1; n <= count; ++n) records.push_back(Minute(n));
  riveder::SetMinRecords("2330", 1, records);
}

// The minute number a record holds (from its time), 0 for a zero-filled one, -1 for none.
std::int32_t MinuteAt(INQMinTick* view, std::int32_t index) {
  const NQMinTickRecord* r = view->GetRecord(index);
  if (r == nullptr) return -1;
  if (LoadI32(At(r->bytes, NQMinTickRecord::kVolume)) == 0) return 0;
  EXPECT_EQ(std::memcmp(r->bytes, Minute(LoadI32(At(r->bytes, NQMinTickRecord::kVolume))).bytes,
                        NQMinTickRecord::kSize),
            0);
  return LoadI32(At(r->bytes, NQMinTickRecord::kVolume));
}

TEST(MinUpdateRangeTest, ReadAsTheCLibraryReadsIntegers) {
  struct Case {
    std::string text;
    std::int32_t first, count;
  };
  const Case cases[] = {
      {"241,3", 241, 3},
      {"17", 0, 17},
      {"0,0", 0, 0},
      {"", 0, 0},
      {"abc", 0, 0},
      {" 12 , -4", 12, -4},
      {"\t\n+7,\v\f\r8x", 7, 8},
      {"1,2,3", 1, 2},
      {"-,5", 0, 5},
      {"5,", 5, 0},
      {"2147483647,-2147483648", INT32_MAX, INT32_MIN},
      {"99999999999999999999999,1", INT32_MAX, 1},  // saturates instead of wrapping
      {"-2147483649", 0, INT32_MIN},
  };
  for (const Case& c : cases) {
    const MinUpdateRange r = ParseMinUpdateRange(c.text.c_str(), c.text.size() + 1);
    EXPECT_EQ(r.first, c.first) << c.text;
    EXPECT_EQ(r.count, c.count) << c.text;
  }
  EXPECT_EQ(ParseMinUpdateRange(nullptr, 260).count, 0);
}

// The proxy may fill all 260 bytes without a terminator; nothing past them is read.
TEST(MinUpdateRangeTest, TextWithoutTerminatorEndsAtItsBound) {
  std::vector<char> text(261, '3');
  text[0] = '5';
  text[1] = ',';
  EXPECT_EQ(ParseMinUpdateRange(text.data(), 260).first, 5);
  EXPECT_EQ(ParseMinUpdateRange(text.data(), 260).count, INT32_MAX);
  // A comma just past the bound is not seen.
  std::vector<char> digits(261, '4');
  digits[260] = ',';
  EXPECT_EQ(ParseMinUpdateRange(digits.data(), 260).first, 0);
  std::vector<char> exact(260, '9');  // exactly as long as the bound: ASan checks the reads
  exact[0] = '1';
  exact[1] = ',';
  exact[2] = '2';
  exact[3] = 'x';
  const MinUpdateRange r = ParseMinUpdateRange(exact.data(), exact.size());
  EXPECT_EQ(r.first, 1);
  EXPECT_EQ(r.count, 2);
}

class MinTickTest : public view_testing::ViewTest {
 protected:
  CNQMinTick* Create() {
    view_.reset(static_cast<CNQMinTick*>(symbol_->CreateMinTick()));
    EXPECT_NE(view_, nullptr);
    return view_.get();
  }
  static std::vector<std::int32_t> Minutes(INQMinTick* view) {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < view->GetCount(); ++i) out.push_back(MinuteAt(view, i));
    return out;
  }
  static std::vector<std::int32_t> Range(std::int32_t from, std::int32_t to) {
    std::vector<std::int32_t> out;
    for (std::int32_t n = from; n <= to; ++n) out.push_back(n);
    return out;
  }
  Args LastArgs(Fn fn) const {
    const auto call = riveder::LastCall(fn);
    return call ? Args(call->args) : Args{-999};
  }

  Owned<CNQMinTick> view_;
};

// Init takes the proxy's first block as it is; nothing is readable until a refresh.
TEST_F(MinTickTest, InitAdoptsTheFirstBlockAndReadsNothingYet) {
  Open(Def());
  SetMinutes(30);
  RecordAllocFailAfter(0, 1);  // adopting allocates nothing
  CNQMinTick* view = Create();
  RecordAllocFailNone();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(LastArgs(Fn::SymbolGetMinTickCount), (Args{H(), 1}));
  EXPECT_EQ(LastArgs(Fn::SymbolGetMinTick), (Args{H(), 1, 1, 0}));
  EXPECT_EQ(view->capacity(), 30);
  EXPECT_EQ(view->size(), 30 * NQMinTickRecord::kSize);
  EXPECT_EQ(std::memcmp(view->buffer()[29].bytes, Minute(30).bytes, NQMinTickRecord::kSize), 0);
  EXPECT_EQ(view->GetCount(), 0);
  EXPECT_EQ(view->GetRecord(0), nullptr);
  EXPECT_EQ(view->ReservedA(), 0);

  // Without minutes nothing is fetched or allocated.
  riveder::SetMinRecords("2330", 1, {});
  riveder::ClearJournal();
  view = Create();
  EXPECT_EQ(riveder::CallCount(Fn::SymbolGetMinTick), 0);
  EXPECT_EQ(view->capacity(), 0);
  EXPECT_EQ(view->buffer(), nullptr);
}

// More minutes counted than the first block holds: Init must grow, and a failed allocation makes
// the slot answer null (the adopted block is freed with the view).
TEST_F(MinTickTest, InitThatCannotGrowGivesNoView) {
  Open(Def());
  SetMinutes(30);
  riveder::Answer(Fn::SymbolGetMinTickCount, 50);
  RecordAllocFailAfter(0, 1);
  EXPECT_EQ(symbol_->CreateMinTick(), nullptr);
  RecordAllocFailNone();
  CNQMinTick* view = Create();
  EXPECT_EQ(view->capacity(), 60);
  EXPECT_EQ(std::memcmp(view->buffer()[29].bytes, Minute(30).bytes, NQMinTickRecord::kSize), 0);
}

TEST_F(MinTickTest, CapacityGrowsInStepsOfTwentyAndKeepsTheRecords) {
  Open(Def());
  CNQMinTick* view = Create();
  EXPECT_EQ(view->EnsureCapacity(0), 1);
  EXPECT_EQ(view->buffer(), nullptr);
  EXPECT_EQ(view->EnsureCapacity(1), 1);
  EXPECT_EQ(view->capacity(), 20);
  EXPECT_EQ(view->size(), 800);
  const NQMinTickRecord* buffer = view->buffer();
  EXPECT_EQ(view->EnsureCapacity(20), 1);
  EXPECT_EQ(view->buffer(), buffer);

  SetMinutes(20);
  ASSERT_EQ(view->RefreshAll(), 1);
  EXPECT_EQ(view->buffer(), buffer);  // copied into the room there was
  EXPECT_EQ(view->EnsureCapacity(21), 1);
  EXPECT_EQ(view->capacity(), 40);
  EXPECT_EQ(view->size(), 1600);
  EXPECT_EQ(Minutes(view), Range(1, 20));

  buffer = view->buffer();
  RecordAllocFailAfter(0, 1);
  EXPECT_EQ(view->EnsureCapacity(41), 0);
  RecordAllocFailNone();
  EXPECT_EQ(view->EnsureCapacity(std::int64_t{INT32_MAX} / 40 + 1), 0);  // beyond 2^31 bytes
  EXPECT_EQ(view->EnsureCapacity(std::int64_t{INT32_MAX} + 19), 0);
  EXPECT_EQ(view->capacity(), 40);
  EXPECT_EQ(view->buffer(), buffer);
  EXPECT_EQ(Minutes(view), Range(1, 20));
}

// RefreshAll copies what the proxy delivered, never the count it announced.
TEST_F(MinTickTest, RefreshAllCopiesWhatWasDelivered) {
  Open(Def());
  SetMinutes(30);
  CNQMinTick* view = Create();
  ASSERT_EQ(view->RefreshAll(), 1);
  EXPECT_EQ(LastArgs(Fn::SymbolGetMinTick), (Args{H(), 1, 1, 30}));
  EXPECT_EQ(Minutes(view), Range(1, 30));

  riveder::Answer(Fn::SymbolGetMinTickCount, 50);  // announces more than the block holds
  ASSERT_EQ(view->RefreshAll(), 1);
  EXPECT_EQ(LastArgs(Fn::SymbolGetMinTick), (Args{H(), 1, 1, 50}));
  EXPECT_EQ(view->GetCount(), 30);
  EXPECT_EQ(view->capacity(), 30);  // room for what was delivered, not for the count announced
  EXPECT_EQ(Minutes(view), Range(1, 30));
  riveder::ClearFaults();

  riveder::SetMinRecords("2330", 1, {});
  EXPECT_EQ(view->RefreshAll(), 0);
  EXPECT_EQ(view->GetCount(), 30);
}

TEST_F(MinTickTest, RangeAnswers) {
  struct Case {
    const char* text;
    std::int32_t result;
    Args fetch;  // the NQSymbolGetMinTick call's {tick kind, first, count}; empty: none
    std::int32_t count, capacity;
  };
  const Case cases[] = {
      {"241,3", 1, {1, 241, 3}, 243, 260},
      {"17", 0, {1, 0, 17}, 0, 0},  // a = 0: the fetch answers nothing, and nothing grows
      {"0,0", 0, {}, 0, 0},
      {"5,0", 1, {1, 5, 0}, 0, 0},  // nothing delivered is copied or made room for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    riveder::Reset();
    Open(Def());
    SetMinutes(250);
    riveder::SetMinRecords("2330", 1, {});
    CNQMinTick* view = Create();
    SetMinutes(250);
    riveder::SetMinUpdateRange("2330", 1, c.text);
    riveder::ClearJournal();
    EXPECT_EQ(view->Refresh(4, 2), c.result);
    EXPECT_EQ(LastArgs(Fn::SymbolGetMinDataUpdateRange), (Args{H(), 1, 4, 2}));
    if (c.fetch.empty()) {
      EXPECT_EQ(riveder::CallCount(Fn::SymbolGetMinTick), 0);
    } else {
      Args expected{H()};
      expected.insert(expected.end(), c.fetch.begin(), c.fetch.end());
      EXPECT_EQ(LastArgs(Fn::SymbolGetMinTick), expected);
    }
    EXPECT_EQ(view->GetCount(), c.count);
    EXPECT_EQ(view->capacity(), c.capacity);
    EXPECT_EQ(view->high_water(), c.result == 1 ? 6 : 0);
    if (c.count == 243) {
      EXPECT_EQ(MinuteAt(view, 239), 0);
      EXPECT_EQ(MinuteAt(view, 240), 241);
      EXPECT_EQ(MinuteAt(view, 242), 243);
      EXPECT_EQ(MinuteAt(view, 243), -1);
    }
    view_.reset();
    symbol_->Release();
    symbol_ = nullptr;
  }
}

// Refresh(x, 1) asks for the minutes of the ticks from the mark through the quote's newest tick;
// any other count passes first and count on unchanged.
TEST_F(MinTickTest, RangeQueryWindow) {
  Open(Def());
  SetMinutes(5);
  CNQMinTick* view = Create();
  view_testing::AppendTrades("2330", 1, 24, 30, 1, 40);
  riveder::SetMinUpdateRange("2330", 1, "5,1");
  struct Case {
    std::int32_t first, count;
    Args query;  // {tick kind, start, count}
    std::int32_t mark;
  };
  const Case cases[] = {
      {9, 1, {1, 40, 1}, 10},   // mark 0: the newest tick
      {0, 1, {1, 10, 31}, 10},  // from the mark 10 through tick 40
      {3, 7, {1, 3, 7}, 10},   {50, 0, {1, 50, 0}, 50},
      {1, 1, {1, 40, 1}, 50},  // the mark is past the newest tick
  };
  for (const Case& c : cases) {
    ASSERT_EQ(view->Refresh(c.first, c.count), 1) << c.first << "," << c.count;
    Args expected{H()};
    expected.insert(expected.end(), c.query.begin(), c.query.end());
    EXPECT_EQ(LastArgs(Fn::SymbolGetMinDataUpdateRange), expected) << c.first << "," << c.count;
    EXPECT_EQ(view->high_water(), c.mark);
  }
}

// The bar series compares the count before and after a refresh to find the minutes to rebuild:
// a range of several minutes must move the count to the last of them.
TEST_F(MinTickTest, CountAfterARangeIsItsNewestStoredMinute) {
  Open(Def());
  SetMinutes(100);
  CNQMinTick* view = Create();
  ASSERT_EQ(view->RefreshAll(), 1);
  SetMinutes(103);

  struct Step {
    const char* text;
    std::int32_t count;  // after the refresh
  };
  const Step steps[] = {
      {"99,4", 102},   // minutes 99..102: the count moves to 102, not to 99
      {"50,2", 102},   // an older range never lowers it
      {"101,5", 103},  // the proxy delivers 101..103 only: nothing past 103 is claimed
  };
  for (const Step& s : steps) {
    riveder::SetMinUpdateRange("2330", 1, s.text);
    const std::int32_t before = view->GetCount();
    ASSERT_EQ(view->Refresh(0, 1), 1) << s.text;
    EXPECT_EQ(view->GetCount(), s.count) << s.text;
    EXPECT_GE(view->GetCount(), before);
  }
  EXPECT_EQ(Minutes(view), Range(1, 103));
  EXPECT_EQ(view->GetRecord(103), nullptr);
  EXPECT_GE(view->capacity(), 105);
}

// A range or a minute count that the proxy announces but does not deliver leaves no buffer behind
// for it: the view grows only for the records a fetch handed over (a broken proxy's
// "53000000,1" with three minutes held would otherwise make it hold 2 GB).
TEST_F(MinTickTest, RoomOnlyForTheMinutesDelivered) {
  struct Case {
    const char* name;
    const char* text;        // the range answer; empty for RefreshAll
    std::int32_t announced;  // the minute count answered; 0: the true one
    std::int32_t result;
  };
  const Case cases[] = {
      {"range far past the minutes held", "53000000,1", 0, 0},
      {"range from a held minute far past them", "2,50000000", 0, 1},
      {"minute count far above them", "", 50000000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    riveder::Reset();
    Open(Def());
    SetMinutes(3);
    CNQMinTick* view = Create();
    ASSERT_EQ(view->RefreshAll(), 1);
    ASSERT_EQ(view->capacity(), 3);  // the adopted first block
    if (c.announced != 0) riveder::Answer(Fn::SymbolGetMinTickCount, c.announced);
    riveder::SetMinUpdateRange("2330", 1, c.text);
    EXPECT_EQ(*c.text == '\0' ? view->RefreshAll() : view->Refresh(0, 1), c.result);
    riveder::ClearFaults();
    EXPECT_EQ(view->capacity(), 3);
    EXPECT_EQ(view->size(), 3 * NQMinTickRecord::kSize);
    EXPECT_EQ(Minutes(view), Range(1, 3));
    view_.reset();
    symbol_->Release();
    symbol_ = nullptr;
  }
}

// A refresh that answers 0 leaves records, count, capacity and mark as they were.
TEST_F(MinTickTest, FailedRefreshesChangeNothing) {
  struct Case {
    const char* name;
    const char* text;
    bool all;  // RefreshAll instead of Refresh
    void (*fault)();
  };
  const Case cases[] = {
      {"range query fails", "21,2", false, [] { riveder::Fail(Fn::SymbolGetMinDataUpdateRange); }},
      {"fetch fails", "21,2", false, [] { riveder::Fail(Fn::SymbolGetMinTick); }},
      {"fetch answers 0", "21,2", false, [] { riveder::Answer(Fn::SymbolGetMinTick, 0); }},
      {"fetch answers -3", "21,2", false, [] { riveder::Answer(Fn::SymbolGetMinTick, -3); }},
      {"no room", "21,2", false, [] { RecordAllocFailAfter(0, 1); }},
      {"range beyond 2^31 bytes", "60000000,1", false, [] {}},
      {"negative first", "-4,9", false, [] {}},
      {"all: fetch fails", "", true, [] { riveder::Fail(Fn::SymbolGetMinTick); }},
      {"all: fetch answers 0", "", true, [] { riveder::Answer(Fn::SymbolGetMinTick, 0); }},
      {"all: no room", "", true, [] { RecordAllocFailAfter(0, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    riveder::Reset();
    Open(Def());
    SetMinutes(20);
    CNQMinTick* view = Create();
    ASSERT_EQ(view->Refresh(7, 3), 1);  // the stand-in's default range "7,3"
    ASSERT_EQ(view->RefreshAll(), 1);
    SetMinutes(22);
    riveder::SetMinUpdateRange("2330", 1, c.text);
    const std::vector<std::int32_t> minutes = Minutes(view);
    const std::int32_t capacity = view->capacity();
    c.fault();
    EXPECT_EQ(c.all ? view->RefreshAll() : view->Refresh(1, 1), 0);
    RecordAllocFailNone();
    riveder::ClearFaults();
    EXPECT_EQ(Minutes(view), minutes);
    EXPECT_EQ(view->capacity(), capacity);
    EXPECT_EQ(view->high_water(), 10);
    view_.reset();
    symbol_->Release();
    symbol_ = nullptr;
  }
}

TEST_F(MinTickTest, WithoutTheTickKindOrAQuoteNothingRefreshes) {
  riveder::SymbolDef def = Def();
  def.tick_kinds = {{2, 24, 30, false, true}};  // no tick kind 1
  Open(def);
  SetMinutes(5);
  CNQMinTick* view = Create();
  riveder::ClearJournal();
  EXPECT_EQ(view->Refresh(0, 1), 0);
  EXPECT_EQ(riveder::CallCount(Fn::SymbolGetMinDataUpdateRange), 0);
  EXPECT_EQ(view->RefreshAll(), 1);  // RefreshAll does not look at the tick kinds

  CNQMinTick bare(1, symbol_);  // Init never ran: no quote snapshot
  EXPECT_EQ(bare.Refresh(0, 0), 0);
  EXPECT_EQ(bare.RefreshAll(), 0);
}

TEST_F(MinTickTest, ResetDropsEverythingAndTheNextRefreshStartsAfresh) {
  Open(Def());
  SetMinutes(30);
  CNQMinTick* view = Create();
  riveder::SetMinUpdateRange("2330", 1, "28,3");
  ASSERT_EQ(view->Refresh(3, 4), 1);
  ASSERT_EQ(view->GetCount(), 30);
  view->Reset();
  EXPECT_EQ(view->GetRecord(0), nullptr);
  EXPECT_EQ(view->GetCount(), 0);
  EXPECT_EQ(view->capacity(), 0);
  EXPECT_EQ(view->size(), 0);
  EXPECT_EQ(view->buffer(), nullptr);
  EXPECT_EQ(view->high_water(), 0);
  ASSERT_EQ(view->Refresh(3, 4), 1);
  EXPECT_EQ(view->capacity(), 40);
  EXPECT_EQ(view->GetCount(), 30);
  EXPECT_EQ(MinuteAt(view, 26), 0);
  EXPECT_EQ(MinuteAt(view, 27), 28);
}

}  // namespace
}  // namespace NQService
