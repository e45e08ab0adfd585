// The bar series against what its views guard it from: a minute range the proxy does not deliver,
// a history of a later day that cannot be fetched or held, and the volume factor of a tick layout
// (field 128), which no layout of the library carries and a test accessor supplies here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "accessor/accessor_registry.h"
#include "accessor/record_writer.h"
#include "common/coding.h"
#include "common/shared_resources.h"
#include "support/time_zone.h"
#include "view/bar_series.h"
#include "view/hist_data.h"
#include "view/min_tick.h"
#include "view/tick_data.h"
#include "view_test_support.h"

namespace NQService {
namespace {

using riveder::Fn;
using testing_support::TaipeiStamp;
using view_testing::Owned;

constexpr const char* kCode = "2330";
constexpr std::int16_t kTickKind = 1;
constexpr std::int16_t kTickRecordKind = 1;  // 47 time, 48 price, 51 volume; no field 128
constexpr std::int16_t kQuoteKind = 2;       // 3 time stamp
constexpr std::int16_t kQuoteSize = 360;
// Tick records are declared longer than their layout: the test accessor reads the volume factor
// from the bytes after it.
constexpr std::int16_t kTickSize = 38;
constexpr int kFactorOffset = 34;

riveder::SymbolDef Def() {
  riveder::SymbolDef def;
  def.code = kCode;
  def.type = 1;
  def.market_kind = 1;
  def.price_decimals = 2;
  def.sessions = {9301130, 13001500};
  def.quote_record_kind = kQuoteKind;
  def.quote_record_size = kQuoteSize;
  def.tick_kinds = {{kTickKind, kTickRecordKind, kTickSize, true, true}};
  return def;
}

void SetQuote(std::int64_t time_stamp) {
  std::vector<std::uint8_t> record(kQuoteSize);
  SetQuoteField(kQuoteKind, record.data(), record.size(), QuoteField::kTimeStamp,
                static_cast<std::int32_t>(time_stamp));
  riveder::SetQuoteRecord(kCode, record);
}

// Minute n (from 1) of 09:30: prices around 5000 + n, volume n.
NQMinTickRecord Minute(std::int32_t n) {
  NQMinTickRecord r{};
  StoreI32(At(r.bytes, NQMinTickRecord::kTime), 34200 + 60 * (n - 1) + 30);
  StoreI32(At(r.bytes, NQMinTickRecord::kOpen), 5000 + n);
  StoreI32(At(r.bytes, NQMinTickRecord::kHigh), 5005 + n);
  StoreI32(At(r.bytes, NQMinTickRecord::kLow), 4995 + n);
  StoreI32(At(r.bytes, NQMinTickRecord::kClose), 5002 + n);
  StoreI32(At(r.bytes, NQMinTickRecord::kVolume), n);
  return r;
}

// `count` day or minute bars dated from `first_date` on, bar i with close i + 0.5.
std::vector<std::uint8_t> Bars(std::int32_t count, std::int32_t first_date) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * NQHistBarRecord::kSize);
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint8_t* r = bytes.data() + i * NQHistBarRecord::kSize;
    StoreI32(r + NQHistBarRecord::kDate, first_date + i);
    StoreI32(r + NQHistBarRecord::kTime, 93000);
    StoreF64(r + NQHistBarRecord::kClose, i + 0.5);
  }
  return bytes;
}

class BarSeriesGuardTest : public view_testing::ViewTest {
 protected:
  void TearDown() override {
    series_.clear();  // before the symbol
    ViewTest::TearDown();
  }
  void Fresh() {
    series_.clear();
    if (symbol_ != nullptr) symbol_->Release();
    symbol_ = nullptr;
    riveder::Reset();
    Open(Def());
  }
  CNQBarSeries* Create(std::int32_t period) {
    INQBarSeries* made = symbol_->CreateBarSeries(kTickKind, period);
    EXPECT_NE(made, nullptr);
    if (made == nullptr) return nullptr;
    series_.emplace_back(static_cast<CNQBarSeries*>(made));
    return series_.back().get();
  }
  // The array's first `count` bars as bytes.
  static std::vector<std::uint8_t> Bytes(CNQBarSeries* series, std::int32_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(series->GetBars());
    if (bytes == nullptr) return {};
    return std::vector<std::uint8_t>(
        bytes, bytes + static_cast<std::size_t>(count) * NQHistBarRecord::kSize);
  }

  std::vector<Owned<CNQBarSeries>> series_;

