/*
 * Builds the replay report as HTML that also parses as XML: an index page with the quote board,
 * and a page per instrument with its charts. Data comes in through summary, board and page
 * structs, and each page is appended piece by piece to one string, from the head to the script at
 * its tail. On an instrument page the chart sections hold empty canvases, while the bars follow in
 * a JSON block that the page's script decodes. Prices and times go there as differences of
 * integers. Text from outside passes through CleanText before it is escaped for markup or for
 * JSON.
 */
#include "replay/output/report_html.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>

#include "nqservice/constants.h"
#include "nqservice/trading_day.h"
#include "replay/input/calendar.h"
#include "replay/output/reference_bars.h"
#include "replay/output/report_assets.h"

namespace replay {
namespace {

using Out = std::back_insert_iterator<std::string>;

// Integers the page's script reads exactly (doubles hold them without loss).
constexpr double kLargestExact = 9.0e15;

// Length of the valid UTF-8 sequence at the start of `s`, 0 when it is not one.
std::size_t Utf8Length(std::string_view s) {
  // The first byte is read at once, so `s` must not be empty; CleanText's loop condition sees to
  // that.
  const auto b = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // A lead byte fixes the length and, for some leads, narrows the range of the second byte. Bytes
  // 0x80 to 0xC1 match no branch: they are continuation bytes or could only begin an overlong
  // form.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // This must come before the reads below, which would run past the end of a sequence cut short.
  if (s.size() < n) return 0;
  if (b(1) < low || b(1) > high) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  // U+FFFE and U+FFFF are not XML characters.
  if (n == 3 && c == 0xEF && b(1) == 0xBF && b(2) >= 0xBE) return 0;
  return n;
}

// `text` as valid UTF-8 that XML takes: invalid bytes and control characters other than tab and
// newline become U+FFFD.
std::string CleanText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t n = Utf8Length(text);
    const bool control =
        n == 1 && static_cast<unsigned char>(text[0]) < 0x20 && text[0] != '\t' && text[0] != '\n';
    if (n == 0 || control) {
      out += "\xEF\xBF\xBD";
      // Only one byte is dropped, so decoding resumes at the very next one and valid text after a
      // broken sequence survives. The bytes E2 82 41 give two U+FFFD and then "A". A carriage
      // return counts as a control character and is replaced too.
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, n));
      text.remove_prefix(n);
    }
  }
  return out;
}

// Takes the date apart as decimal YYYYMMDD: 20240315 gives 2024, 3 and 15, written "2024-03-15".
std::string DateText(std::int32_t date) {
  return fmt::format("{:04}-{:02}-{:02}", date / 10000, date / 100 % 100, date % 100);
}

bool Intraday(int period) {
  // The validity test comes first, so the class is asked only of a known period. An unknown period
  // counts as not intraday and is shown by date alone.
  return NQService::IsPeriod(period) &&
         NQService::ClassOfPeriod(period) != NQService::PeriodClass::kDay;
}

// Seconds since 1970-01-01 00:00 of the exchange's wall clock (no zone offset applied) at which
// `bar` starts: a day-class bar at the midnight of its date, an intraday bar where its date and
// its time on that trading day's clock lie on the wall clock (01:30 after a 21:00 open, written
// 25:30, is 01:30 of the next calendar day).
std::int64_t WallSeconds(const NQService::TradingSessions& sessions, int period, const Bar& bar) {
  std::int32_t date = bar.date;
  std::int32_t seconds = 0;
  // Bars that are not intraday keep zero seconds, and their time field is ignored.
  if (Intraday(period)) {
    const NQService::TradingMoment wall =
        NQService::WallClockOf(sessions, bar.date, NQService::SecondsOfHHMMSS(bar.time));
    date = wall.date;
    seconds = wall.seconds;
  }
  std::int64_t days = 0;
  if (!DaysOfDate(date, &days)) return 0;  // not a calendar date: shown at 1970-01-01
  return days * kSecondsPerDay + seconds;
}

