// The value formatter and the process-wide spread rule table.
#ifndef NQSERVICE_FORMAT_FORMATTER_H_
#define NQSERVICE_FORMAT_FORMATTER_H_

#include <cstdint>
#include <string>

#include "nqservice/formatter.h"

namespace NQService {

// The value formatter the host reaches through INQFormatter's slots.
//
// Owned by the service (created on first use, destroyed by wzNQServiceRelease). It has no
// virtual destructor: the service destroys it as a CNQFormatter, which frees the spread rule
// table. The table is process-wide state, not a member: it is written only by LoadSpreadRules and
// FreeSpreadRules, inside the service's creation and teardown of the formatter; between them it is
// read-only, so the formatter is safe for concurrent use. GetTickSize keeps what its last lookup
// found per thread (the row and the price stretch its range decides), tied to the table it came
// from. Formatting never allocates beyond the returned string.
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
  std::string FormatScaled(double value, double reference, const std::int32_t* decimals,
                           const double* bound1, const double* bound2, std::int32_t extra_decimal,
                           std::int32_t no_unit) override;
  std::string FormatAmount(const NQSymbolInfo* info, double value, const double* bound1,
                           const double* bound2, const double* reference,
                           std::int32_t extra_decimal, std::int32_t no_unit) override;
  std::string FormatDivided(const NQSymbolInfo* info, double value, double divisor,
                            const double* reference, const double* bound1, const double* bound2,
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

  // Spread rules, called by the service only. LoadSpreadRules takes the proxy's table once, right
  // after construction; an unusable answer (failure, no block, no rows, a negative row count)
  // leaves the table as it was and frees any block handed over. FreeSpreadRules empties it.
  void LoadSpreadRules();
  void FreeSpreadRules();
  // The rows (null when none) and writes their count to `count` (if not null); the caller must
  // not free or change them. Valid until FreeSpreadRules or the next LoadSpreadRules.
  const SpreadRule* GetSpreadRuleTable(std::int32_t* count) const;
};

}  // namespace NQService

#endif  // NQSERVICE_FORMAT_FORMATTER_H_
