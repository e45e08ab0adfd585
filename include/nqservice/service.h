// The service object and the three exported entry points.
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

// The one service object. The host never destroys it. Safe for use from any host thread; the
// objects it creates are owned by the host and used by one thread at a time.
class INQService {
 public:
  virtual void AddObserver(INQObserver* observer) = 0;                 // slot 0
  virtual void AddUIObserver(INQUIObserver* observer) = 0;             // slot 1
  virtual void RemoveObserver(INQObserver* observer) = 0;              // slot 2
  virtual void RemoveUIObserver(INQUIObserver* observer) = 0;          // slot 3
  virtual std::int32_t ReservedA() = 0;                                // slot 4: always 0
  virtual void ReservedB(std::int32_t a, std::int32_t b) = 0;          // slot 5: does nothing
  // A new opened symbol object (released by the host with Release), or null when the proxy does
  // not know the code.
  virtual INQSymbol* CreateSymbol(const char* code) = 0;               // slot 6
  // A new, not yet registered symbol list over comma-separated codes; null only without memory.
  virtual INQQuoteList* CreateQuoteList(const char* codes) = 0;        // slot 7
  // The formatter, created on first use; owned by the service until wzNQServiceRelease.
  virtual INQFormatter* GetFormatter() = 0;                            // slot 8
  // The spread-rule table (not to be freed or changed) and its row count, or null with `count`
  // unchanged when there is no formatter.
  virtual const SpreadRule* GetSpreadRules(std::int32_t* count) = 0;   // slot 9

 protected:
  ~INQService() = default;
};

// Stores `identity` as the client identity (replacing any earlier one) and returns the service.
// Never null.
NQSERVICE_EXPORT INQService* wzNQServiceGetNQService(const std::string& identity);

// Passes one UI event to every registered UI observer. `event` is the host's record.
NQSERVICE_EXPORT void wzNQServiceFireUIEvent(NotifyType type, void* event);

// Frees the accessor registry and the formatter; a later use builds them again.
NQSERVICE_EXPORT void wzNQServiceRelease();

}  // namespace NQService

#endif  // NQSERVICE_SERVICE_H_
