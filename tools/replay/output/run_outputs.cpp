/*
 * Turns the state of the replayed instruments into files under one output folder: CSV bars per day
 * and at the end, the HTML report, and the library's own tick dumps. Instruments are registered
 * first and the trades are then used to raise each one's shown decimals; the writers read the live
 * host objects when called, so what they write depends on that moment. File names are settled
 * lazily over the whole set of instruments, because a clash can only be seen between codes. A
 * failed write is counted and passed to the warning callback, and the remaining outputs are still
 * attempted.
 */
#include "replay/output/run_outputs.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <system_error>
#include <utility>

#include "replay/output/bars_csv.h"
#include "replay/output/output_file.h"

namespace replay {
namespace {

using NQService::INQBarSeries;
using NQService::INQQuote;
using NQService::NO_VALUE;

// The quote snapshot's fields the board reads, by field id.
enum BoardField : std::int32_t {
  kFieldReference = 6,
  kFieldHigh = 8,
  kFieldLow = 9,
  kFieldTimeOfDay = 47,
  kFieldLast = 48,
  kFieldBid = 49,
  kFieldAsk = 50,
  kFieldTotalVolume = 52,
};

// Builds the price formatter handed to the CSV writer: with 2 decimals a price of 586 becomes
// "586.00". The clamped count is captured by value because the returned function outlives this
// call.
PriceText DecimalsText(std::int32_t decimals) {
  const int d = std::clamp(decimals, 0, 9);
  return [d](double price) { return fmt::format("{:.{}f}", price, d); };
}

// The bars of `series` from `first` on, decoded.
std::vector<Bar> SeriesBars(std::int32_t period, INQBarSeries* series, std::int32_t first) {
  const std::int32_t count = series->GetCount();
  const auto* bytes = static_cast<const std::uint8_t*>(series->GetBars());
  if (bytes == nullptr || count <= 0) return {};
  // Keeps the pointer below inside the buffer and the remaining count at zero or more, even when a
  // caller asks for a start past the last bar.
  first = std::clamp(first, 0, count);
  return DecodeBars(period, bytes + static_cast<std::size_t>(first) * BarRecordSize(period),
                    count - first);
}

// Times of day of the ticks a tick data view holds; null when its records carry no time. The
// view's count is the proxy's current index, which may run past the records held: the first
// record without a time ends the list.
std::optional<std::vector<std::int32_t>> TickTimes(NQService::INQTickData* ticks) {
  std::vector<std::int32_t> times;
  const std::int32_t count = ticks->GetCount();
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t time = ticks->GetRecordValue(i, NQService::TickField::kTime);
    if (time == NO_VALUE) {
      // Only a first record without a time means that the view carries none. A view with a count
      // of zero gives an empty list instead, which FileBars treats as known times, not as missing
      // ones.
      if (i == 0) return std::nullopt;
      break;
    }
    times.push_back(time);
  }
  return times;
}

}  // namespace

// An empty zone name means UTC. Find writes its error into zone_error_ during member
// initialisation, so that string has to be constructed before zone_; the error is held until
// NameFiles reports it.
RunOutputs::RunOutputs(std::string out_dir, const std::string& time_zone, Warn warn)
    : out_dir_(std::move(out_dir)),
      zone_(ZoneClock::Find(time_zone.empty() ? "UTC" : time_zone, &zone_error_)),
      warn_(std::move(warn)) {}

// Keeps the bare host pointer, so the host must outlive this object. The order of the calls
// matters as well: an entry's position is the number by which trades and the market file's
// instruments are matched to it.
void RunOutputs::Add(const InstrumentHost* host, const riveder::SymbolDef& def) {
  // What one unit of the quote's volume counts for on the board: the lot multiplier for symbols
  // traded in lots, raised to at least 1 so that a zero multiplier cannot wipe out the volume, and
  // 1 for other types.
  const std::int64_t lot_units =
      def.type == NQService::kSymbolTypeLots ? std::max(def.lot_multiplier, 1) : 1;
  entries_.push_back(Entry{host, BarClock(def.sessions, zone_), lot_units, 0, std::string()});
  // A new code may clash with the names already given, so the next use names all entries again.
  named_ = false;
}

