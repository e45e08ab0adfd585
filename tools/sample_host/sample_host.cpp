// Sample host: loads the service library as a front-end does, fills the stand-in data proxy with a
// small market from a JSON file (and a few ticks, minutes and day bars per instrument), opens
// every instrument through the service, subscribes its quote and prints what the service and the
// proxy report about it, with the first records of its tick, minute and history views. Symbols
// and views are held in the owning handles of nqservice/handles.h, which release every view
// before its symbol.
//
// Usage: nq_sample_host [market.json]   (default: the bundled sample market)
// Exit code 0 when every instrument opened, subscribed and showed its views, 1 on a failure of the
// library or the proxy, 2 on a bad command line or market file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "accessor/record_writer.h"
#include "common/coding.h"
#include "nqservice/nqservice.h"
#include "riveder/riveder_feed.h"
#include "toolkit/market_file.h"
#include "toolkit/service_library.h"
#include "toolkit/text_table.h"

namespace nqtools {
namespace {

using NQService::LoadF64;
using NQService::LoadI16;
using NQService::LoadI32;
using NQService::NQSymbolBaseAttr;
using NQService::NQSymbolInfo;
using NQService::StoreF64;
using NQService::StoreI32;

// A zero-terminated text field of at most `size` bytes.
std::string TextField(const std::uint8_t* bytes, std::size_t size) {
  // strnlen stops at `size`, so a field filled to its last byte, with no terminator, is not read
  // past its end.
  const char* text = reinterpret_cast<const char*>(bytes);
  return std::string(text, strnlen(text, size));
}

std::string Number(std::int32_t v) { return std::to_string(v); }

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

// The base attributes as the proxy holds them, read back through the proxy's own functions.
bool ReadBaseAttr(const std::string& code, NQSymbolBaseAttr* attr) {
  // A handle of 0 means the proxy gave no symbol, so there is nothing to release. Any other handle
  // is released whether or not the attributes could be read, because Run counts the handles still
  // open at the end.
  const std::int32_t handle = NQGetSymbol(code.c_str());
  if (handle == 0) return false;
  const bool ok = NQGetSymbolBaseAttr(handle, attr) != 0;
  NQReleaseSymbol(handle);
  return ok;
}

std::string SessionsText(const NQSymbolBaseAttr& attr) {
  // Slots are read in order up to the first value of zero or below; anything stored after that is
  // not shown. With no session in the first slot the text is "-".
  std::string text;
  for (int i = 0; i < NQSymbolBaseAttr::kSessionCount; ++i) {
    const std::int32_t session = LoadI32(attr.bytes + NQSymbolBaseAttr::kSessions + 4 * i);
    if (session <= 0) break;
    if (!text.empty()) text += ", ";
    text += SessionText(session);
  }
  return OrDash(text);
}

// Records fed per instrument, and shown per view.
constexpr std::int32_t kActivity = 5;
// Must not exceed kActivity: the views are checked to hold kActivity records and then read by
// index up to this many, and the history loop starts at kActivity - kShown.
constexpr std::int32_t kShown = 2;

// A little activity for every instrument around its reference price (raw price units): ticks of
// its first tick kind, minutes of tick kind 1 and day bars, as the proxy would hold them.
void FeedActivity(const MarketFile& market) {
  for (const Instrument& instrument : market.instruments) {
    const riveder::SymbolDef& def = instrument.def;
    // Without a tick kind the instrument gets no minutes or bars either. ShowViews skips the same
    // instruments, so they do not count as failures.
    if (def.tick_kinds.empty()) continue;
    const riveder::TickKindDef& kind = def.tick_kinds.front();
    // An instrument without a reference price still needs numbers to show, so its activity is
    // built around 1000 raw units.
    const std::int32_t base =
        instrument.reference_price == NQService::NO_VALUE ? 1000 : instrument.reference_price;
    for (std::int32_t i = 0; i < kActivity; ++i) {
      // The record starts as zero bytes of the size its tick kind declares, and the setters below
      // fill in three fields. A negative size becomes 0 before the cast, which would otherwise
      // turn it into a huge unsigned length.
      std::vector<std::uint8_t> tick(static_cast<std::size_t>(std::max<int>(kind.record_size, 0)));
      // Times are seconds from midnight: 32400 is 09:00:00, and the ticks follow every 7 seconds
      // up to 09:00:28.
      NQService::SetTickField(kind.record_kind, tick.data(), tick.size(),
                              NQService::TickField::kTime, 32400 + 7 * i);
      // The price cycles one unit around the base: base - 1, base, base + 1, base - 1, base.
      NQService::SetTickField(kind.record_kind, tick.data(), tick.size(),
                              NQService::TickField::kPrice, base + i % 3 - 1);
      NQService::SetTickField(kind.record_kind, tick.data(), tick.size(),
                              NQService::TickField::kVolume, 1 + 3 * i);
      riveder::AppendTick(def.code, kind.tick_kind, tick);
    }
    std::vector<NQService::NQMinTickRecord> minutes(kActivity);
    for (std::int32_t i = 0; i < kActivity; ++i) {
      std::uint8_t* r = minutes[static_cast<std::size_t>(i)].bytes;
      // One record per minute, 09:00 to 09:04. The offsets keep each record consistent: with base
      // 1000 the first has low 999, open 1000, close 1001 and high 1002.
      StoreI32(r + NQService::NQMinTickRecord::kTime, 32400 + 60 * i);
      StoreI32(r + NQService::NQMinTickRecord::kOpen, base + i);
      StoreI32(r + NQService::NQMinTickRecord::kHigh, base + i + 2);
      StoreI32(r + NQService::NQMinTickRecord::kLow, base + i - 1);
      StoreI32(r + NQService::NQMinTickRecord::kClose, base + i + 1);
      StoreI32(r + NQService::NQMinTickRecord::kVolume, 10 * (i + 1));
    }
    riveder::SetMinRecords(def.code, NQService::TickKind::kTrades, minutes);
    // Day bars hold prices as doubles in display units, while ticks and minutes hold raw integers,
    // so the raw base is divided by 10 to the power of its decimals. With base 1000 and 2 decimals
    // the closes run 9.80, 9.90, 10.00, 10.10, 10.20.
    const double unit = std::pow(10.0, def.price_decimals);
    // The bars go to the proxy as one flat byte buffer, record after record, so record i starts at
    // i * kSize.
    std::vector<std::uint8_t> bars(kActivity * NQService::NQHistBarRecord::kSize);
    for (std::int32_t i = 0; i < kActivity; ++i) {
      std::uint8_t* r = bars.data() + i * NQService::NQHistBarRecord::kSize;
      // Plain addition on a yyyymmdd number works only inside one month: five bars give 20240603
      // to 20240607. A much larger kActivity would run past the end of June.
      StoreI32(r + NQService::NQHistBarRecord::kDate, 20240603 + i);
      StoreF64(r + NQService::NQHistBarRecord::kVolume, 1000.0 * (i + 1));
      StoreF64(r + NQService::NQHistBarRecord::kClose, (base + 10 * (i - 2)) / unit);
    }
    riveder::SetHistRecords(def.code, NQService::Period::kDay, bars);
  }
}

// Rows from all instruments collect here and are printed after the last one, so each table comes
// out whole. Cells are matched to headers by position, so a column added here needs a cell at the
// same place in each AddRow call for that table.
struct Tables {
  TextTable attributes{{"Code", "Alt code", "Type", "Market", "Sub-kind", "Decimals", "Spread rule",
                        "Lot size", "Price", "Tick", "Quote"}};
  TextTable records{{"Code", "Sessions", "Lot multiplier", "Quote record", "Tick kinds"}};
  TextTable tick_kinds{
      {"Code", "Tick kind", "Record kind", "Record size", "In quote", "Extends views"}};
  TextTable ticks{{"Code", "Tick kind", "#", "Time", "Price", "Volume"}};
  TextTable minutes{{"Code", "#", "Minute", "Open", "High", "Low", "Close", "Volume"}};
  TextTable bars{{"Code", "#", "Date", "Close", "Volume"}};
};

// The first records of the instrument's tick data view (its first tick kind), minute view and
// day-bar history view. Returns false when a view could not be created or shows nothing.
bool ShowViews(NQService::INQService* service, const NQService::SymbolHandle& symbol,
               const Instrument& instrument, Tables* tables) {
  const std::string& code = instrument.def.code;
  // FeedActivity gave such an instrument nothing, so empty views are expected and this is a
  // success.
  if (instrument.def.tick_kinds.empty()) return true;
  NQService::INQFormatter* formatter = service->GetFormatter();
  const NQSymbolInfo* info = symbol->GetBaseAttr(0);
  const std::int32_t stored = LoadI32(info->bytes + NQSymbolInfo::kPriceDecimals);
  // Formats a raw price. GetTickSize is called here only for `shown`, the number of decimals to
  // display at that price; `stored` is the number of decimals the raw integer carries.
  const auto price = [&](std::int32_t value) {
    std::int32_t shown = 0;
    formatter->GetTickSize(info, value, &shown);
    return formatter->FormatPrice(value, NQService::kPriceBase, stored, shown);
  };
  // NO_VALUE marks a field without a value; printed as a number it would look like a real volume.
  const auto or_dash = [](std::int32_t value) {
    return value == NQService::NO_VALUE ? std::string("--") : Number(value);
  };
  bool ok = true;

  const std::int32_t tick_kind = instrument.def.tick_kinds.front().tick_kind;
  const NQService::TickDataHandle ticks = symbol.CreateTickData(tick_kind);
  // The view is refreshed before it is counted. The count must equal kActivity exactly, so both
  // missing and surplus ticks are reported, and the loop below stays within the records.
  if (ticks) ticks->Refresh(0, 0);
  if (!ticks || ticks->GetCount() != kActivity) {
    std::fprintf(stderr, "sample host: the tick data view of %s holds no ticks\n", code.c_str());
    // A failing view does not end the function: the remaining views are still checked, and the
    // result is false if any of them failed.
    ok = false;
  } else {
    for (std::int32_t i = 0; i < kShown; ++i) {
      tables->ticks.AddRow(
          {code, Number(tick_kind), Number(i + 1),
           formatter->FormatTime(ticks->GetRecordValue(i, NQService::TickField::kTime),
                                 NQService::DateTimeStyle::kHourMinuteSecond),
           price(ticks->GetRecordValue(i, NQService::TickField::kPrice)),
           or_dash(ticks->GetRecordValue(i, NQService::TickField::kVolume))});
    }
  }

  const NQService::MinTickHandle minutes = symbol.CreateMinTick();
  // The order of the tests matters: a null handle stops the chain before it is used, and the count
  // is taken only after RefreshAll has returned 1.
  if (!minutes || minutes->RefreshAll() != 1 || minutes->GetCount() != kActivity) {
    std::fprintf(stderr, "sample host: the minute view of %s holds no minutes\n", code.c_str());
    ok = false;
  } else {
    for (std::int32_t i = 0; i < kShown; ++i) {
      const std::uint8_t* r = minutes->GetRecord(i)->bytes;
      tables->minutes.AddRow({code, Number(i + 1),
                              formatter->FormatTime(LoadI32(r + NQService::NQMinTickRecord::kTime),
                                                    NQService::DateTimeStyle::kHourMinute),
                              price(LoadI32(r + NQService::NQMinTickRecord::kOpen)),
                              price(LoadI32(r + NQService::NQMinTickRecord::kHigh)),
                              price(LoadI32(r + NQService::NQMinTickRecord::kLow)),
                              price(LoadI32(r + NQService::NQMinTickRecord::kClose)),
                              Number(LoadI32(r + NQService::NQMinTickRecord::kVolume))});
    }
  }

  const NQService::HistDataHandle history = symbol.CreateHistData(NQService::Period::kDay);
  // Fetch has to come before GetCount, which then shows whether the bars arrived.
  if (history) history->Fetch(0, 0, 0, 0, 0);
  if (!history || history->GetCount() != kActivity) {
    std::fprintf(stderr, "sample host: the history view of %s holds no bars\n", code.c_str());
    ok = false;
  } else {
    // Unlike the ticks and minutes, this shows the end of the series: with 5 bars and 2 shown,
    // indexes 3 and 4, numbered 4 and 5 in the table.
    for (std::int32_t i = kActivity - kShown; i < kActivity; ++i) {
      const std::uint8_t* r = history->GetBarRecord(i)->bytes;
      char close[32];
      // The close is already a double in display units, so it does not go through `price`, which
      // takes raw integers. Negative decimals become 0 because printf ignores a negative precision
      // and would print six digits.
      std::snprintf(close, sizeof close, "%.*f", std::max(stored, 0),
                    LoadF64(r + NQService::NQHistBarRecord::kClose));
      tables->bars.AddRow(
          {code, Number(i + 1),
           formatter->FormatDate(LoadI32(r + NQService::NQHistBarRecord::kDate),
                                 NQService::DateTimeStyle::kYearMonthDay),
           close, formatter->FormatVolume(LoadF64(r + NQService::NQHistBarRecord::kVolume), 0)});
    }
  }
  return ok;  // the views go here, before the caller's symbol
}

// Opens one instrument through the service and adds its rows. Returns false on a failure.
bool ShowInstrument(NQService::INQService* service, const Instrument& instrument, Tables* tables) {
  const std::string& code = instrument.def.code;
  // The handle lives until this function returns. ShowViews creates and drops its views within its
  // own call, so they are gone before the symbol is released.
  const NQService::SymbolHandle symbol(service->CreateSymbol(code.c_str()));
  if (!symbol) {
    std::fprintf(stderr, "sample host: CreateSymbol(\"%s\") failed\n", code.c_str());
    // Nothing has been subscribed or added to the tables yet, so there is nothing to undo.
    return false;
  }
  bool ok = true;
  const std::int32_t added = symbol->AddQuote();
  // The proxy is asked as well, so a return value of 1 from AddQuote counts only if a subscription
  // really reached it.
  const int subscriptions = riveder::QuoteSubscriptions(code);
  if (added != 1 || subscriptions < 1) {
    std::fprintf(stderr, "sample host: AddQuote on %s gave %d (%d subscriptions)\n", code.c_str(),
                 added, subscriptions);
    // Work goes on after this, so the instrument still gets its rows and its quote is still
    // removed at the end.
    ok = false;
  }

  const NQSymbolInfo* info = symbol->GetBaseAttr(0);
  const std::uint8_t* block = info->bytes;
  const std::int32_t price_decimals = LoadI32(block + NQSymbolInfo::kPriceDecimals);

  // The reference price and the tick size there, shown with the decimals of that tick size.
  std::string price_text = "-";
  std::string tick_text = "-";
  NQService::INQFormatter* formatter = service->GetFormatter();
  if (formatter != nullptr && instrument.reference_price != NQService::NO_VALUE) {
    std::int32_t shown = 0;
    const std::int32_t tick = formatter->GetTickSize(info, instrument.reference_price, &shown);
    price_text = formatter->FormatPrice(instrument.reference_price, NQService::kPriceBase,
                                        price_decimals, shown);
    tick_text = formatter->FormatPrice(tick, NQService::kPriceBase, price_decimals, shown);
  }
  // The last cell tells only about the quote. `ok` can still turn false further down, which
  // changes the return value but not this row.
  tables->attributes.AddRow({
      TextField(block + NQSymbolInfo::kCode, NQSymbolBaseAttr::kCodeSize),
      OrDash(symbol->GetAltCode()),
      Number(LoadI16(block + NQSymbolInfo::kType)),
      Number(LoadI32(block + NQSymbolInfo::kMarketKind)),
      Number(LoadI32(block + NQSymbolInfo::kMarketSubKind)),
      Number(price_decimals),
      Number(LoadI16(block + NQSymbolInfo::kSpreadRuleId)),
      Number(symbol->GetLotSize(0)),
      price_text,
      tick_text,
      ok ? "subscribed" : "failed",
  });

  NQSymbolBaseAttr attr;
  if (ReadBaseAttr(code, &attr)) {
    // The count is read from the block and drives the loop over its fixed arrays, so it is held
    // between 0 and kMaxTickKinds. A stored -1 gives no rows.
    const std::int32_t count = std::clamp(LoadI16(attr.bytes + NQSymbolBaseAttr::kTickKindCount), 0,
                                          NQService::kMaxTickKinds);
    tables->records.AddRow({
        code,
        SessionsText(attr),
        Number(LoadI32(attr.bytes + NQSymbolBaseAttr::kLotMultiplier)),
        "kind " + Number(LoadI16(attr.bytes + NQSymbolBaseAttr::kQuoteRecordKind)) + ", " +
            Number(LoadI16(attr.bytes + NQSymbolBaseAttr::kQuoteRecordSize)) + " bytes",
        Number(count),
    });
    for (std::int32_t i = 0; i < count; ++i) {
      // The kinds and sizes are arrays of 16-bit values, stepped by 2 bytes; the two flags are
      // 32-bit, stepped by 4.
      tables->tick_kinds.AddRow({
          code,
          Number(LoadI16(attr.bytes + NQSymbolBaseAttr::kTickKind + 2 * i)),
          Number(LoadI16(attr.bytes + NQSymbolBaseAttr::kTickRecordKind + 2 * i)),
          Number(LoadI16(attr.bytes + NQSymbolBaseAttr::kTickRecordSize + 2 * i)) + " bytes",
          LoadI32(attr.bytes + NQSymbolBaseAttr::kInQuote + 4 * i) != 0 ? "yes" : "no",
          LoadI32(attr.bytes + NQSymbolBaseAttr::kExtent + 4 * i) != 0 ? "yes" : "no",
      });
    }
  } else {
    std::fprintf(stderr, "sample host: the proxy does not give back %s\n", code.c_str());
    ok = false;
  }

  if (!ShowViews(service, symbol, instrument, tables)) ok = false;

  // Every path after the null check on the symbol comes through here, including those with a
  // failure, because Run expects no subscription to be left at the end.
  symbol->RemoveQuote();  // released with the handle; subscriptions are not
  return ok;
}

void ShowSpreadRules(NQService::INQService* service) {
  std::int32_t count = 0;
  const NQService::SpreadRule* rules = service->GetSpreadRules(&count);
  if (rules == nullptr || count <= 0) {
    std::printf("Spread rules: none\n");
    return;
  }
  TextTable table({"Rule", "Decimals", "Fixed tick", "Ranges (lower..upper: tick)"});
  for (std::int32_t r = 0; r < count; ++r) {
    const NQService::SpreadRule& rule = rules[r];
    std::string ranges;
    // A rule with a fixed tick has that one tick at all prices, so its ranges are not listed and
    // the cell shows "-".
    if (rule.fixed_tick == 0) {
      for (const NQService::SpreadRule::Range& range : rule.ranges) {
        // A range with all three values zero is an unfilled slot of the array.
        if (range.tick == 0 && range.lower == 0 && range.upper == 0) continue;
        if (!ranges.empty()) ranges += ", ";
        ranges += Number(range.lower) + "..";
        // INT32_MAX as the upper bound stands for a range without an upper limit.
        ranges += range.upper == INT32_MAX ? std::string("open") : Number(range.upper);
        ranges += ": " + Number(range.tick);
      }
    }
    table.AddRow({Number(rule.id), Number(rule.decimals), Number(rule.fixed_tick), OrDash(ranges)});
  }
  std::printf("Spread rules (%d)\n", count);
  table.Print(stdout);
}

int Run(const std::string& market_path) {
  MarketFile market;
  std::string error;
  if (!LoadMarketFile(market_path, &market, &error)) {
    std::fprintf(stderr, "sample host: %s\n", error.c_str());
    return 2;
  }
  // The symbols and their activity have to be at the proxy before ShowInstrument opens them, since
  // ShowViews compares each view with the number of records fed here.
  FeedMarket(market);
  FeedActivity(market);

  ServiceLibrary library;
  if (!library.Load(NQ_SERVICE_LIBRARY_PATH, &error)) {
    std::fprintf(stderr, "sample host: %s\n", error.c_str());
    return 1;
  }
  // get_service() returns the library's entry function, which the second pair of parentheses calls
  // with the name of this host.
  NQService::INQService* service = library.get_service()(std::string("sample-host"));
  if (service == nullptr) {
    std::fprintf(stderr, "sample host: the library gave no service\n");
    return 1;
  }

  Tables tables;
  int failures = 0;
  for (const Instrument& instrument : market.instruments) {
    // A failing instrument is counted and the rest are still shown.
    if (!ShowInstrument(service, instrument, &tables)) ++failures;
  }

  if (!market.description.empty()) std::printf("%s\n\n", market.description.c_str());
  std::printf("Attribute blocks (%zu instruments)\n", market.instruments.size());
  tables.attributes.Print(stdout);
  std::printf("\nSessions and records\n");
  tables.records.Print(stdout);
  std::printf("\nTick kinds\n");
  tables.tick_kinds.Print(stdout);
  std::printf("\nFirst ticks (tick data view)\n");
  tables.ticks.Print(stdout);
  std::printf("\nFirst minutes (minute view)\n");
  tables.minutes.Print(stdout);
  std::printf("\nLast day bars (history view)\n");
  tables.bars.Print(stdout);
  std::printf("\n");
  ShowSpreadRules(service);

  // The release comes after ShowSpreadRules, the last user of `service`, and before the check
  // below, so that the check sees the proxy as the service leaves it.
  library.release()();
  int left_subscribed = 0;
  for (const Instrument& instrument : market.instruments) {
    left_subscribed += riveder::QuoteSubscriptions(instrument.def.code);
  }
  if (riveder::OpenHandles() != 0 || left_subscribed != 0) {
    std::fprintf(stderr, "sample host: symbols or subscriptions left open at the proxy\n");
    ++failures;
  }
  std::printf("\n%zu opened, %d failed\n", market.instruments.size() - failures, failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace nqtools

int main(int argc, char** argv) {
  // A request for help is handled like too many arguments: the usage text goes to stderr and the
  // exit code is 2. argv[1] is read only when argc is 2.
  if (argc > 2 ||
      (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))) {
    std::fprintf(stderr, "usage: %s [market.json]\n", argv[0]);
    return 2;
  }
  return nqtools::Run(argc == 2 ? argv[1] : NQ_SAMPLE_MARKET_DEFAULT);
}
