// The in-memory market-data store behind the stand-in's proxy functions and feed API.
//
// Internal to the stand-in: neither the service nor the tests include this header.
#ifndef NQSERVICE_PLATFORM_RIVEDER_STORE_H_
#define NQSERVICE_PLATFORM_RIVEDER_STORE_H_

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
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
inline void CopyPadded(std::uint8_t* out, std::size_t size, std::span<const std::uint8_t> record) {
  const std::size_t n = record.size() < size ? record.size() : size;
  if (n > 0) std::memcpy(out, record.data(), n);
  if (size > n) std::memset(out + n, 0, size - n);
}

// Slots of one size in chunks: appending never moves or copies a slot already held (a full chunk
// is followed by a new one), so a writer holding the store lock never copies what a series holds,
// however long the day. Chunks double from about 1 KiB to about 64 KiB and stay at that size, so a
// small series costs little and a long one allocates once every 64 KiB; only the table of chunk
// addresses grows by doubling, 8 bytes a chunk. Slots are numbered from 0.
class ChunkedSlots {
 public:
  // Empties and sets the slot size (0 counts as 1 byte).
  void Start(std::size_t slot_size);
  std::size_t slot_size() const { return slot_size_; }
  std::int64_t size() const { return size_; }
  // Bytes of the chunks allocated (the newest one whole, however few of its slots are used).
  std::size_t HeldBytes() const {
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < chunks_.size(); ++k) {
      // Chunk 0 holds 2^first_shift_ slots, chunk k >= 1 2^(first_shift_ + k - 1), at most
      // 2^last_shift_ (PlaceOf).
      const std::size_t shift =
          k == 0 ? static_cast<std::size_t>(first_shift_)
                 : std::min(static_cast<std::size_t>(first_shift_) + k - 1,
                            static_cast<std::size_t>(last_shift_));
      bytes += (std::size_t{1} << shift) * slot_size_;
    }
    return bytes;
  }
  // The next slot, its bytes unset.
  std::uint8_t* Append();
  const std::uint8_t* At(std::int64_t i) const {
    // Reads go mostly to the newest slots, in the newest chunk: one comparison finds them.
    if (i >= tail_first_) return tail_ + static_cast<std::size_t>(i - tail_first_) * slot_size_;
    const Place p = PlaceOf(i);
    return chunks_[p.chunk].get() + static_cast<std::size_t>(p.offset) * slot_size_;
  }
  std::uint8_t* At(std::int64_t i) {
    return const_cast<std::uint8_t*>(static_cast<const ChunkedSlots&>(*this).At(i));
  }
  // Calls f(first slot's address, slots) for each run of slots first..last (inclusive, held)
  // that lies within one chunk, in order.
  template <typename F>
  void ForRuns(std::int64_t first, std::int64_t last, F&& f) const {
    if (first >= tail_first_ && first <= last) {
      f(tail_ + static_cast<std::size_t>(first - tail_first_) * slot_size_, last - first + 1);
      return;
    }
    while (first <= last) {
      const Place p = PlaceOf(first);
      const std::int64_t n = std::min(last - first + 1, p.chunk_slots - p.offset);
      f(chunks_[p.chunk].get() + static_cast<std::size_t>(p.offset) * slot_size_, n);
      first += n;
    }
  }

 private:
  struct Place {
    std::size_t chunk;
    std::int64_t offset;       // slots into the chunk
    std::int64_t chunk_slots;  // slots the chunk holds
  };
  // Chunk 0 holds slots [0, 2^first_shift_); chunk k >= 1 holds [2^(f+k-1), 2^(f+k)) until the
  // chunks reach 2^last_shift_ slots, from slot 2^last_shift_ on; after that every chunk holds
  // 2^last_shift_ slots.
  Place PlaceOf(std::int64_t i) const {
    const auto u = static_cast<std::uint64_t>(i);
    if (u >= (std::uint64_t{1} << last_shift_)) {
      const std::uint64_t past = u - (std::uint64_t{1} << last_shift_);
      return {static_cast<std::size_t>(last_shift_ - first_shift_ + 1 + (past >> last_shift_)),
              static_cast<std::int64_t>(past & ((std::uint64_t{1} << last_shift_) - 1)),
              std::int64_t{1} << last_shift_};
    }
    if (u < (std::uint64_t{1} << first_shift_)) {
      return {0, static_cast<std::int64_t>(u), std::int64_t{1} << first_shift_};
    }
    const int top = std::bit_width(u) - 1;  // 2^top <= u < 2^(top + 1)
    return {static_cast<std::size_t>(top - first_shift_ + 1),
            static_cast<std::int64_t>(u - (std::uint64_t{1} << top)), std::int64_t{1} << top};
  }

  std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
  // The newest chunk and the number of its first slot; no slot lies there before the first chunk.
  std::uint8_t* tail_ = nullptr;
  std::int64_t tail_first_ = INT64_MAX;
  std::size_t slot_size_ = 1;
  int first_shift_ = 0;
  int last_shift_ = 0;
  std::int64_t size_ = 0;
};

