// The exported entry points and the service object, against the in-memory
// proxy.
#include "service/service.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "accessor/accessor_registry.h"
#include "common/coding.h"
#include "diver/wz_log_count.h"
#include "format/formatter.h"
#include "riveder/riveder_feed.h"
#include "support/fail_new.h"
#include "support/symbol_defs.h"
#include "symbol/symbol.h"

namespace NQService {
namespace {

using riveder::Fn;

// Starts each test with a reset proxy and an empty service identity, and puts both back
// afterwards. This matters because wzNQServiceGetNQService hands out the one object that
// GetService() also refers to, so an identity set by one test would otherwise be seen by the next.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    riveder::Reset();
    service_ = wzNQServiceGetNQService("");
  }
  void TearDown() override {
    // Drops the formatter and registry a test may have caused to be built, so that the next test
    // builds its own on first use.
    wzNQServiceRelease();
    wzNQServiceGetNQService("");
    riveder::Reset();
  }
  // Not owned: the fixture never deletes it, and it stays usable after wzNQServiceRelease.
  INQService* service_ = nullptr;
};

// The two symbols are opened under different identities from the same service object. The text the
// proxy records for a later call shows which identity each symbol carries: the first keeps
// "client-A" although the service has moved on to "client-B".
TEST_F(ServiceTest, IdentityIsReplacedAndCopiedBySymbols) {
  riveder::DefineSymbol(testing_support::StockDef("2330"));
  INQService* first = wzNQServiceGetNQService("client-A");
  INQSymbol* before = first->CreateSymbol("2330");
  ASSERT_NE(before, nullptr);
  INQService* second = wzNQServiceGetNQService("client-B");
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, &GetService());
  EXPECT_EQ(GetService().GetIdentity(), "client-B");
  INQSymbol* after = second->CreateSymbol("2330");
  ASSERT_NE(after, nullptr);

  riveder::ClearJournal();
  // The returned counts don't matter; the calls are made only for the identity they pass to the
  // proxy.
  static_cast<CNQSymbol*>(before)->GetHistDataCount(1);
  static_cast<CNQSymbol*>(after)->GetHistDataCount(1);
  const auto calls = riveder::Journal(Fn::GetSymbolHistDataCount);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text, "client-A");
  EXPECT_EQ(calls[1].text, "client-B");
  before->Release();
  after->Release();
  EXPECT_EQ(riveder::OpenHandles(), 0);
}

// A new identity that cannot be copied leaves the service without one: it is still answered, but
// refuses symbols and lists (without asking the proxy) until a later call succeeds, instead of
// running on under the previous identity.
TEST_F(ServiceTest, IdentityThatCannotBeCopiedRefusesSymbolsUntilSetAgain) {
  riveder::DefineSymbol(testing_support::StockDef("2330"));
  wzNQServiceGetNQService("client-A");
  const std::string identity(64, 'B');  // longer than the current one: copying it allocates
  INQService* service = nullptr;
  int failures = 0;
  {
    // With skip 0 the very first allocation fails, and only that one. The inner scope ends before
    // the expectations, so their own allocations are not counted, and the failure count has to be
    // read while the hook is still alive.
    testing_support::FailNewAfter fail(0);
    service = wzNQServiceGetNQService(identity);
    failures = fail.failures();
  }
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(service, &GetService());
  EXPECT_EQ(GetService().GetIdentity(), "");
  // Emptied here so that the empty journal below proves both refusals came before any proxy call.
  riveder::ClearJournal();
  EXPECT_EQ(service->CreateSymbol("2330"), nullptr);
  EXPECT_EQ(service->CreateQuoteList("2330"), nullptr);
  EXPECT_TRUE(riveder::Journal().empty());

  ASSERT_EQ(wzNQServiceGetNQService(identity), service);
  INQSymbol* symbol = service->CreateSymbol("2330");
  ASSERT_NE(symbol, nullptr);
  EXPECT_EQ(static_cast<CNQSymbol*>(symbol)->identity(), identity);
  symbol->Release();
  INQQuoteList* list = service->CreateQuoteList("2330");
  ASSERT_NE(list, nullptr);
  list->Release();
}

TEST_F(ServiceTest, ReservedSlots) {
  EXPECT_EQ(service_->ReservedA(), 0);
  service_->ReservedB(1, 2);
  EXPECT_EQ(service_->ReservedA(), 0);
  EXPECT_TRUE(riveder::Journal().empty());
}