std::string WallText(std::int64_t wall, bool with_time) {
  // Floored division keeps the seconds of the day from going negative for times before 1970. With
  // 86400 seconds in a day, 91800 splits into day 1 and 5400 seconds, shown as "1970-01-02 01:30".
  const std::int64_t days = FloorDiv(wall, kSecondsPerDay);
  const std::int64_t seconds = wall - days * kSecondsPerDay;
  const std::string date = DateText(DateOfDays(days));
  if (!with_time) return date;
  return fmt::format("{} {:02}:{:02}", date, seconds / 3600, seconds / 60 % 60);
}

// A value the script reads as a number: finite and exact, else 0.
double Finite(double value) {
  // NaN fails the first test and infinities do as well. The bound also keeps later casts to a
  // 64-bit integer in range.
  return std::isfinite(value) && std::fabs(value) < kLargestExact ? value : 0.0;
}

// The fewest decimals, from `least` up to 9, that show every price of `bars` exactly.
std::int32_t PriceDecimals(const std::vector<Bar>& bars, std::int32_t least) {
  // The count carries over from price to price and only grows, so one chart shares a single scale.
  // Starting from 2, a price of 0.125 scales to 12.5, which is not whole, so the count goes to 3,
  // where 125 is. Prices that are not finite count as 0 and ask for no decimals.
  std::int32_t decimals = std::clamp(least, 0, 9);
  for (const Bar& bar : bars) {
    for (double price : {bar.open, bar.high, bar.low, bar.close}) {
      price = Finite(price);
      while (decimals < 9) {
        const double scaled = price * std::pow(10.0, decimals);
        if (std::fabs(scaled) >= kLargestExact ||
            std::fabs(scaled - std::round(scaled)) <= 1e-6 * std::max(1.0, std::fabs(scaled))) {
          break;
        }
        ++decimals;
      }
    }
  }
  return decimals;
}

// Turns a price into a whole number of its smallest displayed steps: 101.125 at scale 1000 becomes
// 101125. The limit is tested again after scaling, because a price that passed Finite can still
// grow too large, and then 0 is written.
std::int64_t Units(double price, double scale) {
  const double scaled = Finite(price) * scale;
  return std::fabs(scaled) < kLargestExact ? static_cast<std::int64_t>(std::llround(scaled)) : 0;
}

void AppendNumber(double value, Out out) {
  value = Finite(value);
  // Whole values are printed as integers, so a large volume comes out as plain digits with no
  // exponent. The cast cannot overflow, since Finite has already bounded the value.
  if (value == std::floor(value)) {
    fmt::format_to(out, "{}", static_cast<std::int64_t>(value));
  } else {
    fmt::format_to(out, "{}", value);
  }
}

// A JSON string that reads the same in HTML and XML: '<', '>' and '&' as \u escapes.
void AppendJsonString(std::string_view text, std::string* out) {
  *out += '"';
  // After CleanText the only control characters left are tab and newline, so the cases below cover
  // what JSON requires to be escaped. Bytes of multibyte characters match no case and pass through
  // unchanged.
  for (const char c : CleanText(text)) {
    switch (c) {
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      case '<':
        *out += "\\u003c";
        break;
      case '>':
        *out += "\\u003e";
        break;
      case '&':
        *out += "\\u0026";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\t':
        *out += "\\t";
        break;
      default:
        *out += c;
    }
  }
  *out += '"';
}

