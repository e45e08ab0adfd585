// The three data views against a proxy stand-in that answers from the fuzz input: a symbol whose
// tick tables (kinds, record kinds, declared record sizes, extent flags) come from the input,
// random current indexes, fetch results, minute update-range texts and history counts, failing
// allocations, while a random sequence of view operations runs. Under AddressSanitizer and
// UndefinedBehaviorSanitizer nothing may be read or written outside an allocation and nothing may
// leak; the views' own bounds are checked here as well.
//
// Each input's work is bounded: at most 3000 tick records, 600 minutes and 500 history records are
// fed, counts and indexes are small or beyond what a buffer can be (so that the view must refuse
// them), and an input runs at most 256 operations.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/record_alloc.h"
#include "fuzz_input.h"
#include "riveder/riveder_feed.h"
#include "service/service.h"
#include "symbol/symbol.h"
#include "view/hist_data.h"
#include "view/min_tick.h"
#include "view/tick_data.h"

namespace {

using namespace NQService;
using namespace NQService::fuzzing;
using riveder::Fn;

// A tick table entry of the symbol: tick kind, record kind, declared record size.
struct KindEntry {
  std::int16_t tick_kind, record_kind, record_size;
};

NQSymbolBaseAttr BuildSymbol(FuzzInput& in, std::vector<KindEntry>* kinds) {
  riveder::SymbolDef def;
  def.code = kCode;
  def.market_kind = static_cast<std::int16_t>(in.Below(3));
  def.price_decimals = static_cast<std::int16_t>(in.Below(12)) - 1;
  def.spread_rule_id = static_cast<std::int16_t>(in.Below(3));
  def.quote_record_kind = static_cast<std::int16_t>(in.Below(24));
  def.quote_record_size = static_cast<std::int16_t>(in.Below(40)) - 2;
  const std::uint32_t count = 1 + in.Below(4);
  static constexpr std::int16_t kTickKinds[] = {1, 2, 30, 31, 7, 99};
  for (std::uint32_t i = 0; i < count; ++i) {
    riveder::TickKindDef t;
    t.tick_kind = kTickKinds[in.Below(6)];
    t.record_kind = static_cast<std::int16_t>(in.Below(48));  // 0 and 46, 47: no accessor
    t.record_size = static_cast<std::int16_t>(in.Below(104)) - 3;
    t.in_quote = (in.Byte() & 1) != 0;
    t.extent = (in.Byte() & 1) != 0;
    def.tick_kinds.push_back(t);
    kinds->push_back({t.tick_kind, t.record_kind, t.record_size});
  }
  NQSymbolBaseAttr attr = riveder::MakeBaseAttr(def);
  MisstateTickKindCount(in, &attr);
  return attr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = [] {
    wzNQServiceGetNQService("fuzz");
    return true;
  }();
  (void)started;
  riveder::Reset();
  RecordAllocFailNone();
  FuzzInput in(data, size);

  std::vector<KindEntry> kinds;
  riveder::DefineSymbolRaw(BuildSymbol(in, &kinds));
  CNQSymbol* symbol = static_cast<CNQSymbol*>(GetService().CreateSymbol(kCode));
  if (symbol == nullptr) return 0;

  CNQTickData* ticks[2] = {nullptr, nullptr};
  CNQMinTick* minutes = nullptr;
  CNQHistData* history = nullptr;
  std::int32_t appended = 0;
  const auto tick_kind = [&] { return kinds[in.Below(static_cast<std::uint32_t>(kinds.size()))]; };
  const auto make_ticks = [&](int i) {
    Drop(ticks[i]);
    ticks[i] = static_cast<CNQTickData*>(symbol->CreateTickData(tick_kind().tick_kind));
  };
  // Some records of every listed kind to begin with, so that refreshes have something to fetch.
  for (const KindEntry& k : kinds) {
    for (std::int32_t i = static_cast<std::int32_t>(in.Below(300)); i > 0 && appended < 3000;
         --i, ++appended) {
      riveder::AppendTick(kCode, k.tick_kind, Record(in, appended));
    }
  }
  make_ticks(0);
  make_ticks(1);
  minutes = static_cast<CNQMinTick*>(symbol->CreateMinTick());
  history = static_cast<CNQHistData*>(
      symbol->CreateHistData(static_cast<std::int32_t>(in.Below(19)) - 1));

  for (int step = 0; step < 256 && !in.empty(); ++step) {
    CNQTickData* view = ticks[in.Byte() & 1];
    switch (in.Byte() % 26) {
      case 0:
      case 1:
        if (view != nullptr) {
          const std::int32_t counts[] = {0, 1, 1, 2, in.Count(5)};
          view->Refresh(in.Count(3000), counts[in.Below(5)]);
        }
        break;
      case 2:
        if (view != nullptr) {
          const std::int32_t readable = view->records().Readable();
          Check(readable >= 0 && readable <= view->records().HeldRecords());
          const std::int32_t index =
              static_cast<std::int32_t>(in.Below(static_cast<std::uint32_t>(readable) + 4)) - 2;
          const std::int32_t id = static_cast<std::int32_t>(in.Below(720)) - 5;
          const std::int32_t v = view->GetRecordValue(index, id);
          if (index < 0 || index >= readable) Check(v == NO_VALUE);
          view->GetCount();
        }
        break;
      case 3:
        if (view != nullptr) {
          for (std::int32_t i = 0; i < view->records().Readable(); ++i) view->GetRecordValue(i, 48);
          view->GetValueAsDouble(static_cast<std::int32_t>(in.Below(3000)), 48);
        }
        break;
      case 4:
        if (view != nullptr) view->Reset();
        break;
      case 5:
        if (view != nullptr) view->ClearBuffer(static_cast<std::int32_t>(in.Below(4)));
        break;
      case 6:
        if (view != nullptr) view->UpdateData(static_cast<std::int32_t>(in.Below(4)));
        break;
      case 7: {
        const KindEntry k = tick_kind();
        const std::int32_t n = static_cast<std::int32_t>(in.Below(1200));
        for (std::int32_t i = 0; i < n && appended < 3000; ++i, ++appended) {
          riveder::AppendTick(kCode, k.tick_kind, Record(in, appended));
        }
        break;
      }
      case 8:
        riveder::SetCurrentIndex(kCode, tick_kind().tick_kind, in.Count(5000));
        break;
      case 9: {
        // Results the views only test or bound: any value.
        static constexpr Fn kAnswered[] = {Fn::GetSymbolTick, Fn::GetSymbolCurrentIndex,
                                           Fn::GetSymbolQuote, Fn::GetSymbolHistDataBefore2,
                                           Fn::SymbolClearBuffer};
        const std::int32_t value = (in.Byte() & 1) != 0 ? in.Any() : in.Count(4000);
        riveder::Answer(kAnswered[in.Below(5)], value, "", 1 + static_cast<int>(in.Below(3)));
        MaybeShortMinuteBlock(in);
        break;
      }
      case 10:
        FailOneFetch(in);
        break;
      case 11: {
        // Counts that size a buffer: small or beyond 2^31 bytes.
        static constexpr Fn kSized[] = {Fn::SymbolGetMinTickCount, Fn::GetSymbolHistDataCount};
        riveder::Answer(kSized[in.Below(2)], in.SizingCount(600), "", 1);
        break;
      }
      case 12:
        RecordAllocFailAfter(static_cast<int>(in.Below(4)), 1);
        break;
      case 13:
        if (minutes != nullptr) {
          const std::int32_t counts[] = {0, 1, 1, 3, in.Count(50)};
          minutes->Refresh(in.Count(3000), counts[in.Below(5)]);
        }
        break;
      case 14:
        if (minutes != nullptr) minutes->RefreshAll();
        break;
      case 15:
        if (minutes != nullptr) minutes->Reset();
        break;
      case 16:
        if (minutes != nullptr) {
          Check(minutes->GetCount() >= 0 && minutes->GetCount() <= minutes->capacity());
          Check(minutes->GetRecord(minutes->GetCount()) == nullptr);
          for (std::int32_t i = 0; i < minutes->GetCount(); ++i) {
            Touch(minutes->GetRecord(i)->bytes, NQMinTickRecord::kSize);
          }
        }
        break;
      case 17: {
        std::vector<NQMinTickRecord> records(in.Below(601));
        for (std::size_t i = 0; i < records.size(); ++i) {
          StoreI32(At(records[i].bytes, NQMinTickRecord::kTime), static_cast<std::int32_t>(i));
          StoreI32(At(records[i].bytes, NQMinTickRecord::kVolume),
                   static_cast<std::int32_t>(i + 1));
        }
        riveder::SetMinRecords(kCode, 1, records);
        break;
      }
      case 18: {
        // Numbers that are small, negative, saturating, or beyond 2^31 bytes of minutes; or a
        // few bytes of anything.
        std::string text;
        if ((in.Byte() & 3) == 0) {
          for (std::uint32_t i = in.Below(6); i > 0; --i) text += static_cast<char>(in.Byte());
        } else {
          text = MinuteRangeText(in, 620);
        }
        riveder::SetMinUpdateRange(kCode, 1, text);
        break;
      }
      case 19:
        if (minutes != nullptr) minutes->EnsureCapacity(in.SizingCount(700));
        break;
      case 20:
        if (history != nullptr) {
          history->Fetch(static_cast<std::int32_t>(20240000 + in.Below(400)), 0, 0, 0,
                         in.SizingCount(500));
        }
        break;
      case 21:
        if (history != nullptr) {
          Check(history->GetCount() >= 0);
          history->GetFirstDate();
          history->GetLastDate();
          for (std::int32_t i = -1; i <= history->GetCount(); ++i) {
            if (const NQHistBarRecord* bar = history->GetBarRecord(i)) Touch(bar->bytes, 64);
            if (const NQHistTickRecord* tick = history->GetTickRecord(i)) Touch(tick->bytes, 40);
          }
          Check(history->GetBarRecord(history->GetCount()) == nullptr);
        }
        break;
      case 22: {
        const std::int32_t period = static_cast<std::int32_t>(in.Below(18));
        const std::size_t record = period == 1 ? 40 : 64;
        std::vector<std::uint8_t> bytes(in.Below(501) * record);
        for (std::size_t i = 0; i < bytes.size(); i += record) {
          StoreI32(bytes.data() + i, static_cast<std::int32_t>(20240000 + i / record));
        }
        riveder::SetHistRecords(kCode, period, bytes);
        riveder::SetHistAckDate(kCode, period, static_cast<std::int32_t>(20240000 + in.Below(600)));
        break;
      }
      case 23:
        riveder::ClearFaults();
        RecordAllocFailNone();
        break;
      case 24:
        wzNQServiceRelease();  // the next read binds to a new registry
        break;
      default:
        switch (in.Byte() % 3) {
          case 0:
            make_ticks(static_cast<int>(in.Byte() & 1));
            break;
          case 1:
            Drop(minutes);
            minutes = static_cast<CNQMinTick*>(symbol->CreateMinTick());
            break;
          default:
            Drop(history);
            history = static_cast<CNQHistData*>(
                symbol->CreateHistData(static_cast<std::int32_t>(in.Below(19)) - 1));
            break;
        }
        break;
    }
  }

  RecordAllocFailNone();
  riveder::ClearFaults();
  Drop(ticks[0]);
  Drop(ticks[1]);
  Drop(minutes);
  Drop(history);
  symbol->Release();
  return 0;
}
