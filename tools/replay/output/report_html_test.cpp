#include "replay/output/report_html.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replay/output/test_fixtures.h"
#include "support/temp_dir.h"

namespace replay {
namespace {

using testing_fixtures::MakeBar;

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// `days` days of `per_day` five-minute bars from 09:00, prices wandering up and down.
std::vector<Bar> MinuteBars(int days, int per_day) {
  std::vector<Bar> bars;
  for (int d = 0; d < days; ++d) {
    for (int i = 0; i < per_day; ++i) {
      const double open = 100.0 + (i % 7) - (d % 3);
      const double close = open + ((i % 2) != 0 ? 0.5 : -0.5);
      bars.push_back(MakeBar(20240102 + d, 90000 + (i / 12) * 10000 + (i % 12) * 500, open,
                             std::max(open, close) + 0.25, std::min(open, close) - 0.25, close,
                             10 + i));
    }
  }
  return bars;
}

ChartSeries Chart(std::string code, int period, std::vector<Bar> bars) {
  return ChartSeries{std::move(code), period, std::move(bars),
                     [](double price) { return fmt::format("{:.2f}", price); }};
}

TEST(ReportHtmlTest, CandleGrouping) {
  struct Case {
    std::int64_t bars;
    std::int64_t per_candle;
    std::int64_t candles;
  };
  const Case cases[] = {{0, 1, 0},     {1, 1, 1},      {600, 1, 600},
                        {601, 2, 301}, {1500, 3, 500}, {100000, 167, 599}};
  for (const Case& c : cases) {
    const CandleGrouping grouping = GroupCandles(c.bars);
    EXPECT_EQ(grouping.per_candle, c.per_candle) << c.bars;
    EXPECT_EQ(grouping.candles, c.candles) << c.bars;
  }
}

TEST(ReportHtmlTest, EscapesTextAndKeepsOnlyValidUtf8) {
  struct Case {
    const char* text;
    const char* escaped;
  };
  const Case cases[] = {
      {"a&b<c>\"'", "a&amp;b&lt;c&gt;&quot;&#39;"},
      {"\xE5\x8F\xB0 ok", "\xE5\x8F\xB0 ok"},                    // valid multi-byte text stays
      {"x\xFFy", "x\xEF\xBF\xBDy"},                              // a stray byte
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong '/'
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"cut \xE5\x8F", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},          // a sequence cut short
      {"bell\x07 tab\t", "bell\xEF\xBF\xBD tab\t"},              // control characters XML refuses
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeXml(c.text), c.escaped) << c.text;
}

TEST(ReportHtmlTest, PageHoldsSummaryBoardAndOneCandlePerBar) {
  Report report;
  report.summary.market = "Sample <market>";
  report.summary.days = {20240102, 20240103};
  report.summary.trades = 123456;
  report.summary.checked = true;
  report.summary.differences = 0;
  report.board.push_back(BoardRow{"2330", "586.00", "+1.00", "+0.17%", "12 345", "587.00", "584.00",
                                  "585.50", "586.00", "13:29:59", 1});
  report.charts.push_back(Chart("2330", 3, MinuteBars(2, 48)));
  report.charts.push_back(Chart("2330", 8, {MakeBar(20240102, 0, 1, 2, 0.5, 1.5, 100)}));
  report.charts.push_back(Chart("0050", 3, {}));
  const std::string page = ReportHtml(report);

  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"", 0), 0u);
  EXPECT_NE(page.find("<h1>Sample &lt;market&gt;</h1>"), std::string::npos);
  EXPECT_NE(page.find("2 trading days (2024-01-02 to 2024-01-03), 123 456 trades, check "
                      "<span class=\"passed\">passed</span>"),
            std::string::npos);
  EXPECT_NE(page.find("<tr class=\"up\"><td>2330</td><td class=\"move\">586.00</td>"),
            std::string::npos);
  EXPECT_EQ(Occurrences(page, "<svg "), 2u);  // the empty series has a caption only
  EXPECT_EQ(Occurrences(page, "<g class=\"candle "), 96u + 1u);
  EXPECT_NE(page.find("<p class=\"caption\">96 bars</p>"), std::string::npos);
  EXPECT_NE(page.find("<p class=\"caption\">no bars</p>"), std::string::npos);
  EXPECT_EQ(Occurrences(page, "class=\"daybreak\""), 1u);  // between the two days only
  // Nothing to fetch and nothing to run.
  for (const char* fetch : {"<script", "<link", "src=", "href=", "url(", "@import"}) {
    EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;
  }

  report.summary.differences = 3;
  EXPECT_NE(ReportHtml(report).find("check <span class=\"failed\">failed: 3 differences</span>"),
            std::string::npos);
}

TEST(ReportHtmlTest, LongSeriesMergeIntoAtMostSixHundredCandles) {
  Report report;
  std::vector<Bar> ticks;
  for (int i = 0; i < 100000; ++i) {
    const double price = 50.0 + (i % 13) * 0.1;
    ticks.push_back(
        MakeBar(20240102 + i / 50000, 90000 + i % 40000, price, price, price, price, 1));
  }
  report.charts.push_back(Chart("2330", 1, ticks));
  const std::string page = ReportHtml(report);
  EXPECT_EQ(Occurrences(page, "<g class=\"candle "), 599u);
  EXPECT_NE(page.find("showing 599 candles of 100 000 bars, each candle 167 bars"),
            std::string::npos);
  // Volumes merge with the bars: the tallest candle holds 167 trades of volume 1.
  EXPECT_NE(page.find(">vol 167</text>"), std::string::npos);
  EXPECT_EQ(Occurrences(page, "class=\"daybreak\""), 1u);
}

TEST(ReportHtmlTest, WrittenWhole) {
  NQService::testing_support::TempDir dir;
  Report report;
  report.charts.push_back(Chart("X", 2, MinuteBars(1, 3)));
  std::string error;
  ASSERT_TRUE(WriteReportHtml(dir.path(), report, &error)) << error;
  EXPECT_EQ(NQService::testing_support::ReadFile(ReportPath(dir.path())), ReportHtml(report));
}

}  // namespace
}  // namespace replay
