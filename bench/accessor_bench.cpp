// Field reads by id through the registry's accessors (one virtual call per read) against the same
// loads written directly with memcpy at offsets and widths known at compile time, and against the
// floor of the accessor interface: the same virtual call and checks around a load at an offset
// known at compile time, so that only the layout lookup of a real read is missing.
//
// All three loops walk the same records and read the same mix of 8-, 16- and 32-bit fields of four
// quote and tick kinds, in the same order.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "accessor/accessor_registry.h"
#include "accessor/record_layout.h"
#include "accessor/record_writer.h"
#include "nqservice/types.h"

namespace {

using NQService::CAccessorRegistry;
using NQService::CQuoteAccessor;
using NQService::CTickAccessor;

constexpr int kRecords = 2048;

// Records of quote kind 2 and 5 and tick kinds 1 and 5, kRecords of each, back to back.
struct Fixture {
  CAccessorRegistry registry;
  std::vector<std::uint8_t> quote2, quote5, tick1, tick5;
  int quote2_size = NQService::QuoteLayoutCovers(2);  // 354
  int quote5_size = NQService::QuoteLayoutCovers(5);  // 877
  int tick1_size = NQService::FixedTickRecordSize(1);      // 34
  int tick5_size = NQService::FixedTickRecordSize(5);      // 14

  Fixture() {
    Fill(true, 2, quote2_size, quote2, {12, 4, 52, 5});
    Fill(true, 5, quote5_size, quote5, {5, 699, 3});
    Fill(false, 1, tick1_size, tick1, {53, 48, 52});
    Fill(false, 5, tick5_size, tick5, {59, 56, 47});
  }

