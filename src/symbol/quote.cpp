#include "symbol/quote.h"

#include <algorithm>
#include <cstring>

#include "accessor/accessor_registry.h"
#include "accessor/record_layout.h"
#include "common/checked.h"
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

void CNQQuote::Release() {
  NQ_CHECK_RELEASE("INQQuote", symbol_);
  EndHostObject(this, "INQQuote", static_cast<CNQSymbol*>(nullptr));
}

std::int32_t CNQQuote::ReservedA() {
  NQ_CHECK_VIEW("INQQuote", symbol_);
  return 0;
}
std::int32_t CNQQuote::ReservedB() {
  NQ_CHECK_VIEW("INQQuote", symbol_);
  return 0;
}
void CNQQuote::ReservedC(std::int32_t, std::int32_t) { NQ_CHECK_VIEW("INQQuote", symbol_); }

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
  // tick-kind count and carried, each record after the previous one. The symbol's attributes do
  // not change, so this is the same on every refresh, and the accessors stay bound.
  const std::int32_t quote_position = symbol_->QuoteRecordKind() - 1;
  std::array<CarriedRead, kMaxTickKinds> reads{};
  std::int32_t read_count = 0;
  std::int64_t offset = quote_size;
  const std::int32_t count = symbol_->TickKindCount();
  for (std::int32_t i = 0; i < count && symbol_->InQuote(i); ++i) {
    const std::int32_t kind = symbol_->TickRecordKind(i);
    const std::int64_t end = offset + TickLayoutCovers(kind);
    // Only reachable with sizes that make the refresh refuse; such an entry is never read.
    const bool inside = offset >= 0 && end <= *span;
    reads[static_cast<std::size_t>(read_count++)] = {
        kind - 1, inside ? static_cast<std::int32_t>(offset) : 0,
        inside ? static_cast<std::int32_t>(end) : INT32_MAX};
    offset += symbol_->DeclaredTickRecordSize(i);
  }
  if (quote_position != quote_position_ || read_count != read_count_ || reads != reads_) {
    quote_position_ = quote_position;
    read_count_ = read_count;
    reads_ = reads;
    Unbind();
  }
  return negative ? -1 : total;
}

std::int32_t CNQQuote::Refresh(std::int32_t) {
  NQ_CHECK_VIEW("INQQuote", symbol_);
  if (symbol_ == nullptr) return 0;
  if (!layout_built_) {
    layout_total_ = BuildLayout(&layout_span_);
    layout_built_ = true;
  }
  const std::int64_t span = layout_span_;
  const std::int64_t total = layout_total_;
  // Sizes from outside: a negative one, or a total beyond what a buffer can be, is nothing to
  // fetch (23 signed 16-bit sizes always fit, so the last case only guards the arithmetic).
  if (total <= 0 || span > INT32_MAX) return 0;

  if (buffer_ == nullptr || capacity_ < span) {
    Unbind();
    RecordFree(buffer_);
    capacity_ = 0;
    buffer_ = static_cast<std::uint8_t*>(RecordAllocZero(static_cast<std::size_t>(span), 1));
    if (buffer_ == nullptr) return 0;
    capacity_ = static_cast<std::int32_t>(span);
  }
  return symbol_->GetQuote(buffer_, &layout_, &current_) != 0 ? 1 : 0;
}

void CNQQuote::Unbind() {
  bound_registry_ = nullptr;
  merged_serial_ = kNotMerged;
}

