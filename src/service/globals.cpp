// The library's static objects, in one translation unit so that their order is fixed: they are
// constructed in the order written here and destroyed in reverse. The service object comes first,
// before the log flusher, and the CWZLog object of the logging library comes after it, so the
// flusher outlives the CWZLog object and is gone before the service.
#include "log/log_flusher.h"

namespace NQService {
namespace {

CLogFlusher g_log_flusher;

}  // namespace

CLogFlusher& LogFlusher() { return g_log_flusher; }

}  // namespace NQService
