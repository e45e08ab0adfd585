/*
 * Converts between decimal text and integer price units, and works out the tick size at a price.
 * Both directions of the text conversion use integers throughout, so no value is rounded. For
 * ticks, the TickGrid constructor finds the spread rule and the scale between its decimals and the
 * price's once, and At then only compares and converts.
 */
#include "replay/input/prices.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace replay {
namespace {

constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();

// The last entry, 10^10, is the largest shift that TickGrid lets through; PowerOf10 does not check
// its index, so callers must keep it within 0..10.
constexpr std::int64_t kPowersOf10[] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000, 10000000000};

// 10^exponent for exponent 0..10.
std::int64_t PowerOf10(int exponent) { return kPowersOf10[exponent]; }

}  // namespace

// On an error *value stays as it was. With 2 decimals, 585.5 gathers 5855 units with one fraction
// digit, and the missing digit scales them to 58550.
NumberError ParseDecimal(std::string_view text, int decimals, std::int32_t* value,
                         bool allow_zero) {
  if (decimals < 0 || decimals > 9) return NumberError::kNotANumber;
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // Digits are gathered into `units`: up to 18 of them cannot overflow 64 bits, and a longer run
  // is checked for what it holds past the 32-bit range (saturating there).
  constexpr std::uint64_t kPast = static_cast<std::uint64_t>(kMax32) + 1;
  std::uint64_t units = 0;
  const char* const first = p;
  const auto digit = [](char c) {
    return static_cast<unsigned>(static_cast<unsigned char>(c) - '0');
  };
  const char* const unchecked = end - first > 18 ? first + 18 : end;
  for (; p < unchecked && digit(*p) < 10; ++p) units = units * 10 + digit(*p);
  units = std::min(units, kPast);
  for (; p < end && digit(*p) < 10; ++p) units = std::min(units * 10 + digit(*p), kPast);
  std::ptrdiff_t digits = p - first;
  int fraction = 0;
  bool too_many_decimals = false;
  if (p < end && *p == '.') {
    const char* const point = ++p;
    for (; p < end && digit(*p) < 10; ++p) {
      if (fraction < decimals) {
        units = units * 10 + digit(*p);  // at most 2^31 * 10^9: inside 64 bits
        ++fraction;
      } else if (*p != '0') {
        // Reading goes on to the end, because a stray character later must still win as
        // kNotANumber.
        too_many_decimals = true;
      }
    }
    digits += p - point;
  }
  if (digits == 0 || p != end) return NumberError::kNotANumber;
  if (too_many_decimals) return NumberError::kTooManyDecimals;
  // Below 2^32 * 10^9 before the scaling to `decimals`, 2^32 * 10^9 after it: inside 64 bits.
  units = std::min(units * static_cast<std::uint64_t>(PowerOf10(decimals - fraction)), kPast);
  const bool too_large = units > static_cast<std::uint64_t>(kMax32);
  // The sign is tested before the size, so a huge negative number is reported for its sign, not as
  // too large; -0 has no units and counts as zero.
  if (negative && units > 0) return allow_zero ? NumberError::kNegative : NumberError::kNotPositive;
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
  // Negating as unsigned also works for the lowest 64-bit value, whose positive counterpart does
  // not fit std::int64_t.
  std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  char digits[32];
  int count = 0;
  // Digits come out last first, and zeros are added until one stands before the point: 5 with 2
  // decimals gives 5, 0, 0, written as 0.05.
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
      // The pointer goes into the market's own list, so that list must not change while the grid
      // is in use.
      rule_ = &candidate;
      break;
    }
  }
  if (rule_ == nullptr) return;
  // Bring the price and the rule's bounds to the same decimals.
  const int shift = def.price_decimals - rule_->decimals;
  if (shift > 10 || shift < -10) {
    rule_ = nullptr;  // not decimals a market file allows (0..9 each): tick 1
    return;
  }
  // At most one factor differs from 1. Price decimals 3 and rule decimals 2 give m_ = 10, so a
  // bound of 1000 is compared as 10000.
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
      // Bounds are half-open, so a price equal to upper belongs to the next range; an open range
      // takes any price that reaches it, so it has to come last.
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
  // Looks the rule up on each call; for many prices of one instrument, a kept TickGrid does that
  // once.
  return TickGrid(market, instrument).At(price);
}

}  // namespace replay
