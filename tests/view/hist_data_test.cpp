// The history data view over the in-memory proxy: what a fetch asks for, what it keeps, and the
// dates it answers.
#include "view/hist_data.h"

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
using Bytes = std::vector<std::uint8_t>;

riveder::SymbolDef Def() {
  riveder::SymbolDef def;
  def.code = "2330";
  def.quote_record_kind = 7;
  def.quote_record_size = 11;
  return def;
}

// `count` records of `period`, oldest first: record i (from 0) dated first_date + i, its close (or
// price) i + 0.5.
Bytes Records(std::int32_t period, std::int32_t count, std::int32_t first_date) {
  const std::int32_t size = period == 1 ? NQHistTickRecord::kSize : NQHistBarRecord::kSize;
  Bytes bytes(static_cast<std::size_t>(count * size));
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint8_t* r = bytes.data() + i * size;
    StoreI32(r + NQHistBarRecord::kDate, first_date + i);
    StoreI32(r + NQHistBarRecord::kTime, 93000);
    StoreF64(r + NQHistBarRecord::kClose, i + 0.5);  // the price of a period-1 record
  }
  return bytes;
}

class HistDataTest : public view_testing::ViewTest {
 protected:
  CNQHistData* Create(std::int32_t period) {
    view_.reset(static_cast<CNQHistData*>(symbol_->CreateHistData(period)));
    EXPECT_NE(view_, nullptr);
    return view_.get();
  }
  // The fetch calls since the journal was cleared: {period, bytes, a, b, count, c, d}.
  std::vector<Args> Fetches() const {
    std::vector<Args> out;
    for (const riveder::Call& call : riveder::Journal(Fn::GetSymbolHistDataBefore2)) {
      out.push_back(Args(call.args.begin() + 1, call.args.end()));
    }
    return out;
  }
  // Closes of every held bar.
  static std::vector<double> Closes(CNQHistData* view) {
    std::vector<double> out;
    for (std::int32_t i = 0; i < view->GetCount(); ++i) {
      out.push_back(LoadF64(view->GetBarRecord(i)->bytes + NQHistBarRecord::kClose));
    }
    return out;
  }

  Owned<CNQHistData> view_;
};

// All 300 records, then 100 of 310: the view keeps the 300 it holds.
TEST_F(HistDataTest, LoadsEverythingThenNeverReplacesWithFewer) {
  Open(Def());
  riveder::SetHistRecords("2330", Period::kDay, Records(Period::kDay, 300, 20230000));
  CNQHistData* view = Create(Period::kDay);
  EXPECT_EQ(view->GetCount(), 0);
  EXPECT_EQ(view->GetFirstDate(), 0);
  EXPECT_EQ(view->GetLastDate(), 0);

  view->Fetch(20230100, 1, 2, 3, 0);
  EXPECT_EQ(Fetches(), (std::vector<Args>{{8, 300 * 64, -1, 0, 300, 0, 1}}));
  const auto count_call = riveder::LastCall(Fn::GetSymbolHistDataCount);
  ASSERT_TRUE(count_call.has_value());
  EXPECT_EQ(count_call->args, (Args{H(), 8}));
  EXPECT_EQ(count_call->text, "client");
  EXPECT_EQ(riveder::LastCall(Fn::GetSymbolHistDataBefore2)->text, "client");
  EXPECT_EQ(view->GetCount(), 300);
  EXPECT_EQ(view->GetFirstDate(), 20230000);
  EXPECT_EQ(view->GetLastDate(), 20230299);
  EXPECT_EQ(view->GetRequestDate(), 20230100);
  EXPECT_EQ(view->size(), 300 * 64);
  const Bytes fed = Records(Period::kDay, 300, 20230000);
  EXPECT_EQ(std::memcmp(view->GetBarRecord(299)->bytes, fed.data() + 299 * 64, 64), 0);
  EXPECT_EQ(view->GetBarRecord(300), nullptr);
  EXPECT_EQ(view->GetBarRecord(-1), nullptr);
  EXPECT_EQ(view->GetTickRecord(0), nullptr);

  riveder::SetHistRecords("2330", Period::kDay, Records(Period::kDay, 310, 20230000));
  riveder::ClearJournal();
  view->Fetch(20230200, 0, 0, 0, 100);
  EXPECT_EQ(Fetches(), (std::vector<Args>{{8, 100 * 64, -1, 0, 100, 0, 1}}));
  EXPECT_EQ(view->GetCount(), 300);
  EXPECT_EQ(view->GetLastDate(), 20230299);
  EXPECT_EQ(view->GetRequestDate(), 20230100);  // kept with the records

  // The view holds as many as the proxy has: only the date is taken.
  riveder::SetHistRecords("2330", Period::kDay, Records(Period::kDay, 300, 20230000));
  riveder::ClearJournal();
  view->Fetch(20230250, 0, 0, 0, 0);
  EXPECT_TRUE(Fetches().empty());
  EXPECT_EQ(view->GetRequestDate(), 20230250);
  EXPECT_EQ(view->GetCount(), 300);
}

