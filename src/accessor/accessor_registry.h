// One accessor per quote record kind (1..22) and per tick record kind (1..45).
//
// Owned by the service, created on first use. Read-only between construction and destruction, so
// lookups may run on any number of threads at once.
#ifndef NQSERVICE_ACCESSOR_ACCESSOR_REGISTRY_H_
#define NQSERVICE_ACCESSOR_ACCESSOR_REGISTRY_H_

#include <array>
#include <cstdint>
#include <memory>

#include "accessor/accessor.h"
#include "accessor/record_layout.h"

namespace NQService {

class CAccessorRegistry {
 public:
  using QuoteFactory = CQuoteAccessor* (*)(std::int32_t kind);
  using TickFactory = CTickAccessor* (*)(std::int32_t kind);

  // Fills every position from CreateQuoteAccessor and CreateTickAccessor.
  CAccessorRegistry();
  // Fills every position from the given factories (tests use this to make a kind fail). A kind
  // whose factory gives null keeps its position, empty: later kinds do not move down.
  CAccessorRegistry(QuoteFactory quote_factory, TickFactory tick_factory);
  ~CAccessorRegistry();
  CAccessorRegistry(const CAccessorRegistry&) = delete;
  CAccessorRegistry& operator=(const CAccessorRegistry&) = delete;

  // The accessor at 0-based `position` (record kind - 1), not owned by the caller; null outside
  // 0..21 (quote) or 0..44 (tick), and null for a kind whose accessor could not be created.
  const CQuoteAccessor* GetQuoteAccessor(std::int32_t position) const;
  const CTickAccessor* GetTickAccessor(std::int32_t position) const;

  // The table through which the accessor at `position` reads, when its GetValue is nothing but a
  // read of that table: accessors built by this registry's own factories, every kind but quote
  // kind 4 (whose fields depend on a marker byte). Null otherwise, and wherever the accessor is
  // null. Lets a hot reader that holds many reads of one record skip the virtual call; the value
  // is the same as the accessor's GetValue.
  const CRecordLayout* GetQuoteReadLayout(std::int32_t position) const;
  const CRecordLayout* GetTickReadLayout(std::int32_t position) const;

  // A new accessor of `kind` owned by the caller, or null for a kind without one or when the
  // allocation fails. Never throws.
  static CQuoteAccessor* CreateQuoteAccessor(std::int32_t kind);
  static CTickAccessor* CreateTickAccessor(std::int32_t kind);

 private:
  // Owned. Position k - 1 holds kind k, or null when its accessor could not be created.
  std::array<std::unique_ptr<CQuoteAccessor>, kQuoteKindCount> quote_;
  std::array<std::unique_ptr<CTickAccessor>, kTickKindCount> tick_;
  // Not owned (static tables); see GetQuoteReadLayout.
  std::array<const CRecordLayout*, kQuoteKindCount> quote_read_{};
  std::array<const CRecordLayout*, kTickKindCount> tick_read_{};
};

}  // namespace NQService

#endif  // NQSERVICE_ACCESSOR_ACCESSOR_REGISTRY_H_
