// The record of ended objects of the checking build (see checked.h); empty in the normal build.
#include "common/checked.h"

#if defined(NQ_CHECKED)

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

namespace NQService::checked {
namespace {

// The record allocates with malloc, not operator new, so that it neither counts for nor fails
// with a test's replaced allocation functions.
template <typename T>
struct MallocAllocator {
  using value_type = T;
  MallocAllocator() = default;
  // std::map rebinds the allocator to its own node type and converts between the two, so this
  // constructor from another element type is needed.
  template <typename U>
  MallocAllocator(const MallocAllocator<U>&) {}
  // Aborts instead of throwing std::bad_alloc, so inserting into the record either succeeds or
  // ends the process.
  T* allocate(std::size_t n) {
    void* p = std::malloc(n * sizeof(T));
    if (p == nullptr) {
      std::fputs("NQService: the checking build ran out of memory\n", stderr);
      std::abort();
    }
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) { std::free(p); }
  // The allocator has no state, so memory taken through one instance can be freed through another.
  template <typename U>
  bool operator==(const MallocAllocator<U>&) const {
    return true;
  }
};

struct Ended {
  // Only the pointer is kept, never a copy of the text, so it must stay valid until the process
  // ends; a string literal does.
  const char* interface_name;
  EndedBy how;
};

using Record =
    std::map<const void*, Ended, std::less<>, MallocAllocator<std::pair<const void* const, Ended>>>;

// Never destroyed: host objects may be checked from static destructors at unload.
std::mutex& Lock() {
  static auto* lock = new std::mutex;
  return *lock;
}
Record& Ends() {
  static auto* ends = new Record;
  return *ends;
}

// The entry of `object`, or null while it lives. Requires Lock().
const Ended* Find(const void* object) {
  const auto it = Ends().find(object);
  return it == Ends().end() ? nullptr : &it->second;
}

const char* HowText(EndedBy how) {
  return how == EndedBy::kServiceRelease ? "wzNQServiceRelease freed it" : "its Release";
}

[[noreturn]] void Report(const char* text) {
  std::fprintf(stderr, "NQService misuse: %s\n", text);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

// EndHostObject and EndServiceObject call this before they run the destructor. A second release
// therefore aborts here, before the object could be destroyed twice.
void MarkEnded(const void* object, const char* interface_name, EndedBy how) {
  char text[256];
  {
    // `ended` points into the shared map, so the message is built while the lock is held. Report
    // runs after the block, with the lock already released.
    std::lock_guard<std::mutex> hold(Lock());
    const Ended* ended = Find(object);
    if (ended == nullptr) {
      Ends().emplace(object, Ended{interface_name, how});
      return;
    }
    std::snprintf(text, sizeof text, "%s %p released twice (Release called after %s)",
                  interface_name, object, HowText(ended->how));
  }
  Report(text);
}

void RequireLive(const void* object, const char* interface_name, const char* slot) {
  char text[256];
  {
    std::lock_guard<std::mutex> hold(Lock());
    const Ended* ended = Find(object);
    if (ended == nullptr) return;
    if (ended->how == EndedBy::kServiceRelease) {
      std::snprintf(text, sizeof text,
                    "%s %p used (%s) after wzNQServiceRelease freed it; get the formatter again "
                    "from GetFormatter after wzNQServiceRelease",
                    interface_name, object, slot);
    } else {
      std::snprintf(text, sizeof text, "%s %p used (%s) after its Release", interface_name, object,
                    slot);
    }
  }
  Report(text);
}

void RequireLiveView(const void* view, const char* interface_name, const void* symbol,
                     const char* slot) {
  // The view's own end is checked first and wins when both have ended. The call must stay outside
  // the locked block below, because RequireLive takes the same non-recursive mutex.
  RequireLive(view, interface_name, slot);
  if (symbol == nullptr) return;
  char text[256];
  {
    std::lock_guard<std::mutex> hold(Lock());
    const Ended* ended = Find(symbol);
    if (ended == nullptr) return;
    // The caller passes only the symbol's address; its interface name comes from the entry stored
    // when the symbol ended.
    std::snprintf(text, sizeof text,
                  "%s %p used (%s) after its symbol %s %p was released; release every view "
                  "before its symbol",
                  interface_name, view, slot, ended->interface_name, symbol);
  }
  Report(text);
}

void RequireReleasable(const void* object, const char* interface_name, const void* symbol) {
  char text[256];
  {
    // Nothing is recorded here: this only tests, and MarkEnded adds the entry later in the
    // Release. Both lookups share one lock, so they see the same state of the record.
    std::lock_guard<std::mutex> hold(Lock());
    const Ended* ended = Find(object);
    const Ended* symbol_ended = symbol != nullptr ? Find(symbol) : nullptr;
    // A double release is reported ahead of a wrong order, so an object released twice gets the
    // first message even if its symbol has ended too.
    if (ended != nullptr) {
      std::snprintf(text, sizeof text, "%s %p released twice (Release called after %s)",
                    interface_name, object, HowText(ended->how));
    } else if (symbol_ended != nullptr) {
      std::snprintf(text, sizeof text,
                    "%s %p released after its symbol %s %p was released; release every view "
                    "before its symbol",
                    interface_name, object, symbol_ended->interface_name, symbol);
    } else {
      return;
    }
  }
  Report(text);
}

}  // namespace NQService::checked

#endif  // NQ_CHECKED
