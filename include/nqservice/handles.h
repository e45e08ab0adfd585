// Owning handles over the slot interfaces, for hosts written in C++17 or later: a handle releases
// its object when it goes, and a view's handle holds its symbol's, so that a symbol always
// outlives every view made from it, whatever order the host's handles go in.
//
//   NQService::SymbolHandle symbol(service->CreateSymbol("2330"));   // empty when null
//   if (symbol) {
//     symbol->Subscribe(NQService::TickKind::kTrades, NQService::Period::kMinute1);
//     NQService::BarSeriesHandle bars =
//         symbol.CreateBarSeries(NQService::TickKind::kTrades, NQService::Period::kMinute1);
//     ...
//     symbol->Unsubscribe(NQService::TickKind::kTrades, NQService::Period::kMinute1);
//   }  // bars released, then the symbol
//
// Header only, over the slots: nothing here is exported by the library, and a host that loads
// it with dlopen uses the handles the same way. Handles do not remove subscriptions (Release does
// not either): pair every Add*/Subscribe with its Remove*/Unsubscribe while the symbol is open.
//
// A symbol handle and a symbol-list handle are shared (copying one shares the object; the last
// copy releases it); a view handle is owned alone (move-only) and keeps a shared reference to its
// symbol. Creating a handle allocates a reference count (std::shared_ptr), which may throw
// std::bad_alloc; the object handed in is then released first. Handles are as thread-safe as the
// objects: one thread uses a symbol and its views at a time, though copies of a symbol handle may
// be dropped on any thread.
#ifndef NQSERVICE_HANDLES_H_
#define NQSERVICE_HANDLES_H_

#include <cstdint>
#include <memory>
#include <utility>

#include "nqservice/service.h"
#include "nqservice/symbol.h"
#include "nqservice/views.h"

namespace NQService {

// Calls the object's Release.
struct Releaser {
  template <typename T>
  void operator()(T* object) const noexcept {
    object->Release();
  }
};

// A view made from a symbol (INQQuote, INQTickData, INQHistData, INQMinTick, INQTickBuffer or
// INQBarSeries) together with a reference to that symbol. Move-only. The view is released before
// the symbol reference goes: when the handle is destroyed, reset, or assigned another view.
template <typename View>
class ViewHandle {
 public:
  ViewHandle() noexcept = default;
  // Takes over `view`, made from `symbol` (the symbol that the shared reference owns).
  ViewHandle(View* view, std::shared_ptr<INQSymbol> symbol) noexcept
      : symbol_(std::move(symbol)), view_(view) {}
  ViewHandle(ViewHandle&& other) noexcept = default;
  ViewHandle& operator=(ViewHandle&& other) noexcept {
    if (this != &other) {
      reset();
      symbol_ = std::move(other.symbol_);
      view_ = std::move(other.view_);
    }
    return *this;
  }
  ViewHandle(const ViewHandle&) = delete;
  ViewHandle& operator=(const ViewHandle&) = delete;
  ~ViewHandle() { reset(); }

  View* get() const noexcept { return view_.get(); }
  View* operator->() const noexcept { return view_.get(); }
  explicit operator bool() const noexcept { return view_ != nullptr; }
  // The symbol the view was made from; null for an empty handle.
  INQSymbol* symbol() const noexcept { return view_ != nullptr ? symbol_.get() : nullptr; }

  // Releases the view, then drops the reference to its symbol (the symbol goes with its last
  // reference).
  void reset() noexcept {
    view_.reset();
    symbol_.reset();
  }

