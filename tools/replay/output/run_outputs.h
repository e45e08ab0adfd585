// What one replay run writes of what its instrument hosts hold: each trading day's live bars, the
// final bars, the report and the raw tick buffers' dumps, and the rows of the quote board.
//
// Bars files: bars/<name>-<period>.csv (every bar) and days/<YYYYMMDD>/<name>-<period>.csv (the
// day's live bars), in the forms of bars_csv.h. <name> is the instrument's file name
// (UniqueFileNames: unique per instrument, a renamed one reported once through the warning sink);
// <period> the period's name ("1m", "ticks"). Minute bars list the windows that traded, on a live
// day as in the history (TradedMinuteBars); the report draws the same bars.
//
// The outputs read the hosts' series, snapshots and buffers in place through the public headers,
// between the hosts' refreshes, and own none of them; every host added must outlive the outputs.
// A file is written whole or not at all; one that cannot be written is counted and reported
// through the warning sink, and the run goes on. Not thread-safe: use it on the thread that
// refreshes the hosts.
#ifndef NQSERVICE_TOOLS_REPLAY_OUTPUT_RUN_OUTPUTS_H_
#define NQSERVICE_TOOLS_REPLAY_OUTPUT_RUN_OUTPUTS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nqservice/nqservice.h"
#include "replay/host/instrument_host.h"
#include "replay/input/read_stats.h"
#include "replay/input/session.h"
#include "replay/input/zone_clock.h"
#include "replay/output/bars_csv.h"
#include "replay/output/board.h"
#include "replay/output/report_html.h"

namespace replay {

class RunOutputs {
 public:
  // Receives one warning without its "nq_replay: warning: " prefix.
  using Warn = std::function<void(const std::string& text)>;

  // `out_dir`: the folder everything is written under (created as needed; the folders inside it
  // are never followed through a link). `time_zone`: the exchange's IANA zone, for the offsets
  // of the bars' times (empty: UTC).
  RunOutputs(std::string out_dir, const std::string& time_zone, Warn warn);
  RunOutputs(const RunOutputs&) = delete;
  RunOutputs& operator=(const RunOutputs&) = delete;

  // Adds the next instrument: numbered 0, 1, ... in the order of adding, as the session's trades
  // number them. `host` is not null; it may be one that never opened. `def`: its market
  // definition (the sessions, the symbol type and the lot multiplier).
  void Add(const InstrumentHost* host, const riveder::SymbolDef& def);
  // The decimals of the prices in the CSV and report texts: for each opened instrument, the most
  // that any of its prices in `trades` shows through `formatter`, so that no price of the files
  // is cut. Nothing without a formatter.
  void FitDecimals(const std::vector<Trade>& trades, NQService::INQFormatter* formatter);

  // One row per opened instrument with a quote snapshot: the last price, its change against the
  // reference, the day's volume, high and low, bid, ask and the time of the last trade, each
  // formatted by `formatter`. The volume is in the bars' unit: the quote's lots times the lot
  // multiplier for symbol type 7 (NQService::kSymbolTypeLots), as the day bars count it. Empty
  // without a formatter.
  std::vector<BoardRow> BoardRows(NQService::INQFormatter* formatter) const;

  // <out>/days/<day>/<name>-<period>.csv: the live bars of every series, past its history.
  void WriteDayBars(std::int32_t day);
  // <out>/bars/<name>-<period>.csv: every bar of every series.
  void WriteFinalBars();
  // The report: <out>/report.html, the index with `summary` and the board, and a page of charts
  // <out>/report/<name>.html for each opened instrument that `page_codes` names (every one when
  // it is empty). `market` lists the instruments in the order of adding; their sessions place
  // the bars on the wall clock. The index links only the pages that were written.
  void WriteReport(const ReportSummary& summary, NQService::INQFormatter* formatter,
                   const nqtools::MarketFile& market, const std::vector<std::string>& page_codes);
  // Every tick buffer's dump into <out>/Log. A buffer dumps into the folder "Log" under the
  // current directory, so the dumps run with the output folder as the current directory, which is
  // set back afterwards. A buffer that holds records but whose dump the library could not write
  // (Log a link, not a folder, not writable) counts as a failed file, reported with the cause; one
  // that holds nothing is only reported.
  void DumpBuffers();

  // The file name of instrument `index` (see UniqueFileNames); empty for an unknown index.
  const std::string& FileName(std::size_t index);

  std::int32_t files_written() const { return files_written_; }  // CSV files and the report
  std::int32_t dumps_written() const { return dumps_written_; }  // tick dump files
  std::int32_t files_failed() const { return files_failed_; }

 private:
  struct Entry {
    const InstrumentHost* host = nullptr;
    BarClock clock;
    std::int64_t lot_units = 1;         // units per lot of the quote's volume
    std::int32_t display_decimals = 0;  // the most any of its prices shows
    std::string file_name;              // set by NameFiles
  };

  BoardRow Row(const Entry& entry, NQService::INQFormatter* formatter) const;
  // Gives every entry its file name, once, warning of each one renamed.
  void NameFiles();
  // The bars of a series from `first` on as the files show them: live minute bars that no trade
  // reached are left out.
  std::vector<Bar> FileBars(const Entry& entry, const InstrumentHost::Series& s,
                            std::int32_t first) const;
  // Writes `relative` under the output folder (output_file.h) and counts it.
  void WriteOutput(const std::string& relative, const std::string& text);

  // Set at construction.
  std::string out_dir_;
  std::string zone_error_;         // why the zone was not found; reported once
  std::optional<ZoneClock> zone_;  // null when the zone's database cannot be read
  Warn warn_;

  std::vector<Entry> entries_;  // by instrument number
  bool named_ = false;          // NameFiles has run
  std::int32_t files_written_ = 0;
  std::int32_t dumps_written_ = 0;
  std::int32_t files_failed_ = 0;
};

// The report's counts of the trades the reader of `trades_path` found outside the sessions, one per
// kind in the kinds' order, each with where its first trade was ("trades.csv:12 (2330)": the file's
// name, the line and the instrument's code of `market`).
std::vector<OutOfSessionCount> OutOfSessionCounts(const ReadStats& read,
                                                  const std::string& trades_path,
                                                  const nqtools::MarketFile& market);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_OUTPUT_RUN_OUTPUTS_H_
