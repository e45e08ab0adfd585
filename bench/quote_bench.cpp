// Field reads of a refreshed quote snapshot (fields of the quote record and of a carried tick
// record, through the accessor registry) against plain loads at offsets known in advance.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "accessor/record_layout.h"
#include "accessor/record_writer.h"
#include "riveder/riveder_feed.h"
#include "service/service.h"
#include "symbol/quote.h"
#include "symbol/symbol.h"

namespace {

using namespace NQService;

constexpr std::int16_t kQuoteKind = 7;  // fields 3, 5 and 4
// Quote fields first, then fields that only the carried tick record has.
constexpr std::int32_t kQuoteIds[] = {3, 5, 4};
constexpr std::int32_t kTickIds[] = {TickField::kTime, TickField::kPrice, TickField::kVolume};

// Finds the first tick kind whose layout has time, price and volume, or 0 if there is none. A
// width of 0 means the layout lacks the field, and the && skips the lookup for a kind that covers
// no bytes.
std::int16_t PriceTickKind() {
  for (std::int32_t k = 1; k <= kTickKindCount; ++k) {
    const CRecordLayout* layout = TickLayout(k);
    bool all = TickLayoutCovers(k) > 0;
    for (std::int32_t id : kTickIds) all = all && layout->Find(id).width != 0;
    if (all) return static_cast<std::int16_t>(k);
  }
  return 0;
}

struct Fixture {
  // Order matters: the symbol is defined before its records are fed, and both records are in the
  // store before the view refreshes, so the snapshot holds them.
  Fixture() {
    riveder::Reset();
    tick_kind = PriceTickKind();
    riveder::SymbolDef def;
    def.code = "BENCH";
    def.quote_record_kind = kQuoteKind;
    def.quote_record_size = static_cast<std::int16_t>(QuoteLayoutCovers(kQuoteKind));
    def.tick_kinds = {
        {1, tick_kind, static_cast<std::int16_t>(TickLayoutCovers(tick_kind)), true, false}};
    riveder::DefineSymbol(def);
    std::vector<std::uint8_t> quote(static_cast<std::size_t>(def.quote_record_size));
    // Each field stores its own id, so reading field 5 gives 5.
    for (std::int32_t id : kQuoteIds) SetQuoteField(kQuoteKind, quote.data(), quote.size(), id, id);
    riveder::SetQuoteRecord("BENCH", quote);
    std::vector<std::uint8_t> tick(static_cast<std::size_t>(TickLayoutCovers(tick_kind)));
    for (std::int32_t id : kTickIds) SetTickField(tick_kind, tick.data(), tick.size(), id, id);
    riveder::AppendTick("BENCH", 1, tick);
    symbol = static_cast<CNQSymbol*>(GetService().CreateSymbol("BENCH"));
    quote_view = static_cast<CNQQuote*>(symbol->CreateQuote());
    quote_view->Refresh(1);
    // Reached once here so that any first-use set-up stays out of the timed loop.
    GetService().GetAccessorRegistry();
  }
  ~Fixture() {
    // The view goes before the symbol that created it, and the store is emptied last.
    quote_view->Release();
    symbol->Release();
    riveder::Reset();
  }
  std::int16_t tick_kind = 0;
  CNQSymbol* symbol = nullptr;
  CNQQuote* quote_view = nullptr;
};

void BM_QuoteGetValue_ours(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    for (std::int32_t id : kQuoteIds) benchmark::DoNotOptimize(f.quote_view->GetValue(id));
    for (std::int32_t id : kTickIds) benchmark::DoNotOptimize(f.quote_view->GetValue(id));
  }
}

// Signed types extend the sign of narrow fields, so a one-byte 0xFF loads as -1. The memcpy allows
// any alignment; widths other than 1 and 2 load four bytes.
std::int32_t LoadField(const std::uint8_t* p, std::int32_t width) {
  switch (width) {
    case 1: {
      std::int8_t v;
      std::memcpy(&v, p, 1);
      return v;
    }
    case 2: {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    default: {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

void BM_QuoteGetValue_raw(benchmark::State& state) {
  Fixture f;
  // Offsets and widths worked out once, outside the loop.
  std::vector<FieldPlace> places;
  for (std::int32_t id : kQuoteIds) places.push_back(QuoteLayout(kQuoteKind)->Find(id));
  // The carried tick record follows the quote record in the snapshot, so its fields shift by the
  // quote's size: a tick field at offset 4 is read at tick_start + 4. This holds because the
  // fixture defines the quote with exactly this size.
  const std::int32_t tick_start = QuoteLayoutCovers(kQuoteKind);
  for (std::int32_t id : kTickIds) {
    FieldPlace p = TickLayout(f.tick_kind)->Find(id);
    p.offset += tick_start;
    places.push_back(p);
  }
  // Fetched once, as nothing refreshes the view during the loop.
  const std::uint8_t* buffer = f.quote_view->buffer();
  for (auto _ : state) {
    // Exposes the table to the compiler on each pass, so offsets and widths are loaded again
    // instead of being folded into constants.
    benchmark::DoNotOptimize(places.data());
    for (const FieldPlace& p : places)
      benchmark::DoNotOptimize(LoadField(buffer + p.offset, p.width));
  }
}

}  // namespace

BENCHMARK(BM_QuoteGetValue_ours)->Name("QuoteGetValue/ours");
BENCHMARK(BM_QuoteGetValue_raw)->Name("QuoteGetValue/raw");
