#include "replay/input/prices.h"

#include <fmt/format.h>

#include <limits>

namespace replay {
namespace {

constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();

std::int64_t PowerOf10(int exponent) {
  std::int64_t value = 1;
  for (int i = 0; i < exponent; ++i) value *= 10;
  return value;
}

}  // namespace

NumberError ParseDecimal(std::string_view text, int decimals, std::int32_t* value,
                         bool allow_zero) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Digits are gathered while the value can still fit; once past it only the form is checked.
  std::int64_t units = 0;
  bool too_large = false;
  bool too_many_decimals = false;
  int digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    if (!too_large) {
      units = units * 10 + (text[i] - '0');
      if (units > kMax32) too_large = true;
    }
  }
  int fraction = 0;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
      if (fraction < decimals) {
        if (!too_large) {
          units = units * 10 + (text[i] - '0');
          if (units > kMax32) too_large = true;
        }
        ++fraction;
      } else if (text[i] != '0') {
        too_many_decimals = true;
      }
    }
  }
  if (digits == 0 || i != text.size()) return NumberError::kNotANumber;
  if (too_many_decimals) return NumberError::kTooManyDecimals;
  if (!too_large) {
    units *= PowerOf10(decimals - fraction);
    if (units > kMax32) too_large = true;
  }
  if (negative && (too_large || units > 0)) {
    return allow_zero ? NumberError::kNegative : NumberError::kNotPositive;
  }
  if (too_large) return NumberError::kTooLarge;
  if (units == 0 && !allow_zero) return NumberError::kNotPositive;
  *value = static_cast<std::int32_t>(units);
  return NumberError::kNone;
}

std::string NumberErrorText(NumberError error, int decimals) {
  switch (error) {
    case NumberError::kNone:
      return "is fine";
    case NumberError::kNotANumber:
      return "is not a number";
    case NumberError::kTooManyDecimals:
      return decimals == 0 ? std::string("is not a whole number")
                           : fmt::format("has more than {} decimals", decimals);
    case NumberError::kTooLarge:
      return "does not fit 32 bits";
    case NumberError::kNotPositive:
      return "is not above 0";
    case NumberError::kNegative:
      return "is below 0";
  }
  return "is not a number";
}

void AppendDecimal(std::string* out, std::int64_t units, int decimals) {
  // Digits of |units|, at least decimals + 1 of them, then the point put in.
  const bool negative = units < 0;
  std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  char digits[32];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0 || count <= decimals);
  if (negative) out->push_back('-');
  for (int i = count - 1; i >= 0; --i) {
    out->push_back(digits[i]);
    if (i == decimals && decimals > 0) out->push_back('.');
  }
}

TickGrid::TickGrid(const nqtools::MarketFile& market, const nqtools::Instrument& instrument) {
  const riveder::SymbolDef& def = instrument.def;
  if (def.market_kind == 0 || def.spread_rule_id == 0) return;
  for (const NQService::SpreadRule& candidate : market.spread_rules) {
    if (candidate.id == def.spread_rule_id) {
      rule_ = &candidate;
      break;
    }
  }
  if (rule_ == nullptr) return;
  // Bring the price and the rule's bounds to the same decimals.
  const int shift = def.price_decimals - rule_->decimals;
  if (shift > 0) m_ = PowerOf10(shift);
  if (shift < 0) d_ = PowerOf10(-shift);
}

std::int32_t TickGrid::At(std::int32_t price) const {
  if (rule_ == nullptr) return 1;
  std::int64_t tick = 1;
  if (rule_->fixed_tick != 0) {
    tick = rule_->fixed_tick;
  } else {
    const std::int64_t scaled = std::int64_t{price} * d_;
    for (const NQService::SpreadRule::Range& range : rule_->ranges) {
      // The file marks the open-ended last range with -1, the loaded table with the largest value.
      const bool open = range.upper == -1 || range.upper == kMax32;
      if (open || (range.lower * m_ <= scaled && scaled < range.upper * m_)) {
        tick = range.tick;
        break;
      }
    }
  }
  const std::int64_t units = tick * m_ / d_;
  return units >= 1 && units <= kMax32 ? static_cast<std::int32_t>(units) : 1;
}

std::int32_t TickSizeAt(const nqtools::MarketFile& market, const nqtools::Instrument& instrument,
                        std::int32_t price) {
  return TickGrid(market, instrument).At(price);
}

}  // namespace replay
