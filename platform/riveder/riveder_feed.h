// Feed, journal and fault-injection API of the in-memory data proxy stand-in.
//
// The stand-in implements the 27 proxy functions of src/proxy/riveder.h over an in-memory
// market-data store. Tests, benchmarks and tools fill the store through this header; the service
// never includes it. Every function here and every proxy function is safe to call from any thread
// (one store-wide lock). The store lives for the whole process (it is never destroyed, so proxy
// calls from static destructors at unload still work).
//
// How the stand-in answers (a handle that is not open, including 0 and a released one, answers
// 0 and does nothing; so does a null out-pointer):
// - NQGetSymbol opens a new handle on every call (numbered 1, 2, ...); 0 for an unknown code.
//   NQReleaseSymbol answers 1 when it closed an open handle, else 0.
// - Subscriptions are counted per symbol (not per handle); removals never go below zero.
//   NQSymbolAddTick / NQSymbolRemoveTick answer 0 for a tick kind the symbol does not list,
//   NQSymbolAddHistData / NQSymbolRemoveHistData for a period outside 1..16; NQSymbolAddMinData
//   always subscribes. Every other successful call whose result the service ignores answers 1.
// - NQGetSymbolLotSize: the period's lot size, else the one of period 0, else 0.
// - NQGetSymbolQuote writes exactly what the caller's layout stands for, nothing more: the quote
//   record in the layout's quote record size, then for each entry j below the carried count
//   (clamped to 0..22) the newest record of entry j's tick kind in entry j's size, back to back
//   (records truncated or zero-padded; zeros while a kind has no record; negative sizes count as
//   0). It fills the current index block when one is given (entry 0 zero). It answers 0 without
//   a layout, or without a buffer when the layout's total is not 0.
// - Current indexes: for each listed tick-kind index, the SetCurrentIndex value of its kind, else
//   the number of records appended; 0 for unused positions and the leading 32-bit value.
// - NQGetSymbolTick copies records start..start+count-1 of the request's tick kind, each in the
//   request's record size (truncated or zero-padded), to the destination and answers the number
//   of the last record copied (start+count-1). It answers 0 and writes nothing when count <= 0,
//   start < 1, the record size <= 0, or the window reaches past the newest record appended (an
//   overriding current index does not make missing records fetchable).
// - NQGetSymbolHistDataBefore2 copies the newest n records of the period, oldest first, where n
//   is the smallest of the count asked for, the records stored and the whole records that fit in
//   `bytes`; it answers n (0: nothing copied). The other four integers are only journaled.
// - NQSymbolGetMinTick hands over a malloc'd block of the records from `first` (count <= 0: all
//   from `first`; a larger count than exists is cut to what exists) and answers the number of
//   records in it; 0 and a null block when `first` < 1 or lies past the last record.
// - NQSymbolGetMinDataUpdateRange writes the text set for the tick kind (SetMinUpdateRange); else,
//   when ticks of the kind were appended with minute record numbers, "a,b": the first minute
//   record number and the number of minute records (the last minus the first, plus 1) that the
//   ticks start..start+count-1 went into, the window cut to the ticks appended; "0,0" when the
//   window holds no tick or none of its ticks went into a minute record. Else it echoes
//   "start,count". The text is cut to 259 characters and always NUL-terminated within 260 bytes;
//   answers 1.
// - NQSymbolClearBuffer and NQSymbolUpdateData only journal and answer 1 (Answer changes that).
// - NQAddQuote answers registration numbers 1, 2, ... (0 for null codes); NQUpdateQuote and
//   NQRemoveQuote answer 1 for an open registration, else 0.
// - NQGetSpreadRule hands over a fresh malloc'd copy of the table and answers 1; with no table,
//   0 with a null block and count 0. Blocks handed over are the receiver's, freed with free.
#ifndef NQSERVICE_PLATFORM_RIVEDER_FEED_H_
#define NQSERVICE_PLATFORM_RIVEDER_FEED_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "proxy/riveder.h"