// Records of one tick kind, numbered from 1 in order of appending, in chunked slots: while every
// record has the same size (the common case), a slot is a record; the first record of another
// size keeps each record's size beside it, in slots as large as the largest record (laid out again
// only when a larger one comes). Appending is O(1) and never copies the records held, and a window
// is copied in one pass (one memcpy per chunk when the sizes agree).
//
// Each record may carry the number of the minute record it went into (0: none); the numbers are
// kept beside the records from the first one given on.
class TickSeries {
 public:
  std::int64_t Count() const { return count_; }
  // Record n, 1 <= n <= Count().
  std::span<const std::uint8_t> Record(std::int64_t n) const {
    return {records_.At(n - 1),
            uniform_ ? stride_ : static_cast<std::size_t>(LoadU32(sizes_.At(n - 1)))};
  }
  // The newest record; empty when there is none.
  std::span<const std::uint8_t> Newest() const {
    return count_ == 0 ? std::span<const std::uint8_t>() : Record(count_);
  }
  void Append(std::span<const std::uint8_t> record, std::int32_t minute_number);
  // Copies records first..last (1 <= first <= last <= Count()) to `out`, `size` bytes each,
  // truncated or zero-padded.
  void CopyWindow(std::int64_t first, std::int64_t last, std::uint8_t* out, std::size_t size) const;

  // True once a record was appended with a minute record number.
  bool HasMinuteNumbers() const { return has_minutes_; }
  // First minute record number and number of minute records that records first..last (clamped to
  // the records held) went into; {0, 0} when none of them went into one.
  std::pair<std::int32_t, std::int32_t> MinuteRange(std::int64_t first, std::int64_t last) const;

  // Bytes of memory the series holds for its records, their sizes and minute numbers (whole
  // chunks).
  std::size_t HeldBytes() const {
    return records_.HeldBytes() + sizes_.HeldBytes() + minutes_.HeldBytes();
  }

  std::int32_t CurrentIndex() const {
    if (index_override) return *index_override;
    return count_ > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(count_);
  }

  std::optional<std::int32_t> index_override;

 private:
  static std::uint32_t LoadU32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  std::int32_t MinuteOf(std::int64_t n) const {
    return static_cast<std::int32_t>(LoadU32(minutes_.At(n - 1)));
  }
  // From here on records differ in size: each one's size is kept, and slots hold `slot` bytes.
  void Widen(std::size_t slot);

  ChunkedSlots records_;
  std::int64_t count_ = 0;
  bool uniform_ = true;     // every record has `stride_` bytes
  std::size_t stride_ = 0;  // size of the first record
  ChunkedSlots sizes_;      // each record's size (4 bytes); only while not uniform_
  // Minute record number of each record (4 bytes, 0: none), from the first number given on;
  // records appended before it count as 0.
  ChunkedSlots minutes_;
  bool has_minutes_ = false;
  bool minutes_ascending_ = true;  // the nonzero numbers never go down
  std::int32_t last_minute_ = 0;   // the newest nonzero number
};

// One defined symbol: its base attributes, market data and the proxy's subscription counts.
//
// The base attributes and the set of tick series are changed only through SetAttr, MakeTicks and
// DropTicks, which keep the view by tick-kind index that the current-index and quote calls read
// on every refresh.
struct Symbol {
 public:
  std::string code;
  std::vector<std::uint8_t> quote;
  std::map<std::int32_t, std::vector<NQService::NQMinTickRecord>> minutes;  // by tick kind number
  std::map<std::int32_t, std::string> min_ranges;                           // by tick kind number
  std::map<std::int32_t, std::vector<std::uint8_t>> hist;                   // by period
  std::map<std::int32_t, std::int32_t> lot_sizes;                           // by period
  int quote_subs = 0;
  std::map<std::int32_t, int> tick_subs;  // by tick kind number
  std::map<std::int32_t, int> hist_subs;  // by period
  int min_subs = 0;

  // The acknowledged history date of a period (0 when none was set). Periods 0..16 are held in
  // the symbol itself, read on every refresh; any other number in a map.
  std::int32_t AckDate(std::int32_t period) const {
    if (period >= 0 && period < kDirectPeriods) return ack_dates_[static_cast<std::size_t>(period)];
    const auto it = other_ack_dates_.find(period);
    return it == other_ack_dates_.end() ? 0 : it->second;
  }
  void SetAckDate(std::int32_t period, std::int32_t date) {
    if (period >= 0 && period < kDirectPeriods) {
      ack_dates_[static_cast<std::size_t>(period)] = date;
    } else {
      other_ack_dates_[period] = date;
    }
  }

