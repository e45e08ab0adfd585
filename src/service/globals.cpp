// The library's static objects, all in this one translation unit so that their order is fixed:
// constructed top to bottom when the library loads, before the host can call an export, and
// destroyed bottom to top when it unloads. The service goes last, and its destructor frees the
// accessor registry and the formatter.
//
// The platform class library's extension-module registration has no counterpart here: on this
// platform it is a no-op, and nothing of the service depends on it.
#include "common/shared_resources.h"
#include "log/log_flusher.h"
#include "logging/diver.h"
#include "service/service.h"

namespace NQService {

// Where the service publishes its registry and formatter for symbols and views (constant
// initialised, so it exists before any constructor runs).
constinit SharedSlots g_shared_slots;

// 1. The service object: both resource pointers null, both observer lists empty, identity empty,
//    scratch table zero. Reached through GetService().
CNQService g_nq_service(&g_shared_slots);

namespace {

// 2. The process-wide log flusher: destroyed before the service and after CWZLog. Its flush thread
//    runs only while a log file with a flush period is registered.
CLogFlusher g_log_flusher;

// 3. The logging library's object; constructed last, destroyed first.
diver::CWZLog g_wz_log;

}  // namespace

CLogFlusher& LogFlusher() { return g_log_flusher; }

CAccessorRegistry* BuildSharedAccessorRegistry() { return g_nq_service.GetAccessorRegistry(); }
CNQFormatter* BuildSharedFormatter() { return g_nq_service.GetFormatter(); }

}  // namespace NQService
