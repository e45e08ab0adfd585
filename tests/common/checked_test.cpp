// The checking build's reports of a host's misuse: each names the object (interface and address)
// on stderr and aborts. Built only with NQ_CHECKED; the normal build has no checks to test.
#include "common/checked.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "nqservice/constants.h"
#include "nqservice/nqservice.h"
#include "riveder/riveder_feed.h"
#include "service/service.h"
#include "support/symbol_defs.h"

#if defined(NQ_CHECKED)

namespace NQService {
namespace {

// The address as the report prints it (%p).
std::string Address(const void* object) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", object);
  return text;
}

class CheckedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Forked children, so that the addresses in the reports are the parent's.
    GTEST_FLAG_SET(death_test_style, "fast");
    riveder::Reset();
    riveder::DefineSymbol(testing_support::StockDef("2330"));
    riveder::DefineSymbol(testing_support::StockDef("2317"));
    service_ = wzNQServiceGetNQService("checked");
  }
  void TearDown() override {
    wzNQServiceRelease();
    riveder::Reset();
  }

  INQSymbol* Open(const char* code = "2330") {
    INQSymbol* symbol = service_->CreateSymbol(code);
    EXPECT_NE(symbol, nullptr);
    return symbol;
  }

  INQService* service_ = nullptr;
};

// One view of each kind the host releases, made from a symbol: its interface, a slot other than
// Release, and the calls.
struct Made {
  void* object;
  std::function<void()> release;
  std::function<void()> use;  // some slot other than Release
};
struct Kind {
  const char* interface_name;
  const char* used_slot;
  std::function<Made(INQSymbol*)> make;
};

std::vector<Kind> ViewKinds() {
  return {
      {"INQQuote", "GetValue",
       [](INQSymbol* s) {
         INQQuote* v = s->CreateQuote();
         return Made{v, [v] { v->Release(); }, [v] { v->GetValue(QuoteField::kLast); }};
       }},
      {"INQTickData", "Refresh",
       [](INQSymbol* s) {
         INQTickData* v = s->CreateTickData(TickKind::kTrades);
         return Made{v, [v] { v->Release(); }, [v] { v->Refresh(0, 0); }};
       }},
      {"INQHistData", "GetCount",
       [](INQSymbol* s) {
         INQHistData* v = s->CreateHistData(Period::kDay);
         return Made{v, [v] { v->Release(); }, [v] { v->GetCount(); }};
       }},
      {"INQMinTick", "RefreshAll",
       [](INQSymbol* s) {
         INQMinTick* v = s->CreateMinTick();
         return Made{v, [v] { v->Release(); }, [v] { v->RefreshAll(); }};
       }},
      {"INQTickBuffer", "GetCount",
       [](INQSymbol* s) {
         INQTickBuffer* v = s->CreateTickBuffer(TickKind::kTrades);
         return Made{v, [v] { v->Release(); }, [v] { v->GetCount(); }};
       }},
      {"INQBarSeries", "Update",
       [](INQSymbol* s) {
         INQBarSeries* v = s->CreateBarSeries(TickKind::kTrades, Period::kMinute1);
         return Made{v, [v] { v->Release(); }, [v] { v->Update(1, 0); }};
       }},
  };
}

TEST_F(CheckedTest, ASecondReleaseNamesTheObject) {
  {
    INQSymbol* symbol = Open();
    symbol->Release();
    EXPECT_DEATH(symbol->Release(), "INQSymbol " + Address(symbol) + " released twice");
  }
  {
    INQQuoteList* list = service_->CreateQuoteList("2330,2317");
    list->Register();
    list->Release();
    EXPECT_DEATH(list->Release(), "INQQuoteList " + Address(list) + " released twice");
  }
  INQSymbol* symbol = Open();
  for (const Kind& kind : ViewKinds()) {
    SCOPED_TRACE(kind.interface_name);
    const Made made = kind.make(symbol);
    ASSERT_NE(made.object, nullptr);
    made.release();
    EXPECT_DEATH(made.release(),
                 std::string(kind.interface_name) + " " + Address(made.object) + " released twice");
  }
  symbol->Release();
}