const CAccessorRegistry* CNQQuote::BindAccessors() {
  Unbind();
  const CAccessorRegistry* registry = SharedAccessorRegistry();
  if (registry == nullptr) return nullptr;
  const std::uint32_t serial = SharedRegistrySerial();
  source_count_ = 0;
  const CQuoteAccessor* quote = registry->GetQuoteAccessor(quote_position_);
  if (quote != nullptr) {
    sources_[0] = {registry->GetQuoteReadLayout(quote_position_), 0, quote, nullptr};
    source_count_ = 1;
    // The carried records in tick-kind index order (the walk was cut at the first tick kind the
    // quote does not carry). A record without an accessor, or reaching past the bytes the buffer
    // was sized to, is skipped.
    for (std::int32_t i = 0; i < read_count_; ++i) {
      const CarriedRead& read = reads_[static_cast<std::size_t>(i)];
      const CTickAccessor* tick = registry->GetTickAccessor(read.position);
      if (tick == nullptr || read.end > capacity_) continue;
      sources_[static_cast<std::size_t>(source_count_++)] = {
          registry->GetTickReadLayout(read.position), read.offset, nullptr, tick};
    }
  }

  // The merged table, when every source is a table and every offset in the buffer fits it. The
  // sources are laid in backwards, so that for each id the first source that carries it stays.
  bool tables_only = capacity_ <= UINT16_MAX;
  for (std::int32_t i = 0; i < source_count_; ++i) {
    if (sources_[static_cast<std::size_t>(i)].table == nullptr) tables_only = false;
  }
  if (tables_only) {
    merged_ = CRecordLayout{};
    for (std::int32_t i = source_count_ - 1; i >= 0; --i) {
      const Source& source = sources_[static_cast<std::size_t>(i)];
      for (std::size_t id = 0; id < merged_.shift.size(); ++id) {
        if (source.table->shift[id] == CRecordLayout::kAbsent) continue;
        merged_.shift[id] = source.table->shift[id];
        merged_.window[id] = static_cast<std::uint16_t>(source.offset + source.table->window[id]);
      }
    }
    merged_serial_ = serial;
  }
  bound_registry_ = registry;
  bound_serial_ = serial;
  return registry;
}

template <bool kTablesOnly>
std::int32_t CNQQuote::ReadSource(const Source& source, std::int32_t field_id) const {
  const std::uint8_t* record = buffer_ + source.offset;
  if constexpr (kTablesOnly) {
    return source.table->Read(record, field_id);
  } else {
    if (source.table != nullptr) return source.table->Read(record, field_id);
    return source.quote != nullptr ? source.quote->GetValue(record, field_id)
                                   : source.tick->GetValue(record, field_id);
  }
}

template <bool kTablesOnly>
std::int32_t CNQQuote::Search(std::int32_t field_id) const {
  for (std::int32_t i = 0; i < source_count_; ++i) {
    const std::int32_t v = ReadSource<kTablesOnly>(sources_[static_cast<std::size_t>(i)], field_id);
    if (v != NO_VALUE) return v;
  }
  return NO_VALUE;
}

// The common case, bound to the current registry with the merged table ready: one table read.
// The registry's serial alone tells that the registry is still the one bound to, since it
// changes whenever the registry is built or freed.
std::int32_t CNQQuote::GetValue(std::int32_t field_id) {
  NQ_CHECK_VIEW("INQQuote", symbol_);
  if (SharedRegistrySerial() != merged_serial_) [[unlikely]]
    return GetValueSlow(field_id);
  if (!CRecordLayout::InRange(field_id)) [[unlikely]]
    return NO_VALUE;
  const std::int32_t v = merged_.ReadInRange(buffer_, field_id);
  if (v == NO_VALUE) [[unlikely]] {
    if (merged_.shift[static_cast<std::size_t>(field_id)] == CRecordLayout::kAbsent) return v;
    // The first record that carries the field holds NO_VALUE in it: later records may answer.
    return Search<true>(field_id);
  }
  return v;
}

std::int32_t CNQQuote::GetValueSlow(std::int32_t field_id) {
  if (buffer_ == nullptr) return NO_VALUE;
  const CAccessorRegistry* registry = PeekSharedAccessorRegistry();
  if (registry == nullptr || registry != bound_registry_ ||
      SharedRegistrySerial() != bound_serial_) {
    if (BindAccessors() == nullptr) return NO_VALUE;
  }
  return Search<false>(field_id);
}

std::int32_t CNQQuote::GetCurrentIndexAt(std::int32_t index) const {
  if (index < 0 || index >= kMaxTickKinds) return 0;
  return LoadI32(At(current_.bytes, NQCurrentIndex::kIndexes + 4 * index));
}

}  // namespace NQService
