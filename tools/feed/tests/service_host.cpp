// A front-end in miniature that knows nothing of the data proxy: it loads the service library with
// dlopen, as a deployed front-end does, and shows one instrument's last price and day bars. Which
// proxy serves the service is the loader's choice (the libriveder.so found first); over the Redis
// build the host finds the feed's wait functions in the process and waits for the session's end.
//
// Usage: nq_feed_service_host LIBRARY CODE
// Prints "proxy redis|stand-in", then "CODE last PRICE bars N".
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "nqservice/nqservice.h"

namespace {

using GetServiceFn = NQService::INQService* (*)(const std::string&);
using ReleaseFn = void (*)();
using StartFn = std::int32_t (*)();
using WaitIdleFn = std::int32_t (*)(std::int32_t);

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LIBRARY CODE\n", argv[0]);
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  auto get_service =
      reinterpret_cast<GetServiceFn>(dlsym(lib,
                                           "_ZN9NQService23wzNQServiceGetNQServiceERKNSt7__"
                                           "cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"));
  auto release = reinterpret_cast<ReleaseFn>(dlsym(lib, "_ZN9NQService18wzNQServiceReleaseEv"));
  // The proxy came in with the service (dlsym on the service's handle searches what it depends
  // on, whatever the proxy's file is called); the Redis build has the feed's functions, the
  // stand-in has none.
  auto start = reinterpret_cast<StartFn>(dlsym(lib, "NQFeedStart"));
  auto wait_idle = reinterpret_cast<WaitIdleFn>(dlsym(lib, "NQFeedWaitIdle"));
  std::printf("proxy %s\n", start != nullptr ? "redis" : "stand-in");
  if (get_service == nullptr) return 1;
  NQService::INQService* service = get_service(std::string("service-host"));
  int status = 1;
  NQService::INQSymbol* symbol = service->CreateSymbol(argv[2]);
  if (symbol != nullptr) {
    symbol->Subscribe(NQService::TickKind::kTrades, NQService::Period::kDay);
    if (wait_idle != nullptr) wait_idle(10000);
    NQService::INQQuote* quote = symbol->CreateQuote();
    NQService::INQBarSeries* bars =
        symbol->CreateBarSeries(NQService::TickKind::kTrades, NQService::Period::kDay);
    if (quote != nullptr && bars != nullptr && quote->Refresh(1) == 1) {
      bars->Rebuild();
      const NQService::NQSymbolInfo* info = symbol->GetBaseAttr(0);
      std::int32_t stored = 0, shown = 0;
      std::memcpy(&stored, info->bytes + NQService::NQSymbolInfo::kPriceDecimals, 4);
      // The quote's reference price: the close of the last day ended.
      const std::int32_t reference = quote->GetValue(NQService::QuoteField::kReference);
      service->GetFormatter()->GetTickSize(info, reference, &shown);
      const std::string text =
          service->GetFormatter()->FormatPrice(reference, NQService::kPriceBase, stored, shown);
      std::printf("%s last %s bars %d\n", argv[2], text.c_str(), bars->GetCount());
      status = 0;
    }
    if (bars != nullptr) bars->Release();
    if (quote != nullptr) quote->Release();
    symbol->Unsubscribe(NQService::TickKind::kTrades, NQService::Period::kDay);
    symbol->Release();
  }
  if (release != nullptr) release();
  dlclose(lib);
  return status;
}