TEST_F(CheckedTest, ASlotCalledAfterReleaseNamesTheObjectAndTheSlot) {
  INQSymbol* symbol = Open();
  for (const Kind& kind : ViewKinds()) {
    SCOPED_TRACE(kind.interface_name);
    const Made made = kind.make(symbol);
    made.release();
    EXPECT_DEATH(made.use(), std::string(kind.interface_name) + " " + Address(made.object) +
                                 " used \\(" + kind.used_slot + "\\) after its Release");
  }
  symbol->Release();
  EXPECT_DEATH(symbol->AddQuote(),
               "INQSymbol " + Address(symbol) + " used \\(AddQuote\\) after its Release");
  EXPECT_DEATH(symbol->CreateTickData(TickKind::kTrades),
               "INQSymbol " + Address(symbol) + " used \\(CreateTickData\\) after its Release");
}

TEST_F(CheckedTest, AViewUsedOrReleasedAfterItsSymbolNamesBoth) {
  for (const Kind& kind : ViewKinds()) {
    SCOPED_TRACE(kind.interface_name);
    INQSymbol* symbol = Open();
    const Made made = kind.make(symbol);
    symbol->Release();
    const std::string view = std::string(kind.interface_name) + " " + Address(made.object);
    const std::string of_symbol = "its symbol INQSymbol " + Address(symbol) + " was released";
    EXPECT_DEATH(made.use(), view + " used \\(" + kind.used_slot + "\\) after " + of_symbol);
    EXPECT_DEATH(made.release(), view + " released after " + of_symbol);
  }
}

TEST_F(CheckedTest, AViewOfASymbolTheListDroppedNamesTheSymbol) {
  INQQuoteList* list = service_->CreateQuoteList("2330,2317");
  list->Register();
  ASSERT_EQ(list->GetCount(), 2);
  INQSymbol* first = list->GetAt(0);
  INQSymbol* second = list->GetAt(1);
  INQTickData* dropped = first->CreateTickData(TickKind::kTrades);
  INQTickData* released = second->CreateTickData(TickKind::kTrades);
  // Update drops the symbol of a code that leaves the list, Release every other one.
  list->Update("2317");
  EXPECT_DEATH(dropped->GetCount(), "INQTickData " + Address(dropped) +
                                        " used \\(GetCount\\) after its symbol INQSymbol " +
                                        Address(first) + " was released");
  released->Refresh(0, 0);  // its symbol is still the list's
  released->Release();
  list->Release();
  EXPECT_DEATH(second->AddQuote(),
               "INQSymbol " + Address(second) + " used \\(AddQuote\\) after its Release");
}

TEST_F(CheckedTest, AFormatterKeptAcrossServiceReleaseNamesIt) {
  INQFormatter* formatter = service_->GetFormatter();
  ASSERT_NE(formatter, nullptr);
  EXPECT_EQ(formatter->FormatPrice(12345, kPriceBase, 2, 2), "123.45");
  wzNQServiceRelease();
  const std::string named = "INQFormatter " + Address(formatter);
  EXPECT_DEATH(formatter->FormatPrice(12345, kPriceBase, 2, 2),
               named + " used \\(FormatPrice\\) after wzNQServiceRelease freed it");
  EXPECT_DEATH(formatter->GetTickSize(nullptr, 1, nullptr),
               named + " used \\(GetTickSize\\) after wzNQServiceRelease");
  // The formatter the service builds next is a new object, and works.
  INQFormatter* fresh = service_->GetFormatter();
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, formatter);
  EXPECT_EQ(fresh->FormatPrice(12345, kPriceBase, 2, 2), "123.45");
}

// Objects used in the documented order are never reported: every view released before its
// symbol, the formatter taken again after wzNQServiceRelease.
TEST_F(CheckedTest, UseInTheDocumentedOrderIsNeverReported) {
  INQSymbol* symbol = Open();
  for (const Kind& kind : ViewKinds()) {
    const Made made = kind.make(symbol);
    made.use();
    made.release();
  }
  symbol->Release();
  INQSymbol* other = Open();  // never at a released symbol's address
  EXPECT_NE(other, symbol);
  other->Release();
  INQFormatter* formatter = service_->GetFormatter();
  EXPECT_EQ(formatter->FormatDate(20240315, DateTimeStyle::kYearMonthDay), "2024/03/15");
  wzNQServiceRelease();
  EXPECT_EQ(service_->GetFormatter()->FormatDate(20240315, DateTimeStyle::kYearMonthDay),
            "2024/03/15");
}

}  // namespace
}  // namespace NQService

#endif  // NQ_CHECKED
