// Placeholder until the formatter lands: every text is "--", every tick size 1.
#include "format/formatter.h"

namespace NQService {

CNQFormatter::CNQFormatter() = default;
CNQFormatter::~CNQFormatter() = default;
std::string CNQFormatter::FormatPrice(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  return "--";
}
double CNQFormatter::PriceTextValue(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  return 0.0;
}
std::string CNQFormatter::FormatCount(double, std::int32_t, std::int32_t) { return "--"; }
std::string CNQFormatter::FormatDateFromTime(const std::int32_t&, std::int32_t) { return "--"; }
std::string CNQFormatter::FormatDate(std::int32_t, std::int32_t) { return "--"; }
std::string CNQFormatter::FormatTime(std::int32_t, std::int32_t) { return "--"; }
std::string CNQFormatter::FormatVolume(double, std::int32_t) { return "--"; }
std::string CNQFormatter::FormatScaled(double, double, std::int32_t*, double*, double*,
                                       std::int32_t, std::int32_t) {
  return "--";
}
std::string CNQFormatter::FormatAmount(const NQSymbolInfo*, double, double*, double*, double*,
                                       std::int32_t, std::int32_t) {
  return "--";
}
std::string CNQFormatter::FormatDivided(const NQSymbolInfo*, double, double, double*, double*,
                                        double*, std::int32_t, std::int32_t) {
  return "--";
}
std::int32_t CNQFormatter::GetTickSize(const NQSymbolInfo*, std::int32_t, std::int32_t* decimals) {
  if (decimals != nullptr) *decimals = 0;
  return 1;
}
void CNQFormatter::TrimZeros(std::string&) {}
void CNQFormatter::FixDecimals(std::string&, std::int32_t) {}
std::int32_t CNQFormatter::CountDecimals(std::string&) { return 0; }
std::string CNQFormatter::FormatPriceDiff(const NQSymbolInfo*, std::int32_t, std::int32_t) {
  return "--";
}
std::int32_t CNQFormatter::PriceDiff(const NQSymbolInfo*, std::int32_t, std::int32_t) { return 0; }
void CNQFormatter::LoadSpreadRules() {}
void CNQFormatter::FreeSpreadRules() {}
const SpreadRule* CNQFormatter::GetSpreadRuleTable(std::int32_t* count) const {
  if (count != nullptr) *count = 0;
  return nullptr;
}

}  // namespace NQService