// Covers three points of failure: the proxy doesn't know the code, the code is null, and the
// symbol is found but its attributes can't be read. Only the last has a handle to give back.
TEST_F(ServiceTest, CreateSymbolFailures) {
  riveder::DefineSymbol(testing_support::StockDef("2330"));
  // Unknown code: nothing stays open.
  EXPECT_EQ(service_->CreateSymbol("9999"), nullptr);
  EXPECT_EQ(riveder::OpenHandles(), 0);
  // Null code: the proxy is not asked for it.
  riveder::ClearJournal();
  EXPECT_EQ(service_->CreateSymbol(nullptr), nullptr);
  EXPECT_EQ(riveder::CallCount(Fn::GetSymbol), 0);
  // Base attributes refused: the handle obtained is released with the object.
  riveder::ClearJournal();
  riveder::Fail(Fn::GetSymbolBaseAttr);
  EXPECT_EQ(service_->CreateSymbol("2330"), nullptr);
  EXPECT_EQ(riveder::OpenHandles(), 0);
  const auto opened = riveder::Journal(Fn::GetSymbol);
  const auto released = riveder::Journal(Fn::ReleaseSymbol);
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_EQ(released.size(), 1u);
  // A non-zero result shows that a handle really was obtained, so the release checked next is for
  // that handle.
  EXPECT_NE(opened[0].result, 0);
  EXPECT_EQ(released[0].args, std::vector<std::int64_t>({opened[0].result}));
}

TEST_F(ServiceTest, FormatterAndRegistryAreBuiltOnceAndRebuiltAfterRelease) {
  CNQService& service = GetService();
  CNQFormatter* formatter = service.GetFormatter();
  ASSERT_NE(formatter, nullptr);
  EXPECT_EQ(service.GetFormatter(), formatter);
  EXPECT_EQ(static_cast<INQService*>(&service)->GetFormatter(), formatter);
  CAccessorRegistry* registry = service.GetAccessorRegistry();
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(service.GetAccessorRegistry(), registry);

  // The two row counts start at different values, -7 and -1, so the comparison fails if neither
  // call writes its output.
  std::int32_t expected_rows = -7;
  const SpreadRule* expected = formatter->GetSpreadRuleTable(&expected_rows);
  std::int32_t rows = -1;
  EXPECT_EQ(service_->GetSpreadRules(&rows), expected);
  EXPECT_EQ(rows, expected_rows);

  wzNQServiceRelease();
  wzNQServiceRelease();  // nothing left to free
  // The rebuilt objects are checked only for being present. Comparing them with the old pointers
  // would prove nothing, as a new object may land at the same address.
  EXPECT_NE(service.GetFormatter(), nullptr);
  EXPECT_NE(service.GetAccessorRegistry(), nullptr);
  rows = -1;
  service_->GetSpreadRules(&rows);
  EXPECT_EQ(rows, expected_rows);
}

TEST_F(ServiceTest, FirstUseFromManyThreadsBuildsOneObject) {
  for (int round = 0; round < 20; ++round) {
    // First use happens once per service object, so each round needs a new one to repeat the race.
    CNQService service;
    constexpr int kThreads = 8;
    std::array<CAccessorRegistry*, kThreads> registries{};
    std::array<CNQFormatter*, kThreads> formatters{};
    // Holds the threads back until all are created, so their first calls overlap as much as
    // possible.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        registries[t] = service.GetAccessorRegistry();
        formatters[t] = service.GetFormatter();
      });
    }
    go.store(true);
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
      // Checked for null first, since eight null pointers would also compare equal.
      ASSERT_NE(registries[t], nullptr);
      EXPECT_EQ(registries[t], registries[0]);
      EXPECT_EQ(formatters[t], formatters[0]);
    }
    // The service frees them when it goes; leak checkers catch a second, lost
    // object.
  }
}

// Only OnNotify41 records anything, so the final check also shows which callback NOTIFY_RECORD_ALT
// leads to.
TEST_F(ServiceTest, FireUIEventExportReachesTheServiceObservers) {
  struct Observer : INQUIObserver {
    void OnNotify3(void*) override {}
    void OnNotify4(void*, NQNotifyItem*, std::int32_t) override {}
    void OnNotify5(void*, NQNotifyItem*, std::int32_t) override {}
    void OnNotify6(void*, NQNotifyItem*) override {}
    void OnNotify10(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    std::int32_t, std::int32_t, bool) override {}
    void OnNotify41(void* event) override { last = event; }
    void* last = nullptr;
  } observer;
  std::array<std::uint8_t, 64> record{};
  service_->AddUIObserver(&observer);
  wzNQServiceFireUIEvent(NOTIFY_RECORD_ALT, record.data());
  service_->RemoveUIObserver(&observer);
  // Fired after the removal with a null record: an observer still registered would overwrite
  // `last` with null. The single check below therefore covers both delivery and removal.
  wzNQServiceFireUIEvent(NOTIFY_RECORD_ALT, nullptr);
  EXPECT_EQ(observer.last, record.data());
}

TEST_F(ServiceTest, StaticObjectsAreAlive) { EXPECT_EQ(diver::LiveWZLogCount(), 1); }

}  // namespace
}  // namespace NQService
