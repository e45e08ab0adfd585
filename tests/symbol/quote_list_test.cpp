// The symbol list and SplitString, against the in-memory proxy.
#include "symbol/quote_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "riveder/riveder_feed.h"
#include "service/service.h"
#include "support/fail_new.h"
#include "support/symbol_defs.h"

namespace NQService {
namespace {

using riveder::Fn;
using Items = std::vector<std::string>;

TEST(SplitStringTest, Cases) {
  struct Case {
    std::string text;
    bool keep_empty;
    Items expected;
  };
  const Case cases[] = {
      {"", true, {}},
      {"A", true, {"A"}},
      {"A,B", true, {"A", "B"}},
      {"A,,B", true, {"A", "", "B"}},
      {"A,,B", false, {"A", "B"}},
      {"A,B,", true, {"A", "B"}},  // nothing after the last comma
      {",A", true, {"", "A"}},
      {",A", false, {"A"}},
      {",", true, {""}},
      {",,", false, {}},
      {" A , B ", true, {" A ", " B "}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitString(c.text, ',', c.keep_empty), c.expected)
        << "'" << c.text << "' keep_empty=" << c.keep_empty;
  }
}

class QuoteListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    riveder::Reset();
    wzNQServiceGetNQService("client");
    for (const char* code : {"2330", "233", "2317", "A", "B", "C"}) {
      riveder::DefineSymbol(testing_support::StockDef(code));
    }
  }
  void TearDown() override {
    if (list_ != nullptr) list_->Release();
    EXPECT_EQ(riveder::OpenHandles(), 0);
    wzNQServiceGetNQService("");
    riveder::Reset();
  }
  CNQQuoteList* Create(const char* codes) {
    list_ = static_cast<CNQQuoteList*>(GetService().CreateQuoteList(codes));
    return list_;
  }
  // The codes of the list's symbols, in list order.
  Items Codes() const {
    Items codes;
    for (std::int32_t i = 0; i < list_->GetCount(); ++i) {
      codes.push_back(static_cast<CNQSymbol*>(list_->GetAt(i))->GetCode());
    }
    return codes;
  }

  CNQQuoteList* list_ = nullptr;
};

TEST_F(QuoteListTest, RegisterOpensOneSymbolPerKnownCode) {
  ASSERT_NE(Create("2330,9999,,2317,"), nullptr);
  EXPECT_EQ(list_->registration(), -1);
  EXPECT_EQ(list_->GetCount(), 0);
  EXPECT_TRUE(riveder::Journal().empty());  // not registered before Register

  list_->Register();
  const auto added = riveder::Journal(Fn::AddQuote);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].text, "2330,9999,,2317,");
  EXPECT_EQ(added[0].args, std::vector<std::int64_t>({1, 1}));
  EXPECT_EQ(list_->registration(), added[0].result);
  // The empty item between the commas is tried like any code; the unknown ones get no symbol.
  const auto opened = riveder::Journal(Fn::GetSymbol);
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_EQ(opened[2].text, "");
  EXPECT_EQ(Codes(), (Items{"2330", "2317"}));
  EXPECT_EQ(riveder::OpenHandles(), 2);
  EXPECT_EQ(static_cast<CNQSymbol*>(list_->GetAt(0))->identity(), "client");
  EXPECT_EQ(list_->GetAt(2), nullptr);
  EXPECT_EQ(list_->GetAt(-1), nullptr);

  list_->Register();  // a second set
  EXPECT_EQ(list_->GetCount(), 4);
}

TEST_F(QuoteListTest, EmptyCodesGiveNoSymbol) {
  Create("");
  list_->Register();
  EXPECT_EQ(list_->GetCount(), 0);
  EXPECT_EQ(riveder::CallCount(Fn::GetSymbol), 0);
  INQQuoteList* from_null = GetService().CreateQuoteList(nullptr);  // treated as empty text
  ASSERT_NE(from_null, nullptr);
  from_null->Register();
  EXPECT_EQ(from_null->GetCount(), 0);
  from_null->Release();
}

TEST_F(QuoteListTest, FindByCodeUsesIsCode) {
  riveder::SymbolDef def = testing_support::StockDef("MXF1");
  def.alt_code = "MXFD4";
  riveder::DefineSymbol(def);
  Create("2330,MXF1");
  list_->Register();
  EXPECT_EQ(list_->FindByCode("2330"), list_->GetAt(0));
  EXPECT_EQ(list_->FindByCode("mxfd4"), list_->GetAt(1));
  EXPECT_EQ(list_->FindByCode("MXF1"), nullptr);
  EXPECT_EQ(list_->FindByCode("2317"), nullptr);
  EXPECT_EQ(list_->FindByCode(nullptr), nullptr);
}

