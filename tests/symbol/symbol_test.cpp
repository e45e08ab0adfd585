// The symbol object against the in-memory proxy and its call journal.
#include "symbol/symbol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/coding.h"
#include "riveder/riveder_feed.h"
#include "service/service.h"
#include "support/symbol_defs.h"

namespace NQService {
namespace {

using riveder::Fn;
using Args = std::vector<std::int64_t>;

// Fixture holding at most one symbol, opened through the service after SetUp has set "client" as
// the identity that such symbols report. Cases that need several symbols, or one that was never
// opened, use a local CNQSymbol instead and leave symbol_ null.
class SymbolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    riveder::Reset();
    wzNQServiceGetNQService("client");
  }
  void TearDown() override {
    // The release comes before the Reset below because it calls the proxy with the handle. A test
    // that has released the symbol itself must set symbol_ to null, or it would be released twice.
    if (symbol_ != nullptr) symbol_->Release();
    wzNQServiceGetNQService("");
    riveder::Reset();
  }
  // Defines `def`, opens it through the service and clears the journal.
  CNQSymbol* Open(const riveder::SymbolDef& def) {
    // The definition has to be in place before CreateSymbol looks the code up.
    riveder::DefineSymbol(def);
    symbol_ = static_cast<CNQSymbol*>(GetService().CreateSymbol(def.code.c_str()));
    // Opening makes proxy calls of its own; clearing them here lets the tests count calls from
    // zero and compare the whole journal.
    riveder::ClearJournal();
    return symbol_;
  }
  // Arguments of the i-th journaled call of `fn`, counted from 0. With too few calls the answer is
  // {-999}, so a missing call shows up as a failed comparison and not as a read past the end.
  Args Call(Fn fn, std::size_t i = 0) {
    const auto calls = riveder::Journal(fn);
    return i < calls.size() ? Args(calls[i].args) : Args{-999};
  }
  // Needs an open symbol_; a test that compares the handle after Release has to copy it first.
  std::int64_t H() const { return symbol_->handle(); }

  CNQSymbol* symbol_ = nullptr;
};

TEST_F(SymbolTest, OpenBuildsTheAttributeBlock) {
  riveder::SymbolDef def = testing_support::StockDef("2330");
  // Negative values show that the sign survives the copy: a 16-bit -3 widened without its sign
  // would read back as 65533 from the 32-bit slot.
  def.market_kind = -3;
  def.market_sub_kind = -4;
  def.price_decimals = -2;
  def.spread_rule_id = -5;
  ASSERT_NE(Open(def), nullptr);
  const NQSymbolBaseAttr base = riveder::MakeBaseAttr(def);
  const NQSymbolInfo* info = symbol_->GetBaseAttr(12345);
  // The pointer leads to the symbol's own block, not to a copy, so it must not be used after the
  // symbol is gone.
  ASSERT_EQ(info, &symbol_->info());
  // The first 94 bytes are the proxy's, unchanged. After two zero bytes come the fields stored
  // anew, and everything from byte 110 to the end is zero.
  EXPECT_EQ(std::memcmp(info->bytes, base.bytes, 94), 0);
  EXPECT_EQ(LoadI16(At(info->bytes, 94)), 0);
  EXPECT_EQ(LoadI32(At(info->bytes, NQSymbolInfo::kMarketKind)), -3);
  EXPECT_EQ(LoadI32(At(info->bytes, NQSymbolInfo::kMarketSubKind)), -4);
  EXPECT_EQ(LoadI32(At(info->bytes, NQSymbolInfo::kPriceDecimals)), -2);
  EXPECT_EQ(LoadI16(At(info->bytes, NQSymbolInfo::kSpreadRuleId)), -5);
  for (int i = 110; i < NQSymbolInfo::kSize; ++i) EXPECT_EQ(info->bytes[i], 0) << i;
  EXPECT_STREQ(symbol_->GetAltCode(), "");
  EXPECT_EQ(symbol_->GetCode(), "2330");
  EXPECT_EQ(symbol_->identity(), "client");
  EXPECT_EQ(std::memcmp(symbol_->base_attr().bytes, base.bytes, NQSymbolBaseAttr::kSize), 0);
}

