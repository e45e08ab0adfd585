// The service library loaded at run time, as a front-end loads it: dlopen, then the three entry
// points looked up by their mangled names.
#ifndef NQSERVICE_TOOLS_TOOLKIT_SERVICE_LIBRARY_H_
#define NQSERVICE_TOOLS_TOOLKIT_SERVICE_LIBRARY_H_

#include <string>

#include "nqservice/nqservice.h"

namespace nqtools {

// Owns one dlopen handle; unloading it (destructor) runs the library's static destructors, so
// every object of the library must be released first. Not thread-safe.
class ServiceLibrary {
 public:
  using GetServiceFn = NQService::INQService* (*)(const std::string&);
  using FireUIEventFn = void (*)(NotifyType, void*);
  using ReleaseFn = void (*)();

  ServiceLibrary() = default;
  ~ServiceLibrary();
  ServiceLibrary(const ServiceLibrary&) = delete;
  ServiceLibrary& operator=(const ServiceLibrary&) = delete;

  // Loads `path` (a file name is searched for as dlopen does). On failure returns false with a
  // message in `error`.
  bool Load(const std::string& path, std::string* error);

  GetServiceFn get_service() const { return get_service_; }
  FireUIEventFn fire_ui_event() const { return fire_ui_event_; }
  ReleaseFn release() const { return release_; }

 private:
  void* handle_ = nullptr;
  GetServiceFn get_service_ = nullptr;
  FireUIEventFn fire_ui_event_ = nullptr;
  ReleaseFn release_ = nullptr;
};

}  // namespace nqtools

#endif  // NQSERVICE_TOOLS_TOOLKIT_SERVICE_LIBRARY_H_
