// Symbol objects, symbol lists and the quote snapshot, as the host calls them by slot.
#ifndef NQSERVICE_SYMBOL_H_
#define NQSERVICE_SYMBOL_H_

#include <cstdint>

#include "nqservice/types.h"
#include "nqservice/views.h"

namespace NQService {

// A quote snapshot of one symbol (created by INQSymbol::CreateQuote, released with Release). Not
// thread-safe: one caller at a time. Its symbol must outlive it.
class INQQuote {
 public:
  virtual std::int32_t ReservedA() = 0;                            // slot 0: always 0
  virtual void Release() = 0;                                      // slot 1: destroys the snapshot
  virtual std::int32_t ReservedB() = 0;                            // slot 2: always 0
  // Fetches the latest quote; 1 when the proxy delivered it. The argument is ignored (pass 1).
  virtual std::int32_t Refresh(std::int32_t unused) = 0;           // slot 3
  // The value of a quote field by id, or NO_VALUE.
  virtual std::int32_t GetValue(std::int32_t field_id) = 0;        // slot 4
  virtual void ReservedC(std::int32_t a, std::int32_t b) = 0;      // slot 5: does nothing

 protected:
  ~INQQuote() = default;
};

// One instrument opened at the data proxy. Owned by the host (Release), except symbols handed out
// by a symbol list, which the list owns. Not thread-safe: one caller at a time. Views created from
// a symbol keep a plain pointer to it and must be released first.
class INQSymbol {
 public:
  virtual void Release() = 0;                                               // slot 0
  // The 140-byte attribute block; valid while the symbol lives. The argument is ignored.
  virtual const NQSymbolInfo* GetBaseAttr(std::int32_t unused) = 0;         // slot 1
  // The second code, zero-terminated and at most 69 characters; empty when the symbol has none.
  // The text inside the attribute block, unless the proxy filled the whole field (then a copy
  // cut to 69 characters). Valid while the symbol lives.
  virtual const char* GetAltCode() = 0;                                     // slot 2
  virtual std::int32_t AddQuote() = 0;                                      // slot 3
  virtual std::int32_t RemoveQuote() = 0;                                   // slot 4
  virtual std::int32_t AddTick(std::int32_t tick_kind) = 0;                 // slot 5
  virtual std::int32_t RemoveTick(std::int32_t tick_kind) = 0;              // slot 6
  virtual std::int32_t AddHistData(std::int32_t period) = 0;                // slot 7
  virtual std::int32_t RemoveHistData(std::int32_t period) = 0;             // slot 8
  virtual std::int32_t Subscribe(std::int32_t tick_kind, std::int32_t period) = 0;    // slot 9
  virtual std::int32_t Unsubscribe(std::int32_t tick_kind, std::int32_t period) = 0;  // slot 10
  virtual std::int32_t ReservedA() = 0;                                     // slot 11: always 0
  virtual std::int32_t ReservedB() = 0;                                     // slot 12: always 0
  // 1 when `code` names this symbol (ASCII case ignored), else 0.
  virtual std::int32_t IsCode(const char* code) = 0;                        // slot 13
  virtual std::int32_t ReservedC() = 0;                                     // slot 14: always 0
  virtual void ReservedD() = 0;                                             // slot 15: nothing
  virtual INQQuote* CreateQuote() = 0;                                      // slot 16
  virtual INQTickData* CreateTickData(std::int32_t tick_kind) = 0;          // slot 17
  virtual void* CreateReservedA(std::int32_t a, std::int32_t b) = 0;        // slot 18: null
  virtual void* CreateReservedB(std::int32_t a, std::int32_t b, std::int32_t c) = 0;  // slot 19
  virtual INQHistData* CreateHistData(std::int32_t period) = 0;             // slot 20
  virtual INQMinTick* CreateMinTick() = 0;                                  // slot 21
  virtual std::int32_t AddMinData() = 0;                                    // slot 22
  virtual std::int32_t RemoveMinData() = 0;                                 // slot 23
  virtual INQTickBuffer* CreateTickBuffer(std::int32_t tick_kind) = 0;      // slot 24
  virtual std::int32_t AddQuoteAndTick(std::int32_t tick_kind) = 0;         // slot 25
  virtual std::int32_t RemoveQuoteAndTick(std::int32_t tick_kind) = 0;      // slot 26
  virtual INQBarSeries* CreateBarSeries(std::int32_t tick_kind, std::int32_t period) = 0;  // 27
  virtual std::int32_t GetLotSize(std::int32_t period) = 0;                 // slot 28

 protected:
  ~INQSymbol() = default;
};

// A comma-separated code list registered with the proxy as one quote registration, with one
// symbol per code. Owned by the host (Release); owns its symbols. Not thread-safe.
class INQQuoteList {
 public:
  virtual void Release() = 0;                                   // slot 0
  virtual std::int32_t GetCount() = 0;                          // slot 1
  virtual INQSymbol* FindByCode(const char* code) = 0;          // slot 2
  // `index` must be below GetCount(); null otherwise.
  virtual INQSymbol* GetAt(std::int32_t index) = 0;             // slot 3
  virtual void Update(const char* codes) = 0;                   // slot 4
  virtual void Register() = 0;                                  // slot 5
  virtual std::int32_t Unregister() = 0;                        // slot 6

 protected:
  ~INQQuoteList() = default;
};

}  // namespace NQService

#endif  // NQSERVICE_SYMBOL_H_
