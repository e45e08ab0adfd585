#include "symbol/quote.h"

#include <algorithm>
#include <cstring>

#include "accessor/accessor_registry.h"
#include "accessor/record_layout.h"
#include "common/coding.h"
#include "common/record_alloc.h"
#include "common/shared_resources.h"
#include "symbol/symbol.h"

namespace NQService {

CNQQuote::CNQQuote(CNQSymbol* symbol) : symbol_(symbol) {}

CNQQuote::~CNQQuote() {
  RecordFree(buffer_);
  buffer_ = nullptr;
  capacity_ = 0;
}

void CNQQuote::Release() { delete this; }

std::int32_t CNQQuote::ReservedA() { return 0; }
std::int32_t CNQQuote::ReservedB() { return 0; }
void CNQQuote::ReservedC(std::int32_t, std::int32_t) {}

std::int64_t CNQQuote::BuildLayout(std::int64_t* span) {
  std::memset(layout_.bytes, 0, sizeof layout_.bytes);
  const std::int32_t quote_size = symbol_->QuoteRecordSize();
  StoreI16(At(layout_.bytes, NQQuoteLayout::kQuoteRecordSize), quote_size);
  bool negative = quote_size < 0;
  std::int64_t total = quote_size;
  // A quote record declared shorter than its kind's layout must not let a read leave the buffer.
  std::int64_t reach = QuoteLayoutCovers(symbol_->QuoteRecordKind());

  // All 22 positions are looked at, whatever the tick-kind count says.
  std::int32_t carried = 0;
  for (int i = 0; i < kMaxTickKinds; ++i) {
    if (!symbol_->InQuote(i)) continue;
    const std::int32_t size = symbol_->DeclaredTickRecordSize(i);
    StoreI16(At(layout_.bytes, NQQuoteLayout::kTickKinds + 2 * carried), symbol_->TickKind(i));
    StoreI16(At(layout_.bytes, NQQuoteLayout::kTickSizes + 2 * carried), size);
    ++carried;
    if (size < 0) negative = true;
    // This record starts at `total` and a tick accessor may read its layout's covered bytes.
    reach = std::max(reach, total + TickLayoutCovers(symbol_->TickRecordKind(i)));
    total += size;
  }
  StoreI32(At(layout_.bytes, NQQuoteLayout::kCarriedCount), carried);
  *span = std::max(total, reach);

  // What GetValue searches after the quote record: tick-kind indexes from 0 while below the
  // tick-kind count and carried, each record after the previous one.
  quote_position_ = symbol_->QuoteRecordKind() - 1;
  read_count_ = 0;
  bound_registry_ = nullptr;  // positions may have changed: look the accessors up again
  plain_reads_ = false;
  std::int64_t offset = quote_size;
  const std::int32_t count = symbol_->TickKindCount();
  for (std::int32_t i = 0; i < count && symbol_->InQuote(i); ++i) {
    const std::int32_t kind = symbol_->TickRecordKind(i);
    const std::int64_t end = offset + TickLayoutCovers(kind);
    // Only reachable with sizes that make the refresh refuse; such an entry is never read.
    const bool inside = offset >= 0 && end <= *span;
    reads_[static_cast<std::size_t>(read_count_++)] = {
        kind - 1, inside ? static_cast<std::int32_t>(offset) : 0,
        inside ? static_cast<std::int32_t>(end) : INT32_MAX};
    offset += symbol_->DeclaredTickRecordSize(i);
  }
  return negative ? -1 : total;
}

std::int32_t CNQQuote::Refresh(std::int32_t) {
  if (symbol_ == nullptr) return 0;
  std::int64_t span = 0;
  const std::int64_t total = BuildLayout(&span);
  // Sizes from outside: a negative one, or a total beyond what a buffer can be, is nothing to
  // fetch (23 signed 16-bit sizes always fit, so the last case only guards the arithmetic).
  if (total <= 0 || span > INT32_MAX) return 0;

  if (buffer_ == nullptr || capacity_ < span) {
    RecordFree(buffer_);
    capacity_ = 0;
    buffer_ = static_cast<std::uint8_t*>(RecordAllocZero(static_cast<std::size_t>(span), 1));
    if (buffer_ == nullptr) return 0;
    capacity_ = static_cast<std::int32_t>(span);
  }
  return symbol_->GetQuote(buffer_, &layout_, &current_) != 0 ? 1 : 0;
}

void CNQQuote::BindAccessors(const CAccessorRegistry* registry, std::uint32_t serial) {
  quote_accessor_ = registry->GetQuoteAccessor(quote_position_);
  quote_layout_ = registry->GetQuoteReadLayout(quote_position_);
  plain_reads_ = quote_layout_ != nullptr;
  for (std::int32_t i = 0; i < read_count_; ++i) {
    const auto at = static_cast<std::size_t>(i);
    tick_accessors_[at] = registry->GetTickAccessor(reads_[at].position);
    tick_layouts_[at] = registry->GetTickReadLayout(reads_[at].position);
    plain_reads_ = plain_reads_ && tick_layouts_[at] != nullptr && reads_[at].end <= capacity_;
  }
  bound_registry_ = registry;
  bound_serial_ = serial;
}

// The common case stays a leaf: accessors bound to the current registry and every read a table
// read, so no call is made. Anything else goes through GetValueBound.
std::int32_t CNQQuote::GetValue(std::int32_t field_id) {
  if (buffer_ == nullptr) return NO_VALUE;
  if (!plain_reads_ || PeekSharedAccessorRegistry() != bound_registry_ ||
      SharedRegistrySerial() != bound_serial_) {
    return GetValueBound(field_id);
  }
  std::int32_t v = quote_layout_->Read(buffer_, field_id);
  if (v != NO_VALUE) return v;
  for (std::int32_t i = 0; i < read_count_; ++i) {
    const auto at = static_cast<std::size_t>(i);
    v = tick_layouts_[at]->Read(buffer_ + reads_[at].offset, field_id);
    if (v != NO_VALUE) return v;
  }
  return NO_VALUE;
}

std::int32_t CNQQuote::GetValueBound(std::int32_t field_id) {
  const CAccessorRegistry* registry = SharedAccessorRegistry();
  if (registry == nullptr) return NO_VALUE;
  const std::uint32_t serial = SharedRegistrySerial();
  if (registry != bound_registry_ || serial != bound_serial_) BindAccessors(registry, serial);
  if (quote_accessor_ == nullptr) return NO_VALUE;
  std::int32_t v = quote_layout_ != nullptr ? quote_layout_->Read(buffer_, field_id)
                                            : quote_accessor_->GetValue(buffer_, field_id);
  if (v != NO_VALUE) return v;

  // The carried records in tick-kind index order; the walk was cut at the first tick kind the
  // quote does not carry. Each read stays inside the buffer: `end` is within the bytes the last
  // Refresh sized it to.
  for (std::int32_t i = 0; i < read_count_; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const CarriedRead& read = reads_[at];
    const CTickAccessor* tick = tick_accessors_[at];
    if (tick == nullptr || read.end > capacity_) continue;
    const CRecordLayout* layout = tick_layouts_[at];
    v = layout != nullptr ? layout->Read(buffer_ + read.offset, field_id)
                          : tick->GetValue(buffer_ + read.offset, field_id);
    if (v != NO_VALUE) return v;
  }
  return NO_VALUE;
}

std::int32_t CNQQuote::GetCurrentIndexAt(std::int32_t index) const {
  if (index < 0 || index >= kMaxTickKinds) return 0;
  return LoadI32(At(current_.bytes, NQCurrentIndex::kIndexes + 4 * index));
}

}  // namespace NQService
