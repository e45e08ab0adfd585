// Symbol objects, symbol lists and the quote snapshot, as the host calls them by slot.
//
// Numbers named in nqservice/constants.h: tick kinds (TickKind), periods (Period), field ids
// (QuoteField). Results: 1 and 0 for success and failure, null when there is no object. The slot
// order below is part of the host interface; never reorder it.
#ifndef NQSERVICE_SYMBOL_H_
#define NQSERVICE_SYMBOL_H_

#include <cstdint>

#include "nqservice/types.h"
#include "nqservice/views.h"

namespace NQService {

// The latest quote of one symbol: its quote record, followed by the newest record of each tick
// kind the symbol's quote carries. Created by INQSymbol::CreateQuote, released with Release. Not
// thread-safe: one caller at a time. Its symbol must outlive it.
//
// Needs: AddQuote on the symbol.
// Calling order: CreateQuote; Refresh(1) whenever the quote may have changed; GetValue; Release.
class INQQuote {
 public:
  virtual std::int32_t ReservedA() = 0;  // slot 0: always 0
  virtual void Release() = 0;            // slot 1: destroys the snapshot
  virtual std::int32_t ReservedB() = 0;  // slot 2: always 0
  // Slot 3: fetches the latest quote. 1 when the proxy delivered it; 0 when the symbol's quote has
  // nothing to fetch (no quote record and no carried tick record, or a negative size in its
  // attributes), without memory, or when the proxy refused. The argument is ignored (pass 1).
  virtual std::int32_t Refresh(std::int32_t unused) = 0;
  // Slot 4: the value of field `field_id` (QuoteField): from the quote record, else from the first
  // carried tick record that has the field. NO_VALUE before the first Refresh, for an id no record
  // carries and for a record kind without a layout. After a refused Refresh it reads what was
  // there before (zeros when nothing was ever delivered).
  virtual std::int32_t GetValue(std::int32_t field_id) = 0;
  virtual void ReservedC(std::int32_t a, std::int32_t b) = 0;  // slot 5: does nothing

