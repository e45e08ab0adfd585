// The replay's report: an index page and one page per instrument.
//
// The index (<out>/report.html) holds the session's summary, the check's verdict, the trades the
// reader found outside the sessions, and the final quote board, each code linking to its
// instrument's page; it holds no bars, so its size grows with the instruments alone (a row each).
// An instrument page (<out>/report/<name>.html) holds that instrument's board row and one chart
// per period, its bars embedded as compact JSON and drawn by the page's own script: zoom and pan
// down to single bars (single trades on the tick chart), a crosshair with the bar's time, open,
// high, low, close and volume, round price ticks, and times on the exchange's wall clock with the
// zone named. A page's size grows with its own bars only, whatever the run's size.
//
// Every page is self-contained (its CSS and script inline, nothing fetched) and well-formed XML
// (XHTML style) as well as HTML, so XML tools read it as browsers do: the script sits in a
// comment-guarded CDATA section, and the JSON holds no '<', '>' or '&'.
#ifndef NQSERVICE_TOOLS_REPLAY_OUTPUT_REPORT_HTML_H_
#define NQSERVICE_TOOLS_REPLAY_OUTPUT_REPORT_HTML_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "replay/output/bars_csv.h"
#include "replay/output/board.h"

namespace replay {

// The colour a rise is shown in; a fall takes the other one.
enum class UpColor { kGreen, kRed };

// The colour for `option` ("red", "green", or empty when not given) over the market file's
// `market_value` (the same, empty when the file names none): green when neither says.
UpColor ResolveUpColor(std::string_view option, std::string_view market_value);

// Trades of one kind that lay outside the sessions (before the open, after the close, on a day
// without a session).
struct OutOfSessionCount {
  std::string kind;  // "before the open", ...
  std::int64_t trades = 0;
  std::string first;  // where the first of them is ("trades.csv:1042"); may be empty
};

struct ReportSummary {
  std::string market;       // the market file's description
  std::string time_zone;    // IANA name of the exchange's zone, every time's; empty: UTC
  UpColor up_color = UpColor::kGreen;
  std::vector<std::int32_t> days;  // YYYYMMDD, oldest first
  std::int64_t trades = 0;
  bool checked = false;          // whether the bars were checked
  std::int64_t differences = 0;  // lines the check reported
  // The reader's counts by kind; not set when they were not counted (the index then says
  // nothing of them).
  std::optional<std::vector<OutOfSessionCount>> out_of_session;
};

// One chart: the bars of one period.
struct ChartSeries {
  int period = 0;
  std::vector<Bar> bars;
};

// What one instrument's page shows.
struct InstrumentPage {
  std::string code;
  // The instrument's session values (start * 10000 + end, HHMM), which place a bar's trading-day
  // time on the wall clock.
  std::vector<std::int32_t> sessions;
  // Decimals of its prices as shown; more are used when a bar's price needs them.
  std::int32_t decimals = 0;
  std::optional<BoardRow> row;  // its board row, when it has one
  std::vector<ChartSeries> charts;
};

// A page the index links to: the instrument's code and its file name in the pages' folder.
struct PageLink {
  std::string code;
  std::string file;
};

// A period's name for captions ("5 minutes", "week", "ticks").
std::string PeriodName(int period);

// Text made safe for XML text and attribute values: & < > " ' escaped, bytes that are not valid
// UTF-8 and control characters other than tab and newline replaced by U+FFFD.
std::string EscapeXml(std::string_view text);

// File names of the pages of `codes` (in order): the code made safe as a file name
// (SanitizeFileName), then ".html"; names that would be equal, also when letter case is ignored
// (as some file systems do), get "-2", "-3", ... in order of the codes.
std::vector<std::string> PageFileNames(const std::vector<std::string>& codes);

// The index page: `board` in order, each row's code linking to its page when `pages` has one.
std::string IndexHtml(const ReportSummary& summary, const std::vector<BoardRow>& board,
                      const std::vector<PageLink>& pages);
// One instrument's page.
std::string InstrumentPageHtml(const ReportSummary& summary, const InstrumentPage& page);

// The folder of the instrument pages, under the output folder and as the index links to it.
inline constexpr const char* kReportPagesFolder = "report";
// "<out_dir>/report.html", the index.
std::string ReportPath(const std::string& out_dir);
// "<out_dir>/report/<file>".
std::string ReportPagePath(const std::string& out_dir, const std::string& file);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_OUTPUT_REPORT_HTML_H_
