#include "replay/output/report_html.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "replay/output/test_fixtures.h"

namespace replay {
namespace {

using testing_fixtures::MakeBar;
using testing_fixtures::Tick;

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

BoardRow Row(const std::string& code, int direction) {
  return BoardRow{code, "586.00", "+1.00", "+0.17%", "12 345", "587.00", "584.00",
                  "585.50", "586.00", "13:29:59", direction};
}

ReportSummary Summary() {
  ReportSummary summary;
  summary.market = "Sample <market>";
  summary.time_zone = "Asia/Taipei";
  summary.days = {20240102, 20240103};
  summary.trades = 123456;
  summary.checked = true;
  return summary;
}

// The text between `open` and the next `close` after it; empty when absent.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  const std::size_t from = text.find(open);
  if (from == std::string::npos) return {};
  const std::size_t start = from + open.size();
  const std::size_t end = text.find(close, start);
  return end == std::string::npos ? std::string() : text.substr(start, end - start);
}

// The page without its script (whose text names what it looks for).
std::string WithoutScript(const std::string& page) {
  const std::size_t from = page.find("<script>//<![CDATA[");
  const std::size_t to = page.find("//]]></script>");
  if (from == std::string::npos || to == std::string::npos) return page;
  return page.substr(0, from) + page.substr(to);
}

// The page's embedded chart data.
nlohmann::json PageData(const std::string& page) {
  const std::string json =
      Between(page, "<script type=\"application/json\" id=\"nq-data\">", "</script>");
  return nlohmann::json::parse(json);
}

// A decoded bar of the page's data: the wall clock as seconds since 1970 of that clock, prices in
// units of the chart's decimals.
struct PageBar {
  std::int64_t wall = 0;
  std::int64_t open = 0, high = 0, low = 0, close = 0;
  double volume = 0;
};

// Decodes one chart's columns as their comment in report.js says, written here from that text.
std::vector<PageBar> Decode(const nlohmann::json& chart) {
  std::vector<PageBar> bars(chart["bars"].get<std::size_t>());
  std::int64_t wall = 0, last = 0;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    PageBar& b = bars[i];
    wall += chart["t"][i].get<std::int64_t>();
    b.wall = wall;
    if (chart.contains("p")) {
      last += chart["p"][i].get<std::int64_t>();
      b.open = b.high = b.low = b.close = last;
    } else {
      b.open = last + chart["o"][i].get<std::int64_t>();
      b.close = b.open + chart["c"][i].get<std::int64_t>();
      b.high = std::max(b.open, b.close) + chart["h"][i].get<std::int64_t>();
      b.low = std::min(b.open, b.close) - chart["l"][i].get<std::int64_t>();
      last = b.close;
    }
    b.volume = chart["v"][i].get<double>();
  }
  return bars;
}

// Seconds since 1970-01-01 of a wall-clock date and time.
std::int64_t Wall(int y, int m, int d, int hh, int mm, int ss) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = y / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  return days * 86400 + hh * 3600 + mm * 60 + ss;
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

TEST(ReportHtmlTest, UpColorOptionOverTheMarketFileOverGreen) {
  struct Case {
    const char* option;
    const char* market;
    UpColor up;
  };
  const Case cases[] = {{"", "", UpColor::kGreen},        {"", "red", UpColor::kRed},
                        {"", "green", UpColor::kGreen},   {"green", "red", UpColor::kGreen},
                        {"red", "green", UpColor::kRed},  {"red", "", UpColor::kRed}};
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveUpColor(c.option, c.market), c.up) << c.option << " / " << c.market;
  }
  // Both pages carry the colour on their root; the style swaps rise and fall under up-red.
  ReportSummary summary = Summary();
  InstrumentPage page{"X", {9001330}, 0, std::nullopt, {ChartSeries{3, {}}}};
  for (const UpColor up : {UpColor::kGreen, UpColor::kRed}) {
    summary.up_color = up;
    const std::string root = up == UpColor::kRed ? "class=\"up-red\">" : "class=\"up-green\">";
    EXPECT_NE(IndexHtml(summary, {Row("X", 1)}, {}).find(root), std::string::npos);
    EXPECT_NE(InstrumentPageHtml(summary, page).find(root), std::string::npos);
  }
  EXPECT_NE(IndexHtml(summary, {}, {}).find("html.up-red { --rise: #c62828; --fall: #1a7f37;"),
            std::string::npos);
}

// Codes that would share a file (the same once made safe, or once letter case is ignored) get
// names of their own; the rest keep their safe code.
TEST(ReportHtmlTest, PageFileNamesAreUniqueAndSafe) {
  const std::vector<std::string> codes = {"2330", "23/30", "23_30", "AB",    "ab",
                                          "A&B<1>", "23_30-2", "..",  "x y"};
  const std::vector<std::string> expected = {
      "2330.html", "23_30.html",   "23_30-2.html", "AB.html",  "ab-2.html",
      "A_B_1_.html", "23_30-2-2.html", "...html",  "x_y.html"};
  EXPECT_EQ(PageFileNames(codes), expected);
}

