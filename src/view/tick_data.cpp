/*
 * Fetches one tick kind's records for one symbol into a local buffer and serves field reads from
 * it. The public refresh calls differ only in whose quote supplies the newest record number. Each
 * then picks a window, lets the record buffer fetch it, and passes the outcome to Settle, which
 * alone decides how the high-water mark moves. Reads go from the readable record to a cached
 * layout table, with a slower path that looks the accessor up again once the shared registry's
 * serial has changed.
 */
#include "view/tick_data.h"

#include <new>

#include "accessor/accessor_registry.h"
#include "accessor/record_layout.h"
#include "common/checked.h"
#include "common/coding.h"
#include "common/shared_resources.h"
#include "format/formatter.h"
#include "nqservice/constants.h"
#include "symbol/quote.h"
#include "symbol/symbol.h"
#include "view/fetch_range.h"

namespace NQService {

// The quote snapshot stays null until Init succeeds; until then Locate fails, so Refresh and
// RefreshFrom return without fetching.
CNQTickData::CNQTickData(std::int32_t tick_kind, CNQSymbol* symbol)
    : tick_kind_(tick_kind), symbol_(symbol), records_(tick_kind, symbol) {}

CNQTickData::~CNQTickData() {
  quote_.reset();
  // The buffer's own destructor frees again, which is harmless because this call leaves its
  // pointer null.
  FreeBuffer();
}

std::int32_t CNQTickData::Init() {
  quote_.reset(new (std::nothrow) CNQQuote(symbol_));
  return quote_ != nullptr ? 1 : 0;
}

void CNQTickData::Release() {
  NQ_CHECK_RELEASE("INQTickData", symbol_);
  EndHostObject(this, "INQTickData", std::int32_t{0}, static_cast<CNQSymbol*>(nullptr));
}

std::int32_t CNQTickData::ReservedA() {
  NQ_CHECK_VIEW("INQTickData", symbol_);
  return 0;
}
std::int32_t CNQTickData::ReservedB() {
  NQ_CHECK_VIEW("INQTickData", symbol_);
  return 0;
}
void CNQTickData::ReservedC(std::int32_t, std::int32_t, std::int32_t) {
  NQ_CHECK_VIEW("INQTickData", symbol_);
}

std::int32_t CNQTickData::GetKind() {
  NQ_CHECK_VIEW("INQTickData", symbol_);
  return tick_kind_;
}

std::int32_t CNQTickData::GetCount() {
  NQ_CHECK_VIEW("INQTickData", symbol_);
  if (symbol_ == nullptr) return 0;
  const std::int32_t index = symbol_->FindTickKindIndex(tick_kind_);
  // Answers from the buffer's current-index copy, so the count moves only when a fetch stores data
  // and drops to 0 when the buffer is freed.
  return index < 0 ? 0 : records_.CurrentIndexAt(index);
}

void CNQTickData::UpdateData(std::int32_t mode) {
  NQ_CHECK_VIEW("INQTickData", symbol_);
  if (symbol_ != nullptr) symbol_->UpdateData(mode);
}

void CNQTickData::Refresh(std::int32_t first, std::int32_t count) {
  NQ_CHECK_VIEW("INQTickData", symbol_);
  TickFetchPoint point;
  if (!records_.Locate(quote_.get(), &point)) return;
  RefreshAt(point, first, count);
}

void CNQTickData::RefreshAfter(CNQQuote* fresh, std::int32_t first, std::int32_t count) {
  TickFetchPoint point;
  if (!records_.LocateIn(fresh, &point)) return;
  RefreshAt(point, first, count);
}

void CNQTickData::RefreshAt(const TickFetchPoint& point, std::int32_t first, std::int32_t count) {
  std::int32_t window_start = 0;
  std::int32_t window_count = 0;
  // With any other count the window stays 0, 0, which Fetch takes as records 1 through the current
  // index. `first` does not choose the records; it only feeds the mark. With the mark at 120 and
  // newest record 123, Refresh(120, 1) fetches 120 through 123 and raises the mark to 121, so the
  // next call starts there.
  if (count == 1) MergeFetchRange(high_water_, point.latest, 1, &window_start, &window_count);
  Settle(records_.Fetch(point, window_start, window_count), first, count);
}

void CNQTickData::Settle(TickFetchResult result, std::int32_t first, std::int32_t count) {
  // The mark must not pass records that were never stored, or the next incremental window would
  // skip them.
  if (result == TickFetchResult::kRefused) return;
  if (result == TickFetchResult::kEmptied) {
    // The proxy emptied the kind (a new day): its next records are fetched from the first one on,
    // not only the newest one, whatever the host's numbers were.
    high_water_ = 1;
    return;
  }
  RaiseMark(&high_water_, first, count);
}

void CNQTickData::RefreshFrom(std::int32_t first, std::int32_t count) {
  TickFetchPoint point;
  if (!records_.Locate(quote_.get(), &point)) return;
  RefreshFromAt(point, first, count);
}

void CNQTickData::RefreshFromAfter(CNQQuote* fresh, std::int32_t first, std::int32_t count) {
  TickFetchPoint point;
  if (!records_.LocateIn(fresh, &point)) return;
  RefreshFromAt(point, first, count);
}

void CNQTickData::RefreshFromAt(const TickFetchPoint& point, std::int32_t first,
                                std::int32_t count) {
  std::int32_t window_start = 0;
  std::int32_t window_count = 0;
  // For first = 501, at least 500 records must be readable; otherwise a window starting at 501
  // would leave a zeroed gap before it.
  const bool holds_before = first > 1 && records_.Readable() >= first - 1;
  // `symbol_` is not null here, since a fetch point is found only with a symbol. With extent flag
  // 0, a window of 501 through 503 would leave just 3 records readable, so the full fetch is used.
  if (holds_before && symbol_->Extent(point.index)) {
    MergeFetchRange(first, point.latest, 1, &window_start, &window_count);
  }
  Settle(records_.Fetch(point, window_start, window_count), first, count);
}

std::int32_t CNQTickData::FreeBuffer() { return records_.FreeBuffer(); }

std::int32_t CNQTickData::Reset() {
  NQ_CHECK_VIEW("INQTickData", symbol_);
  FreeBuffer();
  // Unlike ClearBuffer, which keeps the mark, this also forgets how far earlier refreshes got.
  high_water_ = 0;
  return 0;
}

std::int32_t CNQTickData::ClearBuffer(std::int32_t mode) {
  NQ_CHECK_VIEW("INQTickData", symbol_);
  FreeBuffer();
  return symbol_ != nullptr ? symbol_->ClearBuffer(mode) : 0;
}

void CNQTickData::Bind(const CAccessorRegistry* registry, std::uint32_t serial) {
  const std::int32_t index = symbol_ != nullptr ? symbol_->FindTickKindIndex(tick_kind_) : -1;
  // Record kinds count from 1 and registry positions from 0: kind 3 is looked up at position 2,
  // and an unlisted tick kind at -1.
  const std::int32_t position = index < 0 ? -1 : symbol_->TickRecordKind(index) - 1;
  accessor_ = registry->GetTickAccessor(position);
  layout_ = accessor_ != nullptr ? registry->GetTickReadLayout(position) : nullptr;
  bound_registry_ = registry;
  // Stored even when no accessor was found, so a failed lookup is not repeated on every read but
  // only after the registry changes.
  bound_serial_ = serial;
}

// The common case stays a leaf: the table of the current registry's accessor, no call. Every
// change of the service's registry raises its serial, so the serial alone tells that the binding
// still holds.
std::int32_t CNQTickData::GetRecordValue(std::int32_t index, std::int32_t field_id) {
  NQ_CHECK_VIEW("INQTickData", symbol_);
  // `index` is 0-based while record numbers start at 1: index 0 reads record 1.
  const std::uint8_t* record = records_.ReadableRecord(index);
  if (record == nullptr) return NO_VALUE;
  if (layout_ != nullptr && SharedRegistrySerial() == bound_serial_) {
    return layout_->Read(record, field_id);
  }
  return ReadBound(record, field_id);
}

std::int32_t CNQTickData::ReadBound(const std::uint8_t* record, std::int32_t field_id) {
  const CAccessorRegistry* registry = SharedAccessorRegistry();
  if (registry == nullptr) return NO_VALUE;
  const std::uint32_t serial = SharedRegistrySerial();
  if (registry != bound_registry_ || serial != bound_serial_) Bind(registry, serial);
  if (accessor_ == nullptr) return NO_VALUE;
  return layout_ != nullptr ? layout_->Read(record, field_id)
                            : accessor_->GetValue(record, field_id);
}

double DisplayPriceValue(const CNQSymbol* symbol, std::int32_t value) {
  if (symbol == nullptr) return 0.0;
  CNQFormatter* formatter = SharedFormatter();
  if (formatter == nullptr) return 0.0;
  const NQSymbolInfo& info = symbol->info();
  std::int32_t decimals = 0;
  // Called for the decimals it writes, which depend on the price; the returned tick size is not
  // needed.
  formatter->GetTickSize(&info, value, &decimals);
  return formatter->PriceTextValue(value, kPriceBase,
                                   LoadI32(At(info.bytes, NQSymbolInfo::kPriceDecimals)), decimals);
}

double CNQTickData::GetValueAsDouble(std::int32_t index, std::int32_t field_id) {
  const std::int32_t value = GetRecordValue(index, field_id);
  // The marker must be caught before conversion, or it would be formatted as a price. A caller
  // cannot tell this 0.0 from a stored zero.
  if (value == NO_VALUE) return 0.0;
  return DisplayPriceValue(symbol_, value);
}

}  // namespace NQService