TEST_F(HistDataTest, LastDateByPeriod) {
  struct Case {
    std::int32_t period, ack, last_date;
  };
  const Case cases[] = {
      {8, 20240108, 20240108},  {8, 20240101, 20240105},
      {2, 20240108, 20240108},  {13, 20240101, 20240105},
      {14, 20240101, 20240101}, {15, 20240108, 20240108},
      {15, 20240101, 20240101}, {16, 0, 0},
      {1, 20240108, 20240105},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    riveder::Reset();
    Open(Def());
    riveder::SetHistRecords("2330", c.period, Records(c.period, 5, 20240101));
    riveder::SetHistAckDate("2330", c.period, c.ack);
    CNQHistData* view = Create(c.period);
    EXPECT_EQ(view->GetAckDate(), c.ack);
    view->Fetch(0, 0, 0, 0, 0);
    ASSERT_EQ(view->GetCount(), 5);
    EXPECT_EQ(view->GetLastDate(), c.last_date);
    EXPECT_EQ(view->GetFirstDate(), 20240101);
    EXPECT_EQ(view->GetKind(), c.period);
    EXPECT_EQ(c.period == 1, view->GetTickRecord(0) != nullptr);
    EXPECT_EQ(c.period == 1, view->GetBarRecord(0) == nullptr);
    view_.reset();
    symbol_->Release();
    symbol_ = nullptr;
  }
}

// A date later than the last date makes the held records count as none: the records fetched for
// it replace them, fewer or not; but they go only once new ones are in hand.
TEST_F(HistDataTest, ALaterDateReplacesTheRecordsOnceNewOnesAreInHand) {
  Open(Def());
  riveder::SetHistRecords("2330", Period::kDay,
                          Records(Period::kDay, 5, 20240101));  // up to 20240105
  riveder::SetHistAckDate("2330", 8, 20240108);
  CNQHistData* view = Create(Period::kDay);
  view->Fetch(20240101, 0, 0, 0, 0);
  ASSERT_EQ(view->GetLastDate(), 20240108);

  // 20240108 is not later: the view holds all five, nothing is fetched.
  riveder::ClearJournal();
  view->Fetch(20240108, 0, 0, 0, 0);
  EXPECT_TRUE(Fetches().empty());

  // 20240109 is: loaded afresh, four records in place of five.
  riveder::SetHistRecords("2330", Period::kDay, Records(Period::kDay, 4, 20240106));
  view->Fetch(20240109, 0, 0, 0, 0);
  EXPECT_EQ(Fetches().size(), 1u);
  EXPECT_EQ(view->GetCount(), 4);
  EXPECT_EQ(view->GetFirstDate(), 20240106);
  EXPECT_EQ(view->GetRequestDate(), 20240109);
  EXPECT_EQ(view->size(), 4 * 64);

  // The proxy has nothing at all for the period: the records that end before the date go.
  riveder::SetHistRecords("2330", Period::kDay, {});
  view->Fetch(20240301, 0, 0, 0, 0);
  EXPECT_EQ(view->GetCount(), 0);
  EXPECT_EQ(view->GetFirstDate(), 0);
  EXPECT_EQ(view->GetLastDate(), 0);
  EXPECT_EQ(view->GetBarRecord(0), nullptr);
  EXPECT_EQ(view->GetRequestDate(), 20240301);
}

// A count far above the records the proxy stores makes the fetch allocate for it, but the view
// then holds only the records delivered (a broken proxy's count of 33 000 000 with five records
// stored would otherwise keep 2 GB).
TEST_F(HistDataTest, OnlyTheDeliveredRecordsStayAllocated) {
  struct Case {
    std::int32_t period;
    std::int32_t announced;  // the record count answered; 0: the true one
    std::int32_t asked;      // Fetch's count
  };
  const Case cases[] = {
      {8, 33000000, 0},
      {1, 50000000, 0},
      {8, 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.announced);
    riveder::Reset();
    Open(Def());
    riveder::SetHistRecords("2330", c.period, Records(c.period, 5, 20240101));
    if (c.announced != 0) riveder::Answer(Fn::GetSymbolHistDataCount, c.announced);
    CNQHistData* view = Create(c.period);
    view->Fetch(20240101, 0, 0, 0, c.asked);
    riveder::ClearFaults();
    const std::int32_t asked = c.asked > 0 ? c.asked : c.announced;
    EXPECT_EQ(Fetches().back()[4], asked);
    ASSERT_EQ(view->GetCount(), 5);
    EXPECT_EQ(view->size(), 5 * view->RecordSize());
    EXPECT_EQ(view->GetFirstDate(), 20240101);
    EXPECT_EQ(view->GetLastDate(), 20240105);
    const Bytes fed = Records(c.period, 5, 20240101);
    EXPECT_EQ(std::memcmp(view->buffer(), fed.data(), fed.size()), 0);
    view_.reset();
    symbol_->Release();
    symbol_ = nullptr;
  }
}

