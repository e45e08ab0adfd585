// The value formatter and the process-wide spread rule table.
//
// Owned by the service (created on first use, destroyed by wzNQServiceRelease). It has no
// virtual destructor: the service destroys it as a CNQFormatter. Its operations call one another
// through the virtual table. The spread rule table is written only by LoadSpreadRules and
// FreeSpreadRules, inside the service's creation and teardown of the formatter; between them it is
// read-only, so the formatter is safe for concurrent use.
#ifndef NQSERVICE_FORMAT_FORMATTER_H_
#define NQSERVICE_FORMAT_FORMATTER_H_

#include <cstdint>
#include <string>

#include "nqservice/formatter.h"

namespace NQService {

class CNQFormatter final : public INQFormatter {
 public:
  CNQFormatter();
  ~CNQFormatter();  // frees the spread rules
  CNQFormatter(const CNQFormatter&) = delete;
  CNQFormatter& operator=(const CNQFormatter&) = delete;

  std::string FormatPrice(std::int32_t value, std::int32_t base, std::int32_t stored_decimals,
                          std::int32_t display_decimals) override;
  double PriceTextValue(std::int32_t value, std::int32_t base, std::int32_t stored_decimals,
                        std::int32_t display_decimals) override;
  std::string FormatCount(double value, std::int32_t as_integer, std::int32_t reserved) override;
  std::string FormatDateFromTime(const std::int32_t& time, std::int32_t style) override;
  std::string FormatDate(std::int32_t date, std::int32_t style) override;
  std::string FormatTime(std::int32_t seconds, std::int32_t style) override;
  std::string FormatVolume(double value, std::int32_t reserved) override;
  std::string FormatScaled(double value, double reference, std::int32_t* decimals, double* bound1,
                           double* bound2, std::int32_t extra_decimal,
                           std::int32_t no_unit) override;
  std::string FormatAmount(const NQSymbolInfo* info, double value, double* bound1, double* bound2,
                           double* reference, std::int32_t extra_decimal,
                           std::int32_t no_unit) override;
  std::string FormatDivided(const NQSymbolInfo* info, double value, double divisor,
                            double* reference, double* bound1, double* bound2,
                            std::int32_t extra_decimal, std::int32_t no_unit) override;
  std::int32_t GetTickSize(const NQSymbolInfo* info, std::int32_t price,
                           std::int32_t* decimals) override;
  void TrimZeros(std::string& text) override;
  void FixDecimals(std::string& text, std::int32_t n) override;
  std::int32_t CountDecimals(std::string& text) override;
  std::string FormatPriceDiff(const NQSymbolInfo* info, std::int32_t price1,
                              std::int32_t price2) override;
  std::int32_t PriceDiff(const NQSymbolInfo* info, std::int32_t price1,
                         std::int32_t price2) override;

  // Spread rules: loaded once right after construction by the service.
  void LoadSpreadRules();
  void FreeSpreadRules();
  // The rows (null when none) and their count; the caller must not free or change them.
  const SpreadRule* GetSpreadRuleTable(std::int32_t* count) const;
};

}  // namespace NQService

#endif  // NQSERVICE_FORMAT_FORMATTER_H_