  const NQService::NQSymbolBaseAttr& attr() const { return attr_; }
  void SetAttr(const NQService::NQSymbolBaseAttr& attr) {
    attr_ = attr;
    by_index_valid_ = false;
  }

  int TickKindCount() const;
  // Tick kind number at tick-kind index i (i below TickKindCount()).
  std::int32_t TickKindAt(int i) const;
  bool ListsTickKind(std::int32_t tick_kind) const;
  // 22 current indexes at 4 + 4i, 0 for unused positions.
  void FillCurrentIndex(NQService::NQCurrentIndex* index) const;

  // The series of a tick kind, or null when nothing was appended to it.
  const TickSeries* Ticks(std::int32_t tick_kind) const {
    const ByIndex& view = View();
    for (int i = 0; i < view.count; ++i) {
      if (view.kinds[static_cast<std::size_t>(i)] == tick_kind) {
        return view.series[static_cast<std::size_t>(i)];
      }
    }
    // A kind the symbol does not list may still hold records.
    const auto it = ticks_.find(tick_kind);
    return it == ticks_.end() ? nullptr : &it->second;
  }
  // The series of a tick kind, made empty when there is none.
  TickSeries& MakeTicks(std::int32_t tick_kind) {
    if (const TickSeries* held = Ticks(tick_kind)) {
      // An element of ticks_, which this non-const call may change.
      return const_cast<TickSeries&>(*held);
    }
    const auto [it, made] = ticks_.try_emplace(tick_kind);
    if (made) by_index_valid_ = false;
    return it->second;
  }
  // Drops the series of a tick kind with its records and current index override.
  void DropTicks(std::int32_t tick_kind) {
    if (ticks_.erase(tick_kind) > 0) by_index_valid_ = false;
  }
  // Bytes held by every tick series, capacity included.
  std::size_t TickBytes() const {
    std::size_t bytes = 0;
    for (const auto& [kind, series] : ticks_) bytes += series.HeldBytes();
    return bytes;
  }

 private:
  // The listed tick kinds and their series (null: none yet), by tick-kind index.
  struct ByIndex {
    int count = 0;
    std::array<std::int32_t, NQService::kMaxTickKinds> kinds{};
    std::array<const TickSeries*, NQService::kMaxTickKinds> series{};
  };
  const ByIndex& View() const {
    if (!by_index_valid_) RebuildView();
    return by_index_;
  }
  void RebuildView() const;

  static constexpr std::int32_t kDirectPeriods = 17;
  std::array<std::int32_t, kDirectPeriods> ack_dates_{};  // by period 0..16
  std::map<std::int32_t, std::int32_t> other_ack_dates_;  // by any other period number

  NQService::NQSymbolBaseAttr attr_{};
  std::map<std::int32_t, TickSeries> ticks_;  // by tick kind number; nodes stay where they are
  // Derived from attr_ and the keys of ticks_; rebuilt on the first read after either changed.
  mutable ByIndex by_index_;
  mutable bool by_index_valid_ = false;
};

// Bytes of one history record of a period.
inline std::size_t HistRecordSize(std::int32_t period) { return period == 1 ? 40 : 64; }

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

// What fills the store when it is not filled in this process by the feed API alone: a proxy that
// reads its market from elsewhere (the Redis build of this library) sets one before any proxy call;
// the in-memory stand-in sets none.
class StoreSource {
 public:
  // Called by NQGetSymbol and NQGetSpreadRule before they take the store lock, so that the source
  // can make its first load (the first calls may wait for it). Never called with the lock held.
  virtual void BeforeLookup() = 0;

 protected:
  ~StoreSource() = default;
};

// The process-wide store. Never destroyed, so that proxy calls made while other static objects
// are destroyed at unload still find it. Every member is guarded by `mu`; callers lock it for the
// whole of one proxy or feed call. The lock is a plain mutex: every proxy call and every trade of
// an in-process market take it, and a re-entrant one costs more on each. A thread that must hold
// the store across several feed calls (a source applying a day's end with its history as one
// step) takes a StoreHold, which the feed functions on that thread join instead of locking again.
class Store {
 public:
  static Store& Get() {
    static Store* const store = new Store();
    return *store;
  }

  std::mutex mu;

  // True while this thread holds `mu` through a StoreHold.
  static bool HeldHere();
  // Set when the library is loaded (and cleared when it unloads); null for the stand-in.
  std::atomic<StoreSource*> source{nullptr};

