// The tick data view: one tick kind's records of one symbol, refreshed in full or incrementally.
#ifndef NQSERVICE_VIEW_TICK_DATA_H_
#define NQSERVICE_VIEW_TICK_DATA_H_

#include <cstdint>
#include <memory>

#include "nqservice/views.h"
#include "view/tick_record_buffer.h"

namespace NQService {

class CAccessorRegistry;
class CNQQuote;
class CNQSymbol;
class CRecordLayout;
class CTickAccessor;

// A stored price of `symbol` as the formatter displays it, read back as a number: FormatPrice with
// base 10, the symbol's price decimals and the display decimals GetTickSize gives at that value.
// 0.0 without a symbol or formatter, and for NO_VALUE (shown as "--"). Equal bit for bit to
// reading the text back with strtod. Allocates nothing. The tick data view and the bar series
// convert prices with it.
double DisplayPriceValue(const CNQSymbol* symbol, std::int32_t value);

// CNQTickData implements INQTickData over a CTickRecordBuffer. Refresh(x, 1) fetches only the
// records from the high-water mark (the largest first + count of the refreshes that stored data)
// through the newest record the quote reports, writing them straight into the buffer while it is
// large enough; any other count fetches records 1 through the current index. Field values are read
// through the tick accessor of the kind's record layout.
//
// Refreshes that stop or are refused (see CTickRecordBuffer::Fetch) change nothing, the
// high-water mark included. For a tick kind whose extent flag is 0, an incremental refresh leaves
// the window's count as the readable count (records 1 .. count), while the buffer is sized for the
// window's last record, which the fetch writes.
//
// Ownership: owned by the host (Release) or by the bar series that created it. Owns its quote
// snapshot and its record buffer. Keeps a plain pointer to its symbol, which must outlive it.
//
// Threads: not thread-safe; one caller at a time. Reads go through the service's accessor
// registry and formatter (shared_resources.h), which must not be freed (wzNQServiceRelease)
// while another thread reads.
class CNQTickData final : public INQTickData {
 public:
  CNQTickData(std::int32_t tick_kind, CNQSymbol* symbol);
  CNQTickData(const CNQTickData&) = delete;
  CNQTickData& operator=(const CNQTickData&) = delete;

  // INQTickData, in slot order.
  std::int32_t ReservedA() override;
  void Release() override;
  std::int32_t GetKind() override;
  std::int32_t ReservedB() override;
  std::int32_t GetCount() override;
  // Allocates nothing.
  std::int32_t GetRecordValue(std::int32_t index, std::int32_t field_id) override;
  void ReservedC(std::int32_t a, std::int32_t b, std::int32_t c) override;
  void UpdateData(std::int32_t mode) override;
  // Allocates only when the buffer must grow (a new block of 1000 records).
  void Refresh(std::int32_t first, std::int32_t count) override;
  std::int32_t Reset() override;
  std::int32_t ClearBuffer(std::int32_t mode) override;
  // Releases the quote snapshot, then frees the buffer. Last slot of the table.
  virtual ~CNQTickData();

  // Creates the quote snapshot; 1 when it exists, 0 when it cannot be created (the view must
  // then be destroyed, not handed out).
  std::int32_t Init();
  // Refresh and RefreshFrom with the newest record number taken from `fresh`, a snapshot of the
  // same symbol that the caller (the bar series that owns the view) has just refreshed, instead
  // of refreshing the view's own: one quote fetch less, the same records.
  void RefreshAfter(CNQQuote* fresh, std::int32_t first, std::int32_t count);
  void RefreshFromAfter(CNQQuote* fresh, std::int32_t first, std::int32_t count);
  // A catch-up for a reader that holds what records 1 .. first - 1 gave it (the bar series after
  // missed notifications): fetches only records `first` through the newest one the quote reports,
  // into the held buffer, and raises the high-water mark to first + count as Refresh does. The
  // records held then equal what a full refresh gives. When the view does not hold records
  // 1 .. first - 1, or the kind's extent flag is 0 (its incremental refresh makes only the window
  // readable), or first < 2, it refreshes in full instead (Refresh(first, count) with count != 1).
  void RefreshFrom(std::int32_t first, std::int32_t count);
  // Frees the records (see CTickRecordBuffer::FreeBuffer); the high-water mark stays. Answers 0.
  std::int32_t FreeBuffer();
  // The field as the formatter displays it, read back as a number (DisplayPriceValue); 0.0 when
  // there is no value, formatter or symbol. Allocates nothing.
  double GetValueAsDouble(std::int32_t index, std::int32_t field_id);

  std::int32_t high_water() const { return high_water_; }
  const CTickRecordBuffer& records() const { return records_; }
  CNQQuote* quote() const { return quote_.get(); }

 private:
  // Refresh and RefreshFrom once the fetch point is found.
  void RefreshAt(const TickFetchPoint& point, std::int32_t first, std::int32_t count);
  void RefreshFromAt(const TickFetchPoint& point, std::int32_t first, std::int32_t count);
  // What follows a fetch for the high-water mark: raised to first + count when records were
  // stored, set to 1 when the proxy emptied the kind, unchanged when the fetch was refused.
  void Settle(TickFetchResult result, std::int32_t first, std::int32_t count);
  // Looks the accessor of the kind's layout up again in `registry`.
  void Bind(const CAccessorRegistry* registry, std::uint32_t serial);
  // GetRecordValue through the accessor, binding it first when needed.
  std::int32_t ReadBound(const std::uint8_t* record, std::int32_t field_id);

  // Set at construction.
  const std::int32_t tick_kind_;
  CNQSymbol* const symbol_;  // not owned

  // Owned.
  std::unique_ptr<CNQQuote> quote_;
  CTickRecordBuffer records_;
  std::int32_t high_water_ = 0;

  // The tick accessor of the kind's record layout in the registry that had serial
  // `bound_serial_`, and the table it reads through where a read is nothing but the table (null
  // otherwise). Not owned; looked up again when the service's registry changes.
  const CAccessorRegistry* bound_registry_ = nullptr;
  std::uint32_t bound_serial_ = 0;
  const CTickAccessor* accessor_ = nullptr;
  const CRecordLayout* layout_ = nullptr;
};

}  // namespace NQService

#endif  // NQSERVICE_VIEW_TICK_DATA_H_
