// Stand-in for the logging library's CWZLog object: it records that it is alive, and nothing else.
#include <atomic>

#include "diver/wz_log_count.h"
#include "logging/diver.h"

namespace diver {
namespace {
std::atomic<int> g_live{0};
}  // namespace

CWZLog::CWZLog() { g_live.fetch_add(1, std::memory_order_relaxed); }
CWZLog::~CWZLog() { g_live.fetch_sub(1, std::memory_order_relaxed); }
int LiveWZLogCount() { return g_live.load(std::memory_order_relaxed); }

}  // namespace diver