 private:
  testing_support::ScopedTimeZone time_zone_{"Asia/Taipei"};  // the zone TaipeiStamp assumes
};

// A minute series given a range its proxy does not deliver ("50000000,1" with three minutes held)
// keeps its bars and holds no buffer for the range: neither its minute view nor its array grows.
TEST_F(BarSeriesGuardTest, AnUndeliveredMinuteRangeHoldsNothingForIt) {
  Open(Def());
  SetQuote(TaipeiStamp(2024, 1, 2, 9, 40));
  riveder::SetMinRecords(kCode, kTickKind,
                         std::vector<NQMinTickRecord>{Minute(1), Minute(2), Minute(3)});
  CNQBarSeries* series = Create(Period::kMinute1);
  ASSERT_NE(series, nullptr);
  series->LoadHistory(0, 0, -1, -1, 0);
  const std::int32_t minute_capacity = series->minutes()->capacity();
  ASSERT_LE(minute_capacity, 20);

  // An empty minute view loads the minutes the proxy holds, whatever the range says.
  riveder::SetMinUpdateRange(kCode, kTickKind, "50000000,1");
  series->Update(1, 1);
  ASSERT_EQ(series->GetCount(), 3);
  EXPECT_EQ(series->minutes()->capacity(), minute_capacity);

  // With three bars, a range the proxy does not deliver grows nothing.
  const std::vector<std::uint8_t> before = Bytes(series, 3);
  const std::int32_t capacity = series->capacity();
  series->Update(1, 1);
  EXPECT_EQ(series->GetCount(), 3);
  EXPECT_EQ(series->capacity(), capacity);
  EXPECT_EQ(series->minutes()->capacity(), minute_capacity);
  EXPECT_EQ(series->minutes()->GetCount(), 3);
  EXPECT_EQ(Bytes(series, 3), before);
}

// LoadHistory of a later day whose history cannot be fetched or held keeps the history the series
// shows (15 bars stay 15 instead of becoming 0); once the fetch succeeds the new day's bar joins.
TEST_F(BarSeriesGuardTest, ALaterHistoryThatCannotBeHadKeepsTheHistoryShown) {
  struct Fault {
    const char* name;
    void (*fault)();
  };
  const Fault faults[] = {
      {"no memory for the history", [] { RecordAllocFailAfter(0, 1); }},
      {"history fetch fails", [] { riveder::Fail(Fn::GetSymbolHistDataBefore2); }},
      {"history count beyond 2^31 bytes",
       [] { riveder::Answer(Fn::GetSymbolHistDataCount, INT32_MAX); }},
  };
  for (std::int32_t period : {8, 2}) {
    for (const Fault& f : faults) {
      SCOPED_TRACE(std::string(f.name) + ", period " + std::to_string(period));
      Fresh();
      SetQuote(TaipeiStamp(2024, 1, 16, 10, 0));
      riveder::SetHistRecords(kCode, period, Bars(15, 20240101));
      CNQBarSeries* series = Create(period);
      ASSERT_NE(series, nullptr);
      series->LoadHistory(0, 0, -1, -1, 0);
      ASSERT_EQ(series->GetHistoryCount(), 15);
      const std::vector<std::uint8_t> shown = Bytes(series, 15);

      riveder::SetHistRecords(kCode, period, Bars(16, 20240101));  // the day 20240116 joined
      f.fault();
      series->LoadHistory(20240117, 0, -1, -1, 0);
      RecordAllocFailNone();
      riveder::ClearFaults();
      EXPECT_EQ(series->GetHistoryCount(), 15);
      EXPECT_EQ(series->GetCount(), 15);
      EXPECT_EQ(series->history()->GetCount(), 15);
      EXPECT_EQ(Bytes(series, 15), shown);

      series->LoadHistory(20240117, 0, -1, -1, 0);
      EXPECT_EQ(series->GetHistoryCount(), 16);
      EXPECT_EQ(Bytes(series, 16), Bars(16, 20240101));
    }
  }
}

// ---- The volume factor of a tick layout ----

// A tick accessor of record kind 1 that also answers field 128, the volume factor, from the four
// bytes after the layout; every other field is the kind's own.
class FactorTickAccessor final : public CTickAccessor {
 public:
  explicit FactorTickAccessor(CTickAccessor* own) : own_(own) {}
  std::int32_t GetValue(const void* record, std::int32_t field_id) const override {
    if (field_id == 128) return LoadI32(static_cast<const std::uint8_t*>(record) + kFactorOffset);
    return own_->GetValue(record, field_id);
  }