// Gives every entry its file name and warns of each one that could not keep its plain safe name.
// It does nothing while the names are current, so each method that needs them can call it first.
void RunOutputs::NameFiles() {
  if (named_) return;
  named_ = true;
  if (!zone_error_.empty()) {
    warn_(fmt::format("the bars' times are written as UTC: {}", zone_error_));
    // Cleared so that a later renaming after another Add does not repeat the warning.
    zone_error_.clear();
  }
  std::vector<std::string> codes;
  for (const Entry& entry : entries_) codes.push_back(entry.host->code());
  const std::vector<std::string> names = UniqueFileNames(codes);
  // Compares names without regard to letter case, since "AB" and "ab" are one file on some file
  // systems. The casts are needed because tolower is undefined for negative char values, which
  // bytes of UTF-8 text can be.
  const auto same_folded = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    entries_[i].file_name = names[i];
    const std::string safe = SanitizeFileName(codes[i]);
    if (names[i] == safe) continue;
    // The instrument that kept the name this one would have had.
    for (std::size_t j = 0; j < entries_.size(); ++j) {
      if (j == i || !same_folded(names[j], safe)) continue;
      warn_(
          fmt::format("'{}' and '{}' would write the same files ({}-*.csv): the files of '{}' "
                      "are named {}-*.csv",
                      codes[j], codes[i], names[j], codes[i], names[i]));
      break;
    }
  }
}

// An index past the end gives a shared empty string. Do not hold the reference across an Add: the
// entry may then be renamed.
const std::string& RunOutputs::FileName(std::size_t index) {
  static const std::string kNone;
  NameFiles();
  return index < entries_.size() ? entries_[index].file_name : kNone;
}

// Raises each instrument's decimals to the most that any of its trade prices needs: prices needing
// 0, 2 and 1 decimals leave 2. It has to run before the bars and pages are written, as they read
// the value reached so far; trades with an index outside the entries are passed over.
void RunOutputs::FitDecimals(const std::vector<Trade>& trades, NQService::INQFormatter* formatter) {
  if (formatter == nullptr) return;
  for (const Trade& trade : trades) {
    const auto index = static_cast<std::size_t>(trade.instrument);
    if (trade.instrument < 0 || index >= entries_.size()) continue;
    Entry& entry = entries_[index];
    if (entry.host->info() == nullptr) continue;
    std::int32_t decimals = 0;
    formatter->GetTickSize(entry.host->info(), trade.price, &decimals);
    entry.display_decimals = std::max(entry.display_decimals, decimals);
  }
}

std::vector<BoardRow> RunOutputs::BoardRows(NQService::INQFormatter* formatter) const {
  std::vector<BoardRow> rows;
  if (formatter == nullptr) return rows;
  for (const Entry& entry : entries_) {
    if (entry.host->quote() != nullptr && entry.host->info() != nullptr) {
      rows.push_back(Row(entry, formatter));
    }
  }
  return rows;
}

