// The process-wide objects that symbols and views read through: the accessor registry and the
// value formatter of the library's one service object.
//
// Symbols and views include this header, never the service class, so that the folders depend on
// each other one way only: the service creates symbols and owns these objects, and symbols and
// views reach them only through the functions below (the slow paths are defined with the service).
//
// Safe for concurrent use. The objects are built on first use and freed by wzNQServiceRelease;
// a pointer obtained before that call is invalid after it, which RegistrySerial lets a holder of
// accessor pointers notice.
#ifndef NQSERVICE_COMMON_SHARED_RESOURCES_H_
#define NQSERVICE_COMMON_SHARED_RESOURCES_H_

#include <atomic>
#include <cstdint>

namespace NQService {

class CAccessorRegistry;
class CNQFormatter;

// Where a service publishes the objects it owns. Written only by the service (under its lock),
// read without a lock: a reader sees either null or a fully built object.
struct SharedSlots {
  std::atomic<CAccessorRegistry*> registry{nullptr};
  // Raised whenever `registry` changes, so holders of accessor pointers can tell theirs are stale.
  std::atomic<std::uint32_t> registry_serial{0};
  std::atomic<CNQFormatter*> formatter{nullptr};
  // Raised whenever `formatter` changes, so holders of values it computed (display prices) can
  // tell theirs may be stale: a new formatter reads the spread rules afresh.
  std::atomic<std::uint32_t> formatter_serial{0};
};

// The slots of the library's one service object.
extern SharedSlots g_shared_slots;

// The slow paths: build the object unless another thread just did; null when it cannot be built.
CAccessorRegistry* BuildSharedAccessorRegistry();
CNQFormatter* BuildSharedFormatter();

// The accessor registry, built on first use; null when it cannot be built. Not owned by the caller.
inline CAccessorRegistry* SharedAccessorRegistry() {
  CAccessorRegistry* registry = g_shared_slots.registry.load(std::memory_order_acquire);
  return registry != nullptr ? registry : BuildSharedAccessorRegistry();
}
// The registry if it exists, without building it.
inline const CAccessorRegistry* PeekSharedAccessorRegistry() {
  return g_shared_slots.registry.load(std::memory_order_acquire);
}
// Changes whenever SharedAccessorRegistry may answer a different object than before.
inline std::uint32_t SharedRegistrySerial() {
  return g_shared_slots.registry_serial.load(std::memory_order_acquire);
}
// Changes whenever SharedFormatter may answer a different object than before.
inline std::uint32_t SharedFormatterSerial() {
  return g_shared_slots.formatter_serial.load(std::memory_order_acquire);
}
// The formatter with its spread rules, built on first use; null when it cannot be built. Not owned
// by the caller.
inline CNQFormatter* SharedFormatter() {
  CNQFormatter* formatter = g_shared_slots.formatter.load(std::memory_order_acquire);
  return formatter != nullptr ? formatter : BuildSharedFormatter();
}

}  // namespace NQService

#endif  // NQSERVICE_COMMON_SHARED_RESOURCES_H_