 private:
  std::unique_ptr<CTickAccessor> own_;
};

CTickAccessor* TickAccessorWithFactor(std::int32_t kind) {
  CTickAccessor* own = CAccessorRegistry::CreateTickAccessor(kind);
  if (kind != kTickRecordKind || own == nullptr) return own;
  return new FactorTickAccessor(own);
}

// Puts a registry of its own in the service's place for one scope, and the service's back after
// it. Readers notice both changes through the registry serial. One thread at a time.
class ScopedRegistry {
 public:
  ScopedRegistry()
      : registry_(&CAccessorRegistry::CreateQuoteAccessor, &TickAccessorWithFactor),
        previous_(g_shared_slots.registry.exchange(&registry_, std::memory_order_acq_rel)) {
    g_shared_slots.registry_serial.fetch_add(1, std::memory_order_release);
  }
  ~ScopedRegistry() {
    g_shared_slots.registry.store(previous_, std::memory_order_release);
    g_shared_slots.registry_serial.fetch_add(1, std::memory_order_release);
  }
  ScopedRegistry(const ScopedRegistry&) = delete;
  ScopedRegistry& operator=(const ScopedRegistry&) = delete;

 private:
  CAccessorRegistry registry_;
  CAccessorRegistry* const previous_;
};

// A tick bar's volume is the tick's volume times the factor when the factor is positive, the
// tick's volume alone otherwise.
TEST_F(BarSeriesGuardTest, TickBarVolumeTakesAPositiveVolumeFactor) {
  struct Case {
    std::int32_t volume, factor;
    double bar_volume;
  };
  const Case cases[] = {
      {3, 10, 30.0}, {7, 100, 700.0},    {5, 1, 5.0},  {3, 0, 3.0},
      {3, -4, 3.0},  {4, NO_VALUE, 4.0}, {0, 10, 0.0}, {2147483, 1000, 2147483000.0},
  };
  Open(Def());
  SetQuote(TaipeiStamp(2024, 1, 2, 10, 0));
  std::int32_t n = 0;
  for (const Case& c : cases) {
    std::vector<std::uint8_t> record(kTickSize);
    SetTickField(kTickRecordKind, record.data(), record.size(), TickField::kTime, 36000 + n);
    SetTickField(kTickRecordKind, record.data(), record.size(), TickField::kPrice, 10000 + n);
    SetTickField(kTickRecordKind, record.data(), record.size(), TickField::kVolume, c.volume);
    StoreI32(record.data() + kFactorOffset, c.factor);
    riveder::AppendTick(kCode, kTickKind, record);
    ++n;
  }
  const ScopedRegistry registry;
  CNQBarSeries* series = Create(Period::kTicks);
  ASSERT_NE(series, nullptr);
  series->LoadHistory(0, 0, -1, -1, 0);
  series->Update(1, 0);
  ASSERT_EQ(series->GetCount(), n);
  const auto* bars = static_cast<const std::uint8_t*>(series->GetBars());
  for (std::int32_t i = 0; i < n; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::to_string(c.volume) + " x " + std::to_string(c.factor));
    ASSERT_EQ(series->ticks()->GetRecordValue(i, TickField::kVolumeFactor), c.factor);
    const std::uint8_t* bar = bars + i * NQHistTickRecord::kSize;
    EXPECT_EQ(LoadF64(bar + NQHistTickRecord::kVolume), c.bar_volume);
  }
  // An incremental update takes the factor the same way.
  std::vector<std::uint8_t> record(kTickSize);
  SetTickField(kTickRecordKind, record.data(), record.size(), TickField::kTime, 36100);
  SetTickField(kTickRecordKind, record.data(), record.size(), TickField::kPrice, 10100);
  SetTickField(kTickRecordKind, record.data(), record.size(), TickField::kVolume, 6);
  StoreI32(record.data() + kFactorOffset, 25);
  riveder::AppendTick(kCode, kTickKind, record);
  series->Update(n + 1, 1);
  ASSERT_EQ(series->GetCount(), n + 1);
  bars = static_cast<const std::uint8_t*>(series->GetBars());
  EXPECT_EQ(LoadF64(bars + n * NQHistTickRecord::kSize + NQHistTickRecord::kVolume), 150.0);
}

}  // namespace
}  // namespace NQService
