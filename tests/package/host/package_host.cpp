// Links the installed library directly and calls it through the public headers: the entry points
// resolve at link time and the service answers. Exit code 0 when every check holds.
#include <cstdio>
#include <cstring>
#include <string>

#include "nqservice/nqservice.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "package host: %s failed\n", what);
    ++failures;
  }
}

class Listener final : public NQService::INQUIObserver {
 public:
  void OnNotify3(void* event) override { last_event = event; }
  void OnNotify4(void*, NQService::NQNotifyItem*, std::int32_t) override {}
  void OnNotify5(void*, NQService::NQNotifyItem*, std::int32_t) override {}
  void OnNotify6(void*, NQService::NQNotifyItem*) override {}
  void OnNotify10(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                  std::int32_t, std::int32_t, bool) override {}
  void OnNotify41(void*) override {}

  void* last_event = nullptr;
};

}  // namespace

int main() {
  NQService::INQService* service = NQService::wzNQServiceGetNQService(std::string("package-host"));
  Check(service != nullptr, "wzNQServiceGetNQService");
  if (service == nullptr) return 1;
  Check(service->ReservedA() == 0, "ReservedA");
#if defined(NQ_PACKAGE_VERSION)
  // The installed header and the package (CMake's version file, pkg-config's Version) agree.
  Check(std::strcmp(NQSERVICE_VERSION_STRING, NQ_PACKAGE_VERSION) == 0, "package version");
#endif
  // The proxy's store is empty: no code is known, and nothing stays open.
  Check(service->CreateSymbol("2330") == nullptr, "CreateSymbol of an unknown code");

  Listener listener;
  service->AddUIObserver(&listener);
  unsigned char event[64];
  std::memset(event, 0, sizeof event);
  NQService::wzNQServiceFireUIEvent(NOTIFY_3, event);
  Check(listener.last_event == event, "UI event fan-out");
  service->RemoveUIObserver(&listener);
  NQService::wzNQServiceRelease();

  if (failures == 0) std::printf("package host: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
