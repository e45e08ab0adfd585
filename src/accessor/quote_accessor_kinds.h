// The quote accessor of each quote record kind: CQuoteAccessor1 .. CQuoteAccessor22.
//
// One class template over the kind, driven by the kind's layout table; an object holds no data, so
// one object per kind serves every symbol and every thread. The caller passes a record of at least
// QuoteLayoutCovers(kind) bytes.
#ifndef NQSERVICE_ACCESSOR_QUOTE_ACCESSOR_KINDS_H_
#define NQSERVICE_ACCESSOR_QUOTE_ACCESSOR_KINDS_H_

#include <cstdint>

#include "accessor/accessor.h"
#include "accessor/record_layout.h"

namespace NQService {

template <int N>
class CQuoteAccessorKind final : public CQuoteAccessor {
  static_assert(N >= 1 && N <= kQuoteKindCount);

 public:
  std::int32_t GetValue(const void* record, std::int32_t field_id) const override {
    if (record == nullptr) return NO_VALUE;
    if constexpr (N == 4) {
      // The one field rule beside the tables: time, price and volume only under the marker.
      if (IsQuoteKind4ConditionalField(field_id) && !QuoteKind4CarriesConditionalFields(record)) {
        return NO_VALUE;
      }
    }
    return kQuoteLayouts[N - 1].Read(record, field_id);
  }
};

using CQuoteAccessor1 = CQuoteAccessorKind<1>;
using CQuoteAccessor2 = CQuoteAccessorKind<2>;
using CQuoteAccessor3 = CQuoteAccessorKind<3>;
using CQuoteAccessor4 = CQuoteAccessorKind<4>;
using CQuoteAccessor5 = CQuoteAccessorKind<5>;
using CQuoteAccessor6 = CQuoteAccessorKind<6>;
using CQuoteAccessor7 = CQuoteAccessorKind<7>;
using CQuoteAccessor8 = CQuoteAccessorKind<8>;
using CQuoteAccessor9 = CQuoteAccessorKind<9>;
using CQuoteAccessor10 = CQuoteAccessorKind<10>;
using CQuoteAccessor11 = CQuoteAccessorKind<11>;
using CQuoteAccessor12 = CQuoteAccessorKind<12>;
using CQuoteAccessor13 = CQuoteAccessorKind<13>;
using CQuoteAccessor14 = CQuoteAccessorKind<14>;
using CQuoteAccessor15 = CQuoteAccessorKind<15>;
using CQuoteAccessor16 = CQuoteAccessorKind<16>;
using CQuoteAccessor17 = CQuoteAccessorKind<17>;
using CQuoteAccessor18 = CQuoteAccessorKind<18>;
using CQuoteAccessor19 = CQuoteAccessorKind<19>;
using CQuoteAccessor20 = CQuoteAccessorKind<20>;
using CQuoteAccessor21 = CQuoteAccessorKind<21>;
using CQuoteAccessor22 = CQuoteAccessorKind<22>;

}  // namespace NQService

#endif  // NQSERVICE_ACCESSOR_QUOTE_ACCESSOR_KINDS_H_
