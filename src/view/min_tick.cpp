#include "view/min_tick.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/checked.h"
#include "common/record_alloc.h"
#include "symbol/quote.h"
#include "symbol/symbol.h"
#include "view/fetch_range.h"

namespace NQService {
namespace {

constexpr std::int64_t kRecordSize = NQMinTickRecord::kSize;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The integer value of the `n` characters at `p`, read as atoi reads it, saturated to 32 bits.
std::int32_t ParseInteger(const char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && IsSpace(p[i])) ++i;
  bool negative = false;
  if (i < n && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
  std::int64_t magnitude = 0;
  constexpr std::int64_t kLimit = std::int64_t{INT32_MAX} + 1;  // |INT32_MIN|
  for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
    magnitude = std::min(kLimit, magnitude * 10 + (p[i] - '0'));
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

MinUpdateRange ParseMinUpdateRange(const char* text, std::size_t size) {
  if (text == nullptr) return {};
  const std::size_t length = strnlen(text, size);
  const char* comma = static_cast<const char*>(std::memchr(text, ',', length));
  if (comma == nullptr) return {0, ParseInteger(text, length)};
  const auto before = static_cast<std::size_t>(comma - text);
  return {ParseInteger(text, before), ParseInteger(comma + 1, length - before - 1)};
}

CNQMinTick::CNQMinTick(std::int32_t tick_kind, CNQSymbol* symbol)
    : tick_kind_(tick_kind), symbol_(symbol) {}

CNQMinTick::~CNQMinTick() {
  quote_.reset();
  FreeRecords();
}

void CNQMinTick::Release() {
  NQ_CHECK_RELEASE("INQMinTick", symbol_);
  EndHostObject(this, "INQMinTick", std::int32_t{0}, static_cast<CNQSymbol*>(nullptr));
}

std::int32_t CNQMinTick::ReservedA() {
  NQ_CHECK_VIEW("INQMinTick", symbol_);
  return 0;
}

std::int32_t CNQMinTick::GetCount() {
  NQ_CHECK_VIEW("INQMinTick", symbol_);
  return count_;
}

const NQMinTickRecord* CNQMinTick::GetRecord(std::int32_t index) {
  NQ_CHECK_VIEW("INQMinTick", symbol_);
  if (index < 0 || index >= count_) return nullptr;
  return buffer_ + index;
}

void CNQMinTick::FreeRecords() {
  RecordFree(buffer_);
  buffer_ = nullptr;
  capacity_ = 0;
  size_ = 0;
  count_ = 0;
}

void CNQMinTick::Reset() {
  NQ_CHECK_VIEW("INQMinTick", symbol_);
  FreeRecords();
  high_water_ = 0;
}

std::int32_t CNQMinTick::EnsureCapacity(std::int64_t records) {
  if (capacity_ >= records) return 1;
  const std::int64_t capacity = (records + kGrowRecords - 1) / kGrowRecords * kGrowRecords;
  const std::int64_t bytes = kRecordSize * capacity;
  if (bytes > INT32_MAX) return 0;
  auto* grown = static_cast<NQMinTickRecord*>(
      RecordAllocZero(static_cast<std::size_t>(capacity), static_cast<std::size_t>(kRecordSize)));
  if (grown == nullptr) return 0;
  if (buffer_ != nullptr && size_ > 0) {
    std::memcpy(grown, buffer_, static_cast<std::size_t>(std::min<std::int64_t>(size_, bytes)));
  }
  RecordFree(buffer_);
  buffer_ = grown;
  size_ = static_cast<std::int32_t>(bytes);
  capacity_ = static_cast<std::int32_t>(capacity);
  return 1;
}

std::int32_t CNQMinTick::Init() {
  const std::int32_t minutes = symbol_ != nullptr ? symbol_->GetMinTickCount(tick_kind_) : 0;
  quote_.reset(new (std::nothrow) CNQQuote(symbol_));
  if (quote_ == nullptr) return 0;
  if (minutes > 0) {
    void* block = nullptr;
    const std::int32_t delivered = symbol_->GetMinTick(tick_kind_, 1, 0, &block);
    // The block holds `delivered` records; it is taken as it is, not copied.
    if (block != nullptr && delivered > 0 && kRecordSize * delivered <= INT32_MAX) {
      FreeRecords();
      buffer_ = static_cast<NQMinTickRecord*>(block);
      capacity_ = delivered;
      size_ = static_cast<std::int32_t>(kRecordSize * delivered);
    } else {
      RecordFree(block);
    }
  }
  return EnsureCapacity(minutes);
}

std::int32_t CNQMinTick::RefreshAll() {
  NQ_CHECK_VIEW("INQMinTick", symbol_);
  if (symbol_ == nullptr || quote_ == nullptr) return 0;
  quote_->Refresh(1);
  const std::int32_t minutes = symbol_->GetMinTickCount(tick_kind_);
  if (minutes <= 0) return 0;
  void* block = nullptr;
  const std::int32_t delivered = symbol_->GetMinTick(tick_kind_, 1, minutes, &block);
  // Room is made for what the block holds, not for the count announced: a count the proxy does
  // not deliver must not leave the view holding a buffer for it.
  const std::int32_t copied = std::min(minutes, delivered);
  if (copied <= 0 || block == nullptr || EnsureCapacity(copied) == 0) {
    RecordFree(block);
    return 0;
  }
  std::memcpy(buffer_, block, static_cast<std::size_t>(copied * kRecordSize));
  count_ = copied;
  RecordFree(block);
  // The minutes now cover every tick up to the current index the quote brought (and maybe more,
  // when ticks arrived meanwhile): a later incremental refresh starts after it, not at the newest
  // tick alone, so no minute between the two refreshes is left unfetched.
  const std::int32_t index = symbol_->FindTickKindIndex(tick_kind_);
  if (index >= 0) RaiseMark(&high_water_, quote_->GetCurrentIndexAt(index), 1);
  return 1;
}

std::int32_t CNQMinTick::Refresh(std::int32_t first, std::int32_t count) {
  NQ_CHECK_VIEW("INQMinTick", symbol_);
  if (symbol_ == nullptr || quote_ == nullptr) return 0;
  quote_->Refresh(1);
  return RefreshAfter(quote_.get(), first, count);
}

std::int32_t CNQMinTick::RefreshAfter(CNQQuote* fresh, std::int32_t first, std::int32_t count) {
  if (symbol_ == nullptr || fresh == nullptr) return 0;
  const std::int32_t index = symbol_->FindTickKindIndex(tick_kind_);
  if (index < 0) return 0;
  const std::int32_t latest = fresh->GetCurrentIndexAt(index);
  std::int32_t start = first;
  std::int32_t number = count;
  if (count == 1) MergeFetchRange(high_water_, latest, 1, &start, &number);

  char text[kRangeTextSize] = {};
  if (symbol_->GetMinDataUpdateRange(tick_kind_, start, number, text) == 0) return 0;
  const MinUpdateRange range = ParseMinUpdateRange(text, sizeof text);
  if (range.first == 0 && range.count == 0) return 0;

  // The block first, then room for the records it really holds: a range the proxy does not
  // deliver (a = 53 000 000 with three minutes held) must not grow the buffer to a + b - 1.
  void* block = nullptr;
  const std::int32_t delivered = symbol_->GetMinTick(tick_kind_, range.first, range.count, &block);
  if (delivered <= 0 || range.first <= 0 || block == nullptr) {
    RecordFree(block);
    return 0;
  }
  // Records a .. a + copied - 1.
  const std::int32_t copied = range.count > 0 ? std::min(range.count, delivered) : 0;
  if (copied > 0) {
    if (EnsureCapacity(std::int64_t{range.first} + copied - 1) == 0) {
      RecordFree(block);
      return 0;
    }
    std::memcpy(buffer_ + (range.first - 1), block, static_cast<std::size_t>(copied * kRecordSize));
    count_ = std::max(count_, range.first + copied - 1);
  }
  RecordFree(block);
  RaiseMark(&high_water_, first, count);
  return 1;
}

}  // namespace NQService
