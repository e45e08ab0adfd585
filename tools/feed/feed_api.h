// The feed functions of the Redis build of the data proxy (platform/riveder_redis/redis_feed.h),
// found in the proxy that a loaded service library brought in, as a front-end that loads the
// service with dlopen finds them: dlsym on the service's handle searches the libraries it
// depends on. The in-memory stand-in has none of them.
#ifndef NQSERVICE_TOOLS_FEED_FEED_API_H_
#define NQSERVICE_TOOLS_FEED_FEED_API_H_

#include <cstdint>
#include <string>

#include "riveder_redis/redis_feed.h"

namespace nqfeed {

struct FeedApi {
  std::int32_t (*start)() = nullptr;
  std::uint64_t (*wait)(std::uint64_t seen, std::int32_t timeout_ms) = nullptr;
  std::int32_t (*changes)(std::uint64_t seen, NQFeedChange* out, std::int32_t capacity) = nullptr;
  std::int32_t (*wait_idle)(std::int32_t timeout_ms) = nullptr;
  void (*set_limit)(std::int32_t date, std::int32_t day_ends) = nullptr;
  void (*get_status)(NQFeedStatus* status) = nullptr;
  void (*set_message_sink)(void (*sink)(const char* line, void* context), void* context) = nullptr;

  // Looks every function up in the library `path` names, which must be loaded already (the service
  // library), and in what it depends on. False with the missing name in `error` (and the file of
  // the data proxy found, when it can be told) when one is missing: the process runs over another
  // build of the proxy.
  bool Find(const std::string& path, std::string* error);
};

}  // namespace nqfeed

#endif  // NQSERVICE_TOOLS_FEED_FEED_API_H_