// The proxy delivers fewer records than asked: only those count, and they are what is compared
// with the records held.
TEST_F(HistDataTest, ShortAnswersCountWhatWasDelivered) {
  Open(Def());
  riveder::SetHistRecords("2330", Period::kDay, Records(Period::kDay, 30, 20240101));
  CNQHistData* view = Create(Period::kDay);

  view->Fetch(20240101, 0, 0, 0, 50);  // 50 asked, 30 delivered
  EXPECT_EQ(Fetches().back()[4], 50);
  EXPECT_EQ(view->GetCount(), 30);
  EXPECT_EQ(view->GetLastDate(), 20240130);  // not a zero-filled bar's date
  EXPECT_EQ(view->GetBarRecord(30), nullptr);

  struct Case {
    std::int32_t stored;  // records the proxy has
    std::int64_t answer;  // what it answers (0: its own answer)
    std::int32_t count;   // records held afterwards
  };
  const Case cases[] = {
      {32, 20, 30},   // fewer than held: dropped
      {32, 0, 32},    // more than held: taken
      {33, 999, 33},  // an answer above the count asked counts as that count
      {34, -2, 33},   // a negative answer is a failure
  };
  for (const Case& c : cases) {
    riveder::SetHistRecords("2330", Period::kDay, Records(Period::kDay, c.stored, 20240101));
    if (c.answer != 0) riveder::Answer(Fn::GetSymbolHistDataBefore2, c.answer, "", 1);
    view->Fetch(20240101, 0, 0, 0, c.stored);
    EXPECT_EQ(view->GetCount(), c.count) << c.stored << " " << c.answer;
    std::vector<double> closes;
    for (std::int32_t i = 0; i < c.count; ++i) closes.push_back(i + 0.5);
    EXPECT_EQ(Closes(view), closes) << c.stored << " " << c.answer;
  }
}

// A fetch that cannot be made leaves the view as it was, also for a date later than the records
// held (the old history stays until a new one is in hand).
TEST_F(HistDataTest, FailedFetchesKeepTheRecords) {
  struct Fault {
    const char* name;
    void (*fault)();
    bool fetches;
  };
  const Fault faults[] = {
      {"no memory", [] { RecordAllocFailAfter(0, 1); }, false},
      {"fetch fails", [] { riveder::Fail(Fn::GetSymbolHistDataBefore2); }, true},
      {"fetch answers 0", [] { riveder::Answer(Fn::GetSymbolHistDataBefore2, 0); }, true},
      {"count beyond 2^31 bytes", [] { riveder::Answer(Fn::GetSymbolHistDataCount, INT32_MAX); },
       false},
  };
  struct Case {
    Fault fault;
    std::int32_t date;
  };
  std::vector<Case> cases;
  for (const Fault& fault : faults) {
    cases.push_back({fault, 20240102});  // within the records held
    cases.push_back({fault, 20240301});  // later than all of them
  }
  for (const Case& case_ : cases) {
    const Fault& c = case_.fault;
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(case_.date));
    riveder::Reset();
    Open(Def());
    riveder::SetHistRecords("2330", Period::kTicks, Records(Period::kTicks, 10, 20240101));
    CNQHistData* view = Create(Period::kTicks);
    view->Fetch(20240101, 0, 0, 0, 0);
    ASSERT_EQ(view->GetCount(), 10);
    const NQHistTickRecord* first = view->GetTickRecord(0);
    riveder::SetHistRecords("2330", Period::kTicks, Records(Period::kTicks, 12, 20240101));
    riveder::ClearJournal();
    c.fault();
    view->Fetch(case_.date, 0, 0, 0, 0);
    RecordAllocFailNone();
    riveder::ClearFaults();
    EXPECT_EQ(Fetches().size(), c.fetches ? 1u : 0u);
    EXPECT_EQ(view->GetCount(), 10);
    EXPECT_EQ(view->GetTickRecord(0), first);
    EXPECT_EQ(view->GetRequestDate(), 20240101);
    EXPECT_EQ(LoadF64(view->GetTickRecord(9)->bytes + NQHistTickRecord::kPrice), 9.5);
    // Without the fault the same fetch takes the new records.
    view->Fetch(case_.date, 0, 0, 0, 0);
    EXPECT_EQ(view->GetCount(), 12);
    EXPECT_EQ(view->GetRequestDate(), case_.date);
    view_.reset();
    symbol_->Release();
    symbol_ = nullptr;
  }
}