// Release gives back the handle but undoes no subscription: after AddTick(1) neither the tick nor
// the quote removal is called. A caller that wants them ended must remove them before releasing.
TEST_F(SymbolTest, ReleaseFreesTheHandleButKeepsSubscriptions) {
  Open(testing_support::StockDef());
  const std::int64_t h = H();
  EXPECT_EQ(symbol_->AddTick(1), 1);
  symbol_->Release();
  symbol_ = nullptr;
  EXPECT_EQ(Call(Fn::ReleaseSymbol), Args({h}));
  EXPECT_EQ(riveder::OpenHandles(), 0);
  EXPECT_EQ(riveder::CallCount(Fn::SymbolRemoveTick), 0);
  EXPECT_EQ(riveder::CallCount(Fn::SymbolRemoveQuote), 0);
}

TEST_F(SymbolTest, GetCodeTrimsBlanksAndAltCodeIsInTheBlock) {
  riveder::SymbolDef def = testing_support::StockDef("  TXF1 ");
  def.alt_code = "TXFA4";
  Open(def);
  EXPECT_EQ(symbol_->GetCode(), "TXF1");
  EXPECT_STREQ(symbol_->GetAltCode(), "TXFA4");
  // Both sides are char pointers, so this compares addresses, not text: the second code is handed
  // out from inside the block and lives no longer than the symbol.
  EXPECT_EQ(symbol_->GetAltCode(),
            reinterpret_cast<const char*>(symbol_->info().bytes) + NQSymbolInfo::kAltCode);
}

TEST_F(SymbolTest, IsCode) {
  struct Case {
    const char* code;
    const char* alt;
    const char* text;
    std::int32_t expected;
  };
  // The comparison ignores case and needs the full length. A second code that is not empty
  // replaces the first one: with "MXF1" and "mxfd4", "MXFD4" matches and "MXF1" does not. Empty
  // and null texts never match.
  const Case cases[] = {
      {"2330", "", "2330", 1},      {"abC1", "", "ABc1", 1},      {"abC1", "", "abC", 0},
      {"abC1", "", "abC12", 0},     {"abC1", "", "", 0},          {"MXF1", "mxfd4", "MXFD4", 1},
      {"MXF1", "mxfd4", "MXF1", 0}, {"MXF1", "mxfd4", "mxfd", 0}, {"A", "", nullptr, 0},
  };
  for (const Case& c : cases) {
    riveder::Reset();
    riveder::SymbolDef def = testing_support::StockDef(c.code);
    def.alt_code = c.alt;
    riveder::DefineSymbol(def);
    // A local symbol is destroyed at the end of each round, before the next round resets the
    // proxy.
    CNQSymbol symbol;
    ASSERT_NE(symbol.Open(c.code, "id"), 0);
    EXPECT_EQ(symbol.IsCode(c.text), c.expected)
        << c.code << "/" << c.alt << " vs " << (c.text ? c.text : "(null)");
  }
}

