// The symbol object: one instrument code opened at the data proxy.
#ifndef NQSERVICE_SYMBOL_SYMBOL_H_
#define NQSERVICE_SYMBOL_SYMBOL_H_

#include <array>
#include <cstdint>
#include <string>

#include "common/coding.h"
#include "nqservice/constants.h"
#include "nqservice/symbol.h"
#include "nqservice/types.h"
#include "proxy/riveder.h"

namespace NQService {

// CNQSymbol implements INQSymbol over one proxy symbol handle. It keeps a copy of the symbol's
// base attributes (read once in Open), re-presents part of them as the attribute block, tracks its
// own tick and history subscriptions, and creates the data views over the symbol.
//
// Ownership: owned by the host (Release) or by the symbol list that created it. Owns the proxy
// handle (released in the destructor, subscriptions are not removed first). Views it creates
// belong to the host and keep a plain pointer to it, so they are released first.
//
// Threads: not thread-safe; the host and the symbol's views use it from one thread at a time.
// Different symbols may be used on different threads at once.
class CNQSymbol final : public INQSymbol {
 public:
  // Highest period number: 1 is the tick period, 2..7 minute, 8..16 day-class periods.
  static constexpr std::int32_t kMaxPeriod = Period::kLast;
  // Positions of the history flag table (period p at position p - 1); more than kMaxPeriod.
  static constexpr std::int32_t kHistFlagCount = 22;
  // Tick kind numbers from this one on have no raw tick buffer.
  static constexpr std::int32_t kTickBufferKindLimit = TickKind::kTickBufferLimit;

  CNQSymbol();
  CNQSymbol(const CNQSymbol&) = delete;
  CNQSymbol& operator=(const CNQSymbol&) = delete;

  // INQSymbol, in slot order.
  void Release() override;
  const NQSymbolInfo* GetBaseAttr(std::int32_t unused) override;
  const char* GetAltCode() override;
  std::int32_t AddQuote() override;
  std::int32_t RemoveQuote() override;
  std::int32_t AddTick(std::int32_t tick_kind) override;
  std::int32_t RemoveTick(std::int32_t tick_kind) override;
  std::int32_t AddHistData(std::int32_t period) override;
  std::int32_t RemoveHistData(std::int32_t period) override;
  std::int32_t Subscribe(std::int32_t tick_kind, std::int32_t period) override;
  std::int32_t Unsubscribe(std::int32_t tick_kind, std::int32_t period) override;
  std::int32_t ReservedA() override;
  std::int32_t ReservedB() override;
  std::int32_t IsCode(const char* code) override;
  std::int32_t ReservedC() override;
  void ReservedD() override;
  INQQuote* CreateQuote() override;
  INQTickData* CreateTickData(std::int32_t tick_kind) override;
  void* CreateReservedA(std::int32_t a, std::int32_t b) override;
  void* CreateReservedB(std::int32_t a, std::int32_t b, std::int32_t c) override;
  INQHistData* CreateHistData(std::int32_t period) override;
  INQMinTick* CreateMinTick() override;
  std::int32_t AddMinData() override;
  std::int32_t RemoveMinData() override;
  INQTickBuffer* CreateTickBuffer(std::int32_t tick_kind) override;
  std::int32_t AddQuoteAndTick(std::int32_t tick_kind) override;
  std::int32_t RemoveQuoteAndTick(std::int32_t tick_kind) override;
  INQBarSeries* CreateBarSeries(std::int32_t tick_kind, std::int32_t period) override;
  std::int32_t GetLotSize(std::int32_t period) override;
  // Releases the proxy handle (also when it is 0). Last slot of the table.
  virtual ~CNQSymbol();

  // Opens `code` at the proxy and copies its base attributes; keeps a copy of `identity` for the
  // proxy's data queries. 0 on failure (a handle already obtained stays and is released with the
  // object), else nonzero. Called once, right after construction.
  std::int32_t Open(const char* code, const std::string& identity);

  // The code text with blanks trimmed at both ends.
  std::string GetCode() const;
  // Tick-kind index 0..21 of a tick kind number, or -1 when the symbol does not list it.
  std::int32_t FindTickKindIndex(std::int32_t tick_kind) const;
  // 1..16 map to themselves, every other value to 0.
  static std::int32_t MapPeriod(std::int32_t period);

