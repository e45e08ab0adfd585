#include "view/tick_record_buffer.h"

#include <algorithm>
#include <cstring>

#include "accessor/record_layout.h"
#include "common/coding.h"
#include "common/record_alloc.h"
#include "symbol/quote.h"
#include "symbol/symbol.h"

namespace NQService {
namespace {

// Tick kinds whose fetch result, when a fetch goes through a new buffer, is the current index.
bool ReportsFetchResultAsIndex(std::int32_t tick_kind) {
  return tick_kind == TickKind::kCountedByFetchA || tick_kind == TickKind::kCountedByFetchB;
}

}  // namespace

CTickRecordBuffer::CTickRecordBuffer(std::int32_t tick_kind, CNQSymbol* symbol)
    : tick_kind_(tick_kind), symbol_(symbol) {}

CTickRecordBuffer::~CTickRecordBuffer() { FreeBuffer(); }

std::int32_t CTickRecordBuffer::RequestKind() const {
  return LoadI16(At(request_.bytes, NQTickRequest::kTickKind));
}
std::int32_t CTickRecordBuffer::RequestStart() const {
  return LoadI32(At(request_.bytes, NQTickRequest::kStart));
}
std::int32_t CTickRecordBuffer::RequestCount() const {
  return LoadI32(At(request_.bytes, NQTickRequest::kCount));
}
std::int32_t CTickRecordBuffer::RecordSize() const {
  return LoadI16(At(request_.bytes, NQTickRequest::kRecordSize));
}

std::int32_t CTickRecordBuffer::CurrentIndexAt(std::int32_t index) const {
  if (index < 0 || index >= kMaxTickKinds) return 0;
  return LoadI32(At(current_.bytes, NQCurrentIndex::kIndexes + 4 * index));
}

bool CTickRecordBuffer::Locate(CNQQuote* quote, TickFetchPoint* point) {
  if (symbol_ == nullptr || quote == nullptr) return false;
  quote->Refresh(1);
  return LocateIn(quote, point);
}

bool CTickRecordBuffer::LocateIn(CNQQuote* quote, TickFetchPoint* point) {
  if (symbol_ == nullptr || quote == nullptr) return false;
  const std::int32_t index = symbol_->FindTickKindIndex(tick_kind_);
  if (index < 0) return false;
  const std::int32_t latest = quote->GetCurrentIndexAt(index);
  if (latest < 0) return false;
  point->index = index;
  point->latest = latest;
  return true;
}

TickFetchResult CTickRecordBuffer::Fetch(const TickFetchPoint& point, std::int32_t window_start,
                                         std::int32_t window_count) {
  const std::int32_t p = point.index;
  if (symbol_ == nullptr || p < 0 || p >= kMaxTickKinds) return TickFetchResult::kRefused;

  NQCurrentIndex fresh{};  // a failed call leaves it zero: no current index
  const bool answered = symbol_->GetCurrentIndex(&fresh) != 0;
  const std::int64_t current = LoadI32(At(fresh.bytes, NQCurrentIndex::kIndexes + 4 * p));

  // All record numbers and sizes below are 64-bit: they come from the proxy and the host.
  const std::int64_t size = symbol_->DeclaredTickRecordSize(p);
  const bool windowed = window_start > 0 && window_count > 0;
  if (!windowed && answered && current == 0) {
    // The proxy holds no record of the kind (it empties a kind at a new day): neither does the
    // buffer, so that no record of before is read or kept beside the ones that come next.
    FreeBuffer();
    return TickFetchResult::kEmptied;
  }
  const std::int64_t start = windowed ? window_start : 1;
  const std::int64_t count = windowed ? window_count : current;
  const std::int64_t last = start + count - 1;  // the window's last record
  std::int64_t end = std::max(current, last);   // readable records after the fetch
  if (!symbol_->Extent(p) && window_count != 0) end = window_count;
  if (count <= 0 || size <= 0 || end < 1) return TickFetchResult::kRefused;

  // The buffer holds the window's last record even where the readable end is below it.
  const std::int64_t span = std::max(end, last);
  const std::int64_t blocks = (span + kBlockRecords - 1) / kBlockRecords;
  const std::int64_t needed = size * kBlockRecords * blocks;
  const std::int64_t reach =
      std::max<std::int64_t>(size, TickLayoutCovers(symbol_->TickRecordKind(p)));
  const std::int64_t padded = needed + (reach - size);
  if (padded > INT32_MAX) return TickFetchResult::kRefused;

  NQTickRequest request{};
  StoreI16(At(request.bytes, NQTickRequest::kTickKind), tick_kind_);
  StoreI32(At(request.bytes, NQTickRequest::kStart), static_cast<std::int32_t>(start));
  StoreI32(At(request.bytes, NQTickRequest::kCount), static_cast<std::int32_t>(count));
  StoreI16(At(request.bytes, NQTickRequest::kRecordSize), static_cast<std::int32_t>(size));

  // The records held before, in the same stride (the declared size never changes for a symbol;
  // a different stride would make the old records unusable, so they count as none).
  std::int64_t held_before = 0;
  if (buffer_ != nullptr && RecordSize() == size) {
    held_before = std::clamp<std::int64_t>(RequestCount(), 0, capacity_ / size);
  }
  const auto bytes_of = [size](std::int64_t records) {
    return static_cast<std::size_t>(records * size);
  };
  const char* identity = symbol_->identity().c_str();
  std::int64_t new_current = std::max(current, end);
  TickFetchResult result;

  if (buffer_ != nullptr && capacity_ >= needed && allocated_ >= padded && RecordSize() == size) {
    const std::int32_t got =
        NQGetSymbolTick(symbol_->handle(), buffer_ + bytes_of(start - 1), &request, identity);
    if (got <= 0) return TickFetchResult::kRefused;
    // Zero the gap between the old records and the window, and old records past the window
    // that the new end no longer covers as fetched.
    if (held_before != 0 && start != 1) {
      const std::int64_t from = std::min(start - 1, held_before);
      if (start - 1 > from) {
        std::memset(buffer_ + bytes_of(from), 0, bytes_of(start - 1 - from));
      }
    }
    if (last < held_before && held_before < end) {
      std::memset(buffer_ + bytes_of(held_before), 0, bytes_of(end - held_before));
    }
    result = TickFetchResult::kInPlace;
  } else {
    // A buffer that grows takes at least half as many blocks again as it held, so that a day of
    // incremental refreshes copies the records it holds a few times, not once every block.
    std::int64_t capacity = needed;
    std::int64_t allocated = padded;
    if (buffer_ != nullptr && RecordSize() == size) {
      const std::int64_t held_blocks = capacity_ / (size * kBlockRecords);
      const std::int64_t grown = size * kBlockRecords * (held_blocks + (held_blocks + 1) / 2);
      if (grown > needed && grown + (reach - size) <= INT32_MAX) {
        capacity = grown;
        allocated = grown + (reach - size);
      }
    }
    auto* fresh_buffer =
        static_cast<std::uint8_t*>(RecordAllocZero(static_cast<std::size_t>(allocated), 1));
    if (fresh_buffer == nullptr) return TickFetchResult::kRefused;
    const std::int32_t got =
        NQGetSymbolTick(symbol_->handle(), fresh_buffer + bytes_of(start - 1), &request, identity);
    if (got <= 0) {
      RecordFree(fresh_buffer);
      return TickFetchResult::kRefused;
    }
    // Only the old records outside the window are copied over.
    if (held_before != 0 && start != 1) {
      std::memcpy(fresh_buffer, buffer_, bytes_of(std::min(start - 1, held_before)));
    }
    if (held_before > last && end > last) {
      const std::int64_t upto = std::min(end, held_before);
      std::memcpy(fresh_buffer + bytes_of(last), buffer_ + bytes_of(last), bytes_of(upto - last));
    }
    if (ReportsFetchResultAsIndex(tick_kind_) && got != new_current) new_current = got;
    FreeBuffer();
    buffer_ = fresh_buffer;
    capacity_ = static_cast<std::int32_t>(capacity);
    allocated_ = allocated;
    reach_ = static_cast<std::int32_t>(reach);
    result = TickFetchResult::kNewBuffer;
  }

  StoreI32(At(request.bytes, NQTickRequest::kStart), 1);
  StoreI32(At(request.bytes, NQTickRequest::kCount), static_cast<std::int32_t>(end));
  request_ = request;
  StoreI32(At(current_.bytes, NQCurrentIndex::kIndexes + 4 * p),
           static_cast<std::int32_t>(new_current));
  UpdateBounds();
  return result;
}

std::int32_t CTickRecordBuffer::FreeBuffer() {
  RecordFree(buffer_);
  buffer_ = nullptr;
  capacity_ = 0;
  allocated_ = 0;
  StoreI32(At(request_.bytes, NQTickRequest::kCount), 0);
  std::memset(current_.bytes, 0, sizeof current_.bytes);
  UpdateBounds();
  return 0;
}

void CTickRecordBuffer::UpdateBounds() {
  const std::int64_t size = RecordSize();
  if (buffer_ == nullptr || size <= 0 || RequestKind() != tick_kind_ || allocated_ < reach_) {
    readable_ = 0;
    held_ = 0;
    stride_ = 0;
    return;
  }
  const std::int64_t held =
      std::min<std::int64_t>(capacity_ / size, (allocated_ - reach_) / size + 1);
  held_ = static_cast<std::int32_t>(held);
  stride_ = static_cast<std::int32_t>(size);
  readable_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(RequestCount(), 0, held));
}

}  // namespace NQService
