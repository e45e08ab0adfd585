// The feed, journal and fault-injection API over the in-memory store.
#include "riveder/riveder_feed.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "riveder/riveder_store.h"

namespace riveder {

using NQService::NQSymbolBaseAttr;

namespace {

// Runs `f` on the symbol of `code` under the store lock; unknown codes are ignored.
template <typename F>
void WithSymbol(const std::string& code, F f) {
  // The callback runs while the lock is held, so a lambda passed here works on the symbol directly
  // and leaves the locking functions of this API alone. The symbol pointer is used only inside
  // this hold.
  Store& s = Store::Get();
  const FeedLock lock(s);
  if (Symbol* sym = s.FindCode(code)) f(*sym);
}

// Read counterpart of WithSymbol: the callback gets a const symbol and returns an int, and an
// unknown code gives 0, the same answer as a symbol with no subscriptions.
template <typename F>
int ReadSymbol(const std::string& code, F f) {
  Store& s = Store::Get();
  const FeedLock lock(s);
  const Symbol* sym = s.FindCode(code);
  return sym == nullptr ? 0 : f(*sym);
}

// Copies at most size - 1 bytes and writes no terminator itself: the block must already be zeroed,
// so the bytes after the text end it. For a field of 20 bytes, a text of 25 characters keeps its
// first 19.
void PutText(NQSymbolBaseAttr& attr, int offset, int size, const std::string& text) {
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(attr.bytes + offset, text.data(), n);
}

}  // namespace

NQSymbolBaseAttr MakeBaseAttr(const SymbolDef& def) {
  // Zeroing the whole block first is what terminates the texts written by PutText and leaves
  // unused session and tick-kind entries at 0.
  NQSymbolBaseAttr a{};
  StoreI16(a.bytes, NQSymbolBaseAttr::kType, def.type);
  PutText(a, NQSymbolBaseAttr::kCode, NQSymbolBaseAttr::kCodeSize, def.code);
  PutText(a, NQSymbolBaseAttr::kAltCode, NQSymbolBaseAttr::kAltCodeSize, def.alt_code);
  StoreI16(a.bytes, NQSymbolBaseAttr::kMarketKind, def.market_kind);
  StoreI16(a.bytes, NQSymbolBaseAttr::kMarketSubKind, def.market_sub_kind);
  StoreI16(a.bytes, NQSymbolBaseAttr::kPriceDecimals, def.price_decimals);
  StoreI16(a.bytes, NQSymbolBaseAttr::kSpreadRuleId, def.spread_rule_id);
  // Sessions beyond the block's capacity are dropped, since writing them would run into the fields
  // that follow.
  const std::size_t sessions =
      std::min(def.sessions.size(), static_cast<std::size_t>(NQSymbolBaseAttr::kSessionCount));
  for (std::size_t i = 0; i < sessions; ++i) {
    // Sessions are 32-bit values stored back to back, so session i = 2 lands 8 bytes after
    // kSessions.
    StoreI32(a.bytes, NQSymbolBaseAttr::kSessions + 4 * static_cast<int>(i), def.sessions[i]);
  }
  StoreI32(a.bytes, NQSymbolBaseAttr::kLotMultiplier, def.lot_multiplier);
  StoreI16(a.bytes, NQSymbolBaseAttr::kQuoteRecordKind, def.quote_record_kind);
  StoreI16(a.bytes, NQSymbolBaseAttr::kQuoteRecordSize, def.quote_record_size);
  // The clamped number is both stored as the tick-kind count and used as the loop bound, so the
  // block never announces an entry that was not filled in.
  const int kinds = static_cast<int>(
      std::min(def.tick_kinds.size(), static_cast<std::size_t>(NQService::kMaxTickKinds)));
  StoreI16(a.bytes, NQSymbolBaseAttr::kTickKindCount, kinds);
  for (int i = 0; i < kinds; ++i) {
    const TickKindDef& t = def.tick_kinds[static_cast<std::size_t>(i)];
    // The tick-kind fields are parallel arrays, one per field, not an array of structs. Entry i
    // lies 2 * i bytes into the 16-bit arrays and 4 * i bytes into the 32-bit ones: entry 3 is at
    // 6 and at 12.
    StoreI16(a.bytes, NQSymbolBaseAttr::kTickRecordKind + 2 * i, t.record_kind);
    StoreI16(a.bytes, NQSymbolBaseAttr::kTickKind + 2 * i, t.tick_kind);
    StoreI16(a.bytes, NQSymbolBaseAttr::kTickRecordSize + 2 * i, t.record_size);
    StoreI32(a.bytes, NQSymbolBaseAttr::kInQuote + 4 * i, t.in_quote ? 1 : 0);
    StoreI32(a.bytes, NQSymbolBaseAttr::kExtent + 4 * i, t.extent ? 1 : 0);
  }
  return a;
}

void Reset() {
  Store& s = Store::Get();
  const FeedLock lock(s);
  s.ResetLocked();
}

void DefineSymbol(const SymbolDef& def) { DefineSymbolRaw(MakeBaseAttr(def)); }

void DefineSymbolRaw(const NQSymbolBaseAttr& attr) {
  // One byte longer than the code field and zeroed, so a raw block whose code fills the field
  // without a NUL still gives a terminated string.
  char text[NQSymbolBaseAttr::kCodeSize + 1] = {};
  std::memcpy(text, attr.bytes + NQSymbolBaseAttr::kCode, NQSymbolBaseAttr::kCodeSize);
  const std::string code(text);
  Store& s = Store::Get();
  const FeedLock lock(s);
  // operator[] creates the entry for a new code and finds the existing one for a known code.
  // Assigning into that entry, not replacing it, is what keeps market data, counts and earlier
  // FeedRefs intact on redefinition.
  Symbol& sym = s.symbols[code];
  sym.code = code;
  sym.SetAttr(attr);
}

void SetQuoteRecord(const std::string& code, std::span<const std::uint8_t> record) {
  WithSymbol(code, [&](Symbol& sym) { sym.quote.assign(record.begin(), record.end()); });
}

void AppendTick(const std::string& code, std::int32_t tick_kind,
                std::span<const std::uint8_t> record, std::int32_t minute_number) {
  WithSymbol(code, [&](Symbol& sym) { sym.MakeTicks(tick_kind).Append(record, minute_number); });
}

void SetCurrentIndex(const std::string& code, std::int32_t tick_kind, std::int32_t index) {
  WithSymbol(code, [&](Symbol& sym) { sym.MakeTicks(tick_kind).index_override = index; });
}

void ClearTicks(const std::string& code, std::int32_t tick_kind) {
  WithSymbol(code, [&](Symbol& sym) { sym.DropTicks(tick_kind); });
}

void SetMinRecords(const std::string& code, std::int32_t tick_kind,
                   std::span<const NQService::NQMinTickRecord> records) {
  // The lock is released between resolving the code and opening the batch. A Reset that slips in
  // between changes the epoch, so the batch finds the reference stale and does nothing. An unknown
  // code gives an empty reference with the same effect.
  FeedBatch(FeedSymbol(code)).SetMinRecords(tick_kind, records);
}

void SetMinUpdateRange(const std::string& code, std::int32_t tick_kind, const std::string& text) {
  WithSymbol(code, [&](Symbol& sym) { sym.min_ranges[tick_kind] = text; });
}

void SetHistRecords(const std::string& code, std::int32_t period,
                    std::span<const std::uint8_t> records) {
  // Starting at record 1 keeps none of the earlier records, which turns the partial write into a
  // full replacement.
  PutHistRecords(code, period, 1, records);
}

void PutHistRecords(const std::string& code, std::int32_t period, std::int32_t first,
                    std::span<const std::uint8_t> records) {
  FeedBatch(FeedSymbol(code)).PutHistRecords(period, first, records);
}

std::vector<std::uint8_t> HistRecords(const std::string& code, std::int32_t period) {
  Store& s = Store::Get();
  const FeedLock lock(s);
  const Symbol* sym = s.FindCode(code);
  if (sym == nullptr) return {};
  const auto it = sym->hist.find(period);
  // The lookup uses find, so asking for a period without history adds no empty entry for it. The
  // bytes are copied before the lock is released.
  return it == sym->hist.end() ? std::vector<std::uint8_t>() : it->second;
}

void SetHistAckDate(const std::string& code, std::int32_t period, std::int32_t date) {
  WithSymbol(code, [&](Symbol& sym) { sym.SetAckDate(period, date); });
}

void SetLotSize(const std::string& code, std::int32_t period, std::int32_t lot_size) {
  WithSymbol(code, [&](Symbol& sym) { sym.lot_sizes[period] = lot_size; });
}

void SetSpreadRules(std::span<const NQService::SpreadRule> rows) {
  Store& s = Store::Get();
  const FeedLock lock(s);
  s.spread_rules.assign(rows.begin(), rows.end());
}

void SetSpreadRuleAnswer(std::int32_t result, std::span<const NQService::SpreadRule> rows,
                         std::int32_t count, bool hand_block) {
  Store& s = Store::Get();
  const FeedLock lock(s);
  // The rows are copied into the store, so the caller's span need not outlive this call.
  s.spread_answer = SpreadRuleAnswer{
      result, std::vector<NQService::SpreadRule>(rows.begin(), rows.end()), count, hand_block};
}

void ClearSpreadRuleAnswer() {
  Store& s = Store::Get();
  const FeedLock lock(s);
  s.spread_answer.reset();
}

FeedRef FeedSymbol(const std::string& code) {
  Store& s = Store::Get();
  const FeedLock lock(s);
  FeedRef ref;
  // Pointer and epoch are read under one hold, so they describe the same state of the store; a
  // Reset in between could otherwise pair an old pointer with a new epoch.
  ref.symbol_ = s.FindCode(code);
  ref.epoch_ = s.epoch;
  return ref;
}

FeedBatch::FeedBatch(const FeedRef& ref) : lock_(Store::Get().mu, std::defer_lock) {
  // The mutex is not recursive, so a thread that already holds the store must not lock it again.
  // In that case lock_ stays unowned and its destructor releases nothing, leaving the release to
  // the outer hold.
  if (!Store::HeldHere()) lock_.lock();
  // Symbols stay where they are until a Reset, which changes the epoch.
  if (ref.epoch_ == Store::Get().epoch) symbol_ = ref.symbol_;
}

bool FeedBatch::AppendTick(std::int32_t tick_kind, std::span<const std::uint8_t> record,
                           std::int32_t minute_number) {
  if (symbol_ == nullptr) return false;
  symbol_->MakeTicks(tick_kind).Append(record, minute_number);
  return true;
}

bool FeedBatch::SetQuoteRecord(std::span<const std::uint8_t> record) {
  if (symbol_ == nullptr) return false;
  symbol_->quote.assign(record.begin(), record.end());
  return true;
}

bool FeedBatch::PutMinRecord(std::int32_t tick_kind, std::int32_t number,
                             const NQService::NQMinTickRecord& record) {
  // Numbers below 1 are refused before the map is touched, so they create no entry for the tick
  // kind.
  if (symbol_ == nullptr || number < 1) return false;
  std::vector<NQService::NQMinTickRecord>& records = symbol_->minutes[tick_kind];
  // Record numbers start at 1, vector positions at 0. With 3 records held, number 2 replaces
  // position 1, number 4 appends at position 3, and number 5 is refused because it would leave a
  // gap.
  const auto at = static_cast<std::size_t>(number) - 1;
  if (at < records.size()) {
    records[at] = record;
  } else if (at == records.size()) {
    records.push_back(record);
  } else {
    return false;
  }
  return true;
}

bool FeedBatch::ClearTicks(std::int32_t tick_kind) {
  if (symbol_ == nullptr) return false;
  symbol_->DropTicks(tick_kind);
  return true;
}

bool FeedBatch::SetMinRecords(std::int32_t tick_kind,
                              std::span<const NQService::NQMinTickRecord> records) {
  if (symbol_ == nullptr) return false;
  // A fresh vector: the records of before go with their memory (a new day starts with none, and
  // must not keep the capacity of the day that ended).
  std::vector<NQService::NQMinTickRecord>(records.begin(), records.end())
      .swap(symbol_->minutes[tick_kind]);
  return true;
}

bool FeedBatch::PutHistRecords(std::int32_t period, std::int32_t first,
                               std::span<const std::uint8_t> records) {
  if (symbol_ == nullptr) return false;
  const std::size_t size = HistRecordSize(period);
  // Integer division drops a partial record at the end: 150 bytes of 64-byte bars give 2 whole
  // bars, 128 bytes.
  const std::size_t whole = records.size() / size * size;
  std::vector<std::uint8_t>& held = symbol_->hist[period];
  const std::size_t count = held.size() / size;
  // Values below 1 are handled apart because, cast to an unsigned type, they would become huge and
  // min would keep all records instead of none. With 5 records held, first = 4 keeps 3, while
  // first = 9 keeps all 5 and so appends.
  const std::size_t keep = first <= 1 ? 0 : std::min(count, static_cast<std::size_t>(first) - 1);
  // Cutting back to the kept records before inserting makes the new ones follow directly. With 3
  // kept and 3 written the period ends up with 6, whatever it held from record 4 on.
  held.resize(keep * size);
  held.insert(held.end(), records.begin(), records.begin() + static_cast<std::ptrdiff_t>(whole));
  return true;
}

bool FeedBatch::SetHistAckDate(std::int32_t period, std::int32_t date) {
  if (symbol_ == nullptr) return false;
  symbol_->SetAckDate(period, date);
  return true;
}

bool AppendTick(const FeedRef& ref, std::int32_t tick_kind, std::span<const std::uint8_t> record,
                std::int32_t minute_number) {
  // The temporary batch lives until the end of this statement, so the lock covers the whole step
  // and is released on return. Several steps that must be seen together need one named FeedBatch
  // instead.
  return FeedBatch(ref).AppendTick(tick_kind, record, minute_number);
}

bool SetQuoteRecord(const FeedRef& ref, std::span<const std::uint8_t> record) {
  return FeedBatch(ref).SetQuoteRecord(record);
}

bool PutMinRecord(const FeedRef& ref, std::int32_t tick_kind, std::int32_t number,
                  const NQService::NQMinTickRecord& record) {
  return FeedBatch(ref).PutMinRecord(tick_kind, number, record);
}

const char* FnName(Fn fn) {
  // Indexed by the enum value, so the order must match Fn exactly. The assertion below catches a
  // missing or extra name but not two names swapped.
  static constexpr const char* kNames[] = {
      "NQGetSymbol",
      "NQGetSymbolBaseAttr",
      "NQReleaseSymbol",
      "NQSymbolAddQuote",
      "NQSymbolRemoveQuote",
      "NQSymbolAddTick",
      "NQSymbolRemoveTick",
      "NQSymbolAddHistData",
      "NQSymbolRemoveHistData",
      "NQSymbolAddMinData",
      "NQSymbolRemoveMinData",
      "NQGetSymbolLotSize",
      "NQGetSymbolQuote",
      "NQGetSymbolCurrentIndex",
      "NQGetSymbolTick",
      "NQGetSymbolHistDataCount",
      "NQGetSymbolHistDataBefore2",
      "NQGetSymbolHistAckDate",
      "NQSymbolGetMinDataUpdateRange",
      "NQSymbolGetMinTickCount",
      "NQSymbolGetMinTick",
      "NQSymbolClearBuffer",
      "NQSymbolUpdateData",
      "NQAddQuote",
      "NQUpdateQuote",
      "NQRemoveQuote",
      "NQGetSpreadRule",
  };
  static_assert(std::size(kNames) == static_cast<std::size_t>(Fn::kCount));
  const auto i = static_cast<std::size_t>(fn);
  // The bound check covers kCount and other values outside the list, which give an empty string; a
  // negative value becomes a huge index after the cast and ends here too.
  return i < std::size(kNames) ? kNames[i] : "";
}

std::vector<Call> Journal() {
  Store& s = Store::Get();
  const FeedLock lock(s);
  // Returns a copy made under the lock, so the caller can walk it while other threads go on adding
  // calls.
  return s.journal;
}

std::vector<Call> Journal(Fn fn) {
  Store& s = Store::Get();
  const FeedLock lock(s);
  std::vector<Call> out;
  for (const Call& c : s.journal) {
    if (c.fn == fn) out.push_back(c);
  }
  return out;
}

std::optional<Call> LastCall(Fn fn) {
  Store& s = Store::Get();
  const FeedLock lock(s);
  // Walks from the newest entry back, so the first match is the last call made. It is returned by
  // value and stays valid after ClearJournal.
  for (auto it = s.journal.rbegin(); it != s.journal.rend(); ++it) {
    if (it->fn == fn) return *it;
  }
  return std::nullopt;
}

int CallCount(Fn fn) {
  Store& s = Store::Get();
  const FeedLock lock(s);
  return static_cast<int>(std::count_if(s.journal.begin(), s.journal.end(),
                                        [fn](const Call& c) { return c.fn == fn; }));
}

void ClearJournal() {
  Store& s = Store::Get();
  const FeedLock lock(s);
  s.journal.clear();
}

void EnableJournal(bool on) {
  Store& s = Store::Get();
  const FeedLock lock(s);
  s.journal_enabled = on;
}

void Fail(Fn fn, const std::string& code, int times) {
  // A fault for zero calls is not stored at all, since only a negative count means "until
  // cleared".
  if (times == 0) return;
  Store& s = Store::Get();
  const FeedLock lock(s);
  // New faults go to the end of the list, which preserves the order in which they were set;
  // precedence among faults of one sort depends on it.
  s.faults.push_back(Fault{fn, true, 0, code, times});
}

void Answer(Fn fn, std::int64_t value, const std::string& code, int times) {
  if (times == 0) return;
  Store& s = Store::Get();
  const FeedLock lock(s);
  // The false flag marks an answer that overrides the result, where Fail stores true and a value
  // of 0.
  s.faults.push_back(Fault{fn, false, value, code, times});
}

void ClearFaults() {
  Store& s = Store::Get();
  const FeedLock lock(s);
  s.faults.clear();
  s.spread_answer.reset();
}

HeldBytes Held(const std::string& code) {
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  HeldBytes held;
  const Symbol* sym = s.FindCode(code);
  if (sym == nullptr) return held;
  held.ticks = sym->TickBytes();
  for (const auto& [kind, records] : sym->minutes) {
    // Counts capacity, not size, so memory kept by a vector after its records were removed still
    // shows up.
    held.minutes += records.capacity() * sizeof(NQService::NQMinTickRecord);
  }
  // History is held as raw bytes, so the capacity is already a byte count and needs no record
  // size.
  for (const auto& [period, records] : sym->hist) held.history += records.capacity();
  return held;
}

int QuoteSubscriptions(const std::string& code) {
  return ReadSymbol(code, [](const Symbol& sym) { return sym.quote_subs; });
}

int TickSubscriptions(const std::string& code, std::int32_t tick_kind) {
  return ReadSymbol(code, [&](const Symbol& sym) {
    // The symbol is const here and the lookup uses find, so querying a tick kind that was never
    // subscribed gives 0 without adding an entry.
    const auto it = sym.tick_subs.find(tick_kind);
    return it == sym.tick_subs.end() ? 0 : it->second;
  });
}

int HistSubscriptions(const std::string& code, std::int32_t period) {
  return ReadSymbol(code, [&](const Symbol& sym) {
    const auto it = sym.hist_subs.find(period);
    return it == sym.hist_subs.end() ? 0 : it->second;
  });
}

int MinSubscriptions(const std::string& code) {
  return ReadSymbol(code, [](const Symbol& sym) { return sym.min_subs; });
}

int OpenHandles() {
  Store& s = Store::Get();
  const FeedLock lock(s);
  return s.OpenHandleCount();
}

int OpenRegistrations() {
  Store& s = Store::Get();
  const FeedLock lock(s);
  return static_cast<int>(s.registrations.size());
}

std::string RegistrationCodes(std::int32_t registration) {
  Store& s = Store::Get();
  const FeedLock lock(s);
  const auto it = s.registrations.find(registration);
  // An unknown or removed registration gives an empty string; a known one gives a copy of its
  // codes, made before the lock is released.
  return it == s.registrations.end() ? std::string() : it->second;
}

}  // namespace riveder
