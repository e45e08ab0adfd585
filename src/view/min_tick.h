// The minute tick view: the proxy's minute records built from one tick kind of one symbol.
#ifndef NQSERVICE_VIEW_MIN_TICK_H_
#define NQSERVICE_VIEW_MIN_TICK_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "nqservice/views.h"

namespace NQService {

class CNQQuote;
class CNQSymbol;

// The two numbers "a,b" of the proxy's answer to an update-range query: `a` is the integer value
// of the text before the first ',', `b` that of the text after it; without a ',' a = 0 and b is
// the value of the whole text. Each number is read as the C library's text-to-integer conversion
// reads it (leading white space, an optional sign, decimal digits up to the first other
// character; 0 without digits), except that a number beyond the 32-bit range saturates to
// INT32_MAX or INT32_MIN. At most `size` bytes of `text` are read: the text ends at its first NUL
// or there, whichever comes first.
struct MinUpdateRange {
  std::int32_t first = 0;  // a: the first minute record to fetch (from 1)
  std::int32_t count = 0;  // b: how many
};
MinUpdateRange ParseMinUpdateRange(const char* text, std::size_t size);

// CNQMinTick implements INQMinTick: a growing buffer of 40-byte minute records (record n at
// position n - 1) that RefreshAll loads whole and Refresh brings up to date for the minutes the
// proxy's update-range query names for a window of ticks.
//
// The readable count: after RefreshAll the number of records copied; after Refresh of the range
// a .. a + b - 1 the larger of the count before and the newest record stored, a + b - 1 (or less
// when the proxy delivered fewer than b records). So a refresh of several minutes moves the count
// to the last of them, and a reader that compares the count before and after a refresh (the bar
// series) sees every minute that may have changed. Never more records are copied than the proxy
// delivered (its answer is the count of records in the block it hands over).
//
// Sizes come from the proxy: the buffer grows only for records a fetch delivered (RefreshAll and
// Refresh fetch the block first and then make room for what it holds, never for a count or a
// range the proxy announced but did not deliver), and a capacity whose bytes would exceed
// 2^31 - 1 is refused.
//
// Ownership: owned by the host (Release) or by the bar series that created it. Owns its quote
// snapshot and its buffer (blocks the proxy hands over become the view's and are freed with
// RecordFree). Keeps a plain pointer to its symbol, which must outlive it.
//
// Threads: not thread-safe; one caller at a time.
class CNQMinTick final : public INQMinTick {
 public:
  // Capacity grows in steps of this many records.
  static constexpr std::int32_t kGrowRecords = 20;
  // Bytes of the proxy's answer to an update-range query.
  static constexpr std::size_t kRangeTextSize = 260;

  CNQMinTick(std::int32_t tick_kind, CNQSymbol* symbol);
  CNQMinTick(const CNQMinTick&) = delete;
  CNQMinTick& operator=(const CNQMinTick&) = delete;

  // INQMinTick, in slot order.
  std::int32_t ReservedA() override;
  void Release() override;
  std::int32_t GetCount() override;
  const NQMinTickRecord* GetRecord(std::int32_t index) override;
  // 1 on success; 0, with records, count, capacity and high-water mark unchanged, on a missing
  // quote snapshot, a tick kind the symbol does not list, a failed range query, the range "0,0",
  // a fetch that delivers nothing or a failed allocation. Allocates only when the delivered
  // records reach past the capacity (besides the proxy's own block).
  std::int32_t Refresh(std::int32_t first, std::int32_t count) override;
  // Refresh with the tick window bounded by `fresh`, a snapshot of the same symbol that the caller
  // (the bar series that owns the view) has just refreshed, instead of refreshing the view's own:
  // one quote fetch less, the same minutes.
  std::int32_t RefreshAfter(CNQQuote* fresh, std::int32_t first, std::int32_t count);
  // Loads every minute the proxy holds. 1 on success, and the high-water mark is raised past the
  // current index the quote brought, so that the next incremental refresh fetches the minutes of
  // the ticks after it; room is made for the records delivered, not for the minute count
  // announced. 0 with everything unchanged otherwise.
  std::int32_t RefreshAll() override;
  void Reset() override;
  // Frees the buffer. Last slot of the table.
  virtual ~CNQMinTick();

  // Reads the minute count, creates the quote snapshot and adopts the proxy's first block of
  // records as the buffer (nothing is readable yet: the count stays 0); answers
  // EnsureCapacity(minute count), or 0 when the snapshot cannot be created.
  std::int32_t Init();
  // Makes room for `records` records, growing in steps of 20 and keeping the held bytes; 1 when
  // there is room, 0 when the allocation fails or would exceed 2^31 - 1 bytes (buffer and
  // capacity then stay). The count does not change.
  std::int32_t EnsureCapacity(std::int64_t records);

  std::int32_t capacity() const { return capacity_; }
  std::int32_t size() const { return size_; }
  std::int32_t high_water() const { return high_water_; }
  const NQMinTickRecord* buffer() const { return buffer_; }
  CNQQuote* quote() const { return quote_.get(); }

 private:
  // Frees the buffer and sets capacity, size and count to 0.
  void FreeRecords();

  // Set at construction.
  const std::int32_t tick_kind_;
  CNQSymbol* const symbol_;  // not owned

  // Owned.
  std::unique_ptr<CNQQuote> quote_;
  std::int32_t high_water_ = 0;
  NQMinTickRecord* buffer_ = nullptr;
  std::int32_t count_ = 0;     // readable records, never above capacity_
  std::int32_t size_ = 0;      // bytes of buffer_
  std::int32_t capacity_ = 0;  // records buffer_ holds
};

}  // namespace NQService

#endif  // NQSERVICE_VIEW_MIN_TICK_H_
