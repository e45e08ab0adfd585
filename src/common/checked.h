// The checking build (CMake option NQ_CHECKED): the host's misuse of the objects it is handed,
// reported on stderr with the object's interface and address, then abort().
//
// What it catches, each of them a use of freed memory in the normal build:
// - a second Release of a symbol, symbol list, quote snapshot or view;
// - any other slot of such an object called after its Release;
// - a slot of a view or quote snapshot called after its symbol's Release (also of a symbol that a
//   symbol list released with itself or dropped in Update);
// - a formatter slot called after wzNQServiceRelease freed the formatter.
//
// How: in the checking build an object's Release (the formatter's: wzNQServiceRelease) runs the
// object's destructor as always, so that everything it owns and every proxy handle goes exactly as
// in the normal build, but keeps the object's storage: a fresh, empty object of the same class is
// built in it and its address is recorded as released. The host's stale pointer therefore still
// reaches the class's own slots, and every slot starts with a check of that record. The storage
// of released objects is never given back, so no later object can take a released address.
//
// In the normal build the checks compile to nothing and EndHostObject is `delete`: the same code,
// object layout and slot order as without this header.
#ifndef NQSERVICE_COMMON_CHECKED_H_
#define NQSERVICE_COMMON_CHECKED_H_

#include <new>

namespace NQService {

#if defined(NQ_CHECKED)

namespace checked {

// What ended an object: its own Release, or wzNQServiceRelease (the formatter).
enum class EndedBy { kRelease, kServiceRelease };

// Records `object` as ended. Reports a second Release and aborts when it already was.
void MarkEnded(const void* object, const char* interface_name, EndedBy how);
// Reports and aborts when `object` was ended: `slot` was called on it afterwards.
void RequireLive(const void* object, const char* interface_name, const char* slot);
// RequireLive for a view, and the same for its symbol (null: no symbol, nothing to check).
void RequireLiveView(const void* view, const char* interface_name, const void* symbol,
                     const char* slot);
// Before a Release that does more than end the object (a view's, a symbol list's): reports and
// aborts when the object was released already, or when the symbol it keeps was (views must be
// released before their symbol; null: no symbol).
void RequireReleasable(const void* object, const char* interface_name, const void* symbol);

}  // namespace checked

// At the start of every slot of a host object (`interface_name` is its interface, as the host
// knows it), and of a view (with the symbol it keeps).
#define NQ_CHECK_LIVE(interface_name) \
  ::NQService::checked::RequireLive(this, interface_name, __func__)
#define NQ_CHECK_VIEW(interface_name, symbol) \
  ::NQService::checked::RequireLiveView(this, interface_name, symbol, __func__)
// At the start of a view's (or a symbol list's) Release.
#define NQ_CHECK_RELEASE(interface_name, symbol) \
  ::NQService::checked::RequireReleasable(this, interface_name, symbol)

#else

#define NQ_CHECK_LIVE(interface_name) static_cast<void>(0)
#define NQ_CHECK_VIEW(interface_name, symbol) static_cast<void>(0)
#define NQ_CHECK_RELEASE(interface_name, symbol) static_cast<void>(0)

#endif

// Ends an object the host holds, for its Release: `delete object`. In the checking build, the
// destructor runs and a fresh T(fresh...) takes the storage, which is recorded as released (see
// above); a second call reports and aborts. `object` must come from `new T`.
template <typename T, typename... Fresh>
void EndHostObject(T* object, [[maybe_unused]] const char* interface_name,
                   [[maybe_unused]] Fresh... fresh) {
#if defined(NQ_CHECKED)
  checked::MarkEnded(object, interface_name, checked::EndedBy::kRelease);
  object->~T();
  ::new (static_cast<void*>(object)) T(fresh...);
#else
  delete object;
#endif
}

// The deleter of a host object that the library owns on the host's behalf (a symbol list's
// symbols): `delete`, or in the checking build the object's Release, so that the host's pointers
// to it are checked as after the host's own Release.
struct ReleaseHostObject {
  template <typename T>
  void operator()(T* object) const {
#if defined(NQ_CHECKED)
    object->Release();
#else
    delete object;
#endif
  }
};

// Ends an object the service owns and the host may still point at, for wzNQServiceRelease (the
// formatter): `delete object`. In the checking build as EndHostObject, with a fresh T() and
// recorded as ended by wzNQServiceRelease. Null does nothing.
template <typename T>
void EndServiceObject(T* object, [[maybe_unused]] const char* interface_name) {
#if defined(NQ_CHECKED)
  if (object == nullptr) return;
  checked::MarkEnded(object, interface_name, checked::EndedBy::kServiceRelease);
  object->~T();
  ::new (static_cast<void*>(object)) T();
#else
  delete object;
#endif
}

}  // namespace NQService

#endif  // NQSERVICE_COMMON_CHECKED_H_
