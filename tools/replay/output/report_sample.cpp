// Writes a small report to the folder given as its argument, for the tests that read the page
// with an XML parser and take a browser's screenshot of it: charts of 108 five-minute bars over
// two days, 1500 ticks (merged three to a candle), 20 day bars, and an empty series.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "replay/output/reference_bars.h"
#include "replay/output/report_html.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  using replay::Bar;
  auto price_text = [](double price) { return fmt::format("{:.2f}", price); };
  replay::Report report;
  report.summary.market = "Sample market \xE2\x80\x94 equities & futures <test>";
  report.summary.days = {20240102, 20240103};
  report.summary.trades = 1500;
  report.summary.checked = true;
  report.board.push_back({"2330", "586.00", "+1.00", "+0.17%", "1 500", "590.00", "580.00",
                          "585.50", "586.00", "13:29:59", 1});
  report.board.push_back({"A&B<1>", "17800", "-25", "-0.14%", "900", "17850", "17790", "17799",
                          "17800", "13:44:58", -1});

  replay::ChartSeries minutes{"2330", 3, {}, price_text};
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
  replay::ChartSeries ticks{"A&B<1>", 1, {}, price_text};
  for (int i = 0; i < 1500; ++i) {
    Bar bar;
    bar.date = 20240102 + i / 750;
    bar.time = replay::Hhmmss(8 * 3600 + 45 * 60 + (i % 750) * 10);
    bar.open = bar.high = bar.low = bar.close = 17800 + (i % 40) - (i % 17);
    bar.volume = 1 + i % 5;
    ticks.bars.push_back(bar);
  }
  replay::ChartSeries days{"2330", 8, {}, price_text};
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
  report.charts = {minutes, ticks, days, {"0050", 2, {}, price_text}};

  std::string error;
  if (!replay::WriteReportHtml(argv[1], report, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
