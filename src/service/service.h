// The service object: root of the library behind the three exported entry points.
#ifndef NQSERVICE_SERVICE_SERVICE_H_
#define NQSERVICE_SERVICE_SERVICE_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/shared_resources.h"
#include "format/formatter.h"
#include "nqservice/constants.h"
#include "nqservice/observer.h"
#include "nqservice/service.h"
#include "nqservice/types.h"

namespace NQService {

class CAccessorRegistry;

// CNQService implements INQService. The library has exactly one, a static object (GetService());
// the host never destroys it. Tests may construct private instances.
//
// Ownership: owns the accessor registry and the formatter (built on first use, freed by
// ReleaseResources and by the destructor). Keeps the two observer lists but never owns, calls
// (general list) or releases an observer. Symbols and lists it creates belong to the host.
//
// Threads: safe for concurrent use.
// - Each observer list has its own re-entrant lock. A UI dispatch holds the UI lock for its whole
//   walk, so an observer may add or remove UI observers (itself included) from inside its call.
// - The registry and formatter are created under `resources_lock_` (exactly one is built when
//   two threads ask first at once) and published through atomics, so the common case — the
//   object already exists — takes no lock. ReleaseResources must not overlap with readers of the
//   objects it frees (the host calls it at shutdown).
// - The client identity is guarded by `identity_lock_`.
class CNQService final : public INQService {
 public:
  // Largest item count of UI events 4 and 5: the event record and the scratch table hold 22.
  static constexpr int kMaxNotifyItems = NotifyRecord::kMaxItems;

  // Publishes the registry and formatter into `slots` (the library's one service uses
  // g_shared_slots); with null, into slots of its own (private instances in tests).
  explicit CNQService(SharedSlots* slots = nullptr);
  CNQService(const CNQService&) = delete;
  CNQService& operator=(const CNQService&) = delete;

  // INQService, in slot order.
  void AddObserver(INQObserver* observer) override;
  void AddUIObserver(INQUIObserver* observer) override;
  void RemoveObserver(INQObserver* observer) override;
  void RemoveUIObserver(INQUIObserver* observer) override;
  std::int32_t ReservedA() override;
  void ReservedB(std::int32_t a, std::int32_t b) override;
  INQSymbol* CreateSymbol(const char* code) override;
  INQQuoteList* CreateQuoteList(const char* codes) override;
  // The formatter, created (with its spread rules loaded) on first use; null if it cannot be
  // built. Owned by the service; invalid after ReleaseResources.
  CNQFormatter* GetFormatter() override;
  const SpreadRule* GetSpreadRules(std::int32_t* count) override;
  // Runs ReleaseResources; observers are neither called nor released. Last slot of the table.
  virtual ~CNQService();

  // The accessor registry, created on first use; null if it cannot be built. Owned by the
  // service; invalid after ReleaseResources.
  CAccessorRegistry* GetAccessorRegistry() {
    CAccessorRegistry* registry = slots_.registry.load(std::memory_order_acquire);
    return registry != nullptr ? registry : CreateAccessorRegistry();
  }
  // The registry if it exists, without building it.
  const CAccessorRegistry* PeekAccessorRegistry() const {
    return slots_.registry.load(std::memory_order_acquire);
  }
  // Number of registries built so far; changes whenever GetAccessorRegistry may give a different
  // object, so that readers can tell whether accessors they looked up earlier are still valid.
  std::uint32_t RegistrySerial() const {
    return slots_.registry_serial.load(std::memory_order_acquire);
  }
  // Frees the registry and the formatter (with its spread rules); a later use builds new ones.
  void ReleaseResources();

  // Replaces the client identity; false when the copy runs out of memory. Then the service holds
  // no identity at all (not the previous one): CreateSymbol and CreateQuoteList answer null until
  // a later call succeeds, so that nothing reaches the proxy under an identity the host replaced.
  bool SetIdentity(const std::string& identity) noexcept;
  // A copy of the client identity (empty until first set, and while none is held).
  std::string GetIdentity() const;

  // Fans one host UI event out to the UI observers. Never throws.
  void FireUIEvent(NotifyType type, void* event);

  // Number of registered observers (for tests and diagnostics).
  int ObserverCount() const;
  int UIObserverCount() const;

 private:
  // The slow path of GetAccessorRegistry: builds the registry unless another thread just did.
  CAccessorRegistry* CreateAccessorRegistry();
  // Calls the slot of `type` on every registered observer, walking the list live (see the
  // definition); `items` is the table handed to events 4, 5 and 6. Requires ui_lock_.
  void WalkUIObservers(NotifyType type, void* event, NQNotifyItem* items, std::int32_t count,
                       std::int32_t period);
  // Drops the null entries left by removals during walks. Requires ui_lock_, no walk running.
  void CompactUIObservers();

  // Created on first use; guarded by resources_lock_ for creation and destruction, read
  // lock-free once published.
  std::mutex resources_lock_;
  std::unique_ptr<SharedSlots> own_slots_;  // when no slots were given
  SharedSlots& slots_;                      // the registry and formatter in it are owned

  // Guarded by observer_lock_. Not owned.
  mutable std::recursive_mutex observer_lock_;
  std::vector<INQObserver*> observers_;

  // Guarded by ui_lock_. Not owned. Entries removed while a walk runs are set to null and
  // dropped when the outermost walk ends, so positions stay stable for every running walk.
  mutable std::recursive_mutex ui_lock_;
  std::vector<INQUIObserver*> ui_observers_;
  int ui_walk_depth_ = 0;
  bool ui_has_holes_ = false;
  // Items handed to observers of events 4, 5 and 6; valid only during a call. Dispatches nested
  // inside an observer's call fill a table of their own instead.
  std::array<NQNotifyItem, kMaxNotifyItems> scratch_{};

  // Copies the identity into `*out`; false while none is held. Throws std::bad_alloc.
  bool CopyIdentity(std::string* out) const;

  // Guarded by identity_lock_. Empty and held at construction.
  mutable std::mutex identity_lock_;
  std::string identity_;
  // False while SetIdentity runs and after a copy that ran out of memory. Written before the lock
  // is taken, so that a failure to take it cannot leave the previous identity in use; read under
  // the lock.
  std::atomic<bool> identity_held_{true};
};

// The library's one service object (defined in globals.cpp; use GetService()).
extern CNQService g_nq_service;
inline CNQService& GetService() { return g_nq_service; }

}  // namespace NQService

#endif  // NQSERVICE_SERVICE_SERVICE_H_