// Code fields that fill their whole width. The second code handed out and the one IsCode
// compares are the same text, bounded to the field's 69 characters, even though the bytes after
// the field in the attribute block (the market kind, here "BB") are not zero.
TEST_F(SymbolTest, UnterminatedCodeFieldsStayInsideTheirFields) {
  riveder::SymbolDef def = testing_support::StockDef("X");
  def.market_kind = 0x4242;
  NQSymbolBaseAttr attr = riveder::MakeBaseAttr(def);
  std::memset(At(attr.bytes, NQSymbolBaseAttr::kCode), 'c', NQSymbolBaseAttr::kCodeSize);
  std::memset(At(attr.bytes, NQSymbolBaseAttr::kAltCode), 'a', NQSymbolBaseAttr::kAltCodeSize);
  riveder::DefineSymbolRaw(attr);
  // The first code may use every byte of its field, so a reader has to stop at the field size and
  // cannot count on a terminating zero.
  const std::string code(NQSymbolBaseAttr::kCodeSize, 'c');
  CNQSymbol symbol;
  ASSERT_NE(symbol.Open(code.c_str(), "id"), 0);
  EXPECT_EQ(symbol.GetCode(), code);
  // The second code gives up the last byte of its field, which leaves 69 characters. As the block
  // must stay unchanged, the cut cannot be made by writing a zero into it.
  const std::string alt(NQSymbolBaseAttr::kAltCodeSize - 1, 'a');
  EXPECT_EQ(symbol.GetAltCode(), alt);
  EXPECT_EQ(symbol.IsCode(symbol.GetAltCode()), 1);
  // One character more, which is what the raw field holds, must fail just like one character less:
  // IsCode works on the cut text and not on the field.
  EXPECT_EQ(symbol.IsCode((alt + "a").c_str()), 0);
  EXPECT_EQ(symbol.IsCode(alt.substr(1).c_str()), 0);
  // The attribute block keeps the proxy's bytes as they are.
  EXPECT_EQ(std::memcmp(symbol.info().bytes, attr.bytes, 94), 0);
}

TEST_F(SymbolTest, FindTickKindIndex) {
  Open(testing_support::StockDef());
  // The answer is the position in the symbol's own list, here kinds 1, 2 and 7 at positions 0, 1
  // and 2, and -1 for a kind that is not listed.
  EXPECT_EQ(symbol_->FindTickKindIndex(1), 0);
  EXPECT_EQ(symbol_->FindTickKindIndex(2), 1);
  EXPECT_EQ(symbol_->FindTickKindIndex(7), 2);
  EXPECT_EQ(symbol_->FindTickKindIndex(3), -1);
  EXPECT_EQ(symbol_->FindTickKindIndex(0), -1);
  EXPECT_EQ(symbol_->FindTickKindIndex(-1), -1);
}

TEST_F(SymbolTest, TickKindCountFromTheProxyIsBounded) {
  struct Case {
    std::int16_t count;
    std::int32_t kind;  // listed at position 21 and at position 0 (kind 100)
    std::int32_t expected;
  };
  // Positions beyond the count are not searched; counts above 22 search 22;
  // negative none.
  const Case cases[] = {{0, 100, -1},  {-5, 100, -1}, {1, 100, 0},     {1, 121, -1},
                        {22, 121, 21}, {30, 121, 21}, {32767, 999, -1}};
  for (const Case& c : cases) {
    riveder::Reset();
    NQSymbolBaseAttr attr = riveder::MakeBaseAttr(testing_support::StockDef("RAW"));
    // All positions are filled, with kinds 100 to 121, whatever the count says. A search that ran
    // past the count would therefore find 121 at position 21 and fail the case with count 1.
    for (int i = 0; i < kMaxTickKinds; ++i) {
      StoreI16(At(attr.bytes, NQSymbolBaseAttr::kTickKind + 2 * i), 100 + i);
    }
    StoreI16(At(attr.bytes, NQSymbolBaseAttr::kTickKindCount), c.count);
    riveder::DefineSymbolRaw(attr);
    CNQSymbol symbol;
    ASSERT_NE(symbol.Open("RAW", "id"), 0);
    EXPECT_EQ(symbol.FindTickKindIndex(c.kind), c.expected) << c.count << " " << c.kind;
    // AddTick keeps to the same bound: it succeeds exactly for the kinds that the search finds.
    EXPECT_EQ(symbol.AddTick(c.kind), c.expected >= 0 ? 1 : 0);
  }
}

