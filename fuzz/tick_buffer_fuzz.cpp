// The raw tick buffer against a proxy stand-in that answers from the fuzz input: a symbol whose
// tick tables (kinds, record kinds, declared record sizes, extent flags) come from the input,
// random current indexes, record sizes and fetch results, failing allocations, while a random
// sequence of buffer operations runs: refreshes of every kind, reads of bars and raw records,
// direct folds, resets, and dumps into a temporary current directory. Under AddressSanitizer and
// UndefinedBehaviorSanitizer nothing may be read or written outside an allocation and nothing may
// leak; the buffer's own bounds are checked here as well.
//
// Each input's work is bounded: at most 3000 tick records are fed, indexes and counts are small
// or beyond what a buffer can be (so that the buffer must refuse them), reads stop after 4000
// records, an input runs at most 256 operations and dumps at most twice.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "accessor/record_layout.h"
#include "common/record_alloc.h"
#include "fuzz_input.h"
#include "riveder/riveder_feed.h"
#include "service/service.h"
#include "symbol/symbol.h"
#include "view/tick_buffer.h"

namespace {

using namespace NQService;
using namespace NQService::fuzzing;
using riveder::Fn;

NQSymbolBaseAttr BuildSymbol(FuzzInput& in, std::vector<std::int16_t>* kinds) {
  riveder::SymbolDef def;
  def.code = kCode;
  def.market_kind = static_cast<std::int16_t>(in.Below(3));
  def.price_decimals = 2;
  def.quote_record_kind = static_cast<std::int16_t>(in.Below(24));
  def.quote_record_size = static_cast<std::int16_t>(in.Below(40)) - 2;
  const std::uint32_t count = 1 + in.Below(4);
  static constexpr std::int16_t kTickKinds[] = {1, 2, 30, 31, 7, 53, 99};
  for (std::uint32_t i = 0; i < count; ++i) {
    riveder::TickKindDef t;
    t.tick_kind = kTickKinds[in.Below(7)];
    t.record_kind = static_cast<std::int16_t>(in.Below(48));  // 0 and 46, 47: no accessor
    // Mostly the kind's own size (the bars' size), otherwise anything from -3 to 100.
    const std::int32_t own = FixedTickRecordSize(t.record_kind);
    t.record_size = static_cast<std::int16_t>(
        (in.Byte() & 1) != 0 && own > 0 ? own : static_cast<std::int32_t>(in.Below(104)) - 3);
    t.in_quote = (in.Byte() & 1) != 0;
    t.extent = (in.Byte() & 1) != 0;
    def.tick_kinds.push_back(t);
    kinds->push_back(t.tick_kind);
  }
  NQSymbolBaseAttr attr = riveder::MakeBaseAttr(def);
  MisstateTickKindCount(in, &attr);
  return attr;
}

// A record of random size whose first word is a time of day (sometimes 0 or NO_VALUE), so that
// the fold opens bars.
std::vector<std::uint8_t> TimedRecord(FuzzInput& in, std::int32_t n) {
  std::vector<std::uint8_t> record = Record(in, n);
  if (record.size() >= 4) {
    const std::uint32_t pick = in.Byte() % 8;
    const std::int32_t time = pick == 0 ? 0 : pick == 1 ? NO_VALUE : 32400 + n * 7;
    StoreI32(record.data(), time);
  }
  return record;
}

// Whether the buffer's tick kind reads bars (its record kind keeps minute bars), and the bound of
// its raw reads; false when the symbol does not list the kind or the kind has no accessor.
bool Expect(const CNQSymbol* symbol, std::int32_t tick_kind, bool* bars) {
  const std::int32_t p = symbol->FindTickKindIndex(tick_kind);
  if (p < 0) return false;
  const std::int32_t kind = symbol->TickRecordKind(p);
  if (kind < 1 || kind > kTickKindCount) return false;
  *bars = TickKindKeepsMinuteBars(kind) != 0;
  return true;
}

// The checks every state must pass, and a read of what the buffer answers for.
void Verify(FuzzInput& in, const CNQSymbol* symbol, CNQTickBuffer* buffer, std::int32_t tick_kind) {
  Check(buffer->bar_count() >= 0);
  Check(buffer->bars() != nullptr || buffer->bar_count() == 0);
  Check(buffer->bars() == nullptr || buffer->bar_count() < buffer->bar_capacity());
  Check(buffer->bars() != nullptr || buffer->bar_capacity() == 0);
  const CTickRecordBuffer& records = buffer->records();
  Check(records.HeldRecords() >= 0 && records.Readable() <= records.HeldRecords());
  const std::int32_t id = static_cast<std::int32_t>(in.Below(720)) - 5;
  Check(buffer->GetRecordValue(-1 - static_cast<std::int32_t>(in.Below(3)), id) == NO_VALUE);
  bool bars = false;
  if (!Expect(symbol, tick_kind, &bars)) {
    Check(buffer->GetRecordValue(0, id) == NO_VALUE);
    return;
  }
  const std::int32_t p = symbol->FindTickKindIndex(tick_kind);
  const std::int32_t held = std::min(records.CurrentIndexAt(p), records.HeldRecords());
  const std::int32_t end = bars ? buffer->bar_count() : std::max(held, 0);
  Check(buffer->GetRecordValue(end, id) == NO_VALUE);
  for (std::int32_t i = 0; i < std::min(end, 4000); ++i) {
    buffer->GetRecordValue(i, (in.Byte() & 1) != 0 ? id : 47);
  }
  const std::int32_t count = buffer->GetCount();
  Check(count == 0 || count == buffer->bar_count() || count == records.CurrentIndexAt(p));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Dumps land in Log under a temporary folder, made the current directory only while a dump
  // runs (libFuzzer writes its corpus relative to the directory it was started in), and emptied
  // after each input.
  static std::string folder;
  static std::string home;
  static const bool started = [] {
    wzNQServiceGetNQService("fuzz");
    folder = (std::filesystem::temp_directory_path() / "nqfuzz-XXXXXX").string();
    std::error_code error;
    home = std::filesystem::current_path(error).string();
    if (::mkdtemp(folder.data()) == nullptr || error) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return true;
  }();
  (void)started;
  riveder::Reset();
  RecordAllocFailNone();
  FuzzInput in(data, size);

  std::vector<std::int16_t> kinds;
  riveder::DefineSymbolRaw(BuildSymbol(in, &kinds));
  CNQSymbol* symbol = static_cast<CNQSymbol*>(GetService().CreateSymbol(kCode));
  if (symbol == nullptr) return 0;

  CNQTickBuffer* buffers[2] = {nullptr, nullptr};
  std::int32_t buffer_kinds[2] = {0, 0};
  std::int32_t appended = 0;
  int dumps = 0;
  const auto tick_kind = [&] {
    return static_cast<std::int32_t>(kinds[in.Below(static_cast<std::uint32_t>(kinds.size()))]);
  };
  const auto make = [&](int i) {
    Drop(buffers[i]);
    buffer_kinds[i] = tick_kind();
    buffers[i] = static_cast<CNQTickBuffer*>(symbol->CreateTickBuffer(buffer_kinds[i]));
  };
  for (const std::int16_t kind : kinds) {
    for (std::int32_t i = static_cast<std::int32_t>(in.Below(300)); i > 0 && appended < 3000;
         --i, ++appended) {
      riveder::AppendTick(kCode, kind, TimedRecord(in, appended));
    }
  }
  make(0);
  make(1);

  for (int step = 0; step < 256 && !in.empty(); ++step) {
    const int which = static_cast<int>(in.Byte() & 1);
    CNQTickBuffer* buffer = buffers[which];
    switch (in.Byte() % 18) {
      case 0:
      case 1:
      case 2:
        if (buffer != nullptr) {
          const std::int32_t counts[] = {0, 0, 1, 1, 2, in.Count(5)};
          const std::int32_t count = counts[in.Below(6)];
          const std::int32_t first = (in.Byte() & 1) != 0 ? 0 : in.Count(3000);
          const std::int32_t result = buffer->Refresh(first, count);
          Check(result == 0 || result == 1);
        }
        break;
      case 3:
      case 4:
        if (buffer != nullptr) Verify(in, symbol, buffer, buffer_kinds[which]);
        break;
      case 5:
        if (buffer != nullptr) {
          const std::int32_t counts[] = {0, 1, 5, in.Count(3000)};
          buffer->FoldMinuteBars(in.Count(3000), counts[in.Below(4)], (in.Byte() & 1) != 0);
        }
        break;
      case 6:
        if (buffer != nullptr) {
          if ((in.Byte() & 1) != 0) {
            Check(buffer->Reset() == 0);
          } else {
            buffer->ClearBuffer(static_cast<std::int32_t>(in.Below(4)));
          }
          Check(buffer->fold_mark() == 0 && buffer->bars() == nullptr);
          Check(buffer->GetCount() == 0);
        }
        break;
      case 7:
        if (buffer != nullptr) {
          buffer->UpdateData(static_cast<std::int32_t>(in.Below(4)));
          Check(buffer->RefreshQuote() == 1);
        }
        break;
      case 8: {
        const std::int32_t kind = tick_kind();
        const std::int32_t n = static_cast<std::int32_t>(in.Below(1200));
        for (std::int32_t i = 0; i < n && appended < 3000; ++i, ++appended) {
          riveder::AppendTick(kCode, kind, TimedRecord(in, appended));
        }
        break;
      }
      case 9:
        riveder::SetCurrentIndex(kCode, tick_kind(), in.Count(5000));
        break;
      case 10: {
        static constexpr Fn kAnswered[] = {Fn::GetSymbolTick, Fn::GetSymbolCurrentIndex,
                                           Fn::GetSymbolQuote, Fn::SymbolClearBuffer};
        const std::int32_t value = (in.Byte() & 1) != 0 ? in.Any() : in.Count(4000);
        riveder::Answer(kAnswered[in.Below(4)], value, "", 1 + static_cast<int>(in.Below(3)));
        break;
      }
      case 11: {
        static constexpr Fn kFailed[] = {Fn::GetSymbolTick, Fn::GetSymbolCurrentIndex,
                                         Fn::GetSymbolQuote};
        riveder::Fail(kFailed[in.Below(3)], "", 1 + static_cast<int>(in.Below(3)));
        break;
      }
      case 12:
        RecordAllocFailAfter(static_cast<int>(in.Below(4)), 1);
        break;
      case 13:
        riveder::ClearFaults();
        RecordAllocFailNone();
        break;
      case 14:
        wzNQServiceRelease();  // the next read looks the accessor up in a new registry
        break;
      case 15:
        if (buffer != nullptr && dumps < 2) {
          ++dumps;
          if (::chdir(folder.c_str()) != 0) std::abort();
          const std::int32_t result = buffer->Dump();
          if (::chdir(home.c_str()) != 0) std::abort();
          Check(result == 0 || result == 1);
        }
        break;
      default:
        make(which);
        break;
    }
  }

  RecordAllocFailNone();
  riveder::ClearFaults();
  Drop(buffers[0]);
  Drop(buffers[1]);
  symbol->Release();
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(folder) / "Log", ignored);
  return 0;
}