// A fetch of everything over records the view holds asks for what is new and a few records it
// holds (kOverlapRecords), which must come back as held but the newest (rewritten in place, as a
// week bar that took in another day); any other change makes it fetch everything after that.
TEST_F(HistDataTest, AFetchOfEverythingAsksOnlyForWhatIsNew) {
  constexpr std::int32_t kOverlap = CNQHistData::kOverlapRecords;
  const auto rewritten = [](Bytes bytes, std::int32_t index) {
    StoreF64(bytes.data() + index * 64 + NQHistBarRecord::kClose, 99.25);
    return bytes;
  };
  struct Case {
    const char* name;
    Bytes proxy;                      // the proxy's history after the first fetch of 20
    std::int32_t date;                // of the second fetch
    std::vector<std::int32_t> asked;  // counts of the second fetch's requests
    std::int32_t unchanged;           // records it left as they were
  };
  const Bytes twenty = Records(Period::kDay, 20, 20240101);
  const Case cases[] = {
      {"three more", Records(Period::kDay, 23, 20240101), 20240101, {3 + kOverlap}, 19},
      {"the newest rewritten, a later date", rewritten(twenty, 19), 20240301, {kOverlap}, 19},
      {"nothing new", twenty, 20240101, {}, 20},
      {"an older record of the overlap rewritten",
       rewritten(Records(Period::kDay, 22, 20240101), 17),
       20240101,
       {2 + kOverlap, 22},
       0},
      {"the two oldest gone, five more",
       Records(Period::kDay, 23, 20240103),
       20240301,
       {3 + kOverlap, 23},
       0},
      {"fewer than held, a later date", Records(Period::kDay, 12, 20240101), 20240301, {12}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    riveder::Reset();
    Open(Def());
    riveder::SetHistRecords("2330", Period::kDay, twenty);
    CNQHistData* view = Create(Period::kDay);
    view->Fetch(20240101, 0, 0, 0, 0);
    ASSERT_EQ(view->GetCount(), 20);
    EXPECT_EQ(view->unchanged(), 0);
    riveder::SetHistRecords("2330", Period::kDay, c.proxy);
    riveder::ClearJournal();
    view->Fetch(c.date, 0, 0, 0, 0);
    std::vector<std::int32_t> asked;
    for (const Args& fetch : Fetches()) asked.push_back(static_cast<std::int32_t>(fetch[4]));
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(view->unchanged(), c.unchanged);
    EXPECT_EQ(view->GetRequestDate(), c.date);
    // Whatever was asked, the view holds the proxy's history as it is.
    ASSERT_EQ(view->GetCount() * 64, static_cast<std::int32_t>(c.proxy.size()));
    EXPECT_EQ(std::memcmp(view->buffer(), c.proxy.data(), c.proxy.size()), 0);
    EXPECT_GE(view->size(), view->GetCount() * 64);
    view_.reset();
    symbol_->Release();
    symbol_ = nullptr;
  }
}

TEST_F(HistDataTest, SlotsAndAViewWithoutASymbol) {
  Open(Def());
  riveder::SetHistAckDate("2330", 0, 20240301);  // periods outside 1..16 reach the proxy as 0
  CNQHistData* view = Create(40);
  EXPECT_EQ(view->ReservedA(), 0);
  EXPECT_EQ(view->ReservedB(), 0);
  EXPECT_EQ(view->GetKind(), 40);
  EXPECT_EQ(view->GetAckDate(), 20240301);
  EXPECT_EQ(riveder::LastCall(Fn::GetSymbolHistAckDate)->args, (Args{H(), 0}));
  EXPECT_EQ(view->RecordSize(), 64);

  CNQHistData orphan(8, nullptr);
  riveder::ClearJournal();
  orphan.Fetch(20240101, 0, 0, 0, 0);
  EXPECT_EQ(orphan.GetAckDate(), 0);
  EXPECT_EQ(orphan.GetRequestDate(), 0);
  EXPECT_EQ(orphan.GetCount(), 0);
  EXPECT_TRUE(riveder::Journal().empty());
}

}  // namespace
}  // namespace NQService
