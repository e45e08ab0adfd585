// Shared values and records of the NQService host interface.
//
// Everything here is plain data: a host may copy these records freely. Packed proxy records are
// described as byte arrays with named offsets (little-endian), never as C structs laid over the bytes.
#ifndef NQSERVICE_TYPES_H_
#define NQSERVICE_TYPES_H_

#include <cstdint>

// UI event types that `wzNQServiceFireUIEvent` accepts. The meaning of each type is the host's; the
// service only knows which observer slot a type goes to and which fields of its record it reads
// (NQService::NotifyRecord in nqservice/constants.h gives their offsets). Every other value,
// negative ones included, is dropped and calls nobody.
//
// Each type has two names: the one that says what the service does with it, and the older one by
// number, kept so that code written against it still compiles. Both name the same value.
enum NotifyType : std::int32_t {
  NOTIFY_NONE = 0,            // accepted, calls nobody
  NOTIFY_RECORD = 3,          // OnNotify3(event): the record alone, passed on unread
  NOTIFY_ITEM_TABLE = 4,      // OnNotify4(event, items, count): a table of up to 22 items
  NOTIFY_ITEM_TABLE_ALT = 5,  // OnNotify5(event, items, count): the same record layout as 4
  NOTIFY_SINGLE_ITEM = 6,     // OnNotify6(event, item): one item
  NOTIFY_PERIOD_VALUES = 10,  // OnNotify10(event, period, six values, flag)
  NOTIFY_RECORD_ALT = 41,     // OnNotify41(event): the record alone, passed on unread
  NOTIFY_3 = NOTIFY_RECORD,
  NOTIFY_4 = NOTIFY_ITEM_TABLE,
  NOTIFY_5 = NOTIFY_ITEM_TABLE_ALT,
  NOTIFY_6 = NOTIFY_SINGLE_ITEM,
  NOTIFY_10 = NOTIFY_PERIOD_VALUES,
  NOTIFY_41 = NOTIFY_RECORD_ALT,
};

namespace NQService {

// The value of every field read and lookup that has nothing to answer; shown as "--".
inline constexpr std::int32_t NO_VALUE = INT32_MIN;

// One item of the table a UI observer receives for event types 4, 5 and 6.
struct NQNotifyItem {
  std::int32_t key;    // widened from a 16-bit field of the event
  std::int32_t value;  // copied from the event
  std::int32_t flag;   // 1 for types 4 and 5, copied from the event for type 6
};
static_assert(sizeof(NQNotifyItem) == 12);

// A symbol's attribute block (140 bytes), handed out by INQSymbol::GetBaseAttr.
struct NQSymbolInfo {
  // Offsets in bytes. The first 94 bytes are the proxy's base attribute bytes 0..93.
  static constexpr int kType = 0;               // int16: symbol type
  static constexpr int kCode = 2;               // char[20]: code, zero-terminated
  static constexpr int kAltCode = 22;           // char[70]: second code, zero-terminated, may be empty
  static constexpr int kMarketKind16 = 92;      // int16: market kind as the proxy gave it
  static constexpr int kMarketKind = 96;        // int32: market kind, sign-extended
  static constexpr int kMarketSubKind = 100;    // int32: market sub-kind
  static constexpr int kPriceDecimals = 104;    // int32: implied decimals of the symbol's prices
  static constexpr int kSpreadRuleId = 108;     // int16: spread rule id, 0 = none
  static constexpr int kSize = 140;

  std::uint8_t bytes[kSize];
};
static_assert(sizeof(NQSymbolInfo) == 140);

// One row of the proxy's spread rule table (200 bytes). Rows are packed one after another; the
// natural layout of this struct is the row layout on every little-endian target.
struct SpreadRule {
  struct Range {
    std::int32_t lower;  // inclusive, rule units
    std::int32_t upper;  // exclusive, rule units; 2147483647 = open-ended
    std::int16_t tick;   // tick size, rule units
    std::int16_t unused;
  };
  std::int16_t id;          // matched against the symbol's spread rule id
  std::int16_t decimals;    // implied decimals of the bounds and tick sizes
  std::int16_t fixed_tick;  // non-zero: the tick at every price, ranges not consulted
  std::int16_t unused;
  Range ranges[16];
};
static_assert(sizeof(SpreadRule) == 200);

}  // namespace NQService

#endif  // NQSERVICE_TYPES_H_
