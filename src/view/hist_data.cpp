#include "view/hist_data.h"

#include <algorithm>
#include <cstring>

#include "common/checked.h"
#include "common/coding.h"
#include "common/record_alloc.h"
#include "symbol/symbol.h"

namespace NQService {

CNQHistData::CNQHistData(std::int32_t period, CNQSymbol* symbol)
    : period_(period), symbol_(symbol) {}

CNQHistData::~CNQHistData() { Clear(); }

void CNQHistData::Release() {
  NQ_CHECK_RELEASE("INQHistData", symbol_);
  EndHostObject(this, "INQHistData", std::int32_t{0}, static_cast<CNQSymbol*>(nullptr));
}

std::int32_t CNQHistData::ReservedA() {
  NQ_CHECK_VIEW("INQHistData", symbol_);
  return 0;
}
std::int32_t CNQHistData::ReservedB() {
  NQ_CHECK_VIEW("INQHistData", symbol_);
  return 0;
}

std::int32_t CNQHistData::GetKind() {
  NQ_CHECK_VIEW("INQHistData", symbol_);
  return period_;
}

std::int32_t CNQHistData::GetAckDate() {
  NQ_CHECK_VIEW("INQHistData", symbol_);
  return symbol_ != nullptr ? symbol_->GetHistAckDate(period_) : 0;
}

std::int32_t CNQHistData::GetRequestDate() {
  NQ_CHECK_VIEW("INQHistData", symbol_);
  return symbol_ != nullptr ? request_date_ : 0;
}

std::int32_t CNQHistData::GetCount() {
  NQ_CHECK_VIEW("INQHistData", symbol_);
  return count_;
}

std::int32_t CNQHistData::DateAt(std::int32_t index) const {
  return LoadI32(At(buffer_, index * RecordSize() + NQHistBarRecord::kDate));
}

std::int32_t CNQHistData::GetFirstDate() {
  NQ_CHECK_VIEW("INQHistData", symbol_);
  return buffer_ != nullptr ? DateAt(0) : 0;
}

std::int32_t CNQHistData::GetLastDate() {
  NQ_CHECK_VIEW("INQHistData", symbol_);
  if (buffer_ == nullptr) return 0;
  const std::int32_t last = DateAt(count_ - 1);
  if (period_ == Period::kTicks) return last;
  const std::int32_t ack = GetAckDate();
  // Quarter, half-year and year bars may carry a date past the days they hold (their period's
  // end): the acknowledged date alone.
  if (period_ >= Period::kQuarter && period_ <= Period::kYear) return ack;
  return std::max(last, ack);
}

const NQHistBarRecord* CNQHistData::GetBarRecord(std::int32_t index) {
  NQ_CHECK_VIEW("INQHistData", symbol_);
  if (period_ == Period::kTicks || buffer_ == nullptr || index < 0 || index >= count_)
    return nullptr;
  return static_cast<const NQHistBarRecord*>(buffer_) + index;
}

const NQHistTickRecord* CNQHistData::GetTickRecord(std::int32_t index) {
  NQ_CHECK_VIEW("INQHistData", symbol_);
  if (period_ != Period::kTicks || buffer_ == nullptr || index < 0 || index >= count_)
    return nullptr;
  return static_cast<const NQHistTickRecord*>(buffer_) + index;
}

void CNQHistData::Clear() {
  RecordFree(buffer_);
  buffer_ = nullptr;
  size_ = 0;
  count_ = 0;
  unchanged_ = 0;
}

void CNQHistData::Fetch(std::int32_t date, std::int32_t, std::int32_t, std::int32_t,
                        std::int32_t count) {
  NQ_CHECK_VIEW("INQHistData", symbol_);
  if (symbol_ == nullptr) return;
  const std::int32_t available = symbol_->GetHistDataCount(period_);
  std::int32_t wanted = count;
  if (wanted <= 0 && wanted < available) wanted = available;
  // Held records that end before the requested date count as none, but they go only once new
  // ones are in hand: a fetch that fails or cannot be allocated keeps them.
  const bool stale = date > GetLastDate();
  const std::int32_t held = stale ? 0 : count_;
  if (held >= available || available == 0) {
    // Nothing to fetch; records that end before the date go (the proxy has none newer).
    if (stale) Clear();
    unchanged_ = count_;
    request_date_ = date;
    return;
  }
  // Everything asked for, over records of that history already held: only what is new.
  if (count <= 0 && count_ >= kOverlapRecords && available >= count_) {
    if (FetchNewer(date, available) != Incremental::kRedo) return;
  }
  FetchWhole(date, wanted, held);
}

CNQHistData::Incremental CNQHistData::FetchNewer(std::int32_t date, std::int32_t available) {
  // The newest records from kOverlapRecords before the end of those held: the overlap but the
  // last must come back as held (the history only grew at its end), the last may have been
  // rewritten (today merged into a week bar), the rest are new.
  const std::int32_t from = count_ - kOverlapRecords;
  const std::int64_t wanted = std::int64_t{available} - from;
  const std::int64_t size = RecordSize();
  if (std::int64_t{available} * size > INT32_MAX) return Incremental::kDone;  // as a full fetch
  void* fetched = RecordAllocZero(static_cast<std::size_t>(wanted), static_cast<std::size_t>(size));
  if (fetched == nullptr) return Incremental::kDone;
  const std::int32_t answer =
      symbol_->GetHistDataBefore(period_, fetched, static_cast<std::int32_t>(wanted * size), -1, 0,
                                 static_cast<std::int32_t>(wanted));
  if (answer <= 0) {
    RecordFree(fetched);
    return Incremental::kDone;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(fetched);
  const auto* held = static_cast<const std::uint8_t*>(buffer_);
  const bool aligned =
      answer >= wanted && std::memcmp(bytes, held + from * size,
                                      static_cast<std::size_t>((kOverlapRecords - 1) * size)) == 0;
  if (!aligned) {
    // Not the history held with more at its end (fewer delivered than asked, records gone at
    // its start or rewritten): loaded whole instead.
    RecordFree(fetched);
    return Incremental::kRedo;
  }
  if (std::int64_t{available} * size > size_) {
    // Room grows by half at least, so that a history that grows every day is copied a few times
    // over, not once a day.
    const std::int64_t room = std::min<std::int64_t>(
        std::max<std::int64_t>(available, std::int64_t{count_} * 3 / 2), INT32_MAX / size);
    void* grown = RecordRealloc(buffer_, static_cast<std::size_t>(room * size));
    if (grown == nullptr) {
      RecordFree(fetched);
      return Incremental::kDone;
    }
    buffer_ = grown;
    size_ = static_cast<std::int32_t>(room * size);
  }
  std::memcpy(static_cast<std::uint8_t*>(buffer_) + from * size, bytes,
              static_cast<std::size_t>(wanted * size));
  RecordFree(fetched);
  unchanged_ = count_ - 1;
  count_ = available;
  request_date_ = date;
  return Incremental::kDone;
}

void CNQHistData::FetchWhole(std::int32_t date, std::int32_t wanted, std::int32_t held) {
  // `wanted` is positive here: one that was not was raised to the records available, which
  // exceed held >= 0.
  const std::int64_t bytes = std::int64_t{wanted} * RecordSize();
  if (bytes > INT32_MAX) return;
  void* fetched =
      RecordAllocZero(static_cast<std::size_t>(wanted), static_cast<std::size_t>(RecordSize()));
  if (fetched == nullptr) return;
  const std::int32_t answer =
      symbol_->GetHistDataBefore(period_, fetched, static_cast<std::int32_t>(bytes), -1, 0, wanted);
  if (answer <= 0) {
    RecordFree(fetched);
    return;
  }
  const std::int32_t delivered = std::min(answer, wanted);
  if (held > delivered) {
    RecordFree(fetched);
    return;
  }
  // Only the delivered records are held: a count far above what the proxy stores (33 000 000 with
  // five records) must not keep its zero-filled rest allocated. Should the smaller block not be
  // had, the larger one serves.
  std::int64_t kept = bytes;
  if (delivered < wanted) {
    const std::int64_t fitted_bytes = std::int64_t{delivered} * RecordSize();
    if (void* fitted = RecordRealloc(fetched, static_cast<std::size_t>(fitted_bytes))) {
      fetched = fitted;
      kept = fitted_bytes;
    }
  }
  Clear();
  buffer_ = fetched;
  size_ = static_cast<std::int32_t>(kept);
  count_ = delivered;
  request_date_ = date;
}

}  // namespace NQService
