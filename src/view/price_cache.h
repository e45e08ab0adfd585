// Display values of one symbol's stored prices, remembered: a bar series converts the same few
// prices over and over (every minute record of a bar's window on every update, the quote's open,
// high and low), and each conversion asks the spread rules and prints the price.
#ifndef NQSERVICE_VIEW_PRICE_CACHE_H_
#define NQSERVICE_VIEW_PRICE_CACHE_H_

#include <array>
#include <cstdint>

#include "common/shared_resources.h"
#include "view/tick_data.h"

namespace NQService {

class CNQSymbol;

// A direct-mapped cache of DisplayPriceValue for one symbol: 256 entries keyed by the stored
// price. The values hold for the formatter that computed them; a new formatter (its serial
// changes) empties the cache. Allocates nothing.
//
// Not thread-safe: owned by one view, used by its one caller at a time.
class CPriceCache {
 public:
  // DisplayPriceValue(symbol, value), from the cache when it holds `value`. `symbol` must be the
  // same symbol on every call.
  double Get(const CNQSymbol* symbol, std::int32_t value) {
    const std::uint32_t serial = SharedFormatterSerial();
    if (serial != serial_) {
      entries_.fill(Entry{});
      serial_ = serial;
    }
    Entry& entry = entries_[Slot(value)];
    if (entry.filled && entry.raw == value) return entry.value;
    // The serial was read before the conversion: a formatter that the conversion builds raises
    // it, and the next call empties the cache.
    entry.value = DisplayPriceValue(symbol, value);
    entry.raw = value;
    entry.filled = true;
    return entry.value;
  }

 private:
  static constexpr int kBits = 8;
  struct Entry {
    std::int32_t raw = 0;
    bool filled = false;
    double value = 0.0;
  };
  // Fibonacci hashing: prices that step by a tick of any size spread over the slots.
  static std::size_t Slot(std::int32_t value) {
    return (static_cast<std::uint32_t>(value) * 2654435769u) >> (32 - kBits);
  }

  std::array<Entry, std::size_t{1} << kBits> entries_{};
  std::uint32_t serial_ = 0;
};

}  // namespace NQService

#endif  // NQSERVICE_VIEW_PRICE_CACHE_H_
