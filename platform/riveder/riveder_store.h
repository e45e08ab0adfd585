// The in-memory market-data store behind the stand-in's proxy functions and feed API.
//
// Internal to the stand-in: neither the service nor the tests include this header.
#ifndef NQSERVICE_PLATFORM_RIVEDER_STORE_H_
#define NQSERVICE_PLATFORM_RIVEDER_STORE_H_

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "riveder/riveder_feed.h"

namespace riveder {

// Little-endian loads and stores over packed bytes (the stand-in keeps its own few helpers so that
// it depends on nothing of the service).
inline std::int32_t LoadI16(const void* p, int offset) {
  std::int16_t v;
  std::memcpy(&v, static_cast<const std::uint8_t*>(p) + offset, 2);
  return v;
}
inline std::int32_t LoadI32(const void* p, int offset) {
  std::int32_t v;
  std::memcpy(&v, static_cast<const std::uint8_t*>(p) + offset, 4);
  return v;
}
inline void StoreI16(void* p, int offset, std::int32_t v) {
  const auto b = static_cast<std::uint16_t>(static_cast<std::uint32_t>(v));
  std::memcpy(static_cast<std::uint8_t*>(p) + offset, &b, 2);
}
inline void StoreI32(void* p, int offset, std::int32_t v) {
  std::memcpy(static_cast<std::uint8_t*>(p) + offset, &v, 4);
}

// Copies `record` into `size` bytes at `out`: truncated when longer, zero-padded when shorter.
inline void CopyPadded(std::uint8_t* out, std::size_t size,
                       const std::vector<std::uint8_t>& record) {
  const std::size_t n = record.size() < size ? record.size() : size;
  if (n > 0) std::memcpy(out, record.data(), n);
  if (size > n) std::memset(out + n, 0, size - n);
}

// Records of one tick kind, numbered from 1 in order of appending.
struct TickSeries {
  std::vector<std::vector<std::uint8_t>> records;
  std::optional<std::int32_t> index_override;

  std::int32_t CurrentIndex() const {
    return index_override ? *index_override : static_cast<std::int32_t>(records.size());
  }
};

// One defined symbol: its base attributes, market data and the proxy's subscription counts.
struct Symbol {
  std::string code;
  NQService::NQSymbolBaseAttr attr{};
  std::vector<std::uint8_t> quote;
  std::map<std::int32_t, TickSeries> ticks;                                 // by tick kind number
  std::map<std::int32_t, std::vector<NQService::NQMinTickRecord>> minutes;  // by tick kind number
  std::map<std::int32_t, std::string> min_ranges;                           // by tick kind number
  std::map<std::int32_t, std::vector<std::uint8_t>> hist;                   // by period
  std::map<std::int32_t, std::int32_t> ack_dates;                           // by period
  std::map<std::int32_t, std::int32_t> lot_sizes;                           // by period
  int quote_subs = 0;
  std::map<std::int32_t, int> tick_subs;  // by tick kind number
  std::map<std::int32_t, int> hist_subs;  // by period
  int min_subs = 0;

  int TickKindCount() const;
  // Tick kind number at tick-kind index i (i below TickKindCount()).
  std::int32_t TickKindAt(int i) const;
  bool ListsTickKind(std::int32_t tick_kind) const;
  // 22 current indexes at 4 + 4i, 0 for unused positions.
  void FillCurrentIndex(NQService::NQCurrentIndex* index) const;
};

// A pending fault of Fail or Answer.
struct Fault {
  Fn fn;
  bool fail = false;  // else: answer `value`
  std::int64_t value = 0;
  std::string code;  // empty: every call
  int times = -1;    // < 0: until cleared
};

// The answer NQGetSpreadRule gives instead of the table (SetSpreadRuleAnswer).
struct SpreadRuleAnswer {
  std::int32_t result = 0;
  std::vector<NQService::SpreadRule> rows;
  std::int32_t count = 0;
  bool hand_block = true;
};

// What a fault check decided for one call.
struct Gate {
  bool fail = false;
  std::optional<std::int64_t> answer;
};

// The process-wide store. Never destroyed, so that proxy calls made while other static objects
// are destroyed at unload still find it. Every member is guarded by `mu`; callers lock it for the
// whole of one proxy or feed call.
class Store {
 public:
  static Store& Get();

  std::mutex mu;

  // Guarded by mu.
  std::map<std::string, Symbol> symbols;        // by code; node addresses are stable
  std::map<std::int32_t, std::string> handles;  // open handle -> code
  std::int32_t next_handle = 1;
  std::map<std::int32_t, std::string> registrations;  // registration -> codes text
  std::int32_t next_registration = 1;
  std::vector<NQService::SpreadRule> spread_rules;
  std::optional<SpreadRuleAnswer> spread_answer;
  std::vector<Call> journal;
  bool journal_enabled = true;
  std::vector<Fault> faults;

  void ResetLocked();
  // The symbol behind an open handle, or null.
  Symbol* Find(std::int32_t h);
  Symbol* FindCode(const std::string& code);
  // Decides the fault for a call concerning the given symbol codes (none: only faults without a
  // code apply). Consumes one use of the fault that applies.
  Gate Check(Fn fn, const std::vector<std::string>& codes);
  Gate CheckSymbol(Fn fn, const Symbol* symbol);
  // Applies the gate's answer to `result`, journals the call and returns the final result.
  std::int32_t Finish(Fn fn, std::initializer_list<std::int64_t> args, const char* text,
                      std::int32_t result, const Gate& gate, std::vector<std::uint8_t> input = {});
};

// The codes of a comma-separated list, blanks trimmed, empty items dropped.
std::vector<std::string> SplitCodes(const std::string& codes);

}  // namespace riveder

#endif  // NQSERVICE_PLATFORM_RIVEDER_STORE_H_
