// The tick accessor of each tick record kind: CTickAccessor1 .. CTickAccessor45.
//
// One class template over the kind, assembled from small layers so that each kind overrides only
// what it implements and keeps the base operation otherwise:
//   GetValue        the kind's layout table (kind 25 has none and keeps the base, all NO_VALUE);
//   BuildMinuteBars FoldMinuteBars for the kinds with minute bars; the other ten keep the base and
//                   answer HasMinuteBars 0;
//   DumpRecords     DumpTickRecords for kinds 7, 9 and 12; the base (0, nothing written) otherwise.
// Objects hold no data: one object per kind serves every symbol and every thread. The caller passes
// records of at least TickLayoutCovers(kind) bytes each.
#ifndef NQSERVICE_ACCESSOR_TICK_ACCESSOR_KINDS_H_
#define NQSERVICE_ACCESSOR_TICK_ACCESSOR_KINDS_H_

#include <cstdint>
#include <type_traits>

#include "accessor/accessor.h"
#include "accessor/dump_lines.h"
#include "accessor/minute_bars.h"
#include "accessor/record_layout.h"

namespace NQService {

// Tick kinds whose records the dump writes as text lines.
constexpr bool TickKindPrintsLines(std::int32_t kind) {
  return kind == 7 || kind == 9 || kind == 12;
}

namespace tick_layers {

template <int N>
class Reader : public CTickAccessor {
 public:
  std::int32_t GetValue(const void* record, std::int32_t field_id) const override {
    if (record == nullptr) return NO_VALUE;
    return kTickLayouts[N - 1].Read(record, field_id);
  }
};
// Kind 25 carries no field at all.
template <>
class Reader<25> : public CTickAccessor {};

template <int N>
class BarFolder : public Reader<N> {
 public:
  int BuildMinuteBars(const void* records, std::int32_t start, std::int32_t count, void** bars,
                      std::int32_t* bar_count, std::int32_t* bar_capacity) const override {
    return FoldMinuteBars(N, records, start, count, bars, bar_count, bar_capacity);
  }
};

template <int N>
class RawOnly : public Reader<N> {
 public:
  int HasMinuteBars() const override { return 0; }
};

template <int N>
using BarLayer = std::conditional_t<TickKindKeepsMinuteBars(N) != 0, BarFolder<N>, RawOnly<N>>;

template <int N>
class Printer : public BarLayer<N> {
 public:
  int DumpRecords(CLogFile* log, const void* records, std::int32_t count) const override {
    return DumpTickRecords(N, log, records, count);
  }
};

template <int N>
using DumpLayer = std::conditional_t<TickKindPrintsLines(N), Printer<N>, BarLayer<N>>;

}  // namespace tick_layers

template <int N>
class CTickAccessorKind final : public tick_layers::DumpLayer<N> {
  static_assert(N >= 1 && N <= kTickKindCount);
};

using CTickAccessor1 = CTickAccessorKind<1>;
using CTickAccessor2 = CTickAccessorKind<2>;
using CTickAccessor3 = CTickAccessorKind<3>;
using CTickAccessor4 = CTickAccessorKind<4>;
using CTickAccessor5 = CTickAccessorKind<5>;
using CTickAccessor6 = CTickAccessorKind<6>;
using CTickAccessor7 = CTickAccessorKind<7>;
using CTickAccessor8 = CTickAccessorKind<8>;
using CTickAccessor9 = CTickAccessorKind<9>;
using CTickAccessor10 = CTickAccessorKind<10>;
using CTickAccessor11 = CTickAccessorKind<11>;
using CTickAccessor12 = CTickAccessorKind<12>;
using CTickAccessor13 = CTickAccessorKind<13>;
using CTickAccessor14 = CTickAccessorKind<14>;
using CTickAccessor15 = CTickAccessorKind<15>;
using CTickAccessor16 = CTickAccessorKind<16>;
using CTickAccessor17 = CTickAccessorKind<17>;
using CTickAccessor18 = CTickAccessorKind<18>;
using CTickAccessor19 = CTickAccessorKind<19>;
using CTickAccessor20 = CTickAccessorKind<20>;
using CTickAccessor21 = CTickAccessorKind<21>;
using CTickAccessor22 = CTickAccessorKind<22>;
using CTickAccessor23 = CTickAccessorKind<23>;
using CTickAccessor24 = CTickAccessorKind<24>;
using CTickAccessor25 = CTickAccessorKind<25>;
using CTickAccessor26 = CTickAccessorKind<26>;
using CTickAccessor27 = CTickAccessorKind<27>;
using CTickAccessor28 = CTickAccessorKind<28>;
using CTickAccessor29 = CTickAccessorKind<29>;
using CTickAccessor30 = CTickAccessorKind<30>;
using CTickAccessor31 = CTickAccessorKind<31>;
using CTickAccessor32 = CTickAccessorKind<32>;
using CTickAccessor33 = CTickAccessorKind<33>;
using CTickAccessor34 = CTickAccessorKind<34>;
using CTickAccessor35 = CTickAccessorKind<35>;
using CTickAccessor36 = CTickAccessorKind<36>;
using CTickAccessor37 = CTickAccessorKind<37>;
using CTickAccessor38 = CTickAccessorKind<38>;
using CTickAccessor39 = CTickAccessorKind<39>;
using CTickAccessor40 = CTickAccessorKind<40>;
using CTickAccessor41 = CTickAccessorKind<41>;
using CTickAccessor42 = CTickAccessorKind<42>;
using CTickAccessor43 = CTickAccessorKind<43>;
using CTickAccessor44 = CTickAccessorKind<44>;
using CTickAccessor45 = CTickAccessorKind<45>;

}  // namespace NQService

#endif  // NQSERVICE_ACCESSOR_TICK_ACCESSOR_KINDS_H_
