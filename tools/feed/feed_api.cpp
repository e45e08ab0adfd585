#include "feed/feed_api.h"

#include <dlfcn.h>

#include <cstring>


namespace nqfeed {
namespace {

template <typename Fn>
bool Resolve(void* handle, const char* name, Fn* fn, std::string* missing) {
  void* address = dlsym(handle, name);
  if (address == nullptr) {
    if (missing->empty()) *missing = name;
    return false;
  }
  std::memcpy(fn, &address, sizeof *fn);
  return true;
}

}  // namespace

bool FeedApi::Find(const std::string& path, std::string* error) {
  // A second handle on the library already loaded; closing it leaves the first one as it was.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) {
    *error = path + " is not loaded";
    return false;
  }
  std::string missing;
  bool found = Resolve(handle, "NQFeedStart", &start, &missing);
  found = Resolve(handle, "NQFeedWait", &wait, &missing) && found;
  found = Resolve(handle, "NQFeedChanges", &changes, &missing) && found;
  found = Resolve(handle, "NQFeedWaitIdle", &wait_idle, &missing) && found;
  found = Resolve(handle, "NQFeedSetLimit", &set_limit, &missing) && found;
  found = Resolve(handle, "NQFeedGetStatus", &get_status, &missing) && found;
  found = Resolve(handle, "NQFeedSetMessageSink", &set_message_sink, &missing) && found;
  if (!found) {
    // Name the proxy the service got, so that the reader sees which one the loader picked.
    std::string proxy = "the data proxy";
    Dl_info info{};
    void* get_symbol = dlsym(handle, "NQGetSymbol");
    if (get_symbol != nullptr && dladdr(get_symbol, &info) != 0 && info.dli_fname != nullptr) {
      proxy = info.dli_fname;
    }
    *error = proxy + " has no " + missing + ": it is not the Redis build of the data proxy";
  }
  dlclose(handle);
  return found;
}

}  // namespace nqfeed
