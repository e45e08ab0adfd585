// The value formatter as the host calls it by slot.
#ifndef NQSERVICE_FORMATTER_H_
#define NQSERVICE_FORMATTER_H_

#include <cstdint>
#include <string>

#include "nqservice/types.h"

namespace NQService {

// Display texts for prices, volumes, amounts, dates and times, and tick sizes from the spread rules.
// Owned by the service (INQService::GetFormatter); never destroyed by the host. Every text result
// is a new string owned by the caller. Safe for concurrent use: it keeps no state but the spread
// rule table, which is read-only while the formatter lives.
class INQFormatter {
 public:
  virtual std::string FormatPrice(std::int32_t value, std::int32_t base, std::int32_t stored_decimals,
                                  std::int32_t display_decimals) = 0;                    // slot 0
  virtual double PriceTextValue(std::int32_t value, std::int32_t base,
                                std::int32_t stored_decimals,
                                std::int32_t display_decimals) = 0;                      // slot 1
  virtual std::string FormatCount(double value, std::int32_t as_integer,
                                  std::int32_t reserved) = 0;                            // slot 2
  virtual std::string FormatDateFromTime(const std::int32_t& time, std::int32_t style) = 0;  // 3
  virtual std::string FormatDate(std::int32_t date, std::int32_t style) = 0;             // slot 4
  virtual std::string FormatTime(std::int32_t seconds, std::int32_t style) = 0;          // slot 5
  virtual std::string FormatVolume(double value, std::int32_t reserved) = 0;             // slot 6
  virtual std::string FormatScaled(double value, double reference, std::int32_t* decimals,
                                   double* bound1, double* bound2, std::int32_t extra_decimal,
                                   std::int32_t no_unit) = 0;                            // slot 7
  virtual std::string FormatAmount(const NQSymbolInfo* info, double value, double* bound1,
                                   double* bound2, double* reference, std::int32_t extra_decimal,
                                   std::int32_t no_unit) = 0;                            // slot 8
  virtual std::string FormatDivided(const NQSymbolInfo* info, double value, double divisor,
                                    double* reference, double* bound1, double* bound2,
                                    std::int32_t extra_decimal, std::int32_t no_unit) = 0;  // 9
  virtual std::int32_t GetTickSize(const NQSymbolInfo* info, std::int32_t price,
                                   std::int32_t* decimals) = 0;                          // slot 10
  virtual void TrimZeros(std::string& text) = 0;                                         // slot 11
  virtual void FixDecimals(std::string& text, std::int32_t n) = 0;                       // slot 12
  virtual std::int32_t CountDecimals(std::string& text) = 0;                             // slot 13
  virtual std::string FormatPriceDiff(const NQSymbolInfo* info, std::int32_t price1,
                                      std::int32_t price2) = 0;                          // slot 14
  virtual std::int32_t PriceDiff(const NQSymbolInfo* info, std::int32_t price1,
                                 std::int32_t price2) = 0;                               // slot 15

 protected:
  ~INQFormatter() = default;
};

}  // namespace NQService

#endif  // NQSERVICE_FORMATTER_H_