TEST_F(SymbolTest, AddTickTwiceSubscribesOnceAndAddsTheQuoteTwice) {
  Open(testing_support::StockDef());
  // AddTick first adds a quote subscription, then asks for the tick kind unless it is already
  // held. Two calls thus make two quote calls but one tick call.
  EXPECT_EQ(symbol_->AddTick(7), 1);
  EXPECT_EQ(symbol_->AddTick(7), 1);
  EXPECT_EQ(riveder::CallCount(Fn::SymbolAddTick), 1);
  EXPECT_EQ(Call(Fn::SymbolAddTick), Args({H(), 7, 1}));
  EXPECT_EQ(riveder::CallCount(Fn::SymbolAddQuote), 2);
  EXPECT_EQ(Call(Fn::SymbolAddQuote), Args({H(), 1}));

  EXPECT_EQ(symbol_->RemoveTick(7), 1);
  EXPECT_EQ(Call(Fn::SymbolRemoveTick), Args({H(), 7, 1}));
  // Although this answers 0, it still takes back one quote subscription. That is what balances the
  // second AddTick and brings the quote count to 0 below.
  EXPECT_EQ(symbol_->RemoveTick(7), 0);  // no longer held
  EXPECT_EQ(riveder::CallCount(Fn::SymbolRemoveTick), 1);
  EXPECT_EQ(riveder::CallCount(Fn::SymbolRemoveQuote), 2);
  EXPECT_EQ(riveder::TickSubscriptions("2330", 7), 0);
  EXPECT_EQ(riveder::QuoteSubscriptions("2330"), 0);
}

TEST_F(SymbolTest, TickKindsTheSymbolDoesNotList) {
  Open(testing_support::StockDef());
  // The quote call comes before the kind is looked up, so calls that answer 0 still change the
  // quote count: two adds and one removal here, which leaves one.
  EXPECT_EQ(symbol_->AddTick(3), 0);
  EXPECT_EQ(symbol_->AddTick(0), 0);
  EXPECT_EQ(symbol_->RemoveTick(1), 0);  // never added
  EXPECT_EQ(riveder::CallCount(Fn::SymbolAddTick), 0);
  EXPECT_EQ(riveder::CallCount(Fn::SymbolRemoveTick), 0);
  EXPECT_EQ(riveder::CallCount(Fn::SymbolAddQuote), 2);
  EXPECT_EQ(riveder::CallCount(Fn::SymbolRemoveQuote), 1);
}

TEST_F(SymbolTest, RefusedTickSubscriptionIsTriedAgain) {
  Open(testing_support::StockDef());
  // Refuses one call. The kind must not be marked as held after a refusal; otherwise the next
  // AddTick would answer 1 without asking the proxy, and there would be no subscription.
  riveder::Fail(Fn::SymbolAddTick, {}, 1);
  EXPECT_EQ(symbol_->AddTick(1), 0);
  EXPECT_EQ(symbol_->AddTick(1), 1);
  EXPECT_EQ(riveder::CallCount(Fn::SymbolAddTick), 2);
  EXPECT_EQ(riveder::TickSubscriptions("2330", 1), 1);
}

