// Observer interfaces that the host implements and registers with the service.
#ifndef NQSERVICE_OBSERVER_H_
#define NQSERVICE_OBSERVER_H_

#include <cstdint>

#include "nqservice/types.h"

namespace NQService {

// A general observer. The service stores and removes these pointers and never calls them; the slot
// below only gives host objects a virtual table to line up with.
class INQObserver {
 public:
  virtual void OnObserverReserved0() {}

 protected:
  ~INQObserver() = default;
};

// A UI observer: receives the host's UI events fanned out by `wzNQServiceFireUIEvent`. Slots 0, 5 and
// 6 belong to the host and are never called by the service. `event` is the host's record, passed on
// as given; `items` is valid only during the call.
class INQUIObserver {
 public:
  virtual void OnUIReserved0() {}                                             // slot 0
  virtual void OnNotify3(void* event) = 0;                                    // slot 1
  virtual void OnNotify4(void* event, NQNotifyItem* items, std::int32_t count) = 0;  // slot 2
  virtual void OnNotify5(void* event, NQNotifyItem* items, std::int32_t count) = 0;  // slot 3
  virtual void OnNotify6(void* event, NQNotifyItem* item) = 0;                // slot 4
  virtual void OnUIReserved5() {}                                             // slot 5
  virtual void OnUIReserved6() {}                                             // slot 6
  virtual void OnNotify10(void* event, std::int32_t period, std::int32_t v1, std::int32_t v2,
                          std::int32_t v3, std::int32_t v4, std::int32_t v5, std::int32_t v6,
                          bool flag) = 0;                                     // slot 7
  virtual void OnNotify41(void* event) = 0;                                   // slot 8

 protected:
  ~INQUIObserver() = default;
};

}  // namespace NQService

#endif  // NQSERVICE_OBSERVER_H_