// Formats one quote as board text, with "--" for what the quote does not hold. The caller must
// have checked that the host has both a quote and an info, as neither is tested here.
BoardRow RunOutputs::Row(const Entry& entry, NQService::INQFormatter* f) const {
  const InstrumentHost& host = *entry.host;
  INQQuote* quote = host.quote();
  // Zero and negative prices count as absent too. The decimals are asked for each price by itself,
  // so they follow the tick size at that price and not the instrument's display_decimals.
  const auto price = [&](std::int32_t value) -> std::string {
    if (value == NO_VALUE || value <= 0) return "--";
    std::int32_t decimals = 0;
    f->GetTickSize(host.info(), value, &decimals);
    return f->FormatPrice(value, NQService::kPriceBase, host.price_decimals(), decimals);
  };
  BoardRow row;
  row.code = host.code();
  const std::int32_t last = quote->GetValue(kFieldLast);
  const std::int32_t reference = quote->GetValue(kFieldReference);
  row.last = price(last);
  row.high = price(quote->GetValue(kFieldHigh));
  row.low = price(quote->GetValue(kFieldLow));
  row.bid = price(quote->GetValue(kFieldBid));
  row.ask = price(quote->GetValue(kFieldAsk));
  // The change needs both prices, and a positive reference also keeps the percentage below from
  // dividing by zero.
  if (last != NO_VALUE && last > 0 && reference != NO_VALUE && reference > 0) {
    const std::int64_t diff = std::int64_t{last} - reference;
    row.direction = diff > 0 ? 1 : diff < 0 ? -1 : 0;
    // The change in the last price's own decimals, so that both columns read alike.
    const char* sign = diff > 0 ? "+" : diff < 0 ? "-" : "";
    // The formatter gets the size alone and the sign is put in front by hand, so that a rise shows
    // its "+".
    const std::int64_t size = diff < 0 ? -diff : diff;
    std::int32_t decimals = 0;
    f->GetTickSize(host.info(), last, &decimals);
    row.change = size > std::numeric_limits<std::int32_t>::max()
                     ? "--"
                     : sign + f->FormatPrice(static_cast<std::int32_t>(size), 10,
                                             host.price_decimals(), decimals);
    // With a last of 58600 and a reference of 58500 the difference is 100, and 100 * 100 / 58500
    // gives "+0.17%". An unchanged price is written apart because the "+" flag would print
    // "+0.00%".
    row.change_percent = diff == 0 ? std::string("0.00%")
                                   : fmt::format("{:+.2f}%", static_cast<double>(diff) * 100.0 /
                                                                 static_cast<double>(reference));
  } else {
    row.change = "--";
    row.change_percent = "--";
  }
  const std::int32_t volume = quote->GetValue(kFieldTotalVolume);
  row.volume =
      volume == NO_VALUE
          ? "--"
          : f->FormatVolume(static_cast<double>(volume) * static_cast<double>(entry.lot_units), 0);
  const std::int32_t time = quote->GetValue(kFieldTimeOfDay);
  row.time = time == NO_VALUE || time < 0 ? "--" : f->FormatTime(time, 6);
  return row;
}

// The one way the bars and report pages reach the disk. It returns nothing: a caller that must
// know the outcome compares files_failed_ before and after, as WriteReport does.
void RunOutputs::WriteOutput(const std::string& relative, const std::string& text) {
  std::string error;
  if (WriteFileUnder(out_dir_, relative, text, &error)) {
    ++files_written_;
  } else {
    ++files_failed_;
    warn_(error);
  }
}

// Decodes a series from `first` on and, for minute periods, thins out the windows in its live part
// that had no trades. Bars of other periods are returned as decoded.
std::vector<Bar> RunOutputs::FileBars(const Entry& entry, const InstrumentHost::Series& s,
                                      std::int32_t first) const {
  std::vector<Bar> bars = SeriesBars(s.period, s.series.get(), first);
  if (NQService::ClassOfPeriod(s.period) != NQService::PeriodClass::kMinute) return bars;
  // `first` counts from the start of the series, so the history's length has to be shifted by it:
  // with 100 history bars, `first` 0 puts the live part at index 100, and `first` 100 puts it at
  // index 0. The clamp covers a start beyond the history.
  const auto live_from = static_cast<std::size_t>(
      std::clamp(s.series->GetHistoryCount() - first, 0, static_cast<std::int32_t>(bars.size())));
  const std::span<const Bar> live(bars.data() + live_from, bars.size() - live_from);
  std::vector<Bar> kept;
  NQService::INQTickData* ticks = entry.host->ticks();
  const std::optional<std::vector<std::int32_t>> times =
      ticks != nullptr ? TickTimes(ticks) : std::nullopt;
  if (times) {
    kept =
        TradedMinuteBars(entry.clock.sessions(), NQService::PeriodSeconds(s.period), live, *times);
  } else {
    // Without the ticks' times the trades of a window are unknown: a window without volume goes.
    for (const Bar& bar : live) {
      if (bar.volume != 0) kept.push_back(bar);
    }
  }
  // The history bars stay untouched and only the live tail is replaced. `live` points into `bars`,
  // so it must not be used after this; `kept` holds its own copies.
  bars.resize(live_from);
  bars.insert(bars.end(), kept.begin(), kept.end());
  return bars;
}

// Writes only the bars after the history, so for minute periods every bar here goes through the
// filter in FileBars. `day` merely names the folder; it does not select bars.
void RunOutputs::WriteDayBars(std::int32_t day) {
  NameFiles();
  for (Entry& entry : entries_) {
    for (const InstrumentHost::Series& s : entry.host->series()) {
      const std::vector<Bar> bars = FileBars(entry, s, s.series->GetHistoryCount());
      WriteOutput(fmt::format("days/{}/{}", day, BarsCsvName(entry.file_name, s.period)),
                  BarsCsvText(s.period, bars, &entry.clock, DecimalsText(entry.display_decimals)));
    }
  }
}

