// What the logging library's stand-in tells tests beside the seam (src/logging/diver.h): how many
// CWZLog objects are alive, so that a test can check the service's load and unload order.
// Safe to call from any thread.
#ifndef NQSERVICE_PLATFORM_DIVER_WZ_LOG_COUNT_H_
#define NQSERVICE_PLATFORM_DIVER_WZ_LOG_COUNT_H_

namespace diver {

// Number of CWZLog objects alive in the process.
int LiveWZLogCount();

}  // namespace diver

#endif  // NQSERVICE_PLATFORM_DIVER_WZ_LOG_COUNT_H_
