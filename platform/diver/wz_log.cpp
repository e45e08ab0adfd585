#include "diver/wz_log.h"

#include <atomic>

namespace diver {
namespace {
std::atomic<int> g_live{0};
}  // namespace

CWZLog::CWZLog() { g_live.fetch_add(1, std::memory_order_relaxed); }
CWZLog::~CWZLog() { g_live.fetch_sub(1, std::memory_order_relaxed); }
int CWZLog::LiveCount() { return g_live.load(std::memory_order_relaxed); }

}  // namespace diver