// One chart's data: see DecodeBars in report.js for the columns.
void AppendChartJson(const InstrumentPage& page, const ChartSeries& chart, std::string* out) {
  // The iterator refers to the string object and not to its buffer, so writing through it can be
  // mixed with `*out +=` even when the string reallocates.
  const auto to = std::back_inserter(*out);
  const std::vector<Bar>& bars = chart.bars;
  const std::int32_t decimals = PriceDecimals(bars, page.decimals);
  const double scale = std::pow(10.0, decimals);
  const NQService::TradingSessions sessions =
      NQService::ParseSessions(page.sessions.data(), page.sessions.size());
  // Opens the chart's object and leaves it open; the closing brace is written after the days list.
  // The script needs `decimals` to turn the integer prices back into real ones.
  fmt::format_to(to, R"({{"period":{},"seconds":{},"intraday":{},"decimals":{},"bars":{})",
                 chart.period, PeriodSeconds(chart.period),
                 Intraday(chart.period) ? "true" : "false", decimals, bars.size());

  // Writes one named array with an entry for each bar, calling `value_of` strictly in index order.
  // The time and tick price columns rely on that order, as they keep the previous value between
  // calls.
  const auto column = [&](const char* name, auto value_of) {
    fmt::format_to(to, ",\"{}\":[", name);
    for (std::size_t i = 0; i < bars.size(); ++i) {
      if (i > 0) *out += ',';
      value_of(i);
    }
    *out += ']';
  };
  // Starting from zero makes the first entry the full time and the later ones steps from the bar
  // before: 1000020, 1000080, 1000200 is written as 1000020, 60, 120.
  std::int64_t previous_wall = 0;
  column("t", [&](std::size_t i) {
    const std::int64_t wall = WallSeconds(sessions, chart.period, bars[i]);
    fmt::format_to(to, "{}", wall - previous_wall);
    previous_wall = wall;
  });
  // Ticks carry a single price, taken from the close and written as a step from the tick before.
  // The first step is the price itself.
  if (chart.period == NQService::Period::kTicks) {
    std::int64_t previous = 0;
    column("p", [&](std::size_t i) {
      const std::int64_t price = Units(bars[i].close, scale);
      fmt::format_to(to, "{}", price - previous);
      previous = price;
    });
  } else {
    std::vector<std::int64_t> open(bars.size()), high(bars.size()), low(bars.size()),
        close(bars.size());
    // Prices become integers before any difference is taken, so rounding errors cannot add up
    // along the chain. Widening the range also keeps the high and low columns from going negative,
    // even where a price that is not finite became 0.
    for (std::size_t i = 0; i < bars.size(); ++i) {
      open[i] = Units(bars[i].open, scale);
      close[i] = Units(bars[i].close, scale);
      // A bar's range holds its open and close, whatever the library gave.
      high[i] = std::max({Units(bars[i].high, scale), open[i], close[i]});
      low[i] = std::min({Units(bars[i].low, scale), open[i], close[i]});
    }
    // Open is relative to the previous close, close to its own open, and high and low to the ends
    // of the body. After a close of 10005, a bar with open 10000, high 10025, low 9990 and close
    // 10020 gives o -5, c 20, h 5, l 10. A reader must therefore restore open and close first.
    column("o",
           [&](std::size_t i) { fmt::format_to(to, "{}", open[i] - (i > 0 ? close[i - 1] : 0)); });
    column("c", [&](std::size_t i) { fmt::format_to(to, "{}", close[i] - open[i]); });
    column("h",
           [&](std::size_t i) { fmt::format_to(to, "{}", high[i] - std::max(open[i], close[i])); });
    column("l",
           [&](std::size_t i) { fmt::format_to(to, "{}", std::min(open[i], close[i]) - low[i]); });
  }
  column("v", [&](std::size_t i) { AppendNumber(bars[i].volume, to); });
  // Where each trading day starts: [first bar, YYYYMMDD].
  *out += ",\"days\":[";
  // Compares the bars' trading dates and not their wall clock dates, so a session running past
  // midnight does not begin a new day. Dates 20240104, 20240104, 20240105 give
  // [0,20240104],[2,20240105]. Bar 0 is never skipped, which is why a comma before every later
  // entry is right.
  for (std::size_t i = 0; i < bars.size(); ++i) {
    if (i > 0 && bars[i].date == bars[i - 1].date) continue;
    fmt::format_to(to, "{}[{},{}]", i > 0 ? "," : "", i, bars[i].date);
  }
  *out += "]}";
}