TEST_F(QuoteListTest, UpdateAddsNewCodesThenDropsGoneOnes) {
  Create("A,B");
  list_->Register();
  CNQSymbol* b = static_cast<CNQSymbol*>(list_->GetAt(1));
  riveder::ClearJournal();
  list_->Update("B,C");
  const auto updated = riveder::Journal(Fn::UpdateQuote);
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0].args, std::vector<std::int64_t>({list_->registration(), 1, 1}));
  EXPECT_EQ(updated[0].text, "B,C");
  // C is opened before A's symbol goes.
  const auto journal = riveder::Journal();
  std::vector<Fn> order;
  for (const auto& call : journal) order.push_back(call.fn);
  EXPECT_EQ(order, (std::vector<Fn>{Fn::UpdateQuote, Fn::GetSymbol, Fn::GetSymbolBaseAttr,
                                    Fn::ReleaseSymbol}));
  EXPECT_EQ(Codes(), (Items{"B", "C"}));
  EXPECT_EQ(list_->GetAt(0), b);
  EXPECT_EQ(list_->codes(), "B,C");
  EXPECT_EQ(riveder::OpenHandles(), 2);
}

TEST_F(QuoteListTest, UpdateComparesWholeCodes) {
  struct Case {
    const char* before;
    const char* after;
    Items codes;
  };
  const Case cases[] = {
      {"2330", "2330", {"2330"}},             // same text: nothing opened or destroyed
      {"2330", "233,2330", {"2330", "233"}},  // "233" occurs inside the old text
      {"2330,233", "2330", {"2330"}},         // "233" occurs inside the new text
      {"233", "2330", {"2330"}},
      {"2330,2317", "2317,2330", {"2330", "2317"}},
  };
  for (const Case& c : cases) {
    Create(c.before);
    list_->Register();
    const int opened_before = riveder::CallCount(Fn::GetSymbol);
    list_->Update(c.after);
    EXPECT_EQ(Codes(), c.codes) << c.before << " -> " << c.after;
    if (std::string(c.before) == c.after) {
      EXPECT_EQ(riveder::CallCount(Fn::GetSymbol), opened_before);
    }
    list_->Release();
    list_ = nullptr;
    EXPECT_EQ(riveder::OpenHandles(), 0);
  }
}

// A symbol is dropped by the code it was opened with, also when it has a second code (which is
// all that its IsCode accepts). Symbol X has the second code Y; symbol Y has none.
TEST_F(QuoteListTest, UpdateDropsTheSymbolOpenedWithTheGoneCode) {
  for (const auto& [code, alt] : {std::pair{"MXF1", "MXFD4"}, std::pair{"X", "Y"}}) {
    riveder::SymbolDef def = testing_support::StockDef(code);
    def.alt_code = alt;
    riveder::DefineSymbol(def);
  }
  riveder::DefineSymbol(testing_support::StockDef("Y"));
  struct Case {
    const char* before;
    const char* after;
    Items codes;
  };
  const Case cases[] = {
      {"2330,MXF1", "2330", {"2330"}},
      {"MXF1,2330", "", {}},
      {"X,Y", "X", {"X"}},  // not X, whose second code is Y
      {"X,Y", "Y", {"Y"}},
  };
  for (const Case& c : cases) {
    Create(c.before);
    list_->Register();
    list_->Update(c.after);
    EXPECT_EQ(Codes(), c.codes) << c.before << " -> " << c.after;
    EXPECT_EQ(riveder::OpenHandles(), list_->GetCount()) << c.before << " -> " << c.after;
    list_->Release();
    list_ = nullptr;
  }
}

// Running out of memory at any point of Update leaves the list as it was, and the proxy's
// registration names the list's codes either way.
TEST_F(QuoteListTest, UpdateOutOfMemoryKeepsListAndRegistrationInStep) {
  // Long texts, so that copying the identity and the codes allocates too.
  const std::string identity(40, 'i');
  const std::string long_code = "LONGCODE-CCCCCCCC";
  riveder::DefineSymbol(testing_support::StockDef(long_code));
  wzNQServiceGetNQService(identity);
  const std::string after = "B,C," + long_code;
  bool completed = false;
  for (int skip = 0; skip < 100 && !completed; ++skip) {
    Create("A,B");
    list_->Register();
    int failures = 0;
    {
      testing_support::FailNewAfter fail(skip);
      list_->Update(after.c_str());
      failures = fail.failures();
    }
    completed = failures == 0;
    const std::string expected = completed ? after : "A,B";
    EXPECT_EQ(list_->codes(), expected) << "failing allocation " << skip;
    EXPECT_EQ(riveder::RegistrationCodes(list_->registration()), expected)
        << "failing allocation " << skip;
    EXPECT_EQ(Codes(), completed ? (Items{"B", "C", long_code}) : (Items{"A", "B"}))
        << "failing allocation " << skip;
    EXPECT_EQ(riveder::OpenHandles(), list_->GetCount()) << "failing allocation " << skip;
    list_->Release();
    list_ = nullptr;
  }
  EXPECT_TRUE(completed);
}

TEST_F(QuoteListTest, UnregisterThenReleaseRemovesTwice) {
  Create("A");
  list_->Register();
  const std::int32_t registration = list_->registration();
  riveder::Answer(Fn::RemoveQuote, 9, {}, 1);
  EXPECT_EQ(list_->Unregister(), 9);
  EXPECT_EQ(list_->registration(), -1);
  list_->Release();
  list_ = nullptr;
  const auto removed = riveder::Journal(Fn::RemoveQuote);
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(removed[0].args, std::vector<std::int64_t>({registration, 1, 1}));
  EXPECT_EQ(removed[1].args, std::vector<std::int64_t>({-1, 1, 1}));
  EXPECT_EQ(riveder::OpenRegistrations(), 0);
}

}  // namespace
}  // namespace NQService
