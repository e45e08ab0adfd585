// The owning handles of nqservice/handles.h: what they release, and in which order, over objects
// that log their releases, and over the library and the stand-in proxy.
#include "nqservice/handles.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "nqservice/constants.h"
#include "riveder/riveder_feed.h"
#include "support/symbol_defs.h"

namespace NQService {
namespace {

// ---- Objects that log their Release ----

using Log = std::vector<std::string>;

// A view that records only its own release. The other methods give fixed answers because these
// tests check lifetime, not data. It must be created with new, since Release deletes the object.
class LoggedView final : public INQTickData {
 public:
  LoggedView(std::string name, Log* log) : name_(std::move(name)), log_(log) {}
  std::int32_t ReservedA() override { return 0; }
  void Release() override {
    // Logged before the delete, because name_ and log_ die with the object.
    log_->push_back("release " + name_);
    delete this;
  }
  std::int32_t GetKind() override { return 0; }
  std::int32_t ReservedB() override { return 0; }
  std::int32_t GetCount() override { return 0; }
  std::int32_t GetRecordValue(std::int32_t, std::int32_t) override { return NO_VALUE; }
  void ReservedC(std::int32_t, std::int32_t, std::int32_t) override {}
  void UpdateData(std::int32_t) override {}
  void Refresh(std::int32_t, std::int32_t) override {}
  std::int32_t Reset() override { return 0; }
  std::int32_t ClearBuffer(std::int32_t) override { return 0; }

 private:
  // Private, so outside code can end a view only through Release and no release goes unlogged.
  ~LoggedView() = default;
  std::string name_;
  // Not owned. The log has to outlive the view, which writes to it while being released, so the
  // tests declare the Log before their handles.
  Log* log_;
};

// A symbol whose CreateTickData makes a LoggedView named "<symbol>.<n>"; every other slot answers
// 0 or null.
class LoggedSymbol final : public INQSymbol {
 public:
  LoggedSymbol(std::string name, Log* log) : name_(std::move(name)), log_(log) {}
  void Release() override {
    log_->push_back("release " + name_);
    delete this;
  }
  const NQSymbolInfo* GetBaseAttr(std::int32_t) override { return nullptr; }
  const char* GetAltCode() override { return ""; }
  std::int32_t AddQuote() override { return 0; }
  std::int32_t RemoveQuote() override { return 0; }
  std::int32_t AddTick(std::int32_t) override { return 0; }
  std::int32_t RemoveTick(std::int32_t) override { return 0; }
  std::int32_t AddHistData(std::int32_t) override { return 0; }
  std::int32_t RemoveHistData(std::int32_t) override { return 0; }
  std::int32_t Subscribe(std::int32_t, std::int32_t) override { return 0; }
  std::int32_t Unsubscribe(std::int32_t, std::int32_t) override { return 0; }
  std::int32_t ReservedA() override { return 0; }
  std::int32_t ReservedB() override { return 0; }
  std::int32_t IsCode(const char*) override { return 0; }
  std::int32_t ReservedC() override { return 0; }
  void ReservedD() override {}
  INQQuote* CreateQuote() override { return nullptr; }
  INQTickData* CreateTickData(std::int32_t) override {
    // The counter goes up before it is used, so symbol "a" names its views a.1, a.2 in creation
    // order, whatever kind is asked for. The raw pointer must be given back through Release.
    return new LoggedView(name_ + "." + std::to_string(++views_), log_);
  }
  void* CreateReservedA(std::int32_t, std::int32_t) override { return nullptr; }
  void* CreateReservedB(std::int32_t, std::int32_t, std::int32_t) override { return nullptr; }
  INQHistData* CreateHistData(std::int32_t) override { return nullptr; }
  INQMinTick* CreateMinTick() override { return nullptr; }
  std::int32_t AddMinData() override { return 0; }
  std::int32_t RemoveMinData() override { return 0; }
  INQTickBuffer* CreateTickBuffer(std::int32_t) override { return nullptr; }
  std::int32_t AddQuoteAndTick(std::int32_t) override { return 0; }
  std::int32_t RemoveQuoteAndTick(std::int32_t) override { return 0; }
  INQBarSeries* CreateBarSeries(std::int32_t, std::int32_t) override { return nullptr; }
  std::int32_t GetLotSize(std::int32_t) override { return 0; }

