// Bar series of several periods against a proxy stand-in that answers from the fuzz input: a
// symbol whose sessions, symbol type, lot multiplier and tick tables come from the input, random
// tick records, current indexes, minute records and update-range texts, history records and
// acknowledged dates, quote records and fields, fetch results and failing allocations, while a
// random sequence of series operations runs. Under AddressSanitizer and UndefinedBehaviorSanitizer
// nothing may be read or written outside an allocation and nothing may leak; every bar a series
// counts is read back, and the series' own bounds are checked.
//
// Each input's work is bounded: at most 3000 tick records, 200 minute records and 400 history
// records are fed, sessions stay below 100 hours, counts are small or beyond what an array can be,
// at most 8 operations rewrite a whole day (or leave more than 1500 live bars), and an input runs
// at most 256 operations.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "accessor/record_writer.h"
#include "common/coding.h"
#include "common/record_alloc.h"
#include "fuzz_input.h"
#include "riveder/riveder_feed.h"
#include "service/service.h"
#include "symbol/symbol.h"
#include "view/bar_series.h"
#include "view/min_tick.h"
#include "view/tick_data.h"

namespace {

using namespace NQService;
using namespace NQService::fuzzing;
using riveder::Fn;

constexpr int kSeries = 4;

// The fuzz input with what the series draw besides: session values and dates, and a Count that
// also gives the 32-bit minimum (it stands in for FuzzInput::Count).
class Input : public FuzzInput {
 public:
  using FuzzInput::FuzzInput;
  explicit Input(const FuzzInput& in) : FuzzInput(in) {}
  Input Fork() { return Input(FuzzInput::Fork()); }
  // A number, count or index: mostly small, sometimes one that no array can hold, sometimes
  // negative or the 32-bit extremes. Never in between, which would only spend time allocating.
  std::int32_t Count(std::int32_t small) {
    switch (Byte() % 9) {
      case 0:
        return INT32_MAX;
      case 1:
        return INT32_MAX - 500;
      case 2:
        return INT32_MIN;
      case 3:
        return -static_cast<std::int32_t>(Below(5));
      default:
        return static_cast<std::int32_t>(Below(static_cast<std::uint32_t>(small) + 1));
    }
  }
  // A session value: a plain one, one past midnight, or anything.
  std::int32_t Session() {
    switch (Byte() % 4) {
      case 0:
        // Anything the encoding can hold, up to a start of 30:00 and an end of 99:99.
        return static_cast<std::int32_t>(Word() % 30000000u);
      case 1:
        return static_cast<std::int32_t>(Below(24) * 100 + Below(60)) * 10000 +
               static_cast<std::int32_t>(Below(24) * 100 + Below(60));
      case 2:
        return 21000230;
      default:
        return 9301130 + static_cast<std::int32_t>(Below(3)) * 3700000;
    }
  }
  // A date of the two months the quote's time stamps fall in (so that history and today meet),
  // one of a wider span, 0, or anything.
  std::int32_t Date() {
    switch (Byte() % 6) {
      case 0:
        return Any();
      case 1:
        return 0;
      case 2:
        return 20231201 + static_cast<std::int32_t>(Below(2) * 10000 + Below(13) * 100 + Below(32));
      default:
        return DayOf(static_cast<std::int32_t>(Below(kDays)));
    }
  }
  // YYYYMMDD of day `n` (0 .. kDays - 1) from 2023-12-25.
  static std::int32_t DayOf(std::int32_t n) {
    if (n < 7) return 20231225 + n;
    if (n < 38) return 20240101 + (n - 7);
    return 20240201 + (n - 38);
  }
  static constexpr std::uint32_t kDays = 7 + 31 + 29;
};

std::int16_t TickRecordKind(Input& in) {
  // Mostly layouts that carry a time, a price and a volume; sometimes any number.
  static constexpr std::int16_t kTrades[] = {1, 2, 7, 10, 21, 24, 8, 13, 27};
  if ((in.Byte() & 3) != 0) return kTrades[in.Below(9)];
  return static_cast<std::int16_t>(in.Below(48));
}

riveder::SymbolDef BuildSymbol(Input& in) {
  riveder::SymbolDef def;
  def.code = kCode;
  def.type = static_cast<std::int16_t>((in.Byte() & 1) != 0 ? 7 : in.Below(9));
  def.market_kind = static_cast<std::int16_t>(in.Below(3));
  def.price_decimals = static_cast<std::int16_t>(in.Below(8)) - 1;
  def.spread_rule_id = static_cast<std::int16_t>(in.Below(2));
  def.lot_multiplier = (in.Byte() & 1) != 0 ? in.Any() : static_cast<std::int32_t>(in.Below(1001));
  for (std::uint32_t i = in.Below(6); i > 0; --i) def.sessions.push_back(in.Session());
  if (def.sessions.size() > 4) def.sessions.resize(4);
  def.quote_record_kind = (in.Byte() & 3) != 0 ? 2 : static_cast<std::int16_t>(in.Below(24));
  def.quote_record_size = static_cast<std::int16_t>((in.Byte() & 3) != 0 ? 360 : in.Below(400));
  const std::uint32_t kinds = 1 + in.Below(3);
  static constexpr std::int16_t kTickKinds[] = {1, 2, 9};
  for (std::uint32_t i = 0; i < kinds; ++i) {
    riveder::TickKindDef t;
    t.tick_kind = kTickKinds[in.Below(3)];
    t.record_kind = TickRecordKind(in);
    t.record_size = static_cast<std::int16_t>(in.Below(70)) - 2;
    t.in_quote = (in.Byte() & 1) != 0;
    t.extent = (in.Byte() & 1) != 0;
    def.tick_kinds.push_back(t);
  }
  return def;
}

std::vector<std::uint8_t> TickRecord(Input in, const riveder::SymbolDef& def) {
  const riveder::TickKindDef& k = def.tick_kinds[0];
  std::vector<std::uint8_t> record(static_cast<std::size_t>(k.record_size > 0 ? k.record_size : 0));
  SetTickField(k.record_kind, record.data(), record.size(), 47,
               (in.Byte() & 7) != 0 ? static_cast<std::int32_t>(in.Below(172800)) : in.Any());
  SetTickField(k.record_kind, record.data(), record.size(), 48,
               (in.Byte() & 7) != 0 ? static_cast<std::int32_t>(in.Below(100000)) : in.Any());
  SetTickField(k.record_kind, record.data(), record.size(), 51,
               (in.Byte() & 7) != 0 ? static_cast<std::int32_t>(in.Below(1000)) : in.Any());
  return record;
}

std::vector<NQMinTickRecord> MinuteRecords(Input& source) {
  std::vector<NQMinTickRecord> records(source.Below(201));
  Input in = source.Fork();
  std::int32_t time = static_cast<std::int32_t>(in.Below(86400));
  for (NQMinTickRecord& r : records) {
    // Mostly ascending by a minute or so, sometimes anything.
    time = (in.Byte() & 15) != 0
               ? static_cast<std::int32_t>(static_cast<std::uint32_t>(time) + in.Below(180))
               : in.Any();
    StoreI32(At(r.bytes, NQMinTickRecord::kTime), time);
    for (int field : {NQMinTickRecord::kOpen, NQMinTickRecord::kHigh, NQMinTickRecord::kLow,
                      NQMinTickRecord::kClose}) {
      StoreI32(At(r.bytes, field),
               (in.Byte() & 7) != 0 ? static_cast<std::int32_t>(in.Below(100000)) : in.Any());
    }
    StoreI32(At(r.bytes, NQMinTickRecord::kVolume), in.Any());
  }
  return records;
}

void FeedHistory(Input& source, std::int32_t period) {
  const std::size_t size = period == 1 ? 40 : 64;
  std::vector<std::uint8_t> bytes(source.Below(401) * size);
  std::int32_t date = source.Date();
  riveder::SetHistAckDate(kCode, period, source.Date());
  Input in = source.Fork();
  for (std::size_t i = 0; i < bytes.size(); i += size) {
    if ((in.Byte() & 7) == 0) date = in.Date();
    StoreI32(bytes.data() + i, date);
    StoreI32(bytes.data() + i + 8, in.Any());
    StoreF64(bytes.data() + i + 16, static_cast<double>(in.Any()));
    StoreF64(bytes.data() + i + 32, static_cast<double>(in.Below(100000)) / 100.0);
    if (size == 64) {
      StoreF64(bytes.data() + i + 40, static_cast<double>(in.Below(100000)) / 100.0);
      StoreF64(bytes.data() + i + 48, static_cast<double>(in.Below(100000)) / 100.0);
      StoreF64(bytes.data() + i + 56, static_cast<double>(in.Below(100000)) / 100.0);
    }
  }
  riveder::SetHistRecords(kCode, period, bytes);
}

void FeedQuote(Input& in, const riveder::SymbolDef& def) {
  std::vector<std::uint8_t> record(in.Below(8) == 0 ? in.Below(64) : 460);
  if ((in.Byte() & 7) == 0) {
    for (std::uint8_t& b : record) b = static_cast<std::uint8_t>(in.Byte());
  } else {
    const std::int32_t kind = def.quote_record_kind;
    // A moment of the days Date() favours (from 2023-12-25 00:00 UTC), or anything.
    const std::int32_t stamp =
        (in.Byte() & 3) != 0
            ? 1703462400 + static_cast<std::int32_t>(in.Below(Input::kDays * 144)) * 600
            : in.Any();
    SetQuoteField(kind, record.data(), record.size(), 3, stamp);
    for (std::int32_t id : {7, 8, 9, 48}) {
      SetQuoteField(kind, record.data(), record.size(), id,
                    (in.Byte() & 7) != 0 ? static_cast<std::int32_t>(in.Below(100000)) : in.Any());
    }
    SetQuoteField(kind, record.data(), record.size(), 52, in.Count(100000));
  }
  riveder::SetQuoteRecord(kCode, record);
}

// Reads every bar the series counts, and its bounds.
std::uint32_t Touch(CNQBarSeries* series) {
  const std::int32_t count = series->GetCount();
  Check(count >= 0 && series->GetHistoryCount() >= 0 && series->live_count() >= 0);
  Check(series->GetBars() == series->GetBarArray());
  if (series->GetBars() == nullptr) {
    Check(count == 0);
    return 0;
  }
  Check(count <= series->capacity());
  const auto* bytes = static_cast<const std::uint8_t*>(series->GetBars());
  const std::size_t size =
      static_cast<std::size_t>(series->BarSize()) * static_cast<std::size_t>(count);
  return fuzzing::Touch(bytes, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = [] {
    setenv("TZ", "Asia/Taipei", 1);
    wzNQServiceGetNQService("fuzz");
    return true;
  }();
  (void)started;
  riveder::Reset();
  RecordAllocFailNone();
  Input in(data, size);

  const riveder::SymbolDef def = BuildSymbol(in);
  riveder::DefineSymbol(def);
  CNQSymbol* symbol = static_cast<CNQSymbol*>(GetService().CreateSymbol(kCode));
  if (symbol == nullptr) return 0;

  static constexpr std::int32_t kPeriods[] = {1, 2, 3, 7, 8, 9, 10, 14, 15, 16, 0, 17};
  const auto period = [&] { return kPeriods[in.Below(12)]; };
  const auto tick_kind = [&] {
    return (in.Byte() & 3) != 0
               ? def.tick_kinds[0].tick_kind
               : def.tick_kinds[in.Below(static_cast<std::uint32_t>(def.tick_kinds.size()))]
                     .tick_kind;
  };
  CNQBarSeries* series[kSeries] = {};
  const auto make = [&](int i) {
    if (series[i] != nullptr) series[i]->Release();
    series[i] = static_cast<CNQBarSeries*>(symbol->CreateBarSeries(tick_kind(), period()));
  };
  for (int i = 0; i < kSeries; ++i) make(i);

  std::int32_t appended = 0;
  int whole_days = 0;
  for (int step = 0; step < 256 && !in.empty(); ++step) {
    CNQBarSeries* s = series[in.Byte() % kSeries];
    switch (in.Byte() % 24) {
      case 0:
      case 1:
      case 2:
        if (s != nullptr) {
          const std::int32_t a = in.Count(3000);
          std::int32_t b = static_cast<std::int32_t>(in.Below(3));
          if ((in.Byte() & 7) == 0) b = in.Count(3000);
          if (whole_days > 8 || (a == 1 && b == 0 && ++whole_days > 8)) break;
          s->Update(a, b);
          if (s->live_count() > 1500) ++whole_days;
        }
        break;
      case 3:
        if (s != nullptr) {
          std::int32_t count = in.Count(500);
          if (count > 500) count = 0;
          s->LoadHistory(in.Date(), in.Any(), -1, -1, count);
        }
        break;
      case 4:
        if (s != nullptr && ++whole_days <= 8) s->Rebuild();
        break;
      case 5:
        if (s != nullptr) s->ReloadMinutes();
        break;
      case 6:
        if (s != nullptr) {
          const std::int32_t found = s->FindBar(in.Date(), in.Any());
          Check(found >= 0 && found <= (s->GetCount() > 0 ? s->GetCount() : 0));
        }
        break;
      case 7:
        if (s != nullptr) Touch(s);
        break;
      case 8: {
        Input ticks = in.Fork();
        for (std::int32_t n = static_cast<std::int32_t>(in.Below(400)); n > 0 && appended < 3000;
             --n, ++appended) {
          riveder::AppendTick(kCode, (ticks.Byte() & 7) != 0 ? def.tick_kinds[0].tick_kind : 9,
                              TickRecord(ticks.Fork(), def));
        }
        break;
      }
      case 9:
        riveder::SetCurrentIndex(kCode, tick_kind(), in.Count(4000));
        break;
      case 10:
        riveder::SetMinRecords(kCode, tick_kind(), MinuteRecords(in));
        break;
      case 11: {
        const std::string text = MinuteRangeText(in, 220);
        riveder::SetMinUpdateRange(kCode, tick_kind(), text);
        break;
      }
      case 12:
        FeedHistory(in, period());
        break;
      case 13:
        FeedQuote(in, def);
        break;
      case 14: {
        // Results the series or its views only test or bound: any value.
        static constexpr Fn kAnswered[] = {Fn::GetSymbolTick,         Fn::GetSymbolCurrentIndex,
                                           Fn::GetSymbolQuote,        Fn::GetSymbolHistDataBefore2,
                                           Fn::GetSymbolHistAckDate,  Fn::SymbolGetMinTickCount,
                                           Fn::GetSymbolHistDataCount};
        const Fn fn = kAnswered[in.Below(7)];
        std::int32_t value = (in.Byte() & 1) != 0 ? in.Any() : in.Count(4000);
        // Counts that size a buffer stay small or beyond 2^31 bytes.
        if ((fn == Fn::SymbolGetMinTickCount || fn == Fn::GetSymbolHistDataCount) && value > 600 &&
            value < 60000000) {
          value = 600;
        }
        riveder::Answer(fn, value, "", 1 + static_cast<int>(in.Below(3)));
        MaybeShortMinuteBlock(in);
        break;
      }
      case 15:
        FailOneFetch(in);
        break;
      case 16:
        RecordAllocFailAfter(static_cast<int>(in.Below(4)), 1 + static_cast<int>(in.Below(3)));
        break;
      case 17:
        riveder::ClearFaults();
        RecordAllocFailNone();
        break;
      case 18:
        if (s != nullptr && s->ticks() != nullptr) s->ticks()->Reset();
        if (s != nullptr && s->minutes() != nullptr) s->minutes()->Reset();
        break;
      case 19:
        if (s != nullptr) {
          s->EnsureBars(in.Count(600), s->GetHistoryCount(), (in.Byte() & 1) != 0);
          Touch(s);
        }
        break;
      case 20:
        wzNQServiceRelease();  // the next read binds to a new registry and formatter
        break;
      case 21:
        riveder::ClearTicks(kCode, tick_kind());
        break;
      default:
        make(static_cast<int>(in.Byte() % kSeries));
        break;
    }
  }

  RecordAllocFailNone();
  riveder::ClearFaults();
  for (CNQBarSeries* s : series) {
    if (s == nullptr) continue;
    Touch(s);
    s->Release();
  }
  symbol->Release();
  return 0;
}