TEST_F(SymbolTest, HistorySubscriptionsByPeriod) {
  Open(testing_support::StockDef());
  // These periods are turned down before any proxy call, for removal as well as for adding. 0 and
  // 17 lie directly beside the accepted 1 and 16.
  for (std::int32_t period : {0, 17, -1, 22, 23, INT32_MIN}) {
    EXPECT_EQ(symbol_->AddHistData(period), 0) << period;
    EXPECT_EQ(symbol_->RemoveHistData(period), 0) << period;
  }
  EXPECT_TRUE(riveder::Journal().empty());

  // A period is held or not held, with no count: the second add answers 1 without a call, and a
  // single removal ends it. Unlike AddTick, this touches no quote subscription.
  EXPECT_EQ(symbol_->AddHistData(16), 1);
  EXPECT_EQ(symbol_->AddHistData(16), 1);
  EXPECT_EQ(symbol_->AddHistData(1), 1);
  EXPECT_EQ(riveder::CallCount(Fn::SymbolAddHistData), 2);
  EXPECT_EQ(Call(Fn::SymbolAddHistData), Args({H(), 16}));
  EXPECT_EQ(symbol_->RemoveHistData(16), 1);
  EXPECT_EQ(symbol_->RemoveHistData(16), 0);
  EXPECT_EQ(Call(Fn::SymbolRemoveHistData), Args({H(), 16}));
  EXPECT_EQ(riveder::HistSubscriptions("2330", 16), 0);
  EXPECT_EQ(riveder::HistSubscriptions("2330", 1), 1);

  riveder::Fail(Fn::SymbolAddHistData, {}, 1);
  EXPECT_EQ(symbol_->AddHistData(5), 0);
  EXPECT_EQ(symbol_->AddHistData(5), 1);
}

TEST_F(SymbolTest, LotSizeMapsThePeriod) {
  Open(testing_support::StockDef());
  riveder::SetLotSize("2330", 0, 1000);
  riveder::SetLotSize("2330", 5, 50);
  // Period 40 is asked for as 0, while 5 goes through unchanged.
  EXPECT_EQ(symbol_->GetLotSize(40), 1000);
  EXPECT_EQ(Call(Fn::GetSymbolLotSize), Args({H(), 0}));
  EXPECT_EQ(symbol_->GetLotSize(5), 50);
  EXPECT_EQ(Call(Fn::GetSymbolLotSize, 1), Args({H(), 5}));
}

TEST_F(SymbolTest, SubscribeAndUnsubscribe) {
  Open(testing_support::StockDef());
  // Tick period with a kind the symbol does not list: quote and history made,
  // result 0.
  EXPECT_EQ(symbol_->Subscribe(3, 1), 0);
  // One quote subscription comes from Subscribe itself and one from the AddTick inside it, which
  // makes it before it turns kind 3 down.
  EXPECT_EQ(riveder::QuoteSubscriptions("2330"), 2);
  EXPECT_EQ(riveder::HistSubscriptions("2330", 1), 1);
  EXPECT_EQ(riveder::CallCount(Fn::SymbolAddTick), 0);

  EXPECT_EQ(symbol_->Subscribe(7, 1), 1);
  EXPECT_EQ(riveder::TickSubscriptions("2330", 7), 1);
  EXPECT_EQ(symbol_->Unsubscribe(7, 1), 1);
  EXPECT_EQ(riveder::TickSubscriptions("2330", 7), 0);
  // Period 1 was subscribed by both Subscribe calls but is held once, so this one Unsubscribe ends
  // it. The quote subscriptions are counted, and those of the first call stay.
  EXPECT_EQ(riveder::HistSubscriptions("2330", 1), 0);
  EXPECT_EQ(riveder::QuoteSubscriptions("2330"),
            2);  // the two of Subscribe(3, 1) remain

  // Minute periods go through the minute data, which subscribes tick kind 1.
  riveder::ClearJournal();
  // The tick kind 7 plays no part for a minute period. The quote is added three times, by
  // Subscribe, by the minute data and by its AddTick(1), and Unsubscribe removes it three times,
  // back to 2.
  EXPECT_EQ(symbol_->Subscribe(7, 5), 1);
  EXPECT_EQ(riveder::MinSubscriptions("2330"), 1);
  EXPECT_EQ(riveder::TickSubscriptions("2330", 1), 1);
  EXPECT_EQ(riveder::HistSubscriptions("2330", 5), 1);
  EXPECT_EQ(symbol_->Unsubscribe(7, 5), 1);
  EXPECT_EQ(riveder::MinSubscriptions("2330"), 0);
  EXPECT_EQ(riveder::TickSubscriptions("2330", 1), 0);
  EXPECT_EQ(riveder::HistSubscriptions("2330", 5), 0);
  EXPECT_EQ(riveder::QuoteSubscriptions("2330"), 2);

  // Unsubscribing a period that is not held stops after the quote removal.
  riveder::ClearJournal();
  EXPECT_EQ(symbol_->Unsubscribe(7, 9), 0);
  EXPECT_EQ(riveder::CallCount(Fn::SymbolRemoveQuote), 1);
  EXPECT_EQ(riveder::Journal().size(), 1u);
  // An invalid period makes no history call.
  EXPECT_EQ(symbol_->Subscribe(7, 17), 0);
  EXPECT_EQ(riveder::CallCount(Fn::SymbolAddHistData), 0);
}