namespace riveder {

// One tick kind of a symbol, at the next free tick-kind index.
struct TickKindDef {
  std::int16_t tick_kind = 0;    // the tick kind number (host and proxy name)
  std::int16_t record_kind = 0;  // tick record kind, selects the layout (1..45)
  std::int16_t record_size = 0;  // bytes per record
  bool in_quote = false;         // the quote carries the newest record of this kind
  bool extent = false;           // tick views always extend to the newest record
};

// A readable symbol definition; turned into the 960-byte base attribute block.
struct SymbolDef {
  std::string code;      // at most 19 characters
  std::string alt_code;  // second code, at most 69 characters; empty when none
  std::int16_t type = 0;
  std::int16_t market_kind = 0;
  std::int16_t market_sub_kind = 0;
  std::int16_t price_decimals = 0;
  std::int16_t spread_rule_id = 0;
  std::vector<std::int32_t> sessions;  // start*10000+end in HHMM, at most 4
  std::int32_t lot_multiplier = 0;
  std::int16_t quote_record_kind = 0;
  std::int16_t quote_record_size = 0;
  std::vector<TickKindDef> tick_kinds;  // at most 22
};

// The 960-byte base attribute block a definition stands for.
NQService::NQSymbolBaseAttr MakeBaseAttr(const SymbolDef& def);

// Empties the store: symbols, handles, subscriptions, registrations, spread rules, journal and
// faults. Handles are numbered anew from 1.
void Reset();

// Defines (or redefines) a symbol; NQGetSymbol finds it by its code (exact text, as given at
// offset 2 of the block). DefineSymbolRaw takes the code from the block. Redefining replaces only
// the base attributes: market data, subscription counts and open handles stay.
void DefineSymbol(const SymbolDef& def);
void DefineSymbolRaw(const NQService::NQSymbolBaseAttr& attr);

// Market data of a defined symbol, by code. Unknown codes are ignored.
void SetQuoteRecord(const std::string& code, std::span<const std::uint8_t> record);
// Appends one record of the tick kind; records are numbered from 1 in order of appending, and the
// current index of the kind is the number of the newest one. Records of a kind the symbol does
// not list are kept and fetchable, but no current index reports them. `minute_number` (> 0) is
// the number of the minute record the tick went into, which NQSymbolGetMinDataUpdateRange
// answers from; 0 for none. Records may differ in size; each is fetched in the request's size.
void AppendTick(const std::string& code, std::int32_t tick_kind,
                std::span<const std::uint8_t> record, std::int32_t minute_number = 0);
// Overrides the current index reported for a tick kind (by default the number of records) until
// ClearTicks or Reset.
void SetCurrentIndex(const std::string& code, std::int32_t tick_kind, std::int32_t index);
// Drops the kind's records with their minute record numbers and its current index override, and
// the memory that held them; the next record appended is number 1 again.
void ClearTicks(const std::string& code, std::int32_t tick_kind);
// Minute records (40 bytes each) of a tick kind, replacing any earlier ones with the memory that
// held them.
void SetMinRecords(const std::string& code, std::int32_t tick_kind,
                   std::span<const NQService::NQMinTickRecord> records);
// The text NQSymbolGetMinDataUpdateRange answers for the tick kind (e.g. "5,3"); by default it
// echoes "start,count".
void SetMinUpdateRange(const std::string& code, std::int32_t tick_kind, const std::string& text);
// History records of a period (40-byte records for period 1, 64-byte bars otherwise), oldest
// first, replacing any earlier ones; given as raw bytes, a whole number of records.
void SetHistRecords(const std::string& code, std::int32_t period,
                    std::span<const std::uint8_t> records);
// Replaces the period's records from record `first` (numbered from 1) on with `records` (a whole
// number of records; a partial one at the end is dropped) and keeps the records before it; a
// `first` past the last record appends, one below 1 replaces everything. Costs the records
// written, not the history held: for a feed that appends a day's records or rewrites the newest.
void PutHistRecords(const std::string& code, std::int32_t period, std::int32_t first,
                    std::span<const std::uint8_t> records);
// A copy of the period's records, oldest first; empty for an unknown code or period.
std::vector<std::uint8_t> HistRecords(const std::string& code, std::int32_t period);
void SetHistAckDate(const std::string& code, std::int32_t period, std::int32_t date);
// Lot size of a period (0 = any period without its own value).
void SetLotSize(const std::string& code, std::int32_t period, std::int32_t lot_size);
// The spread rule table NQGetSpreadRule hands out (a fresh malloc'd copy on every call). An empty
// table means none: NQGetSpreadRule then answers 0 with a null block and count 0.
void SetSpreadRules(std::span<const NQService::SpreadRule> rows);
// Makes NQGetSpreadRule answer `result`, write `count` and hand over a fresh malloc'd block holding
// `rows` (at least one zeroed row when `rows` is empty), or a null block when `hand_block` is
// false, whatever table is set: for driving the receiver's failure paths (a failure that still
// hands over a block, a negative count, count 0 with a block, success without a block). Stays in
// force until ClearSpreadRuleAnswer, ClearFaults or Reset.
void SetSpreadRuleAnswer(std::int32_t result, std::span<const NQService::SpreadRule> rows,
                         std::int32_t count, bool hand_block = true);
void ClearSpreadRuleAnswer();

// Fast feed path: resolve a code once, then append ticks, set the quote record and add or replace
// minute records through the reference, without looking the code up again or copying a series.
struct Symbol;  // the store's entry of one symbol

// A defined symbol of the store. Cheap to copy. Stays valid while the symbol is redefined; Reset
// makes every reference taken before it stale, and the calls below then do nothing and answer
// false (an empty reference answers false too).
class FeedRef {
 public:
  FeedRef() = default;
  bool empty() const { return symbol_ == nullptr; }

