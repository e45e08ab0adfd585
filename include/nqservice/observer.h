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

// A UI observer: receives the host's UI events fanned out by `wzNQServiceFireUIEvent`, on the
// thread that fired the event and while the service holds its UI list's lock (an observer may add
// or remove observers, itself included, and fire events from inside its call). Slots 0, 5 and 6
// belong to the host and are never called by the service. `event` is the host's record, passed
// on as given; `items` is valid only during the call. An exception thrown by a slot is caught and
// dropped; the observers after it are still called.
//
// The items of NOTIFY_ITEM_TABLE (4) and NOTIFY_ITEM_TABLE_ALT (5): `count` items (1..22, or a
// negative count as the record holds it, with an all-zero table of 22), each with the key widened
// from 16 bits, the value, and flag 1. NOTIFY_SINGLE_ITEM (6): one item, its flag from the record.
// NOTIFY_PERIOD_VALUES (10): `period` 1..16 from the record, the six values at its offsets 24 ..
// 44 in order, `flag` true for a nonzero value at 48.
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