 private:
  // Declared before the view, so that it is destroyed after it.
  std::shared_ptr<INQSymbol> symbol_;
  std::unique_ptr<View, Releaser> view_;
};

using QuoteHandle = ViewHandle<INQQuote>;
using TickDataHandle = ViewHandle<INQTickData>;
using HistDataHandle = ViewHandle<INQHistData>;
using MinTickHandle = ViewHandle<INQMinTick>;
using TickBufferHandle = ViewHandle<INQTickBuffer>;
using BarSeriesHandle = ViewHandle<INQBarSeries>;

// A symbol, shared: the last copy (and the last view handle made from it) releases it. A symbol
// that a symbol list owns is never released by the handle; the handle keeps the list instead.
class SymbolHandle {
 public:
  SymbolHandle() noexcept = default;
  // Takes over a symbol from INQService::CreateSymbol; null gives an empty handle.
  explicit SymbolHandle(INQSymbol* created) {
    if (created != nullptr) symbol_ = std::shared_ptr<INQSymbol>(created, Releaser());
  }
  // A symbol owned by whatever `owner` owns (a symbol list's symbol, with the list's reference).
  SymbolHandle(std::shared_ptr<void> owner, INQSymbol* symbol) noexcept {
    if (symbol != nullptr) symbol_ = std::shared_ptr<INQSymbol>(std::move(owner), symbol);
  }

  INQSymbol* get() const noexcept { return symbol_.get(); }
  INQSymbol* operator->() const noexcept { return symbol_.get(); }
  explicit operator bool() const noexcept { return symbol_ != nullptr; }
  // Drops this reference.
  void reset() noexcept { symbol_.reset(); }

  // The views, each holding a reference to this symbol; an empty handle when the symbol's slot
  // answers null (see INQSymbol) or this handle is empty.
  QuoteHandle CreateQuote() const { return Make(symbol_ ? symbol_->CreateQuote() : nullptr); }
  TickDataHandle CreateTickData(std::int32_t tick_kind) const {
    return Make(symbol_ ? symbol_->CreateTickData(tick_kind) : nullptr);
  }
  HistDataHandle CreateHistData(std::int32_t period) const {
    return Make(symbol_ ? symbol_->CreateHistData(period) : nullptr);
  }
  MinTickHandle CreateMinTick() const { return Make(symbol_ ? symbol_->CreateMinTick() : nullptr); }
  TickBufferHandle CreateTickBuffer(std::int32_t tick_kind) const {
    return Make(symbol_ ? symbol_->CreateTickBuffer(tick_kind) : nullptr);
  }
  BarSeriesHandle CreateBarSeries(std::int32_t tick_kind, std::int32_t period) const {
    return Make(symbol_ ? symbol_->CreateBarSeries(tick_kind, period) : nullptr);
  }

 private:
  template <typename View>
  ViewHandle<View> Make(View* view) const noexcept {
    if (view == nullptr) return ViewHandle<View>();
    return ViewHandle<View>(view, symbol_);
  }

  std::shared_ptr<INQSymbol> symbol_;
};

// A symbol list, shared: the last copy, and the last symbol handle taken from it, release it
// (with its symbols). Update still drops the symbols of codes that leave the list: handles to those
// symbols, and their views, must be gone before it.
class QuoteListHandle {
 public:
  QuoteListHandle() noexcept = default;
  // Takes over a list from INQService::CreateQuoteList; null gives an empty handle.
  explicit QuoteListHandle(INQQuoteList* created) {
    if (created != nullptr) list_ = std::shared_ptr<INQQuoteList>(created, Releaser());
  }

  INQQuoteList* get() const noexcept { return list_.get(); }
  INQQuoteList* operator->() const noexcept { return list_.get(); }
  explicit operator bool() const noexcept { return list_ != nullptr; }
  void reset() noexcept { list_.reset(); }

  // The list's symbol at `index` (or that IsCode accepts `code`), as a handle that keeps the
  // list; empty when there is none.
  SymbolHandle GetAt(std::int32_t index) const noexcept {
    return list_ ? SymbolHandle(list_, list_->GetAt(index)) : SymbolHandle();
  }
  SymbolHandle FindByCode(const char* code) const noexcept {
    return list_ ? SymbolHandle(list_, list_->FindByCode(code)) : SymbolHandle();
  }

 private:
  std::shared_ptr<INQQuoteList> list_;
};

}  // namespace NQService

#endif  // NQSERVICE_HANDLES_H_
