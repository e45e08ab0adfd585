// The raw tick buffer: one tick kind's records of one symbol with the one-minute bars folded from
// them, and a dump of either to a log file.
#ifndef NQSERVICE_VIEW_TICK_BUFFER_H_
#define NQSERVICE_VIEW_TICK_BUFFER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "nqservice/views.h"
#include "view/tick_record_buffer.h"

namespace NQService {

class CNQQuote;
class CNQSymbol;
class CTickAccessor;

// CNQTickBuffer implements INQTickBuffer over a CTickRecordBuffer. Refresh(0, 0) fetches records
// 1 through the newest one the quote reports and folds them all into new bars; Refresh(x, 1)
// fetches the records from the fold mark (one past the last record folded) through the newest one
// and folds only those onto the bars held; any other call fetches records 1 through the proxy's
// current index and folds them all again, leaving the fold mark just past them, so that the next
// incremental refresh starts after what was folded.
//
// Which set the host sees: GetCount and Dump give the bars when the first raw record carries a
// time (field 47), else the raw records; GetRecordValue reads bars when the kind's accessor keeps
// minute bars, else raw records. The two tests differ on purpose: each operation keeps its own.
//
// Bounds: raw reads and the fold stop at the smaller of the current-index copy (which the proxy's
// answers can push past what was fetched) and the records the buffer really holds; the fold and
// the dump step through raw records at the kind's own record size, so they are also kept to the
// records of that size inside the buffer. Bars are read at the bar size the fold wrote them with.
//
// Dump writes "<cwd>/Log/<YYYYmmddHHMMSS>-<code>-<tick kind>.log" through a CLogFile whose final
// flush (Close) runs on the calling thread and may wait about 2 seconds for another opener of the
// same file. The code is the symbol's trimmed code with every "/", "\" and control character
// replaced by "_", so the name stays one file name inside Log (it always starts with the time, so
// dots in a code cannot make it "." or ".."); ordinary codes such as "TXFF4.TF" stay as they are.
// Each dump has a file of its own: the name is taken by creating the file exclusively (Log opened
// without following a link) before the lines are written, and when a file of that name exists
// (another dump of the code and kind in the same second), "-2", "-3", ... up to "-1000" follows
// the tick kind, the first that is free. A dump that leaves its file empty (a kind that prints no
// lines) removes it again.
//
// Ownership: owned by the host (Release). Owns its quote snapshot, its record buffer and its bar
// buffer (freed with RecordFree). Keeps a plain pointer to its symbol, which must outlive it.
//
// Threads: not thread-safe; one caller at a time. Reads go through the service's accessor
// registry (shared_resources.h), which must not be freed (wzNQServiceRelease) while another thread
// reads. Dump briefly registers its log file with the process-wide flusher, which may start and
// stop the flush thread.
class CNQTickBuffer final : public INQTickBuffer {
 public:
  CNQTickBuffer(std::int32_t tick_kind, CNQSymbol* symbol);
  CNQTickBuffer(const CNQTickBuffer&) = delete;
  CNQTickBuffer& operator=(const CNQTickBuffer&) = delete;

  // INQTickBuffer, in slot order.
  std::int32_t ReservedA() override;
  void Release() override;
  // Bars or raw records (see the class comment); 0 without data, registry or accessor, or when
  // the symbol does not list the tick kind. Allocates nothing.
  std::int32_t GetCount() override;
  // Field `field_id` of bar `index` (kinds with minute bars) or of raw record `index`; NO_VALUE
  // for an index outside the bars or the records held, and for every missing piece. Allocates
  // nothing.
  std::int32_t GetRecordValue(std::int32_t index, std::int32_t field_id) override;
  // 0 when it could not start: no quote snapshot, a tick kind the symbol does not list, or a
  // negative newest index from the quote. 1 otherwise, also when the fetch was refused (a failed
  // allocation, a fetch yielding nothing), which leaves records, bars and fold mark as they were.
  // When the proxy holds no record of the kind (its current-index call answers 0 for it), records
  // and bars go and the next incremental refresh fetches and folds from record 1.
  // An incremental refresh allocates only when the buffer or the bars must grow.
  std::int32_t Refresh(std::int32_t first, std::int32_t count) override;
  // 0 without a quote snapshot; else refreshes it (its result does not matter) and answers 1.
  std::int32_t RefreshQuote() override;
  // Drops the bars and the records; the fold mark becomes 0. Answers 0.
  std::int32_t Reset() override;
  // Reset, then the symbol's ClearBuffer(mode) (0 without a symbol).
  std::int32_t ClearBuffer(std::int32_t mode) override;
  void UpdateData(std::int32_t mode) override;
  // 1 when every line reached the new log file, and when the kind prints no lines (the Log folder
  // is created, no file). 0, creating nothing, without data, registry or accessor; 0 when the
  // current directory cannot be read (or is longer than PATH_MAX), Log is not a folder (a link
  // to one included), no free name is left for the second, the log file cannot be created, or
  // its lines could not be written.
  std::int32_t Dump() override;
  // Releases the quote snapshot, then frees bars and records. Last slot of the table.
  virtual ~CNQTickBuffer();

