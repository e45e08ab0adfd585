// The value formatter as the host calls it by slot.
#ifndef NQSERVICE_FORMATTER_H_
#define NQSERVICE_FORMATTER_H_

#include <cstdint>
#include <string>

#include "nqservice/types.h"

namespace NQService {

// Display texts for prices, volumes, amounts, dates and times, and tick sizes from the spread
// rules. Owned by the service (INQService::GetFormatter); never destroyed by the host, and invalid
// after wzNQServiceRelease (take it again from GetFormatter). Every text result is a new string
// owned by the caller; "--" stands for a value that cannot be shown. Pointer arguments marked
// const are read only and may be null where noted; the one out-pointer is GetTickSize's
// `decimals`. Safe for concurrent use: it keeps no state but the spread rule table, read from the
// proxy once when the formatter is created and read-only while it lives.
//
// Prices are integers in a symbol's price units: `stored_decimals` (the symbol's price decimals,
// NQSymbolInfo::kPriceDecimals) are implied, so 123456 with 4 stored decimals is 12.3456. Every
// caller passes `base` kPriceBase (10) and `display_decimals` from GetTickSize at that price.
// Styles are the DateTimeStyle numbers of nqservice/constants.h. Number texts follow the C
// library's printf in the "C" locale, whatever the process's locale.
//
// The slot order below is part of the host interface; never reorder it.
class INQFormatter {
 public:
  // Slot 0: `value` cut toward zero to the display precision (never rounded: 1999 with 3 stored
  // and 2 display decimals gives "1.99"), divided by 10^stored_decimals (not divided when that is
  // 0, negative or above 9) and printed with `display_decimals` decimals (none when <= 0). "--" for
  // NO_VALUE. `base` only sets the cut's step, base^(stored - display); pass 10.
  virtual std::string FormatPrice(std::int32_t value, std::int32_t base,
                                  std::int32_t stored_decimals,
                                  std::int32_t display_decimals) = 0;  // slot 0
  // Slot 1: FormatPrice's text read back as a number; 0.0 for NO_VALUE.
  virtual double PriceTextValue(std::int32_t value, std::int32_t base, std::int32_t stored_decimals,
                                std::int32_t display_decimals) = 0;  // slot 1
  // Slot 2: "%d" of `value` truncated toward zero (saturated to 32 bits) when `as_integer` is
  // non-zero, else FormatVolume(value). `reserved` is ignored.
  virtual std::string FormatCount(double value, std::int32_t as_integer,
                                  std::int32_t reserved) = 0;  // slot 2
  // Slot 3: the local calendar date of `time` (seconds since 1970-01-01 UTC, broken down in the
  // process's time zone) in style kYearMonthDay, kYearMonth or kMonthDay; "--" for any other
  // style, for kNoTimeStamp (57599) and for a time the C library cannot break down.
  virtual std::string FormatDateFromTime(const std::int32_t& time,
                                         std::int32_t style) = 0;  // slot 3
  // Slot 4: `date` (YYYYMMDD) in style kYearMonthDay, kYearMonth, kYear or kMonthDay; "--" for a
  // date <= 0 (NO_VALUE included) and any other style. The parts are not checked: 20241399 gives
  // "2024/13/99".
  virtual std::string FormatDate(std::int32_t date, std::int32_t style) = 0;  // slot 4
  // Slot 5: `seconds` since midnight in style kHourMinute ("09:30") or kHourMinuteSecond
  // ("09:30:15"); "--" for any other style. Hours are not folded into a day (90000 gives
  // "25:00"), and NO_VALUE and negative values are printed as they divide ("00:00:-1").
  virtual std::string FormatTime(std::int32_t seconds, std::int32_t style) = 0;  // slot 5
  // Slot 6: `value` abbreviated: 123456789 "123M", 1234567 "1.23M", 123456 "123K", 15500 "15.5K",
  // 15000 "15K", 9999 "9999" (negative values alike). `reserved` is ignored.
  virtual std::string FormatVolume(double value, std::int32_t reserved) = 0;  // slot 6
  // Slot 7: `value` with `*decimals` decimals (0 when null; one more when `extra_decimal` is
  // non-zero), scaled to M when the larger of |*bound1| and |*bound2| has at least 7 digits and
  // `reference` is at least 1000000, else to K when it has at least 5 digits and `reference` is
  // at least 1000, unless `no_unit` is non-zero. A null bound counts as 2147483648 (10 digits).
  // 0 gives "0".
  virtual std::string FormatScaled(double value, double reference, const std::int32_t* decimals,
                                   const double* bound1, const double* bound2,
                                   std::int32_t extra_decimal,
                                   std::int32_t no_unit) = 0;  // slot 7
  // Slot 8: an amount presented by the market kind and sub-kind of `info` (null: the default,
  // FormatScaled): kinds 2, 3, 4 and 11 divide by 10000 when *bound1 >= 10000; 15 divides by
  // 10000 or 100000000 for sub-kinds 1, 2, 101 and 201; 16, and 15 otherwise, always allow a
  // unit; 17 divides by 1 when *bound1 >= 1, or by 10000 for sub-kind 1. `bound1`, `bound2` and
  // `reference` may be null (read as 0.0).
  virtual std::string FormatAmount(const NQSymbolInfo* info, double value, const double* bound1,
                                   const double* bound2, const double* reference,
                                   std::int32_t extra_decimal,
                                   std::int32_t no_unit) = 0;  // slot 8
  // Slot 9: `value` / `divisor`. With a `reference` and `divisor` > 1: cut (not rounded) to as
  // many decimals as reference / divisor shows, one more with `extra_decimal` (rounded to a whole
  // number when that is none); with `divisor` <= 1: FormatScaled of the quotients. Without a
  // reference: 2 decimals, unless the quotient is whole to 6 decimals. `info` is not read; the
  // pointers may be null.
  virtual std::string FormatDivided(const NQSymbolInfo* info, double value, double divisor,
                                    const double* reference, const double* bound1,
                                    const double* bound2, std::int32_t extra_decimal,
                                    std::int32_t no_unit) = 0;  // slot 9
  // Slot 10: the tick size at `price` (price units of `info`'s symbol) under the symbol's spread
  // rule, in the symbol's price units; always at least 1 (also for a null `info`, market kind 0,
  // rule id 0, an unknown rule or no table). When `decimals` is not null it receives the display
  // decimals (at least 0) of prices in that range, to pass to FormatPrice.
  virtual std::int32_t GetTickSize(const NQSymbolInfo* info, std::int32_t price,
                                   std::int32_t* decimals) = 0;  // slot 10
  // Slot 11: drops the trailing zeros of a text with a decimal point, and the point when nothing
  // follows it ("12.3400" "12.34", "12.000" "12"); a text without a point stays.
  virtual void TrimZeros(std::string& text) = 0;  // slot 11
  // Slot 12: cuts or pads a number text to `n` decimals ("1.5" with 3 "1.500", "1.23456" with 2
  // "1.23", with n <= 0 "1"); texts with K or M, or without a point, stay.
  virtual void FixDecimals(std::string& text, std::int32_t n) = 0;  // slot 12
  // Slot 13: TrimZeros, then the number of decimals left ("1.2500": 2, leaving "1.25").
  virtual std::int32_t CountDecimals(std::string& text) = 0;  // slot 13
  // Slot 14: |price1 - price2| as a price of `info`'s symbol, with the display decimals of a price
  // of 1; "--" for a null `info` or a negative price.
  virtual std::string FormatPriceDiff(const NQSymbolInfo* info, std::int32_t price1,
                                      std::int32_t price2) = 0;  // slot 14
  // Slot 15: price1 - price2 with 32-bit wrap-around; `info` is not read.
  virtual std::int32_t PriceDiff(const NQSymbolInfo* info, std::int32_t price1,
                                 std::int32_t price2) = 0;  // slot 15

 protected:
  ~INQFormatter() = default;
};

}  // namespace NQService

#endif  // NQSERVICE_FORMATTER_H_
