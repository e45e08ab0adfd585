// The quote snapshot: the latest quote of one symbol as the proxy delivers it.
#ifndef NQSERVICE_SYMBOL_QUOTE_H_
#define NQSERVICE_SYMBOL_QUOTE_H_

#include <array>
#include <cstdint>

#include "accessor/record_layout.h"
#include "nqservice/symbol.h"
#include "proxy/riveder.h"

namespace NQService {

class CAccessorRegistry;
class CNQSymbol;
class CQuoteAccessor;
class CTickAccessor;

// CNQQuote implements INQQuote. A refresh lays out what the symbol's quote consists of (its quote
// record, then the newest record of each tick kind carried in the quote, in tick-kind index
// order), lets the proxy fill a local record buffer and the current indexes, and GetValue reads
// any field by id from the quote record or, failing that, from the carried tick records.
//
// Sizes and kinds come from the symbol's base attributes, that is from outside: a negative record
// size means nothing to fetch, and the buffer always covers every byte an accessor may read,
// also when the proxy declares a record shorter than its kind's layout.
//
// Ownership: owned by the host (Release) or by the view that created it; owns the record buffer
// (through record_alloc.h). Keeps a plain pointer to its symbol, which must outlive it.
//
// Threads: not thread-safe; one thread at a time.
class CNQQuote final : public INQQuote {
 public:
  explicit CNQQuote(CNQSymbol* symbol);
  CNQQuote(const CNQQuote&) = delete;
  CNQQuote& operator=(const CNQQuote&) = delete;

  // INQQuote, in slot order.
  std::int32_t ReservedA() override;
  void Release() override;
  std::int32_t ReservedB() override;
  // 1 when the proxy delivered the quote; 0 when there is nothing to fetch, no memory, or the
  // proxy refused. Allocates only when the buffer must grow.
  std::int32_t Refresh(std::int32_t unused) override;
  // Allocates nothing while the service's accessor registry exists; a read while it does not (the
  // first read of the process, or the first after wzNQServiceRelease) builds it.
  std::int32_t GetValue(std::int32_t field_id) override;
  void ReservedC(std::int32_t a, std::int32_t b) override;
  // Frees the record buffer. Last slot of the table.
  virtual ~CNQQuote();

  // Current index of tick-kind index `index` from the last successful Refresh (0 before any, and
  // for an index outside 0..21).
  std::int32_t GetCurrentIndexAt(std::int32_t index) const;

  const NQQuoteLayout& layout() const { return layout_; }
  const std::uint8_t* buffer() const { return buffer_; }
  std::int32_t capacity() const { return capacity_; }

 private:
  // Rebuilds the layout; the total bytes the proxy will write (0 when there is nothing to
  // fetch, -1 when a size is negative). Also computes the bytes the buffer must span so that
  // every read of GetValue stays inside it, and what GetValue searches.
  std::int64_t BuildLayout(std::int64_t* span);

  // One carried tick record that GetValue searches: the leading tick-kind indexes below the
  // tick-kind count whose records the quote carries, worked out with the layout.
  struct CarriedRead {
    std::int32_t position;  // tick record kind - 1, the accessor's position
    std::int32_t offset;    // byte offset of the record in the buffer
    std::int32_t end;       // offset + the bytes its accessor may read
    bool operator==(const CarriedRead&) const = default;
  };

  // One record that GetValue reads, in search order: the quote record, then the carried records
  // that have an accessor and lie inside the buffer. Read through `table` where the accessor's
  // read is nothing but that table (see CAccessorRegistry::GetQuoteReadLayout), else through the
  // accessor itself. Not owned.
  struct Source {
    const CRecordLayout* table;
    std::int32_t offset;          // of the record in the buffer
    const CQuoteAccessor* quote;  // for the quote record, when `table` is null
    const CTickAccessor* tick;    // for a carried record, when `table` is null
  };

  // Forgets the accessors, so that the next read looks them up again.
  void Unbind();
  // Looks the accessors up in the service's registry (building it if needed), fills `sources_`
  // and, where it can, `merged_`; the registry, or null when it cannot be built.
  const CAccessorRegistry* BindAccessors();
  // The value from the first source that has it, or NO_VALUE: the one search of GetValue. With
  // kTablesOnly (every source has a table) no read makes a call.
  template <bool kTablesOnly>
  std::int32_t Search(std::int32_t field_id) const;
  // One source's value, or NO_VALUE.
  template <bool kTablesOnly>
  std::int32_t ReadSource(const Source& source, std::int32_t field_id) const;
  // GetValue in every case but the common one (see GetValue).
  std::int32_t GetValueSlow(std::int32_t field_id);

  CNQSymbol* symbol_;  // not owned
  NQQuoteLayout layout_{};
  // The layout depends on the symbol's attributes alone, which never change once it is open, so
  // it is built by the first Refresh and kept: BuildLayout's result and span.
  bool layout_built_ = false;
  std::int64_t layout_total_ = 0;
  std::int64_t layout_span_ = 0;
  NQCurrentIndex current_{};
  std::uint8_t* buffer_ = nullptr;    // owned
  std::int32_t capacity_ = 0;         // bytes of buffer_
  std::int32_t quote_position_ = -1;  // quote record kind - 1
  std::int32_t read_count_ = 0;
  std::array<CarriedRead, kMaxTickKinds> reads_{};

  // Bound to the registry `bound_registry_` (null while unbound) with serial `bound_serial_`:
  // bound again when the service's registry changes, and when a refresh changes what is searched
  // or replaces the buffer. Sources are found in the registry and live as long as it.
  const CAccessorRegistry* bound_registry_ = nullptr;
  std::uint32_t bound_serial_ = 0;
  std::int32_t source_count_ = 0;  // 0 when the quote record kind has no accessor
  std::array<Source, 1 + kMaxTickKinds> sources_{};
  // The search done ahead for every field id at once: for each id, where the first source that
  // carries it holds it, as offsets in the buffer. Made when every source is read through a
  // table and the buffer lies within the table's offsets; valid while the registry's serial is
  // `merged_serial_` (kNotMerged, which no serial equals, while there is none).
  static constexpr std::uint64_t kNotMerged = UINT64_MAX;
  std::uint64_t merged_serial_ = kNotMerged;
  CRecordLayout merged_{};
};

}  // namespace NQService

#endif  // NQSERVICE_SYMBOL_QUOTE_H_
