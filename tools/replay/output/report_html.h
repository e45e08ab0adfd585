// The replay's report: one self-contained page (inline CSS, inline SVG charts, nothing fetched
// and no script needed) with the session's summary, the final quote board and one candlestick
// chart with a volume panel per instrument and period. The page is well-formed XML (XHTML
// style), so XML tools can read it as well as browsers.
#ifndef NQSERVICE_TOOLS_REPLAY_OUTPUT_REPORT_HTML_H_
#define NQSERVICE_TOOLS_REPLAY_OUTPUT_REPORT_HTML_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "replay/output/bars_csv.h"
#include "replay/output/board.h"

namespace replay {

// Charts draw at most this many candles; longer series are shown with adjacent bars merged.
inline constexpr int kMaxCandles = 600;

// One chart: the bars of one instrument and period, with the instrument's price texts.
struct ChartSeries {
  std::string code;
  int period = 0;
  std::vector<Bar> bars;
  PriceText price_text;  // must be set when `bars` is not empty
};

struct ReportSummary {
  std::string market;              // the market file's description
  std::vector<std::int32_t> days;  // YYYYMMDD, oldest first
  std::int64_t trades = 0;
  bool checked = false;          // whether the bars were checked
  std::int64_t differences = 0;  // lines the check reported
};

struct Report {
  ReportSummary summary;
  std::vector<BoardRow> board;
  std::vector<ChartSeries> charts;
};

// How a chart shows `bars` bars: `per_candle` adjacent bars merge into one candle (the last
// candle may take fewer), `candles` candles in all.
struct CandleGrouping {
  std::int64_t per_candle = 1;
  std::int64_t candles = 0;
};
CandleGrouping GroupCandles(std::int64_t bars);

// A period's name for captions ("5 minutes", "week", "ticks").
std::string PeriodName(int period);

// Text made safe for XML text and attribute values: & < > " ' escaped, bytes that are not valid
// UTF-8 and control characters other than tab and newline replaced by U+FFFD.
std::string EscapeXml(std::string_view text);

// The whole page.
std::string ReportHtml(const Report& report);

// "<out_dir>/report.html".
std::string ReportPath(const std::string& out_dir);
// Writes the page at ReportPath whole or not at all; on failure false with a message in `error`.
bool WriteReportHtml(const std::string& out_dir, const Report& report, std::string* error);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_OUTPUT_REPORT_HTML_H_