 private:
  ~LoggedSymbol() = default;
  std::string name_;
  Log* log_;
  int views_ = 0;
};

TEST(HandlesTest, ASymbolGoesAfterEveryViewMadeFromItWhateverTheOrder) {
  Log log;
  {
    // Declared outside the inner block so that both views outlive the symbol handle. At the end of
    // the outer block second is destroyed before first, but first is empty by then, so a.2 is the
    // only view released there.
    TickDataHandle first;
    TickDataHandle second;
    {
      SymbolHandle symbol(new LoggedSymbol("a", &log));
      first = symbol.CreateTickData(TickKind::kTrades);
      second = symbol.CreateTickData(TickKind::kTrades);
      EXPECT_EQ(first.symbol(), symbol.get());
    }  // the symbol handle goes first
    EXPECT_TRUE(log.empty());
    first.reset();
    EXPECT_EQ(log, Log({"release a.1"}));
  }  // the last view takes its symbol with it
  EXPECT_EQ(log, Log({"release a.1", "release a.2", "release a"}));
}

TEST(HandlesTest, AssigningAViewReleasesTheOldViewBeforeItsSymbol) {
  Log log;
  SymbolHandle b(new LoggedSymbol("b", &log));
  TickDataHandle view = SymbolHandle(new LoggedSymbol("a", &log)).CreateTickData(1);
  // The right side runs first, so b.1 exists before a.1 is released. Creation is not logged, so
  // the log shows just the two releases.
  view = b.CreateTickData(1);  // the old view held the last reference to "a"
  EXPECT_EQ(log, Log({"release a.1", "release a"}));
  TickDataHandle moved = std::move(view);
  EXPECT_FALSE(view);  // NOLINT(bugprone-use-after-move): a moved-from handle is empty
  EXPECT_EQ(moved.symbol(), b.get());
  // Adds no log entry, because moved still holds the symbol. If "b" were released here, "release
  // b" would come before "release b.1" in the final log.
  b.reset();
  moved = TickDataHandle();
  EXPECT_EQ(log, Log({"release a.1", "release a", "release b.1", "release b"}));
}

// Three ways to end up empty: a null pointer, a symbol handle that holds nothing, and a live
// symbol whose slot answers null.
TEST(HandlesTest, EmptyHandlesForNullAndForAnEmptySymbol) {
  EXPECT_FALSE(SymbolHandle(nullptr));
  EXPECT_FALSE(QuoteListHandle(nullptr));
  EXPECT_FALSE(SymbolHandle().CreateBarSeries(TickKind::kTrades, Period::kDay));
  // An empty view can still be asked for its symbol and answers null.
  EXPECT_EQ(SymbolHandle().CreateQuote().symbol(), nullptr);
  Log log;
  SymbolHandle symbol(new LoggedSymbol("a", &log));
  EXPECT_FALSE(symbol.CreateBarSeries(TickKind::kTrades, Period::kDay));  // the slot gave null
}

// ---- Over the library ----

class HandlesLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps definitions and open handles of an earlier test out of the counts checked below.
    riveder::Reset();
    riveder::DefineSymbol(testing_support::StockDef("2330"));
    riveder::DefineSymbol(testing_support::StockDef("2317"));
    service_ = wzNQServiceGetNQService("handles");
  }
  void TearDown() override {
    // Handles local to the test body are already destroyed here, so their releases reach a live
    // service.
    wzNQServiceRelease();
    riveder::Reset();
  }
  INQService* service_ = nullptr;
};

TEST_F(HandlesLibraryTest, EveryViewKindKeepsItsSymbolOpen) {
  QuoteHandle quote;
  TickDataHandle ticks;
  HistDataHandle history;
  MinTickHandle minutes;
  TickBufferHandle buffer;
  BarSeriesHandle bars;
  {
    SymbolHandle symbol(service_->CreateSymbol("2330"));
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->Subscribe(TickKind::kTrades, Period::kMinute1), 1);
    quote = symbol.CreateQuote();
    ticks = symbol.CreateTickData(TickKind::kTrades);
    history = symbol.CreateHistData(Period::kMinute1);
    minutes = symbol.CreateMinTick();
    buffer = symbol.CreateTickBuffer(TickKind::kTrades);
    bars = symbol.CreateBarSeries(TickKind::kTrades, Period::kMinute1);
    // Period 0 is refused even on a live symbol. The result is a temporary, so bars keeps the view
    // it got above.
    EXPECT_FALSE(symbol.CreateBarSeries(TickKind::kTrades, 0));  // no such period
    EXPECT_EQ(symbol->Unsubscribe(TickKind::kTrades, Period::kMinute1), 1);
  }
  // Stops the test if any view is empty, since the calls below go through bars and ticks.
  ASSERT_TRUE(quote && ticks && history && minutes && buffer && bars);
  // Six views share one symbol, so one handle is open, not six.
  EXPECT_EQ(riveder::OpenHandles(), 1);
  bars->Update(1, 0);  // the symbol is still there for the views to use
  ticks->Refresh(0, 0);
  quote.reset();
  ticks.reset();
  history.reset();
  minutes.reset();
  buffer.reset();
  // Five of the six views are gone, and the one left is enough to hold the symbol.
  EXPECT_EQ(riveder::OpenHandles(), 1);
  bars.reset();
  EXPECT_EQ(riveder::OpenHandles(), 0);
}

// A symbol taken from a list holds the whole list, and so does a view made from that symbol. One
// remaining view of 2330 therefore keeps 2317 open as well.
TEST_F(HandlesLibraryTest, AListsSymbolKeepsTheList) {
  SymbolHandle second;
  TickDataHandle ticks;
  {
    QuoteListHandle list(service_->CreateQuoteList("2330,2317"));
    ASSERT_TRUE(list);
    list->Register();
    ASSERT_EQ(list->GetCount(), 2);
    // The list has positions 0 and 1, so 2 is the first one past the end.
    EXPECT_FALSE(list.GetAt(2));
    EXPECT_FALSE(list.FindByCode("0050"));
    second = list.FindByCode("2317");
    // The symbol handle from GetAt is a temporary, so once the block ends this view carries its
    // own hold on the list.
    ticks = list.GetAt(0).CreateTickData(TickKind::kTrades);
    ASSERT_TRUE(second && ticks);
    list->Unregister();
  }
  // Drops what Unregister recorded, so the RemoveQuote count at the end covers only calls made
  // from here on.
  riveder::ClearJournal();
  // One for each code, although the list's own handle has gone.
  EXPECT_EQ(riveder::OpenHandles(), 2);
  second.reset();
  EXPECT_EQ(riveder::OpenHandles(), 2);  // the view still holds the list
  ticks.reset();
  EXPECT_EQ(riveder::OpenHandles(), 0);
  EXPECT_EQ(riveder::CallCount(riveder::Fn::RemoveQuote), 1);  // the list's destructor
}

}  // namespace
}  // namespace NQService