 private:
  friend FeedRef FeedSymbol(const std::string& code);
  friend class FeedBatch;
  Symbol* symbol_ = nullptr;
  std::uint64_t epoch_ = 0;
};

// The reference of a defined symbol; empty for an unknown code.
FeedRef FeedSymbol(const std::string& code);

// Several feed steps on one symbol under one hold of the store lock: a proxy caller on another
// thread sees all of them or none, and the lock is taken once. While a batch is alive, its thread
// must call no other function of this header and no proxy function (the lock is not re-entrant).
// Not copyable; one thread uses it. (Within a build of this library that fills the store from
// elsewhere, a thread holding the whole store for one step, StoreHold in riveder_store.h, may open
// batches and call the other functions of this header: they join its hold.)
class FeedBatch {
 public:
  explicit FeedBatch(const FeedRef& ref);
  FeedBatch(const FeedBatch&) = delete;
  FeedBatch& operator=(const FeedBatch&) = delete;

  // False for an empty or stale reference: every step then does nothing and answers false.
  bool ok() const { return symbol_ != nullptr; }

  // As AppendTick and SetQuoteRecord by code.
  bool AppendTick(std::int32_t tick_kind, std::span<const std::uint8_t> record,
                  std::int32_t minute_number = 0);
  bool SetQuoteRecord(std::span<const std::uint8_t> record);
  // Minute record `number` (from 1) of the tick kind: replaces it when it exists, appends it when
  // it is the next one (count + 1); any other number answers false and changes nothing.
  bool PutMinRecord(std::int32_t tick_kind, std::int32_t number,
                    const NQService::NQMinTickRecord& record);
  // As ClearTicks, SetMinRecords, PutHistRecords and SetHistAckDate by code.
  bool ClearTicks(std::int32_t tick_kind);
  bool SetMinRecords(std::int32_t tick_kind, std::span<const NQService::NQMinTickRecord> records);
  bool PutHistRecords(std::int32_t period, std::int32_t first,
                      std::span<const std::uint8_t> records);
  bool SetHistAckDate(std::int32_t period, std::int32_t date);

