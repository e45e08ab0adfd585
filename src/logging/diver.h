// The seam to the logging library DIVer: the one object of it the service holds.
//
// The service constructs one CWZLog when the library loads and destroys it when the library
// unloads (src/service/globals.cpp fixes the order), and relies on nothing else of it: any library
// that provides this class can be linked in place of our stand-in (platform/diver).
#ifndef NQSERVICE_LOGGING_DIVER_H_
#define NQSERVICE_LOGGING_DIVER_H_

namespace diver {

class CWZLog {
 public:
  CWZLog();
  ~CWZLog();
  CWZLog(const CWZLog&) = delete;
  CWZLog& operator=(const CWZLog&) = delete;
};

}  // namespace diver

#endif  // NQSERVICE_LOGGING_DIVER_H_
