// What the view tests share: a fixture over the in-memory proxy with one opened symbol, trade
// tick records that tell their numbers apart, and an owner that releases a view by its Release.
#ifndef NQSERVICE_TESTS_VIEW_VIEW_TEST_SUPPORT_H_
#define NQSERVICE_TESTS_VIEW_VIEW_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "accessor/record_writer.h"
#include "common/record_alloc.h"
#include "riveder/riveder_feed.h"
#include "service/service.h"
#include "symbol/symbol.h"

namespace NQService::view_testing {

// Fields of trade record number n (from 1): time 32400 + n, price 10000 + n, volume n % 97 + 1.
inline std::int32_t TimeOf(std::int32_t n) { return 32400 + n; }
inline std::int32_t PriceOf(std::int32_t n) { return 10000 + n; }
inline std::int32_t VolumeOf(std::int32_t n) { return n % 97 + 1; }

// Record number `n` of tick record kind `kind` in `size` bytes; fields that do not fit are left
// out.
inline std::vector<std::uint8_t> TradeTick(std::int32_t kind, std::int32_t size, std::int32_t n) {
  std::vector<std::uint8_t> record(static_cast<std::size_t>(size));
  SetTickField(kind, record.data(), record.size(), TickField::kTime, TimeOf(n));
  SetTickField(kind, record.data(), record.size(), TickField::kPrice, PriceOf(n));
  SetTickField(kind, record.data(), record.size(), TickField::kVolume, VolumeOf(n));
  return record;
}

// Appends trade records numbered from..to (inclusive) to the stand-in.
inline void AppendTrades(const std::string& code, std::int32_t tick_kind, std::int32_t kind,
                         std::int32_t size, std::int32_t from, std::int32_t to) {
  for (std::int32_t n = from; n <= to; ++n)
    riveder::AppendTick(code, tick_kind, TradeTick(kind, size, n));
}

// Releases a view (or any object with Release) when it goes out of scope.
struct Releaser {
  template <typename T>
  void operator()(T* object) const {
    object->Release();
  }
};
template <typename T>
using Owned = std::unique_ptr<T, Releaser>;

// A fresh store, the service's identity "client", and one symbol opened through the service. The
// symbol is released by the destructor, after the views that derived fixtures own: views go
// before their symbol.
class ViewTest : public ::testing::Test {
 protected:
  ~ViewTest() override {
    if (symbol_ != nullptr) symbol_->Release();
  }
  void SetUp() override {
    riveder::Reset();
    wzNQServiceGetNQService("client");
  }
  void TearDown() override {
    RecordAllocFailNone();
    riveder::ClearFaults();
    wzNQServiceGetNQService("");
    riveder::Reset();
  }
  // Defines `def`, opens it through the service and clears the journal.
  CNQSymbol* Open(const riveder::SymbolDef& def) {
    riveder::DefineSymbol(def);
    symbol_ = static_cast<CNQSymbol*>(GetService().CreateSymbol(def.code.c_str()));
    EXPECT_NE(symbol_, nullptr);
    riveder::ClearJournal();
    return symbol_;
  }
  std::int64_t H() const { return symbol_->handle(); }

  CNQSymbol* symbol_ = nullptr;
};

}  // namespace NQService::view_testing

#endif  // NQSERVICE_TESTS_VIEW_VIEW_TEST_SUPPORT_H_
