#include "common/record_alloc.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace NQService {
namespace {

// Allocations still to succeed before failures begin, and failures still to give. Both 0 when
// failing is off; the fast path reads one relaxed atomic.
std::atomic<int> g_skip{0};
std::atomic<int> g_fail{0};

bool ShouldFail() {
  if (g_fail.load(std::memory_order_relaxed) == 0) return false;
  int skip = g_skip.load(std::memory_order_relaxed);
  while (skip > 0) {
    if (g_skip.compare_exchange_weak(skip, skip - 1, std::memory_order_relaxed)) return false;
  }
  int fail = g_fail.load(std::memory_order_relaxed);
  while (fail > 0) {
    if (g_fail.compare_exchange_weak(fail, fail - 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

}  // namespace

void* RecordAlloc(std::size_t bytes) {
  if (ShouldFail()) return nullptr;
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void* RecordAllocZero(std::size_t count, std::size_t size) {
  if (ShouldFail()) return nullptr;
  if (count == 0 || size == 0) return std::calloc(1, 1);
  // Refuse an overflowing product here: sanitizer allocators abort on it instead of answering null.
  if (count > SIZE_MAX / size) return nullptr;
  return std::calloc(count, size);
}

void* RecordRealloc(void* block, std::size_t bytes) {
  if (ShouldFail()) return nullptr;
  return std::realloc(block, bytes == 0 ? 1 : bytes);
}

void RecordFree(void* block) { std::free(block); }

void RecordAllocFailAfter(int skip, int count) {
  g_skip.store(skip < 0 ? 0 : skip, std::memory_order_relaxed);
  g_fail.store(count < 0 ? 0 : count, std::memory_order_relaxed);
}

void RecordAllocFailNone() {
  g_fail.store(0, std::memory_order_relaxed);
  g_skip.store(0, std::memory_order_relaxed);
}

}  // namespace NQService