// The proxy calls of the compound operations, in order, with their arguments (h stands for the
// handle): every quote subscription call is made as often as the paths reach it.
TEST_F(SymbolTest, CompoundOperationsCallTheProxyInOrder) {
  Open(testing_support::StockDef());
  const std::int64_t h = H();
  struct Step {
    Fn fn;
    Args args;
  };
  struct Case {
    const char* name;
    std::function<std::int32_t()> run;
    std::int32_t result;
    std::vector<Step> calls;
  };
  // The cases share one symbol and build on each other: each removal needs the subscription made
  // by the case before it, so their order matters.
  const Case cases[] = {
      {"Subscribe(7, 1)",
       [&] { return symbol_->Subscribe(7, 1); },
       1,
       {{Fn::SymbolAddQuote, {h, 1}},
        {Fn::SymbolAddHistData, {h, 1}},
        {Fn::SymbolAddQuote, {h, 1}},
        {Fn::SymbolAddTick, {h, 7, 1}}}},
      {"Unsubscribe(7, 1)",
       [&] { return symbol_->Unsubscribe(7, 1); },
       1,
       {{Fn::SymbolRemoveQuote, {h, 1}},
        {Fn::SymbolRemoveHistData, {h, 1}},
        {Fn::SymbolRemoveQuote, {h, 1}},
        {Fn::SymbolRemoveTick, {h, 7, 1}}}},
      {"Subscribe(7, 5)",
       [&] { return symbol_->Subscribe(7, 5); },
       1,
       {{Fn::SymbolAddQuote, {h, 1}},
        {Fn::SymbolAddHistData, {h, 5}},
        {Fn::SymbolAddQuote, {h, 1}},
        {Fn::SymbolAddMinData, {h, 1}},
        {Fn::SymbolAddQuote, {h, 1}},
        {Fn::SymbolAddTick, {h, 1, 1}}}},
      {"Unsubscribe(7, 5)",
       [&] { return symbol_->Unsubscribe(7, 5); },
       1,
       {{Fn::SymbolRemoveQuote, {h, 1}},
        {Fn::SymbolRemoveHistData, {h, 5}},
        {Fn::SymbolRemoveQuote, {h, 1}},
        {Fn::SymbolRemoveMinData, {h, 1}},
        {Fn::SymbolRemoveQuote, {h, 1}},
        {Fn::SymbolRemoveTick, {h, 1, 1}}}},
      {"AddQuoteAndTick(2)",
       [&] { return symbol_->AddQuoteAndTick(2); },
       1,
       {{Fn::SymbolAddQuote, {h, 1}},
        {Fn::SymbolAddQuote, {h, 1}},
        {Fn::SymbolAddTick, {h, 2, 1}}}},
      {"RemoveQuoteAndTick(2)",
       [&] { return symbol_->RemoveQuoteAndTick(2); },
       1,
       {{Fn::SymbolRemoveQuote, {h, 1}},
        {Fn::SymbolRemoveQuote, {h, 1}},
        {Fn::SymbolRemoveTick, {h, 2, 1}}}},
  };
  for (const Case& c : cases) {
    riveder::ClearJournal();
    EXPECT_EQ(c.run(), c.result) << c.name;
    const auto journal = riveder::Journal();
    // Stops the test when the lengths differ, since the loop below indexes the expected calls by
    // the journal's length.
    ASSERT_EQ(journal.size(), c.calls.size()) << c.name;
    for (std::size_t i = 0; i < journal.size(); ++i) {
      EXPECT_EQ(journal[i].fn, c.calls[i].fn) << c.name << " call " << i;
      EXPECT_EQ(journal[i].args, c.calls[i].args) << c.name << " call " << i;
    }
  }
  // The adds and removals cancel out over the whole table: 2 + 3 + 2 of each.
  EXPECT_EQ(riveder::QuoteSubscriptions("2330"), 0);
}