  // Creates the quote snapshot; 1 when it exists, 0 when it cannot be created (the buffer must
  // then be destroyed, not handed out).
  std::int32_t Init();
  // Frees the raw records (see CTickRecordBuffer::FreeBuffer); bars and fold mark stay. Answers 0.
  std::int32_t FreeBuffer();
  // Frees the bars; bar count, bar capacity and fold mark become 0.
  void FreeMinuteBars();
  // Folds raw records into bars: with `rebuild`, every held record again from scratch; otherwise
  // the 1-based records start .. start + count - 1 onto the bars held, when they reach past the
  // fold mark. Then raises the fold mark to start + count. Does nothing for a kind without minute
  // bars, without accessor, or when the symbol no longer lists the tick kind.
  void FoldMinuteBars(std::int32_t start, std::int32_t count, bool rebuild);

  // The file name Dump gives first for `code` at `stamp` ("<stamp>-<code>-<tick kind>", without
  // the extension), with the code made safe as described in the class comment.
  static std::string DumpFileName(const std::string& stamp, const std::string& code,
                                  std::int32_t tick_kind);

  std::int32_t fold_mark() const { return fold_mark_; }
  std::int32_t bar_count() const { return bar_count_; }
  std::int32_t bar_capacity() const { return bar_capacity_; }
  const std::uint8_t* bars() const { return static_cast<const std::uint8_t*>(bars_); }
  const CTickRecordBuffer& records() const { return records_; }
  CNQQuote* quote() const { return quote_.get(); }

 private:
  // The tick-kind index of the buffer's tick kind and the accessor of its record layout; false
  // when the symbol does not list the kind or the registry or the accessor is missing.
  bool Find(std::int32_t* index, const CTickAccessor** accessor) const;
  // Whether a refresh stored data for this kind and the buffer exists.
  bool HoldsData() const;
  // Whether the first raw record carries a time (field 47 answers a value).
  bool FirstRecordHasTime(const CTickAccessor* accessor) const;
  // Raw records of tick-kind index `index` that may be read at `stride` bytes each: the smaller
  // of the current-index copy and the records held, and no more than fit the buffer at `stride`.
  std::int32_t RawLimit(std::int32_t index, std::int32_t stride) const;
  // Bytes per bar (and per raw record as the fold and the dump step through them) of tick-kind
  // index `index`: the kind's bar size, else the declared record size.
  std::int32_t BarStride(std::int32_t index) const;

  // Set at construction.
  const std::int32_t tick_kind_;
  CNQSymbol* const symbol_;  // not owned

  // Owned.
  std::unique_ptr<CNQQuote> quote_;
  CTickRecordBuffer records_;
  // One past the furthest record folded; 0 before anything was folded, 1 after the proxy emptied
  // the kind (the next incremental refresh folds from record 1).
  std::int32_t fold_mark_ = 0;
  void* bars_ = nullptr;  // allocated and grown by the accessor's BuildMinuteBars
  std::int32_t bar_count_ = 0;
  std::int32_t bar_capacity_ = 0;
};

}  // namespace NQService

#endif  // NQSERVICE_VIEW_TICK_BUFFER_H_
