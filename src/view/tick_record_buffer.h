// The local copy of one tick kind's records that the tick views fetch into: the record buffer,
// its capacity, the request of the last fetch that stored data and the current-index copy.
#ifndef NQSERVICE_VIEW_TICK_RECORD_BUFFER_H_
#define NQSERVICE_VIEW_TICK_RECORD_BUFFER_H_

#include <cstddef>
#include <cstdint>

#include "proxy/riveder.h"

namespace NQService {

class CNQQuote;
class CNQSymbol;

// Where a refresh fetches, found by CTickRecordBuffer::Locate.
struct TickFetchPoint {
  std::int32_t index = -1;  // tick-kind index of the buffer's tick kind in the symbol's tables
  std::int32_t latest = 0;  // number of the newest record, as it came with the quote (>= 0)
};

// What one CTickRecordBuffer::Fetch did.
enum class TickFetchResult {
  kRefused,    // nothing changed (see Fetch)
  kInPlace,    // the window was fetched into the held buffer
  kNewBuffer,  // the window was fetched into a new buffer, which now replaces the old one
  kEmptied,    // the proxy holds no record of the kind: the buffer was freed (see Fetch)
};

// CTickRecordBuffer holds the proxy's records of one tick kind of one symbol, numbered from 1 and
// packed one after another: record n at byte (n - 1) x record size. A fetch asks the proxy for a
// window of records and writes it straight into the buffer when the buffer is large enough ("in
// place"); otherwise it allocates a new buffer of whole 1000-record blocks, fetches the window into
// it and copies over only the old records outside the window. A buffer that grows takes at least
// half as many blocks again as it held, so that refreshing one new record at a time copies what is
// held a few times over a day instead of once every block.
//
// The tick data view and the raw tick buffer share it: each decides its own window and what
// follows a fetch (high-water mark, minute bars).
//
// Sizes and counts come from the proxy and are not trusted: every size is computed in 64 bits, a
// fetch whose buffer would exceed 2^31 - 1 bytes is refused, and the allocation is padded so that a
// read of the kind's whole layout (TickLayoutCovers) from any held record stays inside it, also
// when the symbol declares records shorter than that.
//
// Ownership: owns the record buffer (through record_alloc.h). Keeps a plain pointer to its symbol,
// which must outlive it. Not thread-safe: one caller at a time.
class CTickRecordBuffer {
 public:
  // Records per block: the buffer grows in whole blocks.
  static constexpr std::int32_t kBlockRecords = 1000;

  CTickRecordBuffer(std::int32_t tick_kind, CNQSymbol* symbol);
  ~CTickRecordBuffer();  // FreeBuffer
  CTickRecordBuffer(const CTickRecordBuffer&) = delete;
  CTickRecordBuffer& operator=(const CTickRecordBuffer&) = delete;

  // The first steps of a refresh: refreshes `quote` (its result does not matter), finds the tick
  // kind in the symbol's tables and takes the newest record number that came with the quote.
  // False, with nothing fetched, when there is no symbol or no quote snapshot, the symbol does
  // not list the tick kind, or that number is negative.
  bool Locate(CNQQuote* quote, TickFetchPoint* point);
  // Locate over a snapshot that its caller has just refreshed (a bar series and the views it
  // owns see the same quote): the same answer without fetching the quote again. `quote` may be
  // null (false).
  bool LocateIn(CNQQuote* quote, TickFetchPoint* point);

  // Fetches a window of records. With `window_start` and `window_count` both positive it asks for
  // records window_start .. window_start + window_count - 1; otherwise for records 1 through the
  // symbol's current index. Reads the current index from the proxy (NQGetSymbolCurrentIndex,
  // whose failure reads as 0), fetches (NQGetSymbolTick) and on success stores the request and
  // the new current index.
  //
  // The stored request's count (readable records) is the larger of the current index and the
  // window's last record; for a tick kind whose extent flag is 0 a window's count instead. The
  // buffer is always sized for the window's last record, so the fetch never writes past it
  // whatever the readable count.
  //
  // kEmptied, with the buffer freed (FreeBuffer: nothing readable, current index 0), when there is
  // no window and the current-index call succeeds with 0 for the kind: an empty kind at the proxy
  // is legitimate (a proxy empties a tick kind at a new day), and records of before must neither
  // be read nor mixed with the ones that come next. Allocates and fetches nothing.
  //
  // kRefused, with the records, request, current index and buffer as they were, when: the
  // request's count or the record size is not positive (among them a current index of 0 from a
  // current-index call that failed), the buffer would exceed 2^31 - 1 bytes, an allocation fails,
  // or the proxy answers a count that is not positive. A refused fetch in place may still have
  // refreshed bytes of the window's records in the buffer; nothing else changes.
  TickFetchResult Fetch(const TickFetchPoint& point, std::int32_t window_start,
                        std::int32_t window_count);

  // Frees the buffer; capacity and the last request's count become 0 and the current-index copy is
  // zero-filled. The last request's tick kind and record size stay. Answers 0.
  std::int32_t FreeBuffer();

  // The last request's fields.
  const NQTickRequest& last_request() const { return request_; }
  std::int32_t RequestKind() const;
  std::int32_t RequestStart() const;
  std::int32_t RequestCount() const;
  std::int32_t RecordSize() const;

  // Records of the last request that may be read: its count, 0 when no fetch has stored data for
  // this tick kind or the buffer is gone. Every byte a read of the kind's layout touches in record
  // index 0 .. Readable() - 1 lies inside the allocation.
  std::int32_t Readable() const { return readable_; }
  // Leading records (whether readable or not) that lie inside the allocation with room for a read
  // of the kind's layout: a bound for callers that index by the current-index copy.
  std::int32_t HeldRecords() const { return held_; }
  // Readable record `index` (0-based), or null unless 0 <= index < Readable().
  const std::uint8_t* ReadableRecord(std::int32_t index) const {
    if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(readable_)) return nullptr;
    return buffer_ + static_cast<std::size_t>(index) * static_cast<std::size_t>(stride_);
  }

  // The buffer (null when none) and its size in bytes (0, or whole blocks of records). Valid until
  // the next Fetch or FreeBuffer.
  const std::uint8_t* buffer() const { return buffer_; }
  std::int32_t capacity() const { return capacity_; }

  // The current-index copy's entry for a tick-kind index (0 outside 0..21).
  std::int32_t CurrentIndexAt(std::int32_t index) const;

  std::int32_t tick_kind() const { return tick_kind_; }
  CNQSymbol* symbol() const { return symbol_; }

 private:
  // Recomputes readable_ and held_ from the buffer and the last request.
  void UpdateBounds();

  // Set at construction.
  const std::int32_t tick_kind_;
  CNQSymbol* const symbol_;  // not owned

  // Owned.
  std::uint8_t* buffer_ = nullptr;
  std::int32_t capacity_ = 0;   // bytes usable for records: 0 or whole blocks
  std::int64_t allocated_ = 0;  // bytes allocated: capacity_ plus the read padding
  std::int32_t reach_ = 0;      // bytes a read of one record may touch (the layout's or R)
  NQTickRequest request_{};
  NQCurrentIndex current_{};
  std::int32_t readable_ = 0;
  std::int32_t held_ = 0;
  std::int32_t stride_ = 0;  // the last request's record size while records are readable
};

}  // namespace NQService

#endif  // NQSERVICE_VIEW_TICK_RECORD_BUFFER_H_
