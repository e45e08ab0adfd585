// Records a host reads from the data views: minute records (INQMinTick), history records
// (INQHistData) and the bars of a bar series (INQBarSeries), which have the history layouts.
//
// Each record is a packed little-endian byte block; the offsets below name its fields. Read them
// with memcpy into a local of the stated type (records in a view's buffer are not aligned).
#ifndef NQSERVICE_RECORDS_H_
#define NQSERVICE_RECORDS_H_

#include <cstdint>

namespace NQService {

// One minute as the proxy delivers it (40 bytes). Prices are raw integers in the symbol's price
// units (its price decimals implied).
struct NQMinTickRecord {
  static constexpr int kTime = 0;     // int32, seconds since midnight
  static constexpr int kOpen = 4;     // int32, price units
  static constexpr int kHigh = 8;     // int32, price units
  static constexpr int kLow = 12;     // int32, price units
  static constexpr int kClose = 16;   // int32, price units
  static constexpr int kVolume = 20;  // int32
  static constexpr int kSize = 40;    // bytes 24..39 are not read by the library

  std::uint8_t bytes[kSize];
};

// One history record of period 1, the tick period (40 bytes); also one bar of a tick-period bar
// series. Prices are in display units (the price as the formatter shows it, read back). The bytes
// not named here are the proxy's (zero in live bars).
struct NQHistTickRecord {
  static constexpr int kDate = 0;     // int32, YYYYMMDD trade date
  static constexpr int kTime = 8;     // int32, HHMMSS on the trading day's clock (may pass 240000)
  static constexpr int kVolume = 16;  // double
  static constexpr int kPrice = 32;   // double, display units
  static constexpr int kSize = 40;

  std::uint8_t bytes[kSize];
};

// One history bar of periods 2..16 (64 bytes); also one bar of a bar series of those periods. The
// bytes not named here are the proxy's (zero in live bars).
struct NQHistBarRecord {
  static constexpr int kDate = 0;  // int32, YYYYMMDD trade date
  // int32, HHMMSS: the start of the bar's window on the trading day's clock (may pass 240000);
  // 0 in the live bar of a day-class period.
  static constexpr int kTime = 8;
  static constexpr int kVolume = 16;  // double
  static constexpr int kClose = 32;   // double, display units
  static constexpr int kOpen = 40;    // double, display units
  static constexpr int kHigh = 48;    // double, display units
  static constexpr int kLow = 56;     // double, display units
  static constexpr int kSize = 64;

  std::uint8_t bytes[kSize];
};

static_assert(sizeof(NQMinTickRecord) == 40 && sizeof(NQHistTickRecord) == 40 &&
              sizeof(NQHistBarRecord) == 64);

}  // namespace NQService

#endif  // NQSERVICE_RECORDS_H_