 private:
  std::unique_lock<std::mutex> lock_;  // empty under a StoreHold of this thread
  Symbol* symbol_ = nullptr;
};

// One step each, under one hold of the lock each.
bool AppendTick(const FeedRef& ref, std::int32_t tick_kind, std::span<const std::uint8_t> record,
                std::int32_t minute_number = 0);
bool SetQuoteRecord(const FeedRef& ref, std::span<const std::uint8_t> record);
bool PutMinRecord(const FeedRef& ref, std::int32_t tick_kind, std::int32_t number,
                  const NQService::NQMinTickRecord& record);

// Proxy functions, as named in the journal and in fault injection.
enum class Fn {
  GetSymbol,
  GetSymbolBaseAttr,
  ReleaseSymbol,
  SymbolAddQuote,
  SymbolRemoveQuote,
  SymbolAddTick,
  SymbolRemoveTick,
  SymbolAddHistData,
  SymbolRemoveHistData,
  SymbolAddMinData,
  SymbolRemoveMinData,
  GetSymbolLotSize,
  GetSymbolQuote,
  GetSymbolCurrentIndex,
  GetSymbolTick,
  GetSymbolHistDataCount,
  GetSymbolHistDataBefore2,
  GetSymbolHistAckDate,
  SymbolGetMinDataUpdateRange,
  SymbolGetMinTickCount,
  SymbolGetMinTick,
  SymbolClearBuffer,
  SymbolUpdateData,
  AddQuote,
  UpdateQuote,
  RemoveQuote,
  GetSpreadRule,
  kCount
};
const char* FnName(Fn fn);  // "NQGetSymbol", "NQSymbolAddTick", ...

// One journal entry: the function, its integer arguments in order (handles, kinds, periods,
// counts, modes, registrations; pointers are left out), its text argument (code, codes or client
// identity; empty when none) and the result it gave (after fault injection).
//
// Records passed in are unfolded into `args` after the handle:
//   NQGetSymbolQuote:  {h, carried count, quote record size}   (the layout's fields)
//   NQGetSymbolTick:   {h, tick kind, start, count, record size} (the request's fields)
// and copied whole into `input` (the 96-byte layout, the 16-byte request; empty for every other
// function and for a null record). NQSymbolGetMinDataUpdateRange journals the text it wrote (empty
// when it wrote none); NQGetSpreadRule journals no arguments.
struct Call {
  Fn fn;
  std::vector<std::int64_t> args;
  std::string text;
  std::int64_t result = 0;
  std::vector<std::uint8_t> input;
};

std::vector<Call> Journal();
std::vector<Call> Journal(Fn fn);     // only the calls of one function
std::optional<Call> LastCall(Fn fn);  // the newest call of one function, if any
int CallCount(Fn fn);
void ClearJournal();
// Journaling on (default) or off, e.g. for benchmarks that make millions of calls. Reset turns it
// back on.
void EnableJournal(bool on);

// Fault injection. `Fail` makes the function answer its failure value (0, or null and 0 for the
// handing-over functions) and do nothing else; `Answer` makes it answer `value` (truncated to 32
// bits) instead of its own result (side effects still happen). With a code, only calls for that
// symbol's handle are affected (for functions without a handle, calls naming that code:
// NQGetSymbol by its code, NQAddQuote / NQUpdateQuote when the code is one of the listed codes,
// NQRemoveQuote when the registration lists it; NQGetSpreadRule names no code). A call with a
// handle that is not open is affected only by faults without a code. `times` < 0: until cleared;
// otherwise the fault ends after that many affected calls. When several faults apply, a Fail wins
// over an Answer, and among the same sort the one set first wins; only the one that applies is
// used up. ClearFaults also clears SetSpreadRuleAnswer.
void Fail(Fn fn, const std::string& code = {}, int times = -1);
void Answer(Fn fn, std::int64_t value, const std::string& code = {}, int times = -1);
void ClearFaults();

// Bytes of memory the store holds for a symbol's market data, capacity included: for checking
// that a day's records are let go with the day. Zeros for an unknown code.
struct HeldBytes {
  std::size_t ticks = 0;    // tick records of every kind, with their minute numbers
  std::size_t minutes = 0;  // minute records of every kind
  std::size_t history = 0;  // history records of every period
};
HeldBytes Held(const std::string& code);

// Subscription counts of a symbol, as the proxy counts them (never below zero).
int QuoteSubscriptions(const std::string& code);
int TickSubscriptions(const std::string& code, std::int32_t tick_kind);
int HistSubscriptions(const std::string& code, std::int32_t period);
int MinSubscriptions(const std::string& code);
// Handles opened with NQGetSymbol and not yet released.
int OpenHandles();
// Quote registrations made by NQAddQuote and not yet removed, and the codes of one.
int OpenRegistrations();
std::string RegistrationCodes(std::int32_t registration);

}  // namespace riveder

#endif  // NQSERVICE_PLATFORM_RIVEDER_FEED_H_