  // Guarded by mu.
  std::map<std::string, Symbol> symbols;  // by code; node addresses are stable until Reset
  // Counts the Resets, so that a FeedRef taken before one is known to be stale.
  std::uint64_t epoch = 1;
  std::int32_t next_handle = 1;
  std::map<std::int32_t, std::string> registrations;  // registration -> codes text
  std::int32_t next_registration = 1;
  std::vector<NQService::SpreadRule> spread_rules;
  std::optional<SpreadRuleAnswer> spread_answer;
  std::vector<Call> journal;
  bool journal_enabled = true;
  std::vector<Fault> faults;

  void ResetLocked();
  // The symbol behind an open handle, or null. Answered from the last handle found while the
  // calls keep naming it, as a refresh does.
  Symbol* Find(std::int32_t h) {
    if (h == last_handle_ && h != 0) return last_symbol_;
    return FindSlow(h);
  }
  // Opens handle `h` on `symbol`; closes `h`, answering whether it was open.
  void OpenHandle(std::int32_t h, Symbol* symbol);
  bool CloseHandle(std::int32_t h);
  int OpenHandleCount() const { return open_handles_; }
  Symbol* FindCode(const std::string& code);
  // True while any fault is pending: callers compute what a fault check needs (for example the
  // codes of a list) only then.
  bool HasFaults() const { return !faults.empty(); }
  // Decides the fault for a call concerning the given symbol codes (none: only faults without a
  // code apply). Consumes one use of the fault that applies. Costs nothing without faults.
  Gate Check(Fn fn, std::span<const std::string> codes) {
    if (faults.empty()) return {};
    return CheckFaults(fn, codes);
  }
  Gate CheckSymbol(Fn fn, const Symbol* symbol) {
    if (faults.empty()) return {};
    if (symbol == nullptr) return CheckFaults(fn, {});
    return CheckFaults(fn, std::span<const std::string>(&symbol->code, 1));
  }
  // Applies the gate's answer to `result`, journals the call (with a copy of the `input_size`
  // bytes at `input`, when given) and returns the final result. Copies nothing while the journal
  // is off.
  std::int32_t Finish(Fn fn, std::initializer_list<std::int64_t> args, const char* text,
                      std::int32_t result, const Gate& gate, const void* input = nullptr,
                      std::size_t input_size = 0) {
    if (gate.fail) {
      result = 0;
    } else if (gate.answer) {
      result = static_cast<std::int32_t>(*gate.answer);
    }
    if (journal_enabled) Record(fn, args, text, result, input, input_size);
    return result;
  }

 private:
  Symbol* FindSlow(std::int32_t h);
  Gate CheckFaults(Fn fn, std::span<const std::string> codes);
  void Record(Fn fn, std::initializer_list<std::int64_t> args, const char* text,
              std::int32_t result, const void* input, std::size_t input_size);

  // Guarded by mu.
  // Open handle -> its symbol: by position for the handles below kDirectHandles (handles are
  // numbered from 1 on, so a session's are there, and a refresh finds its symbol in one read), in
  // a map for larger ones (after many opens, or once the numbers wrap).
  static constexpr std::int32_t kDirectHandles = 1 << 20;
  std::vector<Symbol*> direct_handles_;                      // null: not open
  std::unordered_map<std::int32_t, Symbol*> other_handles_;  // handles outside 1..kDirectHandles-1
  int open_handles_ = 0;
  // The handle Find answered last and its symbol; 0 when none (handles start at 1).
  std::int32_t last_handle_ = 0;
  Symbol* last_symbol_ = nullptr;
};

// The store lock as a feed function takes it: locked for the object's life, unless this thread
// holds the store through a StoreHold already, whose hold it then joins.
class FeedLock {
 public:
  explicit FeedLock(Store& store) : lock_(store.mu, std::defer_lock) {
    if (!Store::HeldHere()) lock_.lock();
  }
  FeedLock(const FeedLock&) = delete;
  FeedLock& operator=(const FeedLock&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
};

// Holds the store lock for several feed calls of this thread as one step: host threads reading
// through the proxy functions meanwhile see all of the step or none of it. While it lives, its
// thread may call the feed functions (riveder_feed.h, FeedBatch included), which join the hold,
// but no proxy function (they always lock) and no Reset. Not nested; one thread uses it.
class StoreHold {
 public:
  StoreHold();
  ~StoreHold();
  StoreHold(const StoreHold&) = delete;
  StoreHold& operator=(const StoreHold&) = delete;
};

// The codes of a comma-separated list, blanks trimmed, empty items dropped.
std::vector<std::string> SplitCodes(const std::string& codes);

}  // namespace riveder

#endif  // NQSERVICE_PLATFORM_RIVEDER_STORE_H_
