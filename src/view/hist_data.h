// The history data view: one symbol's history records of one period.
#ifndef NQSERVICE_VIEW_HIST_DATA_H_
#define NQSERVICE_VIEW_HIST_DATA_H_

#include <cstdint>

#include "nqservice/constants.h"
#include "nqservice/views.h"

namespace NQService {

class CNQSymbol;

// CNQHistData implements INQHistData: the newest records of one period as the proxy delivers them
// in one piece, oldest first; 40-byte NQHistTickRecords for period 1, 64-byte NQHistBarRecords
// otherwise.
//
// The count is what the proxy delivered: its answer to the fetch when that lies in 1..n for n
// records asked (an answer above n counts as n), so a short answer never hands out the zero-filled
// tail as bars dated 0; an answer of 0 or below is a failed fetch. The buffer is then cut to the
// delivered records, so a count the proxy announces but does not store leaves nothing allocated
// for it. The held records are never replaced by fewer: a fetch that delivers fewer records than
// the view holds is dropped, except when the requested date is later than the last date (the
// held records end before it).
//
// Records are replaced only by records in hand: a later requested date makes the held records
// count as none, but they stay until a fetch delivers new ones, so a fetch that fails or cannot
// be allocated keeps the old history. Only a later date with nothing at the proxy (a record count
// not above 0) empties the view.
//
// A fetch of everything (count <= 0) over a history the view already holds asks only for what is
// new: the proxy's newest records from a few before the end of those held (kOverlapRecords). The
// history grows at its end, and its newest record may be rewritten in place (a week bar that took
// in another day); so the overlap but its last record must come back byte for byte as held, the
// last one and the rest replace and extend the held records, and the request sequence is the
// count, then one fetch of (count - held + kOverlapRecords) records. A short answer or an overlap
// that differs (records dropped at the start, rewritten further back) makes the view fetch
// everything at once after it, as a view without records does. A history re-read every day thus
// costs what is new that day, not all of it; its buffer grows by half at least.
//
// Ownership: owned by the host (Release) or by the bar series that created it. Owns its buffer.
// Keeps a plain pointer to its symbol, which must outlive it. Not thread-safe: one caller at a
// time.
class CNQHistData final : public INQHistData {
 public:
  // Bytes of one record of period 1 and of every other period.
  static constexpr std::int32_t kTickRecordSize = NQHistTickRecord::kSize;
  static constexpr std::int32_t kBarRecordSize = NQHistBarRecord::kSize;
  // Held records a fetch of what is new asks for again, to find the held ones among the answer.
  static constexpr std::int32_t kOverlapRecords = 4;

  CNQHistData(std::int32_t period, CNQSymbol* symbol);
  CNQHistData(const CNQHistData&) = delete;
  CNQHistData& operator=(const CNQHistData&) = delete;

  // INQHistData, in slot order.
  std::int32_t ReservedA() override;
  void Release() override;
  std::int32_t GetAckDate() override;
  std::int32_t ReservedB() override;
  std::int32_t GetKind() override;
  std::int32_t GetFirstDate() override;
  // Period 1: the newest record's date; periods 14..16: the acknowledged date; every other
  // period: the later of the two. 0 when the view holds nothing.
  std::int32_t GetLastDate() override;
  std::int32_t GetRequestDate() override;
  std::int32_t GetCount() override;
  const NQHistBarRecord* GetBarRecord(std::int32_t index) override;
  const NQHistTickRecord* GetTickRecord(std::int32_t index) override;
  // Asks the proxy for the period's record count, then (unless the view already holds that many)
  // for the newest `count` records (all of them when `count` <= 0; only those past the ones held,
  // see above). A failed allocation, a fetch of more than 2^31 - 1 bytes or a failed fetch leaves
  // the view as it was, also for a `date` later than GetLastDate(). Allocates `count` records for
  // a whole fetch and keeps the delivered ones.
  void Fetch(std::int32_t date, std::int32_t a, std::int32_t b, std::int32_t c,
             std::int32_t count) override;
  // Frees the buffer. Last slot of the table.
  virtual ~CNQHistData();

  // Frees the records; the request date stays.
  void Clear();

  // Records at the start of the buffer that the last Fetch left as they were (all of them when it
  // fetched nothing, none after a whole fetch or Clear): a holder of copies need copy only the
  // records from here on.
  std::int32_t unchanged() const { return unchanged_; }

  // Bytes of one record of this view's period.
  std::int32_t RecordSize() const {
    return period_ == Period::kTicks ? kTickRecordSize : kBarRecordSize;
  }
  std::int32_t size() const { return size_; }
  const void* buffer() const { return buffer_; }

 private:
  // Date of record `index` (0-based, below count_).
  std::int32_t DateAt(std::int32_t index) const;

  enum class Incremental {
    kDone,  // fetched what was new, or failed with the view as it was
    kRedo,  // the answer is not the held history grown: fetch everything
  };
  // The newest `available` - (count_ - kOverlapRecords) records over the held ones; needs
  // count_ >= kOverlapRecords and available >= count_.
  Incremental FetchNewer(std::int32_t date, std::int32_t available);
  // The newest `wanted` (> 0) records in place of the held ones, unless fewer than `held` come.
  void FetchWhole(std::int32_t date, std::int32_t wanted, std::int32_t held);

  // Set at construction.
  const std::int32_t period_;
  CNQSymbol* const symbol_;  // not owned

  // Owned.
  void* buffer_ = nullptr;      // count_ records of RecordSize() bytes; null when empty
  std::int32_t size_ = 0;       // bytes of buffer_ (at least count_ records)
  std::int32_t count_ = 0;      // records, at least 1 while buffer_ is held
  std::int32_t unchanged_ = 0;  // leading records the last Fetch did not change
  std::int32_t request_date_ = 0;
};

}  // namespace NQService

#endif  // NQSERVICE_VIEW_HIST_DATA_H_
