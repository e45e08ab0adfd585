// The three functions the host links against. Names and signatures are part of the binary
// interface: cmake/nqservice.map lists their mangled names and keeps every other symbol local.
#include "nqservice/service.h"
#include "service/service.h"

namespace NQService {

NQSERVICE_EXPORT INQService* wzNQServiceGetNQService(const std::string& identity) {
  CNQService& service = GetService();
  // When the copy runs out of memory the service holds no identity and refuses symbols and lists
  // until a later call succeeds; the service itself is answered in every case.
  service.SetIdentity(identity);
  return &service;
}

NQSERVICE_EXPORT void wzNQServiceFireUIEvent(NotifyType type, void* event) {
  GetService().FireUIEvent(type, event);
}

NQSERVICE_EXPORT void wzNQServiceRelease() { GetService().ReleaseResources(); }

}  // namespace NQService
