// The service object and the three exported entry points. nqservice/nqservice.h says where a host
// starts.
#ifndef NQSERVICE_SERVICE_H_
#define NQSERVICE_SERVICE_H_

#include <cstdint>
#include <string>

#include "nqservice/formatter.h"
#include "nqservice/observer.h"
#include "nqservice/symbol.h"
#include "nqservice/types.h"

#if defined(NQSERVICE_BUILDING)
#define NQSERVICE_EXPORT __attribute__((visibility("default")))
#else
#define NQSERVICE_EXPORT
#endif

namespace NQService {

// The one service object, returned by wzNQServiceGetNQService. The host never destroys it. Safe for
// use from any host thread; the objects it creates are owned by the host and used by one thread
// at a time. The slot order is part of the host interface.
class INQService {
 public:
  // Slots 0..3: register and unregister observers (nqservice/observer.h). Null is ignored; an
  // observer already registered is not added twice; removing one that is not registered does
  // nothing. The service never owns, releases or (for INQObserver) calls them: remove an observer
  // before destroying it. May be called from inside an observer's call.
  virtual void AddObserver(INQObserver* observer) = 0;         // slot 0
  virtual void AddUIObserver(INQUIObserver* observer) = 0;     // slot 1
  virtual void RemoveObserver(INQObserver* observer) = 0;      // slot 2
  virtual void RemoveUIObserver(INQUIObserver* observer) = 0;  // slot 3
  virtual std::int32_t ReservedA() = 0;                        // slot 4: always 0
  virtual void ReservedB(std::int32_t a, std::int32_t b) = 0;  // slot 5: does nothing
  // Slot 6: a new opened symbol for the zero-terminated instrument code (released by the host with
  // Release), or null when `code` is null, the proxy does not know the code or its attributes
  // cannot be read, memory runs out, or the last identity given could not be kept.
  virtual INQSymbol* CreateSymbol(const char* code) = 0;
  // Slot 7: a new, not yet registered symbol list over comma-separated codes (null counts as
  // none); null only without memory or without an identity. The host calls its Register.
  virtual INQQuoteList* CreateQuoteList(const char* codes) = 0;
  // Slot 8: the formatter, created on first use, when it reads the proxy's spread rule table once
  // (nqservice/nqservice.h: the spread rules must be in place before). Owned by the service; the
  // pointer is invalid after wzNQServiceRelease (call GetFormatter again). Null only when it
  // cannot be built.
  virtual INQFormatter* GetFormatter() = 0;
  // Slot 9: the formatter's spread-rule table (`*count` rows, each open-ended upper bound read
  // as 2147483647; not to be freed or changed; null with *count 0 when the proxy gave none),
  // creating the formatter first when needed. `count` may be null. Null with `*count` unchanged
  // when there is no formatter. Valid until wzNQServiceRelease.
  virtual const SpreadRule* GetSpreadRules(std::int32_t* count) = 0;

 protected:
  ~INQService() = default;
};

// Stores `identity` (the host's client identity, which every symbol and symbol list created from
// now on passes to the proxy's data queries) and returns the service. Each call replaces the
// identity; symbols and lists created before keep theirs. Never null. When the copy runs out of
// memory no identity is held: CreateSymbol and CreateQuoteList answer null until a later call
// succeeds. `identity` is a libstdc++ std::string of the C++11 ABI (README: the toolchain).
NQSERVICE_EXPORT INQService* wzNQServiceGetNQService(const std::string& identity);

// Passes one UI event to every registered UI observer, in the order they were added, through the
// slot of `type` (NotifyType), on the calling thread and under the UI list's lock. `event` is the
// host's record, read only at the offsets of NotifyRecord (nqservice/constants.h) and passed on
// as given. A null event, a type other than 3, 4, 5, 6, 10 and 41, an item count of 0 or above 22
// (types 4 and 5) and a period outside 1..16 (type 10) call nobody. An exception an observer
// throws ends only its own call.
NQSERVICE_EXPORT void wzNQServiceFireUIEvent(NotifyType type, void* event);

// Frees the accessor registry and the formatter with its spread rules; a later use builds them
// again (and reads the spread rules again). Formatter and spread-rule pointers taken before are
// invalid after it. Call it at shutdown, when no view is in use on another thread; symbols and
// views may live on across it. Calling it twice does nothing more.
NQSERVICE_EXPORT void wzNQServiceRelease();

}  // namespace NQService

#endif  // NQSERVICE_SERVICE_H_
