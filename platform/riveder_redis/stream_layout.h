// How a market lives in Redis: the keys, the stream entry ids and the text of every entry, shared by
// the publisher (which writes them) and the subscriber's proxy (which reads them).
//
// Keys (every instrument's keys carry its code as a hash tag, so that in a Redis Cluster one
// instrument's entries stay on one shard, in order):
//   nq:market              hash: "zone" (the exchange's IANA time zone), "description", "codes"
//                          (the instruments in the market file's order, comma-separated),
//                          "trades" (the trades the publisher's session holds)
//   nq:instruments         hash: code -> the instrument's definition (JSON, EncodeInstrument)
//   nq:spread              string: the spread rule rows, 200 bytes each, as the proxy hands them out
//   nq:control             stream: 0-1 "ev"="defs" once the definitions are written; D-0 "ev"="day"
//                          after trading day D ended for every instrument; D-1 "ev"="end" when the
//                          session ends after day D
//   nq:{CODE}:trades       stream of the instrument's trades and day ends
//   nq:{CODE}:hist         stream of the instrument's history, one entry per day end (D-0)
//
// Trade entries: id D-S, D the trading date (YYYYMMDD), S the number of the entry's first trade
// within the instrument's day (from 1). Field "tr" holds one or more trades separated by ';', each
// "seconds,time_stamp,price,volume,bid,ask" (trading seconds since midnight of D, seconds since
// 1970 UTC, price units, bid and ask empty when not given). The day's first entry also carries
// "prev", the instrument's previous trading date (0 before its first), so that a reader knows
// whether it saw every day. A day's end: id D-18446744073709551615 (the largest sequence, so no
// trade of D can follow it), field "end" = the number of trades of the day. Because ids follow
// from the day and the sequence, adding an entry again is refused by Redis: publishing twice adds
// nothing twice.
//
// History entries (D-0): "close" = the price the next day's quote refers to (price units), "q" =
// the quote record as the day's end left it, and for each period p in 1..16: "f<p>" the first record (from 1) the day wrote, "h<p>" the records from
// there on (40-byte records for period 1, 64-byte bars otherwise, as the proxy returns them),
// "a<p>" the acknowledged date. Applying every entry in order with "replace the period's records
// from f<p> on" rebuilds the history as of D.
#ifndef NQSERVICE_PLATFORM_RIVEDER_REDIS_STREAM_LAYOUT_H_
#define NQSERVICE_PLATFORM_RIVEDER_REDIS_STREAM_LAYOUT_H_

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nqservice/types.h"
#include "riveder/riveder_feed.h"

namespace riveder::redis {

inline constexpr std::uint64_t kDayEndSequence = 18446744073709551615ULL;
inline constexpr int kPeriods = 16;

// A stream entry id "ms-seq".
struct StreamId {
  std::uint64_t ms = 0;
  std::uint64_t seq = 0;

  auto operator<=>(const StreamId&) const = default;
  std::string Text() const;
  bool IsDayEnd() const { return seq == kDayEndSequence; }
  // The id of a day's end.
  static StreamId DayEnd(std::int32_t date) {
    return {static_cast<std::uint64_t>(date), kDayEndSequence};
  }
  // Parses "ms-seq" (both parts decimal); nullopt otherwise.
  static std::optional<StreamId> Parse(std::string_view text);
};

std::string MarketKey();
std::string InstrumentsKey();
std::string SpreadKey();
std::string ControlKey();
std::string TradesKey(std::string_view code);
std::string HistKey(std::string_view code);

// Control stream ids.
inline StreamId DefinitionsControlId() { return {0, 1}; }
inline StreamId DayControlId(std::int32_t date) { return {static_cast<std::uint64_t>(date), 0}; }
inline StreamId EndControlId(std::int32_t date) { return {static_cast<std::uint64_t>(date), 1}; }

// One trade of an entry. The trading date is the entry id's.
struct EntryTrade {
  std::int32_t seconds = 0;
  std::int64_t time_stamp = 0;
  std::int32_t price = 0;
  std::int32_t volume = 0;
  std::int32_t bid = NQService::NO_VALUE;
  std::int32_t ask = NQService::NO_VALUE;
};

// Appends the trade's text (without a separator) to `out`.
void AppendTradeText(const EntryTrade& trade, std::string* out);
// Parses a "tr" field into `out` (cleared first). False with the reason in `why` ("field 3 'x' is
// not a number"): a trade of fewer or more than six fields, a number that does not parse or does
// not fit 32 bits (the time stamp 64), no trade at all.
bool ParseTrades(std::string_view text, std::vector<EntryTrade>* out, std::string* why);

// One instrument as the publisher defines it. Plain data.
struct InstrumentDef {
  SymbolDef def;
  std::int32_t lot_size = 0;
  std::int32_t reference_price = NQService::NO_VALUE;  // the first day's reference
};

std::string EncodeInstrument(const InstrumentDef& instrument);
// False with the reason in `why` for text that is not such a definition (not JSON, a field missing
// or out of range, a code of 20 characters or more).
bool DecodeInstrument(std::string_view text, InstrumentDef* instrument, std::string* why);

// What one day end wrote to one period's history.
struct HistoryPart {
  std::int32_t first = 1;  // first record written, from 1
  std::string records;     // the records from `first` on, whole records
  std::int32_t ack_date = 0;
};

// One history entry.
struct DayHistory {
  std::int32_t date = 0;
  std::int32_t close = NQService::NO_VALUE;
  std::string quote;  // the quote record after the day's end
  std::array<HistoryPart, kPeriods> periods;  // period p at p - 1
};

// Bytes of one history record of a period.
inline std::size_t HistoryRecordSize(int period) { return period == 1 ? 40 : 64; }

// The fields of a history entry as name, value pairs (for XADD).
std::vector<std::pair<std::string, std::string>> EncodeHistory(const DayHistory& day);
// Reads a history entry's fields (`fields` alternate names and values); `date` is the entry id's.
// False with the reason in `why` for a field missing, a number that does not parse, or records
// that are not a whole number of records.
bool DecodeHistory(std::int32_t date, const std::vector<std::string_view>& fields, DayHistory* day,
                   std::string* why);

// Parses a decimal 32-bit integer (optional '-'); false otherwise.
bool ParseInt32(std::string_view text, std::int32_t* out);
bool ParseInt64(std::string_view text, std::int64_t* out);

}  // namespace riveder::redis

#endif  // NQSERVICE_PLATFORM_RIVEDER_REDIS_STREAM_LAYOUT_H_