// Writes each series whole, history included, under the same file names as the day folders use.
void RunOutputs::WriteFinalBars() {
  NameFiles();
  for (Entry& entry : entries_) {
    for (const InstrumentHost::Series& s : entry.host->series()) {
      const std::vector<Bar> bars = FileBars(entry, s, 0);
      WriteOutput("bars/" + BarsCsvName(entry.file_name, s.period),
                  BarsCsvText(s.period, bars, &entry.clock, DecimalsText(entry.display_decimals)));
    }
  }
}

// Writes the chosen instrument pages first and the index last, since the index may link only to
// pages that were really written. An empty `page_codes` asks for a page for every opened
// instrument.
void RunOutputs::WriteReport(const ReportSummary& summary, NQService::INQFormatter* formatter,
                             const nqtools::MarketFile& market,
                             const std::vector<std::string>& page_codes) {
  const std::vector<BoardRow> board = BoardRows(formatter);
  // Points into `board`, which must therefore stay unchanged while the pages are built. If two
  // rows share a code, emplace keeps the first.
  std::map<std::string, const BoardRow*> row_of;
  for (const BoardRow& row : board) row_of.emplace(row.code, &row);
  const std::set<std::string> wanted(page_codes.begin(), page_codes.end());

  std::vector<std::size_t> chosen;  // entries with a page
  std::vector<std::string> codes;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const InstrumentHost& host = *entries_[i].host;
    if (!host.opened() || (!wanted.empty() && wanted.count(host.code()) == 0)) continue;
    chosen.push_back(i);
    codes.push_back(host.code());
  }
  const std::vector<std::string> files = PageFileNames(codes);
  std::vector<PageLink> links;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    // One page at a time: only its own bars are held.
    const Entry& entry = entries_[chosen[k]];
    InstrumentPage page;
    page.code = codes[k];
    // Relies on the instruments having been added in the market file's order; an entry beyond that
    // list gets a page without sessions.
    if (chosen[k] < market.instruments.size()) {
      page.sessions = market.instruments[chosen[k]].def.sessions;
    }
    page.decimals = entry.display_decimals;
    if (const auto it = row_of.find(page.code); it != row_of.end()) page.row = *it->second;
    for (const InstrumentHost::Series& s : entry.host->series()) {
      page.charts.push_back(ChartSeries{s.period, FileBars(entry, s, 0)});
    }
    // An unchanged failure count after the write means that the page exists. Otherwise its link is
    // left out, and the index shows the board row without one.
    const std::int32_t failed = files_failed_;
    WriteOutput(std::string(kReportPagesFolder) + "/" + files[k],
                InstrumentPageHtml(summary, page));
    if (files_failed_ == failed) links.push_back(PageLink{codes[k], files[k]});
  }
  // WriteOutput puts the output folder in front itself, so only the last part of the report's path
  // is passed.
  WriteOutput(std::filesystem::path(ReportPath(out_dir_)).filename().string(),
              IndexHtml(summary, board, links));
}

namespace {

// Why the library could not write a dump into `folder` (the current directory's "Log").
std::string DumpFolderTrouble(const char* folder) {
  struct stat status;
  // lstat looks at the link itself; stat would follow it, and a link to a folder would pass for a
  // real one.
  if (::lstat(folder, &status) != 0) {
    return errno == ENOENT ? "the folder could not be made" : std::strerror(errno);
  }
  if (S_ISLNK(status.st_mode)) {
    return "it is a symbolic link, and the library writes dumps only into a real folder";
  }
  if (!S_ISDIR(status.st_mode)) return "it is not a folder";
  // Creating a file in a folder takes both write and search permission on it.
  if (::access(folder, W_OK | X_OK) != 0) return std::strerror(errno);
  return "the library could not write the file";
}

}  // namespace