const char* UpClass(UpColor up) { return up == UpColor::kRed ? "up-red" : "up-green"; }

void AppendHead(const std::string& title, UpColor up, std::string* out) {
  // `title` must come in unescaped, since it is escaped here. The style sheet is passed as an
  // argument, so its braces are not read as format fields. The CDATA bounds sit in CSS comments,
  // which keeps them out of the rules when the page is read as HTML.
  fmt::format_to(std::back_inserter(*out),
                 "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\" "
                 "class=\"{}\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                 "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
                 "<title>{}</title>\n<style>/*<![CDATA[*/\n{}/*]]>*/</style>\n</head>\n<body>\n",
                 UpClass(up), EscapeXml(title), assets::ReportStyle());
}

// Must be the last call for a page: it closes the document, and the script stands after the
// content so that the elements and the JSON block already exist when it runs.
void AppendTail(std::string* out) {
  // Comment-guarded CDATA: a comment to the script in HTML, the section's bounds in XML.
  *out += "<script>//<![CDATA[\n";
  *out += assets::ReportScript();
  *out += "//]]></script>\n</body>\n</html>\n";
}

// Returns finished markup, which the caller must insert without escaping. An unchecked run gets
// its own wording, so that zero differences are not mistaken for a pass.
std::string CheckText(const ReportSummary& summary) {
  if (!summary.checked) return "bars not checked";
  if (summary.differences == 0) return R"(check <span class="passed">passed</span>)";
  return fmt::format(R"(check <span class="failed">failed: {} {}</span>)",
                     GroupedCount(summary.differences),
                     summary.differences == 1 ? "difference" : "differences");
}

// The name is returned raw; callers escape it for the place it goes to, as XML in the markup and
// as a JSON string in the data block.
std::string ZoneName(const ReportSummary& summary) {
  return summary.time_zone.empty() ? "UTC" : summary.time_zone;
}

void AppendSummary(const ReportSummary& summary, std::string* out) {
  const auto to = std::back_inserter(*out);
  *out += "<p class=\"summary\">";
  const std::size_t days = summary.days.size();
  if (days == 0) {
    *out += "no trading days";
  } else if (days == 1) {
    fmt::format_to(to, "1 trading day ({})", DateText(summary.days[0]));
  } else {
    // The range is simply the first and last entries, so `summary.days` has to be in ascending
    // order for it to read correctly.
    fmt::format_to(to, "{} trading days ({} to {})", days, DateText(summary.days.front()),
                   DateText(summary.days.back()));
  }
  fmt::format_to(to, ", {} trades, {}</p>\n", GroupedCount(summary.trades), CheckText(summary));
  fmt::format_to(to,
                 "<p class=\"note\">Times are the exchange's wall clock, <span class=\"zone\">{}"
                 "</span>. Rises are shown in {}, falls in {}.</p>\n",
                 EscapeXml(ZoneName(summary)), summary.up_color == UpColor::kRed ? "red" : "green",
                 summary.up_color == UpColor::kRed ? "green" : "red");
}

void AppendOutOfSession(const ReportSummary& summary, std::string* out) {
  // No value means nothing to report, and the whole section is left out. A value whose counts add
  // up to zero is a result of its own and is stated as "none".
  if (!summary.out_of_session) return;
  const auto to = std::back_inserter(*out);
  *out += "<h2>Trades outside the sessions</h2>\n";
  std::int64_t total = 0;
  for (const OutOfSessionCount& count : *summary.out_of_session) total += count.trades;
  if (total == 0) {
    *out += "<p class=\"outside none\">none: every trade lay in a session</p>\n";
    return;
  }
  *out +=
      "<table class=\"outside\">\n<thead><tr><th>kind</th><th>trades</th><th>first</th>"
      "</tr></thead>\n<tbody>\n";
  // Once any trade lay outside, every kind gets a row, including those with a count of zero.
  for (const OutOfSessionCount& count : *summary.out_of_session) {
    fmt::format_to(to, "<tr><td>{}</td><td>{}</td><td class=\"text\">{}</td></tr>\n",
                   EscapeXml(count.kind), GroupedCount(count.trades),
                   EscapeXml(count.first.empty() ? "--" : count.first));
  }
  *out += "</tbody>\n</table>\n";
}