  static void Fill(bool quote, int kind, int size, std::vector<std::uint8_t>& out,
                   std::initializer_list<std::int32_t> ids) {
    out.assign(static_cast<std::size_t>(size) * kRecords, 0);
    for (int r = 0; r < kRecords; ++r) {
      std::uint8_t* rec = out.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(size);
      for (std::int32_t id : ids) {
        const std::int32_t v = r * 7919 - id * 31;
        if (quote) {
          NQService::SetQuoteField(kind, rec, static_cast<std::size_t>(size), id, v);
        } else {
          NQService::SetTickField(kind, rec, static_cast<std::size_t>(size), id, v);
        }
      }
    }
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

constexpr int kReadsPerRound = 13;

void BM_FieldReadAccessor(benchmark::State& state) {
  Fixture& f = Shared();
  const CQuoteAccessor* q2 = f.registry.GetQuoteAccessor(2 - 1);
  const CQuoteAccessor* q5 = f.registry.GetQuoteAccessor(5 - 1);
  const CTickAccessor* t1 = f.registry.GetTickAccessor(1 - 1);
  const CTickAccessor* t5 = f.registry.GetTickAccessor(5 - 1);
  for (auto _ : state) {
    for (int r = 0; r < kRecords; ++r) {
      const std::uint8_t* a = f.quote2.data() + r * f.quote2_size;
      const std::uint8_t* b = f.quote5.data() + r * f.quote5_size;
      const std::uint8_t* c = f.tick1.data() + r * f.tick1_size;
      const std::uint8_t* d = f.tick5.data() + r * f.tick5_size;
      benchmark::DoNotOptimize(q2->GetValue(a, 12));   // 8-bit at 79
      benchmark::DoNotOptimize(t1->GetValue(c, 48));   // 32-bit at 4
      benchmark::DoNotOptimize(q2->GetValue(a, 4));    // 16-bit at 9
      benchmark::DoNotOptimize(t5->GetValue(d, 59));   // 16-bit at 4
      benchmark::DoNotOptimize(q5->GetValue(b, 699));  // 32-bit at 873
      benchmark::DoNotOptimize(t1->GetValue(c, 53));   // 8-bit at 24
      benchmark::DoNotOptimize(q2->GetValue(a, 52));   // 32-bit at 184
      benchmark::DoNotOptimize(t5->GetValue(d, 56));   // 16-bit at 6
      benchmark::DoNotOptimize(q5->GetValue(b, 5));    // 8-bit at 4
      benchmark::DoNotOptimize(t1->GetValue(c, 52));   // 32-bit at 12
      benchmark::DoNotOptimize(q5->GetValue(b, 3));    // 32-bit at 0
      benchmark::DoNotOptimize(t5->GetValue(d, 47));   // 32-bit at 0
      benchmark::DoNotOptimize(q2->GetValue(a, 5));    // 8-bit at 4
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords * kReadsPerRound);
}

template <class T>
std::int32_t Raw(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void BM_FieldReadRaw(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    for (int r = 0; r < kRecords; ++r) {
      const std::uint8_t* a = f.quote2.data() + r * f.quote2_size;
      const std::uint8_t* b = f.quote5.data() + r * f.quote5_size;
      const std::uint8_t* c = f.tick1.data() + r * f.tick1_size;
      const std::uint8_t* d = f.tick5.data() + r * f.tick5_size;
      benchmark::DoNotOptimize(Raw<std::int8_t>(a + 79));
      benchmark::DoNotOptimize(Raw<std::int32_t>(c + 4));
      benchmark::DoNotOptimize(Raw<std::int16_t>(a + 9));
      benchmark::DoNotOptimize(Raw<std::int16_t>(d + 4));
      benchmark::DoNotOptimize(Raw<std::int32_t>(b + 873));
      benchmark::DoNotOptimize(Raw<std::int8_t>(c + 24));
      benchmark::DoNotOptimize(Raw<std::int32_t>(a + 184));
      benchmark::DoNotOptimize(Raw<std::int16_t>(d + 6));
      benchmark::DoNotOptimize(Raw<std::int8_t>(b + 4));
      benchmark::DoNotOptimize(Raw<std::int32_t>(c + 12));
      benchmark::DoNotOptimize(Raw<std::int32_t>(b + 0));
      benchmark::DoNotOptimize(Raw<std::int32_t>(d + 0));
      benchmark::DoNotOptimize(Raw<std::int8_t>(a + 4));
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords * kReadsPerRound);
}

// The accessor's call shape with the layout lookup taken out: a virtual GetValue that checks the
// record and the field id as the accessors do, then loads the one field it stands for. One object
// per read of the loop, each of its own class, as each accessor kind is.
class FloorReader {
 public:
  virtual ~FloorReader() = default;
  virtual std::int32_t GetValue(const void* record, std::int32_t field_id) const = 0;
};

template <class T, int kOffset>
class FixedField final : public FloorReader {
 public:
  std::int32_t GetValue(const void* record, std::int32_t field_id) const override {
    if (record == nullptr) return NQService::NO_VALUE;
    if (!NQService::CRecordLayout::InRange(field_id)) return NQService::NO_VALUE;
    return Raw<T>(static_cast<const std::uint8_t*>(record) + kOffset);
  }
};

void BM_FieldReadFloor(benchmark::State& state) {
  Fixture& f = Shared();
  // Built here, behind pointers to the base, so that the calls stay virtual.
  const FixedField<std::int8_t, 79> a79;
  const FixedField<std::int32_t, 4> c4;
  const FixedField<std::int16_t, 9> a9;
  const FixedField<std::int16_t, 4> d4;
  const FixedField<std::int32_t, 873> b873;
  const FixedField<std::int8_t, 24> c24;
  const FixedField<std::int32_t, 184> a184;
  const FixedField<std::int16_t, 6> d6;
  const FixedField<std::int8_t, 4> b4;
  const FixedField<std::int32_t, 12> c12;
  const FixedField<std::int32_t, 0> b0;
  const FixedField<std::int32_t, 0> d0;
  const FixedField<std::int8_t, 4> a4;
  const FloorReader* readers[kReadsPerRound] = {&a79, &c4, &a9,  &d4, &b873, &c24, &a184,
                                                &d6,  &b4, &c12, &b0, &d0,   &a4};
  benchmark::DoNotOptimize(readers);
  for (auto _ : state) {
    for (int r = 0; r < kRecords; ++r) {
      const std::uint8_t* a = f.quote2.data() + r * f.quote2_size;
      const std::uint8_t* b = f.quote5.data() + r * f.quote5_size;
      const std::uint8_t* c = f.tick1.data() + r * f.tick1_size;
      const std::uint8_t* d = f.tick5.data() + r * f.tick5_size;
      benchmark::DoNotOptimize(readers[0]->GetValue(a, 12));
      benchmark::DoNotOptimize(readers[1]->GetValue(c, 48));
      benchmark::DoNotOptimize(readers[2]->GetValue(a, 4));
      benchmark::DoNotOptimize(readers[3]->GetValue(d, 59));
      benchmark::DoNotOptimize(readers[4]->GetValue(b, 699));
      benchmark::DoNotOptimize(readers[5]->GetValue(c, 53));
      benchmark::DoNotOptimize(readers[6]->GetValue(a, 52));
      benchmark::DoNotOptimize(readers[7]->GetValue(d, 56));
      benchmark::DoNotOptimize(readers[8]->GetValue(b, 5));
      benchmark::DoNotOptimize(readers[9]->GetValue(c, 52));
      benchmark::DoNotOptimize(readers[10]->GetValue(b, 3));
      benchmark::DoNotOptimize(readers[11]->GetValue(d, 47));
      benchmark::DoNotOptimize(readers[12]->GetValue(a, 5));
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords * kReadsPerRound);
}

BENCHMARK(BM_FieldReadAccessor)->Name("FieldRead/accessor");
BENCHMARK(BM_FieldReadRaw)->Name("FieldRead/raw");
BENCHMARK(BM_FieldReadFloor)->Name("FieldRead/floor");

}  // namespace