  // Proxy pass-throughs that add the handle (and the client identity where the proxy takes it).
  // Their arguments and results are those of the proxy functions of the same name.
  std::int32_t GetQuote(void* buffer, const NQQuoteLayout* layout, NQCurrentIndex* index);
  std::int32_t GetCurrentIndex(NQCurrentIndex* index);
  std::int32_t GetHistDataCount(std::int32_t period);
  // NQGetSymbolHistDataBefore2(handle, mapped period, buffer, bytes, a, b, count, identity, 0, 1).
  std::int32_t GetHistDataBefore(std::int32_t period, void* buffer, std::int32_t bytes,
                                 std::int32_t a, std::int32_t b, std::int32_t count);
  std::int32_t GetHistAckDate(std::int32_t period);
  // `text` must hold 260 bytes. 1 when the proxy filled it, else 0.
  std::int32_t GetMinDataUpdateRange(std::int32_t tick_kind, std::int32_t start, std::int32_t count,
                                     char* text);
  std::int32_t GetMinTickCount(std::int32_t tick_kind);
  // The block handed over in `*block` becomes the caller's (free with RecordFree).
  std::int32_t GetMinTick(std::int32_t tick_kind, std::int32_t first, std::int32_t count,
                          void** block);
  // 0 when the handle is 0, else the proxy's result.
  std::int32_t ClearBuffer(std::int32_t mode);
  // Does nothing when the handle is 0.
  void UpdateData(std::int32_t mode);

  // Read access for the views. Indexes outside 0..21 read as 0.
  std::int32_t handle() const { return handle_; }
  const std::string& identity() const { return identity_; }
  const NQSymbolBaseAttr& base_attr() const { return base_; }
  const NQSymbolInfo& info() const { return info_; }
  std::int32_t SymbolType() const { return LoadI16(At(base_.bytes, NQSymbolBaseAttr::kType)); }
  std::int32_t LotMultiplier() const {
    return LoadI32(At(base_.bytes, NQSymbolBaseAttr::kLotMultiplier));
  }
  // Trading session `i` (0..3) as start * 10000 + end in HHMM; 0 outside.
  std::int32_t Session(int i) const {
    if (i < 0 || i >= NQSymbolBaseAttr::kSessionCount) return 0;
    return LoadI32(At(base_.bytes, NQSymbolBaseAttr::kSessions + 4 * i));
  }
  std::int32_t QuoteRecordKind() const {
    return LoadI16(At(base_.bytes, NQSymbolBaseAttr::kQuoteRecordKind));
  }
  std::int32_t QuoteRecordSize() const {
    return LoadI16(At(base_.bytes, NQSymbolBaseAttr::kQuoteRecordSize));
  }
  // The proxy's tick-kind count, limited to 0..22.
  std::int32_t TickKindCount() const {
    const std::int32_t count = LoadI16(At(base_.bytes, NQSymbolBaseAttr::kTickKindCount));
    return count < 0 ? 0 : (count > kMaxTickKinds ? kMaxTickKinds : count);
  }
  std::int32_t TickRecordKind(int index) const {
    return InRange(index) ? LoadI16(At(base_.bytes, NQSymbolBaseAttr::kTickRecordKind + 2 * index))
                          : 0;
  }
  std::int32_t TickKind(int index) const {
    return InRange(index) ? LoadI16(At(base_.bytes, NQSymbolBaseAttr::kTickKind + 2 * index)) : 0;
  }
  // The record size in bytes the proxy declares for tick-kind index `index` (may differ from the
  // bytes the kind's layout covers; see FixedTickRecordSize for a kind's own size).
  std::int32_t DeclaredTickRecordSize(int index) const {
    return InRange(index) ? LoadI16(At(base_.bytes, NQSymbolBaseAttr::kTickRecordSize + 2 * index))
                          : 0;
  }
  bool InQuote(int index) const {
    return InRange(index) && LoadI32(At(base_.bytes, NQSymbolBaseAttr::kInQuote + 4 * index)) != 0;
  }
  bool Extent(int index) const {
    return InRange(index) && LoadI32(At(base_.bytes, NQSymbolBaseAttr::kExtent + 4 * index)) != 0;
  }

 private:
  static bool InRange(int index) { return index >= 0 && index < kMaxTickKinds; }

  // Set by Open.
  std::string identity_;
  NQSymbolInfo info_{};
  std::int32_t handle_ = 0;
  NQSymbolBaseAttr base_{};
  // The second code as GetAltCode hands it out and IsCode compares it: zero-terminated, at most
  // 69 characters. Points into the attribute block when the proxy's text ends inside its field
  // (or before Open), else at alt_code_copy_, the text cut to the field.
  const char* alt_code_ = reinterpret_cast<const char*>(info_.bytes) + NQSymbolInfo::kAltCode;
  std::array<char, NQSymbolBaseAttr::kAltCodeSize> alt_code_copy_{};
  // Nonzero while this object holds a subscription: per tick-kind index, and per period p at
  // position p - 1.
  std::array<std::int32_t, kMaxTickKinds> tick_flags_{};
  std::array<std::int32_t, kHistFlagCount> hist_flags_{};
};

}  // namespace NQService

#endif  // NQSERVICE_SYMBOL_SYMBOL_H_