TEST_F(SymbolTest, MinuteDataRefusedStillAnswersOne) {
  Open(testing_support::StockDef());
  riveder::Fail(Fn::SymbolAddMinData);
  // The answer 1 does not tell whether the proxy accepted. A refusal shows in the tick
  // subscription, which is then skipped, while the quote has already been added.
  EXPECT_EQ(symbol_->AddMinData(), 1);
  EXPECT_EQ(riveder::CallCount(Fn::SymbolAddTick), 0);
  EXPECT_EQ(riveder::CallCount(Fn::SymbolAddQuote), 1);
  riveder::ClearFaults();
  EXPECT_EQ(symbol_->AddMinData(), 1);
  // Index 1, because the refused call is journaled too and stands at 0.
  EXPECT_EQ(Call(Fn::SymbolAddMinData, 1), Args({H(), 1}));
  EXPECT_EQ(Call(Fn::SymbolAddTick), Args({H(), 1, 1}));
  EXPECT_EQ(symbol_->RemoveMinData(), 1);
  EXPECT_EQ(Call(Fn::SymbolRemoveMinData), Args({H(), 1}));
  EXPECT_EQ(symbol_->RemoveMinData(), 0);  // tick kind 1 no longer held
}

TEST_F(SymbolTest, QuoteAndTick) {
  Open(testing_support::StockDef());
  EXPECT_EQ(symbol_->AddQuoteAndTick(2), 1);
  EXPECT_EQ(riveder::QuoteSubscriptions("2330"), 2);
  EXPECT_EQ(symbol_->AddQuoteAndTick(9), 0);
  // The unlisted kind 9 adds two quote subscriptions as well, so its removal must also be called,
  // despite the answer 0, to get back to none.
  EXPECT_EQ(riveder::QuoteSubscriptions("2330"), 4);
  EXPECT_EQ(symbol_->RemoveQuoteAndTick(2), 1);
  EXPECT_EQ(symbol_->RemoveQuoteAndTick(9), 0);
  EXPECT_EQ(riveder::QuoteSubscriptions("2330"), 0);
  EXPECT_EQ(riveder::TickSubscriptions("2330", 2), 0);
}

TEST_F(SymbolTest, UnopenedSymbolAnswersZeroWithoutProxyCalls) {
  CNQSymbol symbol;
  EXPECT_EQ(symbol.AddQuote(), 0);
  EXPECT_EQ(symbol.RemoveQuote(), 0);
  EXPECT_EQ(symbol.AddTick(1), 0);
  EXPECT_EQ(symbol.RemoveTick(1), 0);
  EXPECT_EQ(symbol.AddHistData(1), 0);
  EXPECT_EQ(symbol.RemoveHistData(1), 0);
  // With no open symbol this is 0, unlike the 1 given when the proxy refuses: the check for an
  // open symbol comes first.
  EXPECT_EQ(symbol.AddMinData(), 0);
  EXPECT_EQ(symbol.RemoveMinData(), 0);
  EXPECT_EQ(symbol.Subscribe(1, 1), 0);
  EXPECT_EQ(symbol.Unsubscribe(1, 1), 0);
  EXPECT_EQ(symbol.AddQuoteAndTick(1), 0);
  EXPECT_EQ(symbol.RemoveQuoteAndTick(1), 0);
  EXPECT_EQ(symbol.GetLotSize(1), 0);
  EXPECT_EQ(symbol.ClearBuffer(1), 0);
  // Returns nothing, so the empty journal is the sole evidence that it did not reach the proxy.
  symbol.UpdateData(1);
  EXPECT_TRUE(riveder::Journal().empty());
}

