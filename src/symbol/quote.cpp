#include "symbol/quote.h"

#include <algorithm>
#include <cstring>

#include "accessor/accessor_registry.h"
#include "accessor/record_layout.h"
#include "common/coding.h"
#include "common/record_alloc.h"
#include "service/service.h"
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
    const std::int32_t size = symbol_->TickRecordSize(i);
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

std::int32_t CNQQuote::GetValue(std::int32_t field_id) {
  if (buffer_ == nullptr) return NO_VALUE;
  CAccessorRegistry* registry = GetService().GetAccessorRegistry();
  if (registry == nullptr) return NO_VALUE;
  const CQuoteAccessor* quote = registry->GetQuoteAccessor(symbol_->QuoteRecordKind() - 1);
  if (quote == nullptr) return NO_VALUE;
  std::int32_t v = quote->GetValue(buffer_, field_id);
  if (v != NO_VALUE) return v;

  // The buffer spans every carried record's covered bytes (Refresh sized it from the same base
  // attributes, which never change), so each read below stays inside it.
  std::int64_t offset = LoadI16(At(layout_.bytes, NQQuoteLayout::kQuoteRecordSize));
  const std::int32_t count = symbol_->TickKindCount();
  for (std::int32_t i = 0; i < count; ++i) {
    if (!symbol_->InQuote(i)) return NO_VALUE;
    const std::int32_t kind = symbol_->TickRecordKind(i);
    const CTickAccessor* tick = registry->GetTickAccessor(kind - 1);
    if (tick != nullptr && offset >= 0 && offset + TickLayoutCovers(kind) <= capacity_) {
      v = tick->GetValue(buffer_ + offset, field_id);
      if (v != NO_VALUE) return v;
    }
    offset += symbol_->TickRecordSize(i);
  }
  return NO_VALUE;
}

std::int32_t CNQQuote::GetCurrentIndexAt(std::int32_t index) const {
  if (index < 0 || index >= kMaxTickKinds) return 0;
  return LoadI32(At(current_.bytes, NQCurrentIndex::kIndexes + 4 * index));
}

}  // namespace NQService
