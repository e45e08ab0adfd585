// Replacement global allocation functions for the test executable, with the failure hook of
// fail_new.h. Every form that the standard library pairs with operator delete(void*) is replaced,
// so that allocation and release always meet in malloc and free (also under the sanitizers, which
// check that they match). The aligned forms keep the runtime's own pair.
#include "support/fail_new.h"

#include <execinfo.h>
#include <link.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The code ranges of the proxy stand-in's shared library, found when a hook is armed.
struct CodeRange {
  std::uintptr_t begin;
  std::uintptr_t end;
};
constexpr int kMaxRanges = 8;

struct ThreadState {
  bool armed;
  bool busy;  // inside the hook itself: its own work is never counted
  int skip;
  int count;
  int failures;
  int range_count;
  CodeRange ranges[kMaxRanges];
};
constinit thread_local ThreadState t_state{};

int FindProxyRanges(dl_phdr_info* info, std::size_t, void* data) {
  auto* state = static_cast<ThreadState*>(data);
  const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  const char* slash = std::strrchr(name, '/');
  if (std::strncmp(slash != nullptr ? slash + 1 : name, "libriveder", 10) != 0) return 0;
  for (int i = 0; i < info->dlpi_phnum && state->range_count < kMaxRanges; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
    state->ranges[state->range_count++] = {begin, begin + segment.p_memsz};
  }
  return 1;
}

bool ProxyOnStack(const ThreadState& state) {
  void* frames[64];
  const int depth = backtrace(frames, 64);
  for (int f = 0; f < depth; ++f) {
    const auto pc = reinterpret_cast<std::uintptr_t>(frames[f]);
    for (int r = 0; r < state.range_count; ++r) {
      if (pc >= state.ranges[r].begin && pc < state.ranges[r].end) return true;
    }
  }
  return false;
}

bool ShouldFail() {
  ThreadState& state = t_state;
  if (!state.armed || state.busy) return false;
  state.busy = true;
  const bool in_proxy = ProxyOnStack(state);
  state.busy = false;
  if (in_proxy) return false;
  if (state.skip > 0) {
    --state.skip;
    return false;
  }
  if (state.count > 0) {
    --state.count;
    ++state.failures;
    return true;
  }
  return false;
}

void* AllocateOrNull(std::size_t size) {
  if (ShouldFail()) return nullptr;
  if (size == 0) size = 1;
  for (;;) {
    if (void* block = std::malloc(size)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) return nullptr;
    handler();
  }
}

void* Allocate(std::size_t size) {
  void* block = AllocateOrNull(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return AllocateOrNull(size);
  } catch (...) {
    return nullptr;  // a new_handler that throws
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return AllocateOrNull(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace NQService::testing_support {

FailNewAfter::FailNewAfter(int skip, int count) {
  ThreadState& state = t_state;
  state = ThreadState{};
  state.busy = true;
  dl_iterate_phdr(&FindProxyRanges, &state);
  // The first backtrace loads the unwinder; do it before anything is counted.
  void* frames[4];
  backtrace(frames, 4);
  state.busy = false;
  state.skip = skip < 0 ? 0 : skip;
  state.count = count < 0 ? 0 : count;
  state.armed = true;
}

FailNewAfter::~FailNewAfter() { t_state.armed = false; }

int FailNewAfter::failures() const { return t_state.failures; }

}  // namespace NQService::testing_support