// Has the library dump each tick buffer into "Log" under the output folder. As that folder is
// relative to the current directory, the whole process moves there for the time being, so nothing
// else should be resolving relative paths meanwhile.
void RunOutputs::DumpBuffers() {
  std::error_code ec;
  const std::filesystem::path back = std::filesystem::current_path(ec);
  if (ec) {
    warn_(fmt::format("no dump: the current directory cannot be read: {}", ec.message()));
    ++files_failed_;
    return;
  }
  std::filesystem::create_directories(out_dir_, ec);
  // Overwrites the result of create_directories on purpose of the check below: a folder that could
  // not be made shows up as one that cannot be entered.
  std::filesystem::current_path(out_dir_, ec);
  if (ec) {
    warn_(fmt::format("no dump: cannot enter {}: {}", out_dir_, ec.message()));
    ++files_failed_;
    return;
  }
  // A buffer whose record kind has no dump lines answers 1 and writes no file: tell them apart by
  // the files in the folder.
  const auto files = [] {
    // A "Log" folder that does not exist yet sets the error and skips the loop, giving 0, so the
    // first file the library makes there is still seen as an increase.
    std::error_code ignored;
    std::size_t n = 0;
    for (std::filesystem::directory_iterator it("Log", ignored), end; !ignored && it != end;
         it.increment(ignored)) {
      ++n;
    }
    return n;
  };
  std::string without;
  std::string empty;
  // The codes whose dumps failed, by cause.
  std::vector<std::pair<std::string, std::string>> failed;
  for (const Entry& entry : entries_) {
    NQService::INQTickBuffer* buffer = entry.host->tick_buffer();
    if (buffer == nullptr) continue;
    const std::string& code = entry.host->code();
    // GetCount is 0 exactly while the buffer holds nothing: Dump answers 0 then too.
    if (buffer->GetCount() <= 0) {
      empty += (empty.empty() ? "" : ", ") + code;
      continue;
    }
    const std::size_t before = files();
    const std::int32_t written = buffer->Dump();
    if (written == 1 && files() > before) {
      ++dumps_written_;
    } else if (written == 1) {
      without += (without.empty() ? "" : ", ") + code;
    } else {
      ++files_failed_;
      const std::string cause = DumpFolderTrouble("Log");
      // Groups the codes by cause, so that a single bad folder gives one warning with all its
      // codes and not one for each instrument.
      const auto same = std::find_if(failed.begin(), failed.end(),
                                     [&cause](const auto& f) { return f.first == cause; });
      if (same == failed.end()) {
        failed.emplace_back(cause, code);
      } else {
        same->second += ", " + code;
      }
    }
  }
  for (const auto& [cause, codes] : failed) {
    warn_(fmt::format("the tick dumps of {} could not be written into {}/Log: {}", codes, out_dir_,
                      cause));
  }
  // Empty buffers and record kinds without dump lines are only told to the user; they do not add
  // to files_failed_.
  if (!empty.empty()) warn_(fmt::format("no dump for {}: the tick buffer holds nothing", empty));
  if (!without.empty()) {
    warn_(
        fmt::format("no dump file for {}: the library writes no dump lines for their tick "
                    "record kinds",
                    without));
  }
  // Needed before any later write: a relative out_dir_ would otherwise be resolved from inside
  // itself.
  std::filesystem::current_path(back, ec);
  if (ec) warn_(fmt::format("cannot return to {}: {}", back.string(), ec.message()));
}

// Returns one entry for each kind in the enum's order, zero counts included, so a reader can tell
// that a kind was counted and not found.
std::vector<OutOfSessionCount> OutOfSessionCounts(const ReadStats& read,
                                                  const std::string& trades_path,
                                                  const nqtools::MarketFile& market) {
  std::vector<OutOfSessionCount> counts;
  const std::string file = std::filesystem::path(trades_path).filename().string();
  for (std::size_t k = 0; k < kOffSessionKinds; ++k) {
    const OffSessionCount& count = read.off_session[k];
    OutOfSessionCount shown;
    shown.kind = OffSessionName(static_cast<OffSession>(k));
    shown.trades = count.count;
    // Builds a place such as "trades.csv:1042 (2330)". The code is added only when the
    // instrument's index lies within the market file, and without a known line the text stays
    // empty.
    if (count.count > 0 && count.first_line > 0) {
      shown.first = fmt::format("{}:{}", file, count.first_line);
      if (count.first_instrument >= 0 &&
          static_cast<std::size_t>(count.first_instrument) < market.instruments.size()) {
        shown.first += fmt::format(
            " ({})", market.instruments[static_cast<std::size_t>(count.first_instrument)].def.code);
      }
    }
    counts.push_back(std::move(shown));
  }
  return counts;
}

}  // namespace replay