TEST(ReportHtmlTest, IndexLinksThePagesAndHoldsNoBars) {
  ReportSummary summary = Summary();
  const std::vector<BoardRow> board = {Row("2330", 1), Row("A&B", -1), Row("0050", 0)};
  const std::vector<PageLink> pages = {{"2330", "2330.html"}, {"A&B", "A_B.html"},
                                       {"9999", "9999.html"}};
  const std::string index = WithoutScript(IndexHtml(summary, board, pages));

  EXPECT_EQ(index.rfind("<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"", 0), 0u);
  EXPECT_NE(index.find("<h1>Sample &lt;market&gt;</h1>"), std::string::npos);
  EXPECT_NE(index.find("2 trading days (2024-01-02 to 2024-01-03), 123 456 trades, check "
                       "<span class=\"passed\">passed</span>"),
            std::string::npos);
  EXPECT_NE(index.find("<span class=\"zone\">Asia/Taipei</span>"), std::string::npos);
  EXPECT_NE(index.find("<tr class=\"up\"><td><a href=\"report/2330.html\">2330</a></td>"
                       "<td class=\"move\">586.00</td>"),
            std::string::npos);
  EXPECT_NE(index.find("<tr class=\"down\"><td><a href=\"report/A_B.html\">A&amp;B</a></td>"),
            std::string::npos);
  EXPECT_NE(index.find("<tr class=\"flat\"><td>0050</td>"), std::string::npos);  // no page
  // A page whose instrument has no board row is still linked.
  EXPECT_NE(index.find("<a href=\"report/9999.html\">9999</a>"), std::string::npos);
  // Nothing fetched, no bars and no chart.
  for (const char* absent : {"<link", "src=", "url(", "@import", "href=\"http", "nq-data",
                             "<canvas", "data-chart"}) {
    EXPECT_EQ(index.find(absent), std::string::npos) << absent;
  }
  // Out-of-session counts are said only when the reader counted them.
  EXPECT_EQ(index.find("outside the sessions"), std::string::npos);

  summary.differences = 3;
  summary.out_of_session = std::vector<OutOfSessionCount>{
      {"before the open", 61, "trades.csv:1042"}, {"on a day without a session", 0, ""}};
  const std::string counted = IndexHtml(summary, board, pages);
  EXPECT_NE(counted.find("check <span class=\"failed\">failed: 3 differences</span>"),
            std::string::npos);
  EXPECT_NE(counted.find("<tr><td>before the open</td><td>61</td><td class=\"text\">"
                         "trades.csv:1042</td></tr>"),
            std::string::npos);
  EXPECT_NE(counted.find("<tr><td>on a day without a session</td><td>0</td><td "
                         "class=\"text\">--</td></tr>"),
            std::string::npos);
  summary.out_of_session = std::vector<OutOfSessionCount>{{"before the open", 0, ""}};
  EXPECT_NE(IndexHtml(summary, board, pages).find("none: every trade lay in a session"),
            std::string::npos);
}

// The index grows by a board row per instrument, whatever their bars; a page by its own bars,
// whatever the run.
TEST(ReportHtmlTest, PageSizesAreBoundedByWhatTheyShow) {
  const ReportSummary summary = Summary();
  std::vector<BoardRow> board;
  std::vector<PageLink> pages;
  for (int i = 0; i < 3000; ++i) {
    board.push_back(Row("C" + std::to_string(i), i % 3 - 1));
    pages.push_back({board.back().code, board.back().code + ".html"});
  }
  const std::size_t fixed = IndexHtml(summary, {}, {}).size();
  const std::size_t index = IndexHtml(summary, board, pages).size();
  EXPECT_LT(index - fixed, 3000u * 260u) << index;

  InstrumentPage page{"GC", {18001700}, 1, Row("GC", 1), {ChartSeries{1, {}}}};
  const std::size_t empty = InstrumentPageHtml(summary, page).size();
  for (int i = 0; i < 100000; ++i) {
    page.charts[0].bars.push_back(
        Tick(20131007, 180000 + (i / 60 % 60) * 100 + i % 60 + i / 3600 * 10000,
             1310.0 + (i % 37) * 0.1, 1 + i % 9));
  }
  const std::size_t full = InstrumentPageHtml(summary, page).size();
  EXPECT_LT(full - empty, 100000u * 12u) << full;
  EXPECT_LT(empty, 64u * 1024u) << empty;  // the style, the script and the page's frame
}

TEST(ReportHtmlTest, InstrumentPageEmbedsEveryBarOnTheWallClock) {
  ReportSummary summary = Summary();
  summary.time_zone = "A&B<zone>";  // whatever the market file says, the data stay plain JSON
  // A day session, then a night session to 05:00 the next morning: the trading day is dated by
  // its first session, its clock runs to 29:00.
  InstrumentPage page{"TX&1", {8451345, 15000500}, 1, Row("TX&1", 1), {}};
  page.charts.push_back(ChartSeries{1,
                                    {Tick(20240102, 150001, 17800.5, 2),
                                     Tick(20240102, 150001, 17800.0, 1),  // the same second
                                     Tick(20240102, 253000, 17801.5, 3),  // 01:30 the next day
                                     Tick(20240103, 150000, 17799.0, 1)}});
  page.charts.push_back(ChartSeries{
      3,
      {MakeBar(20240102, 150000, 17800.5, 17802.0, 17799.5, 17801.25, 7),  // needs 2 decimals
       MakeBar(20240102, 285500, 17801.0, 17801.0, 17800.0, 17800.0, 0.5)}});
  page.charts.push_back(ChartSeries{8, {MakeBar(20240102, 0, 17800.5, 17805, 17790, 17801, 9)}});
  page.charts.push_back(ChartSeries{2, {}});
  const std::string full = InstrumentPageHtml(summary, page);
  const std::string html = WithoutScript(full);

  EXPECT_NE(html.find("<nav><a href=\"../report.html\">"), std::string::npos);
  EXPECT_NE(html.find("<h1>TX&amp;1</h1>"), std::string::npos);
  EXPECT_NE(html.find("<tr class=\"up\"><td>TX&amp;1</td>"), std::string::npos);
  EXPECT_EQ(Occurrences(html, "<section class=\"chart\""), 4u);
  EXPECT_EQ(Occurrences(html, "<canvas class=\"base\"></canvas>"), 3u);  // the empty one has none
  EXPECT_NE(html.find("data-chart=\"0\" data-bars=\"4\""), std::string::npos);
  EXPECT_NE(html.find("<p class=\"caption\">4 trades, 2024-01-02 15:00 to 2024-01-03 15:00 "
                      "(A&amp;B&lt;zone&gt;)</p>"),
            std::string::npos);
  EXPECT_NE(html.find("id=\"period-2\" data-period=\"2\">\n<h2>1 minute</h2>\n"
                      "<p class=\"caption\">no bars</p>"),
            std::string::npos);
  EXPECT_NE(full.find("<script>//<![CDATA[\n// nq_replay's report pages"), std::string::npos);
  EXPECT_NE(full.find("//]]></script>\n</body>\n</html>\n"), std::string::npos);
  for (const char* absent : {"<link", "src=", "url(", "@import", "href=\"http"}) {
    EXPECT_EQ(html.find(absent), std::string::npos) << absent;
  }

  const std::string json =
      Between(html, "<script type=\"application/json\" id=\"nq-data\">", "</script>");
  for (const char c : {'<', '>', '&'}) EXPECT_EQ(json.find(c), std::string::npos) << c;
  const nlohmann::json data = PageData(html);
  EXPECT_EQ(data["zone"], "A&B<zone>");
  ASSERT_EQ(data["charts"].size(), 4u);

  const nlohmann::json& ticks = data["charts"][0];
  EXPECT_EQ(ticks["period"], 1);
  EXPECT_EQ(ticks["intraday"], true);
  EXPECT_EQ(ticks["decimals"], 1);
  const std::vector<PageBar> t = Decode(ticks);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].wall, Wall(2024, 1, 2, 15, 0, 1));
  EXPECT_EQ(t[1].wall, Wall(2024, 1, 2, 15, 0, 1));
  EXPECT_EQ(t[2].wall, Wall(2024, 1, 3, 1, 30, 0));  // 25:30 is 01:30 of the next calendar day
  EXPECT_EQ(t[3].wall, Wall(2024, 1, 3, 15, 0, 0));
  EXPECT_EQ(t[0].close, 178005);
  EXPECT_EQ(t[1].close, 178000);
  EXPECT_EQ(t[2].close, 178015);
  EXPECT_EQ(t[3].low, 177990);
  EXPECT_EQ(t[2].volume, 3);
  EXPECT_EQ(ticks["days"], nlohmann::json::parse("[[0,20240102],[3,20240103]]"));

  const nlohmann::json& minutes = data["charts"][1];
  EXPECT_EQ(minutes["seconds"], 300);
  EXPECT_EQ(minutes["decimals"], 2);  // 17801.25 needs two, more than the page's one
  const std::vector<PageBar> m = Decode(minutes);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].wall, Wall(2024, 1, 2, 15, 0, 0));
  EXPECT_EQ(m[1].wall, Wall(2024, 1, 3, 4, 55, 0));
  EXPECT_EQ(m[0].open, 1780050);
  EXPECT_EQ(m[0].high, 1780200);
  EXPECT_EQ(m[0].low, 1779950);
  EXPECT_EQ(m[0].close, 1780125);
  EXPECT_EQ(m[1].open, 1780100);
  EXPECT_EQ(m[1].high, 1780100);
  EXPECT_EQ(m[1].low, 1780000);
  EXPECT_EQ(m[1].volume, 0.5);

  const nlohmann::json& days = data["charts"][2];
  EXPECT_EQ(days["intraday"], false);
  const std::vector<PageBar> d = Decode(days);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].wall, Wall(2024, 1, 2, 0, 0, 0));  // a day bar at its date, not its clock
  EXPECT_EQ(d[0].high, 178050);
  EXPECT_EQ(data["charts"][3]["bars"], 0);
}

}  // namespace
}  // namespace replay
