/*
 * Load opens the library and fills the three pointers in turn; the destructor closes the handle,
 * after which those pointers must not be called.
 */
#include "toolkit/service_library.h"

#include <dlfcn.h>

#include <cstring>

namespace nqtools {
namespace {

// The entry points under the names a host's linker gives them.
constexpr const char* kGetServiceName =
    "_ZN9NQService23wzNQServiceGetNQServiceERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE";
constexpr const char* kFireUIEventName = "_ZN9NQService22wzNQServiceFireUIEventE10NotifyTypePv";
constexpr const char* kReleaseName = "_ZN9NQService18wzNQServiceReleaseEv";

template <typename Fn>
bool Resolve(void* handle, const char* name, Fn* fn, std::string* error) {
  void* address = dlsym(handle, name);
  if (address == nullptr) {
    *error = std::string("entry point ") + name + " not found";
    return false;
  }
  // Copies the address bits because ISO C++ does not guarantee a cast from void* to a function
  // pointer.
  std::memcpy(fn, &address, sizeof *fn);
  return true;
}

}  // namespace

ServiceLibrary::~ServiceLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool ServiceLibrary::Load(const std::string& path, std::string* error) {
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    *error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown error");
    return false;
  }
  // Stops at the first missing name, which error then reports; the handle stays open until
  // destruction.
  return Resolve(handle_, kGetServiceName, &get_service_, error) &&
         Resolve(handle_, kFireUIEventName, &fire_ui_event_, error) &&
         Resolve(handle_, kReleaseName, &release_, error);
}

}  // namespace nqtools
