// Stand-in for the logging library's CWZLog object.
//
// The service constructs exactly one CWZLog when the library loads and destroys it when the library
// unloads, and relies on nothing else of it. Ours records that it is alive, so that tests can check
// the load and unload order.
#ifndef NQSERVICE_PLATFORM_DIVER_WZ_LOG_H_
#define NQSERVICE_PLATFORM_DIVER_WZ_LOG_H_

namespace diver {

class CWZLog {
 public:
  CWZLog();
  ~CWZLog();
  CWZLog(const CWZLog&) = delete;
  CWZLog& operator=(const CWZLog&) = delete;

  // Number of CWZLog objects alive in the process.
  static int LiveCount();
};

}  // namespace diver

#endif  // NQSERVICE_PLATFORM_DIVER_WZ_LOG_H_
