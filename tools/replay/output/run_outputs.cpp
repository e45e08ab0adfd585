#include "replay/output/run_outputs.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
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

PriceText DecimalsText(std::int32_t decimals) {
  const int d = std::clamp(decimals, 0, 9);
  return [d](double price) { return fmt::format("{:.{}f}", price, d); };
}

// The bars of `series` from `first` on, decoded.
std::vector<Bar> SeriesBars(std::int32_t period, INQBarSeries* series, std::int32_t first) {
  const std::int32_t count = series->GetCount();
  const auto* bytes = static_cast<const std::uint8_t*>(series->GetBars());
  if (bytes == nullptr || count <= 0) return {};
  first = std::clamp(first, 0, count);
  return DecodeBars(period, bytes + static_cast<std::size_t>(first) * BarRecordSize(period),
                    count - first);
}

}  // namespace

RunOutputs::RunOutputs(std::string out_dir, Warn warn)
    : out_dir_(std::move(out_dir)), warn_(std::move(warn)) {}

void RunOutputs::Add(const InstrumentHost* host) { entries_.push_back(Entry{host, 0}); }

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
      rows.push_back(Row(*entry.host, formatter));
    }
  }
  return rows;
}

BoardRow RunOutputs::Row(const InstrumentHost& host, NQService::INQFormatter* f) const {
  INQQuote* quote = host.quote();
  const auto price = [&](std::int32_t value) -> std::string {
    if (value == NO_VALUE || value <= 0) return "--";
    std::int32_t decimals = 0;
    f->GetTickSize(host.info(), value, &decimals);
    return f->FormatPrice(value, 10, host.price_decimals(), decimals);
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
  if (last != NO_VALUE && last > 0 && reference != NO_VALUE && reference > 0) {
    const std::int64_t diff = std::int64_t{last} - reference;
    row.direction = diff > 0 ? 1 : diff < 0 ? -1 : 0;
    // The change in the last price's own decimals, so that both columns read alike.
    const char* sign = diff > 0 ? "+" : diff < 0 ? "-" : "";
    const std::int64_t size = diff < 0 ? -diff : diff;
    std::int32_t decimals = 0;
    f->GetTickSize(host.info(), last, &decimals);
    row.change = size > std::numeric_limits<std::int32_t>::max()
                     ? "--"
                     : sign + f->FormatPrice(static_cast<std::int32_t>(size), 10,
                                             host.price_decimals(), decimals);
    row.change_percent = diff == 0 ? std::string("0.00%")
                                   : fmt::format("{:+.2f}%", static_cast<double>(diff) * 100.0 /
                                                                 static_cast<double>(reference));
  } else {
    row.change = "--";
    row.change_percent = "--";
  }
  const std::int32_t volume = quote->GetValue(kFieldTotalVolume);
  row.volume = volume == NO_VALUE ? "--" : f->FormatVolume(static_cast<double>(volume), 0);
  const std::int32_t time = quote->GetValue(kFieldTimeOfDay);
  row.time = time == NO_VALUE || time < 0 ? "--" : f->FormatTime(time, 6);
  return row;
}

void RunOutputs::WriteOutput(const std::string& path, const std::string& text) {
  std::string error;
  if (WriteFileWhole(path, text, &error)) {
    ++files_written_;
  } else {
    ++files_failed_;
    warn_(error);
  }
}

void RunOutputs::WriteDayBars(std::int32_t day) {
  for (const Entry& entry : entries_) {
    for (const InstrumentHost::Series& s : entry.host->series()) {
      const std::vector<Bar> bars = SeriesBars(s.period, s.series, s.series->GetHistoryCount());
      const std::string path = fmt::format("{}/days/{}/{}-p{}.csv", out_dir_, day,
                                           SanitizeFileName(entry.host->code()), s.period);
      WriteOutput(path, BarsCsvText(bars, DecimalsText(entry.display_decimals)));
    }
  }
}

void RunOutputs::WriteFinalBars() {
  for (const Entry& entry : entries_) {
    for (const InstrumentHost::Series& s : entry.host->series()) {
      const std::vector<Bar> bars = SeriesBars(s.period, s.series, 0);
      WriteOutput(BarsCsvPath(out_dir_, entry.host->code(), s.period),
                  BarsCsvText(bars, DecimalsText(entry.display_decimals)));
    }
  }
}

void RunOutputs::WriteReport(const ReportSummary& summary, NQService::INQFormatter* formatter,
                             const nqtools::MarketFile& market,
                             const std::vector<std::string>& page_codes) {
  const std::vector<BoardRow> board = BoardRows(formatter);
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
    if (chosen[k] < market.instruments.size()) {
      page.sessions = market.instruments[chosen[k]].def.sessions;
    }
    page.decimals = entry.display_decimals;
    if (const auto it = row_of.find(page.code); it != row_of.end()) page.row = *it->second;
    for (const InstrumentHost::Series& s : entry.host->series()) {
      page.charts.push_back(ChartSeries{s.period, SeriesBars(s.period, s.series, 0)});
    }
    const std::int32_t failed = files_failed_;
    WriteOutput(ReportPagePath(out_dir_, files[k]), InstrumentPageHtml(summary, page));
    if (files_failed_ == failed) links.push_back(PageLink{codes[k], files[k]});
  }
  WriteOutput(ReportPath(out_dir_), IndexHtml(summary, board, links));
}

void RunOutputs::DumpBuffers() {
  std::error_code ec;
  const std::filesystem::path back = std::filesystem::current_path(ec);
  if (ec) {
    warn_(fmt::format("no dump: the current directory cannot be read: {}", ec.message()));
    ++files_failed_;
    return;
  }
  std::filesystem::create_directories(out_dir_, ec);
  std::filesystem::current_path(out_dir_, ec);
  if (ec) {
    warn_(fmt::format("no dump: cannot enter {}: {}", out_dir_, ec.message()));
    ++files_failed_;
    return;
  }
  // A buffer whose record kind has no dump lines answers 1 and writes no file: tell them apart by
  // the files in the folder.
  const auto files = [] {
    std::error_code ignored;
    std::size_t n = 0;
    for (std::filesystem::directory_iterator it("Log", ignored), end; !ignored && it != end;
         it.increment(ignored)) {
      ++n;
    }
    return n;
  };
  std::string without;
  for (const Entry& entry : entries_) {
    NQService::INQTickBuffer* buffer = entry.host->tick_buffer();
    if (buffer == nullptr) continue;
    const std::size_t before = files();
    const std::int32_t written = buffer->Dump();
    const std::string& code = entry.host->code();
    if (written == 1 && files() > before) {
      ++dumps_written_;
    } else if (written == 1) {
      without += (without.empty() ? "" : ", ") + code;
    } else {
      warn_(fmt::format("{}: the tick buffer had nothing to dump", code));
    }
  }
  if (!without.empty()) {
    warn_(
        fmt::format("no dump file for {}: the library writes no dump lines for their tick "
                    "record kinds",
                    without));
  }
  std::filesystem::current_path(back, ec);
  if (ec) warn_(fmt::format("cannot return to {}: {}", back.string(), ec.message()));
}

}  // namespace replay
