// The three functions the host links against. Names and signatures are part of the binary
// interface: cmake/nqservice.map lists their mangled names and keeps every other symbol local.
#include "nqservice/service.h"
#include "service/service.h"

namespace NQService {

NQSERVICE_EXPORT INQService* wzNQServiceGetNQService(const std::string& identity) {
  CNQService& service = GetService();
  try {
    service.SetIdentity(identity);
  } catch (...) {
    // Out of memory: the previous identity stays.
  }
  return &service;
}

NQSERVICE_EXPORT void wzNQServiceFireUIEvent(NotifyType type, void* event) {
  GetService().FireUIEvent(type, event);
}

NQSERVICE_EXPORT void wzNQServiceRelease() { GetService().ReleaseResources(); }

}  // namespace NQService