 protected:
  ~INQQuote() = default;
};

// One instrument opened at the data proxy. Owned by the host (Release), except symbols handed out
// by a symbol list, which the list owns. Not thread-safe: one caller at a time. Views created from
// a symbol keep a plain pointer to it and must be released first.
//
// Subscriptions. The proxy keeps a symbol's quote, ticks, minutes and history up to date while
// they are subscribed, and counts the subscriptions. The quote subscription is counted as made:
// every Add slot below makes one or more, every Remove slot removes as many, whatever either
// answers, so pair each Add with its Remove. Tick and history subscriptions are made at most once
// per tick kind and period (a second Add answers 1 without asking the proxy) and removed once.
// Release does not remove any of them: call the Remove slots (or Unsubscribe) first.
//
// A tick kind the symbol does not list, or 0, makes the tick slots answer 0 without a tick
// subscription; a period outside 1..16 makes the history slots answer 0 without asking the proxy.
// Their quote subscriptions are made and removed all the same.
class INQSymbol {
 public:
  // Slot 0: destroys the object and releases its proxy handle. Subscriptions stay at the proxy.
  virtual void Release() = 0;
  // Slot 1: the 140-byte attribute block (NQSymbolInfo); valid while the symbol lives. The
  // argument is ignored.
  virtual const NQSymbolInfo* GetBaseAttr(std::int32_t unused) = 0;
  // Slot 2: the second code, zero-terminated and at most 69 characters; empty when the symbol has
  // none. The text inside the attribute block, unless the proxy filled the whole field (then a copy
  // cut to 69 characters). Valid while the symbol lives.
  virtual const char* GetAltCode() = 0;
  // Slots 3, 4: one quote subscription more (less). 1 (0 only for a symbol never opened).
  virtual std::int32_t AddQuote() = 0;
  virtual std::int32_t RemoveQuote() = 0;
  // Slot 5: a quote subscription, then the ticks of `tick_kind`. 1 when the kind is subscribed
  // (also when it already was); 0 for a kind the symbol does not list, 0, or when the proxy
  // refuses (a later call tries again).
  virtual std::int32_t AddTick(std::int32_t tick_kind) = 0;
  // Slot 6: removes a quote subscription, then the ticks of `tick_kind`: 1 when this symbol held
  // them, else 0 (the quote subscription is removed either way).
  virtual std::int32_t RemoveTick(std::int32_t tick_kind) = 0;
  // Slot 7: the history of `period` (1..16). 1 when subscribed (also when it already was); 0 for
  // another period or when the proxy refuses. No quote subscription.
  virtual std::int32_t AddHistData(std::int32_t period) = 0;
  // Slot 8: 1 when this symbol held the history of `period` and removed it, else 0.
  virtual std::int32_t RemoveHistData(std::int32_t period) = 0;
  // Slot 9: what a bar series of (tick_kind, period) needs: a quote subscription and the history
  // of `period`; then, for period 1, AddTick(tick_kind), for every other period AddMinData
  // (`tick_kind` is then not used). The result of the last step; 0 at once when the history
  // cannot be subscribed. Subscribe(1, 2) makes three quote subscriptions, the history of period
  // 2, the minute data and the ticks of kind 1; Subscribe(7, 1) two quote subscriptions, the
  // history of period 1 and the ticks of kind 7.
  virtual std::int32_t Subscribe(std::int32_t tick_kind, std::int32_t period) = 0;
  // Slot 10: undoes Subscribe(tick_kind, period): removes a quote subscription and the history of
  // `period`, then (period 1) RemoveTick(tick_kind) or (others) RemoveMinData. When this symbol
  // did not hold the history of `period` it stops after the quote removal and answers 0, which
  // also undoes a Subscribe that stopped there.
  virtual std::int32_t Unsubscribe(std::int32_t tick_kind, std::int32_t period) = 0;
  virtual std::int32_t ReservedA() = 0;  // slot 11: always 0
  virtual std::int32_t ReservedB() = 0;  // slot 12: always 0
  // Slot 13: 1 when `code` names this symbol, else 0 (also for null): the second code when the
  // symbol has one (then only that one), else the code as the proxy holds it, compared whole,
  // ASCII letter case ignored.
  virtual std::int32_t IsCode(const char* code) = 0;
  virtual std::int32_t ReservedC() = 0;  // slot 14: always 0
  virtual void ReservedD() = 0;          // slot 15: does nothing
  // Slot 16: a new quote snapshot (released by the host); null only without memory.
  virtual INQQuote* CreateQuote() = 0;
  // Slot 17: a new tick data view of `tick_kind` (released by the host); null only without
  // memory. A kind the symbol does not list gives a view that holds nothing.
  virtual INQTickData* CreateTickData(std::int32_t tick_kind) = 0;
  virtual void* CreateReservedA(std::int32_t a, std::int32_t b) = 0;  // slot 18: always null
  virtual void* CreateReservedB(std::int32_t a, std::int32_t b,
                                std::int32_t c) = 0;  // slot 19: always null
  // Slot 20: a new history view of `period` (released by the host); null only without memory. A
  // period outside 1..16 gives a view that the proxy is asked about as period 0.
  virtual INQHistData* CreateHistData(std::int32_t period) = 0;
  // Slot 21: a new minute view of the trades (TickKind::kTrades; released by the host); null when
  // it cannot make room for the proxy's minutes, or without memory.
  virtual INQMinTick* CreateMinTick() = 0;
  // Slot 22: a quote subscription, the proxy's minute data, and AddTick(TickKind::kTrades). 1, also
  // when the proxy refuses the minute data (the trades are then not subscribed); 0 only for a
  // symbol never opened.
  virtual std::int32_t AddMinData() = 0;
  // Slot 23: removes a quote subscription and the minute data, then RemoveTick(kTrades): its
  // result.
  virtual std::int32_t RemoveMinData() = 0;
  // Slot 24: a new raw tick buffer of `tick_kind` (released by the host); null for a tick kind
  // number of TickKind::kTickBufferLimit (54) or more, or without memory.
  virtual INQTickBuffer* CreateTickBuffer(std::int32_t tick_kind) = 0;
  // Slot 25: a quote subscription, then AddTick(tick_kind) (a second quote subscription): its
  // result.
  virtual std::int32_t AddQuoteAndTick(std::int32_t tick_kind) = 0;
  // Slot 26: removes a quote subscription, then RemoveTick(tick_kind): its result.
  virtual std::int32_t RemoveQuoteAndTick(std::int32_t tick_kind) = 0;
  // Slot 27: a new bar series of `period` (released by the host): built from the ticks of
  // `tick_kind` (period 1), from the minute records of `tick_kind` (periods 2..7: pass
  // TickKind::kTrades), or from the quote (periods 8..16, `tick_kind` not used). Null for a period
  // outside 1..16, when its minute view cannot be made, or without memory.
  virtual INQBarSeries* CreateBarSeries(std::int32_t tick_kind, std::int32_t period) = 0;
  // Slot 28: the proxy's lot size for `period` (a period outside 1..16 is asked as period 0).
  virtual std::int32_t GetLotSize(std::int32_t period) = 0;

 protected:
  ~INQSymbol() = default;
};

// A comma-separated code list registered with the proxy as one quote registration, with one
// symbol per code the proxy can open. Owned by the host (Release); owns its symbols, which the
// host never releases. Views made from its symbols must be released before the list, and before
// an Update that drops their symbol. Not thread-safe.
//
// Calling order: CreateQuoteList(codes); Register; GetCount, GetAt, FindByCode; Update as the
// codes change; Unregister; Release.
class INQQuoteList {
 public:
  // Slot 0: destroys the symbols, removes the registration at the proxy (whatever it is) and
  // destroys the list.
  virtual void Release() = 0;
  virtual std::int32_t GetCount() = 0;  // slot 1: number of symbols
  // Slot 2: the first symbol (in list order) whose IsCode accepts `code`; null when none or for
  // null. Owned by the list.
  virtual INQSymbol* FindByCode(const char* code) = 0;
  // Slot 3: the symbol at `index` (0 .. GetCount() - 1), owned by the list; null otherwise.
  virtual INQSymbol* GetAt(std::int32_t index) = 0;
  // Slot 4: replaces the codes (null counts as none) and re-registers them at the proxy: opens a
  // symbol for each code the current codes lack (appended in order) and destroys the symbol of
  // each current code the new ones lack. Codes are compared as whole items. Without memory nothing
  // changes, at the proxy neither.
  virtual void Update(const char* codes) = 0;
  // Slot 5: registers the codes at the proxy and opens one symbol per code it knows (an empty
  // item between two commas is opened like any code; a code it does not know gets no symbol).
  // A second Register adds a second set of symbols and a second registration, of which the list
  // keeps (and Unregister removes) the newest only.
  virtual void Register() = 0;
  // Slot 6: removes the registration at the proxy; the proxy's result.
  virtual std::int32_t Unregister() = 0;

 protected:
  ~INQQuoteList() = default;
};

}  // namespace NQService

#endif  // NQSERVICE_SYMBOL_H_