TEST_F(SymbolTest, ReservedSlotsAndViewsNotYetBuilt) {
  Open(testing_support::StockDef());
  EXPECT_EQ(symbol_->ReservedA(), 0);
  EXPECT_EQ(symbol_->ReservedB(), 0);
  EXPECT_EQ(symbol_->ReservedC(), 0);
  symbol_->ReservedD();
  EXPECT_EQ(symbol_->CreateReservedA(1, 2), nullptr);
  EXPECT_EQ(symbol_->CreateReservedB(1, 2, 3), nullptr);
  EXPECT_EQ(symbol_->CreateTickBuffer(54), nullptr);
  EXPECT_EQ(symbol_->CreateTickBuffer(1000), nullptr);
  EXPECT_TRUE(riveder::Journal().empty());
}

TEST_F(SymbolTest, PassThroughsAddHandleMappedPeriodAndIdentity) {
  Open(testing_support::StockDef());
  symbol_->GetHistDataCount(40);
  auto calls = riveder::Journal(Fn::GetSymbolHistDataCount);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, Args({H(), 0}));
  EXPECT_EQ(calls[0].text, "client");

  std::vector<std::uint8_t> buffer(640);
  symbol_->GetHistDataBefore(3, buffer.data(), 640, -1, 0, 10);
  calls = riveder::Journal(Fn::GetSymbolHistDataBefore2);
  ASSERT_EQ(calls.size(), 1u);
  // The symbol puts its handle in front and appends the final 0 and 1 itself; the buffer's address
  // is not among the journaled arguments.
  EXPECT_EQ(calls[0].args, Args({H(), 3, 640, -1, 0, 10, 0, 1}));
  EXPECT_EQ(calls[0].text, "client");

  symbol_->GetHistAckDate(-3);
  // Negative periods are mapped to 0 just as 40 is.
  EXPECT_EQ(Call(Fn::GetSymbolHistAckDate), Args({H(), 0}));

  symbol_->ClearBuffer(2);
  symbol_->UpdateData(3);
  calls = riveder::Journal(Fn::SymbolClearBuffer);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, Args({H(), 2}));
  // The identity is not passed on for this call or for UpdateData, unlike for the history calls
  // above.
  EXPECT_EQ(calls[0].text, "");
  calls = riveder::Journal(Fn::SymbolUpdateData);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, Args({H(), 3}));
  EXPECT_EQ(calls[0].text, "");

  riveder::Answer(Fn::SymbolClearBuffer, 77);
  EXPECT_EQ(symbol_->ClearBuffer(1), 77);

  char text[260] = {};
  riveder::Answer(Fn::SymbolGetMinDataUpdateRange, 5);
  // The proxy's 5 is reduced to 1 for success, whereas ClearBuffer and GetMinTickCount hand the
  // proxy's number on as it is.
  EXPECT_EQ(symbol_->GetMinDataUpdateRange(1, 2, 3, text), 1);
  EXPECT_EQ(Call(Fn::SymbolGetMinDataUpdateRange), Args({H(), 1, 2, 3}));
  riveder::Fail(Fn::SymbolGetMinDataUpdateRange);
  EXPECT_EQ(symbol_->GetMinDataUpdateRange(1, 2, 3, text), 0);

  riveder::Answer(Fn::SymbolGetMinTickCount, 42);
  EXPECT_EQ(symbol_->GetMinTickCount(1), 42);
  EXPECT_EQ(Call(Fn::SymbolGetMinTickCount), Args({H(), 1}));
}

}  // namespace
}  // namespace NQService
