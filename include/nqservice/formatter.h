// The value formatter as the host calls it by slot.
#ifndef NQSERVICE_FORMATTER_H_
#define NQSERVICE_FORMATTER_H_

#include <cstdint>
#include <string>

#include "nqservice/types.h"

namespace NQService {

// Display texts for prices, volumes, amounts, dates and times, and tick sizes from the spread
// rules. Owned by the service (INQService::GetFormatter); never destroyed by the host. Every text
// result is a new string owned by the caller. Pointer arguments marked const are read only and may
// be null where noted; the one out-pointer is GetTickSize's `decimals`. Safe for concurrent use: it
// keeps no state but the spread rule table, which is read-only while the formatter lives.
//
// The slot order below is part of the host interface; never reorder it.
class INQFormatter {
 public:
  // `value` in units of 10^-stored_decimals, cut toward zero to the display precision and printed
  // with `display_decimals` decimals; "--" for NO_VALUE.
  virtual std::string FormatPrice(std::int32_t value, std::int32_t base,
                                  std::int32_t stored_decimals,
                                  std::int32_t display_decimals) = 0;  // slot 0
  // FormatPrice's text read back as a number; 0.0 for NO_VALUE.
  virtual double PriceTextValue(std::int32_t value, std::int32_t base, std::int32_t stored_decimals,
                                std::int32_t display_decimals) = 0;  // slot 1
  // "%d" of the truncated value when `as_integer` is non-zero, else FormatVolume.
  virtual std::string FormatCount(double value, std::int32_t as_integer,
                                  std::int32_t reserved) = 0;  // slot 2
  // `time` in seconds since 1970-01-01 UTC, shown in local time; styles 1, 2 and 4.
  virtual std::string FormatDateFromTime(const std::int32_t& time,
                                         std::int32_t style) = 0;  // slot 3
  // `date` as YYYYMMDD; styles 1 to 4.
  virtual std::string FormatDate(std::int32_t date, std::int32_t style) = 0;  // slot 4
  // `seconds` since midnight; styles 5 and 6.
  virtual std::string FormatTime(std::int32_t seconds, std::int32_t style) = 0;  // slot 5
  // Volumes abbreviated with K and M.
  virtual std::string FormatVolume(double value, std::int32_t reserved) = 0;  // slot 6
  // `decimals`, `bound1` and `bound2` may be null.
  virtual std::string FormatScaled(double value, double reference, const std::int32_t* decimals,
                                   const double* bound1, const double* bound2,
                                   std::int32_t extra_decimal,
                                   std::int32_t no_unit) = 0;  // slot 7
  // Presentation by the market kind of `info`; `bound1`, `bound2` and `reference` may be null.
  virtual std::string FormatAmount(const NQSymbolInfo* info, double value, const double* bound1,
                                   const double* bound2, const double* reference,
                                   std::int32_t extra_decimal,
                                   std::int32_t no_unit) = 0;  // slot 8
  // `value` / `divisor`; `info` is not read; the pointers may be null.
  virtual std::string FormatDivided(const NQSymbolInfo* info, double value, double divisor,
                                    const double* reference, const double* bound1,
                                    const double* bound2, std::int32_t extra_decimal,
                                    std::int32_t no_unit) = 0;  // slot 9
  // Tick size at `price` in the symbol's price units, from the symbol's spread rule; always at
  // least 1. When `decimals` is not null it receives the display decimals (at least 0) of prices in
  // that range.
  virtual std::int32_t GetTickSize(const NQSymbolInfo* info, std::int32_t price,
                                   std::int32_t* decimals) = 0;  // slot 10
  // The next three change `text` in place.
  virtual void TrimZeros(std::string& text) = 0;                    // slot 11
  virtual void FixDecimals(std::string& text, std::int32_t n) = 0;  // slot 12
  virtual std::int32_t CountDecimals(std::string& text) = 0;        // slot 13
  // |price1 - price2| as a price of the symbol; "--" for a null `info` or a negative price.
  virtual std::string FormatPriceDiff(const NQSymbolInfo* info, std::int32_t price1,
                                      std::int32_t price2) = 0;  // slot 14
  // price1 - price2 with 32-bit wrap-around; `info` is not read.
  virtual std::int32_t PriceDiff(const NQSymbolInfo* info, std::int32_t price1,
                                 std::int32_t price2) = 0;  // slot 15

 protected:
  ~INQFormatter() = default;
};

}  // namespace NQService

#endif  // NQSERVICE_FORMATTER_H_
