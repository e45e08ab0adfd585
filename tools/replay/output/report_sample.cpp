// Writes a small report to the folder given as its argument, for the tests that read the pages
// with an XML parser: an index over three instruments and their pages. "2330" has 108 five-minute
// bars over two days and 20 day bars; "A&B<1>" (a code that needs escaping, and a file name that
// needs making safe) 1500 ticks of a night session that runs past midnight; "0050" an empty
// series and no board row.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "replay/output/output_file.h"
#include "replay/output/reference_bars.h"
#include "replay/output/report_html.h"

namespace {

bool Write(const std::string& path, const std::string& text) {
  std::string error;
  if (replay::WriteFileWhole(path, text, &error)) return true;
  std::fprintf(stderr, "%s\n", error.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  using replay::Bar;
  replay::ReportSummary summary;
  summary.market = "Sample market \xE2\x80\x94 equities & futures <test>";
  summary.time_zone = "Asia/Taipei";
  summary.up_color = replay::UpColor::kRed;
  summary.days = {20240102, 20240103};
  summary.trades = 1500;
  summary.checked = true;
  summary.out_of_session = std::vector<replay::OutOfSessionCount>{
      {"before the open", 3, "trades.csv:17"}, {"after the close", 0, ""}};
  const std::vector<replay::BoardRow> board = {
      {"2330", "586.00", "+1.00", "+0.17%", "1 500", "590.00", "580.00", "585.50", "586.00",
       "13:29:59", 1},
      {"A&B<1>", "17800", "-25", "-0.14%", "900", "17850", "17790", "17799", "17800", "04:44:58",
       -1}};

  replay::InstrumentPage stock{"2330", {9001330}, 2, board[0], {}};
  replay::ChartSeries minutes{3, {}};
  for (int day = 0; day < 2; ++day) {
    for (int i = 0; i < 54; ++i) {
      const double open = 580.0 + (i % 9) + day * 2;
      const double close = open + ((i % 3) != 0 ? 1.0 : -1.5);
      Bar bar;
      bar.date = 20240102 + day;
      bar.time = 90000 + (i / 12) * 10000 + (i % 12) * 500;
      bar.open = open;
      bar.close = close;
      bar.high = std::max(open, close) + 0.5;
      bar.low = std::min(open, close) - 0.5;
      bar.volume = 10 + (i * 7) % 23;
      minutes.bars.push_back(bar);
    }
  }
  replay::ChartSeries days{8, {}};
  for (int i = 0; i < 20; ++i) {
    Bar bar;
    bar.date = 20240102 + i;
    bar.open = 580 + i;
    bar.close = 580 + i + ((i % 2) != 0 ? 3 : -2);
    bar.high = 590 + i;
    bar.low = 575 + i;
    bar.volume = 1000 + i * 10;
    days.bars.push_back(bar);
  }
  stock.charts = {minutes, days};

  // 15:00 to 05:00: the trading day runs past midnight, its clock to 29:00.
  replay::InstrumentPage future{"A&B<1>", {15000500}, 0, board[1], {}};
  replay::ChartSeries ticks{1, {}};
  for (int i = 0; i < 1500; ++i) {
    Bar bar;
    bar.date = 20240102 + i / 750;
    bar.time = replay::Hhmmss(15 * 3600 + (i % 750) * 60);
    bar.open = bar.high = bar.low = bar.close = 17800 + (i % 40) - (i % 17);
    bar.volume = 1 + i % 5;
    ticks.bars.push_back(bar);
  }
  future.charts = {ticks};

  replay::InstrumentPage empty{"0050", {9001330}, 2, std::nullopt, {replay::ChartSeries{2, {}}}};

  const std::vector<replay::InstrumentPage> pages = {stock, future, empty};
  std::vector<std::string> codes;
  for (const replay::InstrumentPage& page : pages) codes.push_back(page.code);
  const std::vector<std::string> files = replay::PageFileNames(codes);
  std::vector<replay::PageLink> links;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (!Write(replay::ReportPagePath(out, files[i]),
               replay::InstrumentPageHtml(summary, pages[i]))) {
      return 1;
    }
    links.push_back({codes[i], files[i]});
  }
  return Write(replay::ReportPath(out), replay::IndexHtml(summary, board, links)) ? 0 : 1;
}