// A board table; each code links to `href_of(code)` when that is not empty.
template <typename HrefOf>
void AppendBoard(const std::vector<BoardRow>& rows, HrefOf href_of, std::string* out) {
  const auto to = std::back_inserter(*out);
  *out += "<table class=\"board\">\n<thead><tr>";
  // The order of these headings must match the cells written below: the code, then three cells of
  // class "move", then the six others.
  for (const char* name :
       {"code", "last", "change", "change %", "volume", "high", "low", "bid", "ask", "time"}) {
    fmt::format_to(to, "<th>{}</th>", name);
  }
  *out += "</tr></thead>\n<tbody>\n";
  for (const BoardRow& row : rows) {
    const char* direction = row.direction > 0 ? "up" : row.direction < 0 ? "down" : "flat";
    // The lookup uses the raw code; code and link are escaped only as they are written.
    const std::string href = href_of(row.code);
    if (href.empty()) {
      fmt::format_to(to, "<tr class=\"{}\"><td>{}</td>", direction, EscapeXml(row.code));
    } else {
      fmt::format_to(to, "<tr class=\"{}\"><td><a href=\"{}\">{}</a></td>", direction,
                     EscapeXml(href), EscapeXml(row.code));
    }
    for (const std::string* cell : {&row.last, &row.change, &row.change_percent}) {
      fmt::format_to(to, "<td class=\"move\">{}</td>", EscapeXml(*cell));
    }
    for (const std::string* cell :
         {&row.volume, &row.high, &row.low, &row.bid, &row.ask, &row.time}) {
      fmt::format_to(to, "<td>{}</td>", EscapeXml(*cell));
    }
    *out += "</tr>\n";
  }
  *out += "</tbody>\n</table>\n";
}

// `index` is written as data-chart and has to equal the chart's place in the JSON "charts" array.
// InstrumentPageHtml keeps the two in step by running both loops over all of `page.charts`, empty
// ones included.
void AppendChartSection(const ReportSummary& summary, const InstrumentPage& page, std::size_t index,
                        std::string* out) {
  const auto to = std::back_inserter(*out);
  const ChartSeries& chart = page.charts[index];
  const std::size_t count = chart.bars.size();
  const char* what = chart.period == NQService::Period::kTicks ? "trades" : "bars";
  // An empty chart gets a caption but no data-chart attribute and no canvas. Returning here also
  // protects the calls to front() and back() below.
  if (count == 0) {
    fmt::format_to(to,
                   "<section class=\"chart\" id=\"period-{0}\" data-period=\"{0}\">\n"
                   "<h2>{1}</h2>\n<p class=\"caption\">no {2}</p>\n</section>\n",
                   chart.period, PeriodName(chart.period), what);
    return;
  }
  const NQService::TradingSessions sessions =
      NQService::ParseSessions(page.sessions.data(), page.sessions.size());
  const bool intraday = Intraday(chart.period);
  // The caption's time span comes from the first and last bars, so the bars must be in time order.
  // Charts that are not intraday show dates without a time.
  fmt::format_to(to,
                 "<section class=\"chart\" id=\"period-{0}\" data-period=\"{0}\" "
                 "data-chart=\"{1}\" data-bars=\"{2}\">\n<h2>{3}</h2>\n"
                 "<p class=\"caption\">{4} {5}, {6} to {7} ({8})</p>\n",
                 chart.period, index, count, PeriodName(chart.period), GroupedCount(count),
                 count != 1                                  ? what
                 : chart.period == NQService::Period::kTicks ? "trade"
                                                             : "bar",
                 WallText(WallSeconds(sessions, chart.period, chart.bars.front()), intraday),
                 WallText(WallSeconds(sessions, chart.period, chart.bars.back()), intraday),
                 EscapeXml(ZoneName(summary)));
  // Symbols are written as numeric references because XML does not define HTML's named ones, such
  // as that for the minus sign.
  fmt::format_to(to,
                 "<div class=\"tools\"><button type=\"button\" data-act=\"in\" "
                 "title=\"zoom in (+)\">+</button><button type=\"button\" data-act=\"out\" "
                 "title=\"zoom out (-)\">&#8722;</button><button type=\"button\" "
                 "data-act=\"left\" title=\"earlier (left arrow)\">&#8592;</button><button "
                 "type=\"button\" data-act=\"right\" title=\"later (right arrow)\">&#8594;"
                 "</button><button type=\"button\" data-act=\"all\" title=\"every {0} (0)\">all"
                 "</button><span class=\"range\"></span><span class=\"zone\">times: {1}</span>"
                 "</div>\n<div class=\"plot\" tabindex=\"0\"><canvas class=\"base\"></canvas>"
                 "<canvas class=\"over\"></canvas></div>\n<div class=\"readout\"></div>\n"
                 "</section>\n",
                 chart.period == NQService::Period::kTicks ? "trade" : "bar",
                 EscapeXml(ZoneName(summary)));
}

}  // namespace

