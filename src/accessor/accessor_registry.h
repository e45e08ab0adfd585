// One accessor per quote record kind (1..22) and per tick record kind (1..45).
//
// Owned by the service, created on first use. Read-only between construction and destruction, so
// lookups may run on any number of threads at once.
#ifndef NQSERVICE_ACCESSOR_ACCESSOR_REGISTRY_H_
#define NQSERVICE_ACCESSOR_ACCESSOR_REGISTRY_H_

#include <cstdint>
#include <vector>

#include "accessor/accessor.h"

namespace NQService {

class CAccessorRegistry {
 public:
  CAccessorRegistry();
  ~CAccessorRegistry();
  CAccessorRegistry(const CAccessorRegistry&) = delete;
  CAccessorRegistry& operator=(const CAccessorRegistry&) = delete;

  // The accessor at 0-based `position` (record kind - 1), not owned by the caller; null outside.
  const CQuoteAccessor* GetQuoteAccessor(std::int32_t position) const;
  const CTickAccessor* GetTickAccessor(std::int32_t position) const;

  // A new accessor of `kind` owned by the caller, or null for a kind without one.
  static CQuoteAccessor* CreateQuoteAccessor(std::int32_t kind);
  static CTickAccessor* CreateTickAccessor(std::int32_t kind);

 private:
  // Owned. Position k - 1 holds kind k.
  std::vector<CQuoteAccessor*> quote_;
  std::vector<CTickAccessor*> tick_;
};

}  // namespace NQService

#endif  // NQSERVICE_ACCESSOR_ACCESSOR_REGISTRY_H_
