// Sample host: loads the service library as a front-end does, fills the stand-in data proxy with a
// small market from a JSON file, opens every instrument through the service, subscribes its quote
// and prints what the service and the proxy report about it.
//
// Usage: nq_sample_host [market.json]   (default: the bundled sample market)
// Exit code 0 when every instrument opened and subscribed, 1 on a failure of the library or the
// proxy, 2 on a bad command line or market file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/coding.h"
#include "toolkit/market_file.h"
#include "nqservice/nqservice.h"
#include "riveder/riveder_feed.h"
#include "toolkit/service_library.h"
#include "toolkit/text_table.h"

namespace nqtools {
namespace {

using NQService::LoadI16;
using NQService::LoadI32;
using NQService::NQSymbolBaseAttr;
using NQService::NQSymbolInfo;

// A zero-terminated text field of at most `size` bytes.
std::string TextField(const std::uint8_t* bytes, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(bytes);
  return std::string(text, strnlen(text, size));
}

std::string Number(std::int32_t v) { return std::to_string(v); }

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

// The base attributes as the proxy holds them, read back through the proxy's own functions.
bool ReadBaseAttr(const std::string& code, NQSymbolBaseAttr* attr) {
  const std::int32_t handle = NQGetSymbol(code.c_str());
  if (handle == 0) return false;
  const bool ok = NQGetSymbolBaseAttr(handle, attr) != 0;
  NQReleaseSymbol(handle);
  return ok;
}

std::string SessionsText(const NQSymbolBaseAttr& attr) {
  std::string text;
  for (int i = 0; i < NQSymbolBaseAttr::kSessionCount; ++i) {
    const std::int32_t session = LoadI32(attr.bytes + NQSymbolBaseAttr::kSessions + 4 * i);
    if (session <= 0) break;
    if (!text.empty()) text += ", ";
    text += SessionText(session);
  }
  return OrDash(text);
}

struct Tables {
  TextTable attributes{{"Code", "Alt code", "Type", "Market", "Sub-kind", "Decimals", "Spread rule",
                        "Lot size", "Price", "Tick", "Quote"}};
  TextTable records{{"Code", "Sessions", "Lot multiplier", "Quote record", "Tick kinds"}};
  TextTable tick_kinds{
      {"Code", "Tick kind", "Record kind", "Record size", "In quote", "Extends views"}};
};

// Opens one instrument through the service and adds its rows. Returns false on a failure.
bool ShowInstrument(NQService::INQService* service, const Instrument& instrument, Tables* tables) {
  const std::string& code = instrument.def.code;
  NQService::INQSymbol* symbol = service->CreateSymbol(code.c_str());
  if (symbol == nullptr) {
    std::fprintf(stderr, "sample host: CreateSymbol(\"%s\") failed\n", code.c_str());
    return false;
  }
  bool ok = true;
  const std::int32_t added = symbol->AddQuote();
  const int subscriptions = riveder::QuoteSubscriptions(code);
  if (added != 1 || subscriptions < 1) {
    std::fprintf(stderr, "sample host: AddQuote on %s gave %d (%d subscriptions)\n", code.c_str(),
                 added, subscriptions);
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
    price_text = formatter->FormatPrice(instrument.reference_price, 10, price_decimals, shown);
    tick_text = formatter->FormatPrice(tick, 10, price_decimals, shown);
  }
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

  symbol->RemoveQuote();
  symbol->Release();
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
    if (rule.fixed_tick == 0) {
      for (const NQService::SpreadRule::Range& range : rule.ranges) {
        if (range.tick == 0 && range.lower == 0 && range.upper == 0) continue;
        if (!ranges.empty()) ranges += ", ";
        ranges += Number(range.lower) + "..";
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
  FeedMarket(market);

  ServiceLibrary library;
  if (!library.Load(NQ_SERVICE_LIBRARY_PATH, &error)) {
    std::fprintf(stderr, "sample host: %s\n", error.c_str());
    return 1;
  }
  NQService::INQService* service = library.get_service()(std::string("sample-host"));
  if (service == nullptr) {
    std::fprintf(stderr, "sample host: the library gave no service\n");
    return 1;
  }

  Tables tables;
  int failures = 0;
  for (const Instrument& instrument : market.instruments) {
    if (!ShowInstrument(service, instrument, &tables)) ++failures;
  }

  if (!market.description.empty()) std::printf("%s\n\n", market.description.c_str());
  std::printf("Attribute blocks (%zu instruments)\n", market.instruments.size());
  tables.attributes.Print(stdout);
  std::printf("\nSessions and records\n");
  tables.records.Print(stdout);
  std::printf("\nTick kinds\n");
  tables.tick_kinds.Print(stdout);
  std::printf("\n");
  ShowSpreadRules(service);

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
  if (argc > 2 ||
      (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))) {
    std::fprintf(stderr, "usage: %s [market.json]\n", argv[0]);
    return 2;
  }
  return nqtools::Run(argc == 2 ? argv[1] : NQ_SAMPLE_MARKET_DEFAULT);
}