UpColor ResolveUpColor(std::string_view option, std::string_view market_value) {
  // A non-empty option wins over the market's value. Only the exact text "red" selects red;
  // anything else, "Red" included, gives green. An empty option with market value "red" gives red.
  const std::string_view chosen = option.empty() ? market_value : option;
  return chosen == "red" ? UpColor::kRed : UpColor::kGreen;
}

std::string PeriodName(int period) {
  // Indexed directly by the period number, so the table must reach as far as IsPeriod accepts. The
  // names day, week and month appear twice because different numbers share them: 8 and 11 both
  // give "day".
  static constexpr const char* kNames[17] = {
      "",           "ticks",  "1 minute", "5 minutes", "10 minutes", "15 minutes",
      "30 minutes", "1 hour", "day",      "week",      "month",      "day",
      "week",       "month",  "quarter",  "half year", "year"};
  return NQService::IsPeriod(period) ? kNames[period] : "unknown";
}

std::string EscapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Escapes quotes as well, so the result fits both element text and quoted attributes. Apply it
  // only once, because a second pass would turn the ampersand of each reference into another
  // reference.
  for (const char c : CleanText(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::vector<std::string> PageFileNames(const std::vector<std::string>& codes) {
  std::vector<std::string> names;
  names.reserve(codes.size());
  // Names are compared in lower case because some file systems ignore case, and two such pages
  // would overwrite each other. The name returned keeps its own case.
  std::set<std::string> taken;  // lower case
  const auto lower = [](std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  };
  for (const std::string& code : codes) {
    const std::string base = SanitizeFileName(code);
    std::string name = base;
    // The insertion in the loop condition both tests and reserves a name. Bases "IF", "if", "IF"
    // give "IF", "if-2" and "IF-3": the third finds "if" and then "if-2" taken.
    for (int n = 2; !taken.insert(lower(name)).second; ++n) name = fmt::format("{}-{}", base, n);
    names.push_back(name + ".html");
  }
  return names;
}

std::string IndexHtml(const ReportSummary& summary, const std::vector<BoardRow>& board,
                      const std::vector<PageLink>& pages) {
  std::string out;
  const auto to = std::back_inserter(out);
  const std::string market = summary.market.empty() ? "Replay" : summary.market;
  AppendHead(summary.market.empty() ? "Replay report" : "Replay report: " + summary.market,
             summary.up_color, &out);
  fmt::format_to(to, "<h1>{}</h1>\n", EscapeXml(market));
  AppendSummary(summary, &out);
  AppendOutOfSession(summary, &out);

  // Links are relative to the index page. If a code occurs twice in `pages`, the later file
  // replaces the earlier one.
  std::map<std::string, std::string> href;
  for (const PageLink& page : pages) {
    href[page.code] = fmt::format("{}/{}", kReportPagesFolder, page.file);
  }
  const auto href_of = [&href](const std::string& code) {
    const auto it = href.find(code);
    return it == href.end() ? std::string() : it->second;
  };
  out += "<h2>Quote board</h2>\n";
  fmt::format_to(to, "<p class=\"note\">{} {}; {} with a page of charts (follow its code).</p>\n",
                 GroupedCount(static_cast<std::int64_t>(board.size())),
                 board.size() == 1 ? "instrument" : "instruments",
                 GroupedCount(static_cast<std::int64_t>(pages.size())));
  if (!board.empty()) {
    out +=
        "<input class=\"filter\" type=\"search\" placeholder=\"filter codes\" "
        "aria-label=\"filter codes\"/>\n";
    AppendBoard(board, href_of, &out);
  }
  // Pages of instruments the board has no row for (no quote).
  std::set<std::string> on_board;
  // Without this pass, an instrument that has a page but no board row could not be reached from
  // the index.
  for (const BoardRow& row : board) on_board.insert(row.code);
  std::string others;
  for (const PageLink& page : pages) {
    if (on_board.count(page.code) != 0) continue;
    fmt::format_to(std::back_inserter(others), "{}<a href=\"{}\">{}</a>",
                   others.empty() ? "" : " &#183; ", EscapeXml(href_of(page.code)),
                   EscapeXml(page.code));
  }
  if (!others.empty()) {
    out +=
        "<h2>Pages of instruments without a quote</h2>\n<p class=\"others\">" + others + "</p>\n";
  }
  AppendTail(&out);
  return out;
}

std::string InstrumentPageHtml(const ReportSummary& summary, const InstrumentPage& page) {
  std::string out;
  const auto to = std::back_inserter(out);
  const std::string market = summary.market.empty() ? "Replay" : summary.market;
  // The middle dot is given as raw UTF-8 because AppendHead escapes the title; a character
  // reference here would show up as literal text.
  AppendHead(page.code + " \xC2\xB7 " + market, summary.up_color, &out);
  fmt::format_to(to,
                 "<nav><a href=\"../report.html\">&#8592; all instruments</a></nav>\n"
                 "<h1>{}</h1>\n<p class=\"market\">{}</p>\n",
                 EscapeXml(page.code), EscapeXml(market));
  AppendSummary(summary, &out);
  // The single row reuses the board table. The empty link makes its code plain text, as the reader
  // is already on that page.
  if (page.row) {
    AppendBoard(
        {*page.row}, [](const std::string&) { return std::string(); }, &out);
  }
  for (std::size_t i = 0; i < page.charts.size(); ++i) AppendChartSection(summary, page, i, &out);
  out +=
      "<p class=\"note\">Zoom with the wheel, the + and &#8722; buttons or keys, down to "
      "single bars; drag or use the arrows to move; a double click shows every bar.</p>\n";
  // The JSON type keeps browsers from running this block. HTML does not decode character
  // references inside a script element but XML does, so its strings use JSON escapes and not
  // EscapeXml.
  out += "<script type=\"application/json\" id=\"nq-data\">{\"zone\":";
  AppendJsonString(ZoneName(summary), &out);
  out += ",\"charts\":[";
  for (std::size_t i = 0; i < page.charts.size(); ++i) {
    if (i > 0) out += ',';
    AppendChartJson(page, page.charts[i], &out);
  }
  out += "]}</script>\n";
  AppendTail(&out);
  return out;
}

// This name and the folder in ReportPagePath must agree with the links in the pages: the
// instrument pages point back to "../report.html", which holds only while they lie exactly one
// folder below it.
std::string ReportPath(const std::string& out_dir) { return out_dir + "/report.html"; }

std::string ReportPagePath(const std::string& out_dir, const std::string& file) {
  return fmt::format("{}/{}/{}", out_dir, kReportPagesFolder, file);
}

}  // namespace replay
