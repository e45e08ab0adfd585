/*
 * Keeps the symbols, open handles, tick records and faults that the proxy functions work on under
 * one mutex. A handle leads to a Symbol through a direct table or a map, and the pair found last
 * is remembered; a Symbol leads to its TickSeries by tick kind. A series puts its records into
 * ChunkedSlots, which grow by whole chunks so that written slots stay where they are, and it lays
 * them out anew only for a record larger than its slots. The Store methods here take no lock
 * themselves, so callers must hold it.
 */
#include "riveder/riveder_store.h"

#include <algorithm>
#include <utility>

namespace riveder {
namespace {

// Whether this thread holds the store through a StoreHold.
thread_local bool t_store_held = false;

}  // namespace

// Tells only of a StoreHold on this thread; the proxy functions' own lock guards do not set the
// flag. Code that may run inside a hold can ask here before it locks the mutex, which is not
// recursive.
bool Store::HeldHere() { return t_store_held; }

StoreHold::StoreHold() {
  Store::Get().mu.lock();
  t_store_held = true;
}

StoreHold::~StoreHold() {
  // Cleared while the mutex is still held, so the flag is never true without the lock. Holds must
  // not be nested on one thread, since the second lock would wait on the first.
  t_store_held = false;
  Store::Get().mu.unlock();
}

using NQService::kMaxTickKinds;
using NQService::NQCurrentIndex;
using NQService::NQSymbolBaseAttr;

namespace {

constexpr std::size_t kFirstChunkBytes = 1024;
constexpr std::size_t kLastChunkBytes = 65536;

// The largest shift s with 2^s slots of `slot` bytes in `bytes` (0 when one slot is larger).
int ShiftFor(std::size_t bytes, std::size_t slot) {
  // For slots of 40 bytes, 1024 / 40 is 25, whose bit width is 5, so the shift is 4 and the first
  // chunk has 16 slots; 65536 / 40 is 1638, which gives shift 10 and 1024 slots.
  const std::size_t slots = bytes / slot;
  return slots <= 1 ? 0 : std::bit_width(slots) - 1;
}

void StoreU32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

// Drops all slots and fixes the slot size until the next Start. A size of 0 becomes 1 because
// ShiftFor divides by it, and INT64_MAX in tail_first_ lies above every real index while there is
// no tail chunk.
void ChunkedSlots::Start(std::size_t slot_size) {
  chunks_.clear();
  tail_ = nullptr;
  tail_first_ = INT64_MAX;
  size_ = 0;
  slot_size_ = slot_size == 0 ? 1 : slot_size;
  first_shift_ = ShiftFor(kFirstChunkBytes, slot_size_);
  last_shift_ = std::max(first_shift_, ShiftFor(kLastChunkBytes, slot_size_));
}

std::uint8_t* ChunkedSlots::Append() {
  const Place p = PlaceOf(size_);
  // A chunk is added only when the next slot falls just past the last one. Growing the vector
  // moves the pointers but not the chunks, so earlier slot addresses stay good. A new slot's bytes
  // are uninitialized until the caller writes them.
  if (p.chunk == chunks_.size()) {
    chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(
        static_cast<std::size_t>(p.chunk_slots) * slot_size_));
    tail_ = chunks_.back().get();
    tail_first_ = size_;
  }
  ++size_;
  return chunks_[p.chunk].get() + static_cast<std::size_t>(p.offset) * slot_size_;
}

void TickSeries::Widen(std::size_t slot) {
  // As soon as one size differs, every record needs its own, so those held so far are entered with
  // the common stride. After three records of 40 bytes, a fourth of 56 leaves 40, 40, 40 here, and
  // Append adds the 56.
  if (uniform_) {
    sizes_.Start(4);
    for (std::int64_t n = 0; n < count_; ++n) {
      StoreU32(sizes_.Append(), static_cast<std::uint32_t>(stride_));
    }
    uniform_ = false;
  }
  if (slot <= records_.slot_size()) return;
  // A record larger than every one before: the slots are laid out again, once per new largest
  // size (sizes do not change in a feed; this is for hand-made records).
  ChunkedSlots wider;
  wider.Start(slot);
  for (std::int64_t n = 1; n <= count_; ++n) {
    const std::span<const std::uint8_t> r = Record(n);
    std::uint8_t* to = wider.Append();
    if (!r.empty()) std::memcpy(to, r.data(), r.size());
  }
  // The old slots are given up only now because Record reads from them during the copy.
  records_ = std::move(wider);
}

void TickSeries::Append(std::span<const std::uint8_t> record, std::int32_t minute_number) {
  if (count_ == 0) {
    stride_ = record.size();
    uniform_ = true;
    records_.Start(stride_);
  } else if (!uniform_ || record.size() != stride_) {
    Widen(record.size());
  }
  std::uint8_t* slot = records_.Append();
  if (!record.empty()) std::memcpy(slot, record.data(), record.size());
  if (!uniform_) StoreU32(sizes_.Append(), static_cast<std::uint32_t>(record.size()));
  // Minute numbers are kept from the first record that has one, and the earlier records are then
  // filled in with 0 for none. If the third record is the first with a number, two zeros go before
  // it.
  if (minute_number > 0 || has_minutes_) {
    const std::int32_t number = minute_number > 0 ? minute_number : 0;
    if (!has_minutes_) {
      minutes_.Start(4);
      for (std::int64_t n = 0; n < count_; ++n) StoreU32(minutes_.Append(), 0);
      has_minutes_ = true;
    }
    StoreU32(minutes_.Append(), static_cast<std::uint32_t>(number));
    if (number != 0) {
      // Zeros are left out of this test: 5, 0, 6 still counts as ascending, while 6, 0, 5 does
      // not.
      if (number < last_minute_) minutes_ascending_ = false;
      last_minute_ = number;
    }
  }
  // Raised last, because Widen and the filling in of minute numbers take it as the number of
  // records before this one.
  ++count_;
}

void TickSeries::CopyWindow(std::int64_t first, std::int64_t last, std::uint8_t* out,
                            std::size_t size) const {
  // When all records have the asked size, whole runs of neighboring slots are copied at once;
  // otherwise each record is fitted by itself. Records count from 1 and slots from 0, hence the
  // minus 1.
  if (uniform_ && stride_ == size) {
    records_.ForRuns(first - 1, last - 1, [&](const std::uint8_t* run, std::int64_t slots) {
      const std::size_t bytes = static_cast<std::size_t>(slots) * size;
      std::memcpy(out, run, bytes);
      out += bytes;
    });
    return;
  }
  for (std::int64_t n = first; n <= last; ++n) {
    CopyPadded(out + static_cast<std::size_t>(n - first) * size, size, Record(n));
  }
}

std::pair<std::int32_t, std::int32_t> TickSeries::MinuteRange(std::int64_t first,
                                                              std::int64_t last) const {
  first = std::max<std::int64_t>(first, 1);
  // Without minute numbers `last` becomes 0, no loop runs and the answer is {0, 0}.
  last = std::min<std::int64_t>(last, has_minutes_ ? minutes_.size() : 0);
  std::int32_t low = 0;
  std::int32_t high = 0;
  if (minutes_ascending_) {
    // The numbers follow the records: the first and the last nonzero one bound the range, and
    // they are found at once in the common case of a number on every record.
    for (std::int64_t n = first; n <= last && low == 0; ++n) low = MinuteOf(n);
    for (std::int64_t n = last; n >= first && high == 0; --n) high = MinuteOf(n);
  } else {
    for (std::int64_t n = first; n <= last; ++n) {
      const std::int32_t m = MinuteOf(n);
      if (m == 0) continue;
      if (low == 0 || m < low) low = m;
      if (m > high) high = m;
    }
  }
  if (low == 0) return {0, 0};
  // Minutes 10, 0 and 12 give {10, 3}: the second number spans the minutes from lowest to highest,
  // including those without a tick.
  return {low, static_cast<std::int32_t>(static_cast<std::int64_t>(high) - low + 1)};
}

int Symbol::TickKindCount() const {
  const std::int32_t n = LoadI16(attr_.bytes, NQSymbolBaseAttr::kTickKindCount);
  return std::clamp(n, 0, kMaxTickKinds);
}

std::int32_t Symbol::TickKindAt(int i) const {
  return LoadI16(attr_.bytes, NQSymbolBaseAttr::kTickKind + 2 * i);
}

bool Symbol::ListsTickKind(std::int32_t tick_kind) const {
  const int n = TickKindCount();
  for (int i = 0; i < n; ++i) {
    if (TickKindAt(i) == tick_kind) return true;
  }
  return false;
}

// The view holds pointers into ticks_, so it is right only while the listed kinds and the series
// in ticks_ stay as they are now.
void Symbol::RebuildView() const {
  by_index_.count = TickKindCount();
  for (int i = 0; i < by_index_.count; ++i) {
    const std::int32_t kind = TickKindAt(i);
    const auto it = ticks_.find(kind);
    by_index_.kinds[static_cast<std::size_t>(i)] = kind;
    by_index_.series[static_cast<std::size_t>(i)] = it == ticks_.end() ? nullptr : &it->second;
  }
  by_index_valid_ = true;
}

void Symbol::FillCurrentIndex(NQCurrentIndex* index) const {
  // Zeros copied from a constant block, which compiles to a few wide stores where a memset of
  // this size becomes a string instruction that costs more than the indexes themselves.
  static constexpr std::uint8_t kZeros[sizeof(index->bytes)] = {};
  std::memcpy(index->bytes, kZeros, sizeof(kZeros));
  const ByIndex& view = View();
  for (int i = 0; i < view.count; ++i) {
    const TickSeries* series = view.series[static_cast<std::size_t>(i)];
    if (series != nullptr) {
      // The place follows the order of the attribute list, not the kind's number: with kinds 3 and
      // 7 listed, 7 goes to offset 4. A kind without a series keeps its zero.
      StoreI32(index->bytes, NQCurrentIndex::kIndexes + 4 * i, series->CurrentIndex());
    }
  }
}

void Store::ResetLocked() {
  symbols.clear();
  // The handle tables and the remembered pair point into `symbols`, so they have to be emptied
  // along with it.
  direct_handles_.clear();
  other_handles_.clear();
  open_handles_ = 0;
  last_handle_ = 0;
  last_symbol_ = nullptr;
  ++epoch;
  next_handle = 1;
  registrations.clear();
  next_registration = 1;
  spread_rules.clear();
  spread_answer.reset();
  journal.clear();
  journal_enabled = true;
  faults.clear();
}

Symbol* Store::FindSlow(std::int32_t h) {
  Symbol* symbol = nullptr;
  if (h > 0 && h < kDirectHandles) {
    if (static_cast<std::size_t>(h) < direct_handles_.size()) {
      symbol = direct_handles_[static_cast<std::size_t>(h)];
    }
  } else {
    const auto it = other_handles_.find(h);
    if (it != other_handles_.end()) symbol = it->second;
  }
  // A miss is not remembered, so the pair kept here names an open handle.
  if (symbol == nullptr) return nullptr;
  last_handle_ = h;
  last_symbol_ = symbol;
  return symbol;
}

void Store::OpenHandle(std::int32_t h, Symbol* symbol) {
  // After the numbers wrap, `h` may still be open on another symbol: it names this one now.
  if (h > 0 && h < kDirectHandles) {
    const auto at = static_cast<std::size_t>(h);
    if (at >= direct_handles_.size()) direct_handles_.resize(at + 1, nullptr);
    if (direct_handles_[at] == nullptr) ++open_handles_;
    direct_handles_[at] = symbol;
  } else {
    if (other_handles_.insert_or_assign(h, symbol).second) ++open_handles_;
  }
  // Without this the remembered pair would go on naming the symbol that the handle had before.
  if (h == last_handle_) last_symbol_ = symbol;
}

bool Store::CloseHandle(std::int32_t h) {
  // The remembered pair goes first, or a closed handle could still lead to its symbol.
  if (h == last_handle_) {
    last_handle_ = 0;
    last_symbol_ = nullptr;
  }
  bool closed = false;
  if (h > 0 && h < kDirectHandles) {
    const auto at = static_cast<std::size_t>(h);
    closed = at < direct_handles_.size() && direct_handles_[at] != nullptr;
    if (closed) direct_handles_[at] = nullptr;
  } else {
    closed = other_handles_.erase(h) > 0;
  }
  if (closed) --open_handles_;
  return closed;
}

Symbol* Store::FindCode(const std::string& code) {
  const auto it = symbols.find(code);
  return it == symbols.end() ? nullptr : &it->second;
}

Gate Store::CheckFaults(Fn fn, std::span<const std::string> codes) {
  const auto applies = [&](const Fault& f) {
    if (f.fn != fn || f.times == 0) return false;
    return f.code.empty() || std::find(codes.begin(), codes.end(), f.code) != codes.end();
  };
  Gate gate;
  // Failing faults are searched first, so one of them wins over an answer fault that was added
  // earlier. A call uses up at most one fault.
  for (int pass = 0; pass < 2; ++pass) {
    const bool want_fail = pass == 0;
    for (auto it = faults.begin(); it != faults.end(); ++it) {
      if (it->fail != want_fail || !applies(*it)) continue;
      if (want_fail) {
        gate.fail = true;
      } else {
        gate.answer = it->value;
      }
      // A positive `times` is the number of uses left; a negative one is not counted down, so that
      // fault lasts. The return must follow at once, since erase makes `it` invalid.
      if (it->times > 0 && --it->times == 0) faults.erase(it);
      return gate;
    }
  }
  return gate;
}

void Store::Record(Fn fn, std::initializer_list<std::int64_t> args, const char* text,
                   std::int32_t result, const void* input, std::size_t input_size) {
  // The input is copied because the caller may change or free its buffer after the call.
  std::vector<std::uint8_t> copy;
  if (input != nullptr) {
    const auto* p = static_cast<const std::uint8_t*>(input);
    copy.assign(p, p + input_size);
  }
  journal.push_back(Call{fn, std::vector<std::int64_t>(args), text ? std::string(text) : "", result,
                         std::move(copy)});
}

std::vector<std::string> SplitCodes(const std::string& codes) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= codes.size()) {
    std::size_t end = codes.find(',', pos);
    if (end == std::string::npos) end = codes.size();
    std::size_t b = pos;
    std::size_t e = end;
    while (b < e && (codes[b] == ' ' || codes[b] == '\t')) ++b;
    while (e > b && (codes[e - 1] == ' ' || codes[e - 1] == '\t')) --e;
    // Blank entries are dropped, while order and duplicates are kept: "A1, ,B2" gives A1 and B2.
    if (e > b) out.push_back(codes.substr(b, e - b));
    pos = end + 1;
  }
  return out;
}

}  // namespace riveder
