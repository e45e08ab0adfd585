#include "replay/output/report_html.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "replay/output/output_file.h"
#include "replay/output/reference_bars.h"

namespace replay {
namespace {

// Chart geometry in SVG user units.
constexpr double kWidth = 960;
constexpr double kLeft = 8;
constexpr double kRight = 88;  // room for the price labels
constexpr double kTop = 12;
constexpr double kPriceHeight = 280;
constexpr double kGap = 12;
constexpr double kVolumeHeight = 80;
constexpr double kBottom = 28;  // room for the time labels
constexpr double kHeight = kTop + kPriceHeight + kGap + kVolumeHeight + kBottom;
constexpr int kPriceLabels = 5;
constexpr int kTimeLabels = 6;

constexpr const char* kStyle = R"(
body { font-family: sans-serif; margin: 1.5em; color: #222; background: #fff; }
h1 { font-size: 1.4em; margin-bottom: 0.2em; }
h2 { font-size: 1.1em; margin: 1.6em 0 0.2em; }
p.summary { margin-top: 0; }
span.passed { color: #1a7f37; font-weight: bold; }
span.failed { color: #c62828; font-weight: bold; }
table.board { border-collapse: collapse; font-variant-numeric: tabular-nums; }
table.board th, table.board td { padding: 0.15em 0.7em; border-bottom: 1px solid #ddd; }
table.board td { text-align: right; }
table.board td:first-child, table.board th:first-child { text-align: left; }
table.board tr.up td.move { color: #1a7f37; }
table.board tr.down td.move { color: #c62828; }
p.caption { color: #555; margin: 0 0 0.4em; font-size: 0.9em; }
svg.chart { display: block; max-width: 100%; height: auto; }
svg.chart .frame { fill: #fcfcfc; stroke: #ccc; }
svg.chart .grid { stroke: #eee; }
svg.chart .daybreak { stroke: #999; stroke-dasharray: 3 3; }
svg.chart text { font-size: 11px; fill: #555; }
svg.chart .candle.up line { stroke: #1a7f37; }
svg.chart .candle.up rect { fill: #1a7f37; }
svg.chart .candle.down line { stroke: #c62828; }
svg.chart .candle.down rect { fill: #c62828; }
svg.chart rect.vol.up { fill: #8fcf9f; }
svg.chart rect.vol.down { fill: #e9a0a0; }
)";

std::string Num(double value) { return fmt::format("{:.1f}", value); }

std::string DateText(std::int32_t date) {
  return fmt::format("{:04}-{:02}-{:02}", date / 10000, date / 100 % 100, date % 100);
}

std::string CheckText(const ReportSummary& summary) {
  if (!summary.checked) return "bars not checked";
  if (summary.differences == 0) return R"(check <span class="passed">passed</span>)";
  return fmt::format(R"(check <span class="failed">failed: {} {}</span>)",
                     GroupedCount(summary.differences),
                     summary.differences == 1 ? "difference" : "differences");
}

void AppendSummary(const ReportSummary& summary, std::string* out) {
  const std::string market = summary.market.empty() ? "Replay" : summary.market;
  fmt::format_to(std::back_inserter(*out), "<h1>{}</h1>\n<p class=\"summary\">", EscapeXml(market));
  const std::size_t days = summary.days.size();
  if (days == 0) {
    *out += "no trading days";
  } else if (days == 1) {
    fmt::format_to(std::back_inserter(*out), "1 trading day ({})", DateText(summary.days[0]));
  } else {
    fmt::format_to(std::back_inserter(*out), "{} trading days ({} to {})", days,
                   DateText(summary.days.front()), DateText(summary.days.back()));
  }
  fmt::format_to(std::back_inserter(*out), ", {} trades, {}</p>\n", GroupedCount(summary.trades),
                 CheckText(summary));
}

void AppendBoard(const std::vector<BoardRow>& rows, std::string* out) {
  if (rows.empty()) return;
  *out += "<h2>Quote board</h2>\n<table class=\"board\">\n<thead><tr>";
  for (const char* name :
       {"code", "last", "change", "change %", "volume", "high", "low", "bid", "ask", "time"}) {
    fmt::format_to(std::back_inserter(*out), "<th>{}</th>", name);
  }
  *out += "</tr></thead>\n<tbody>\n";
  for (const BoardRow& row : rows) {
    const char* direction = row.direction > 0 ? "up" : row.direction < 0 ? "down" : "flat";
    fmt::format_to(std::back_inserter(*out), "<tr class=\"{}\"><td>{}</td>", direction,
                   EscapeXml(row.code));
    for (const std::string* cell : {&row.last, &row.change, &row.change_percent}) {
      fmt::format_to(std::back_inserter(*out), "<td class=\"move\">{}</td>", EscapeXml(*cell));
    }
    for (const std::string* cell :
         {&row.volume, &row.high, &row.low, &row.bid, &row.ask, &row.time}) {
      fmt::format_to(std::back_inserter(*out), "<td>{}</td>", EscapeXml(*cell));
    }
    *out += "</tr>\n";
  }
  *out += "</tbody>\n</table>\n";
}

// One candle: bars [first, last] merged.
struct Candle {
  Bar bar;
  std::int32_t first_date = 0;
  std::int32_t first_time = 0;
};

std::vector<Candle> MakeCandles(const std::vector<Bar>& bars, std::int64_t per_candle) {
  std::vector<Candle> candles;
  for (std::size_t i = 0; i < bars.size(); i += static_cast<std::size_t>(per_candle)) {
    const std::size_t end = std::min(bars.size(), i + static_cast<std::size_t>(per_candle));
    Candle candle;
    candle.bar = bars[i];
    candle.first_date = bars[i].date;
    candle.first_time = bars[i].time;
    for (std::size_t j = i + 1; j < end; ++j) {
      candle.bar.high = std::max(candle.bar.high, bars[j].high);
      candle.bar.low = std::min(candle.bar.low, bars[j].low);
      candle.bar.close = bars[j].close;
      candle.bar.volume += bars[j].volume;
      candle.bar.date = bars[j].date;
      candle.bar.time = bars[j].time;
    }
    candles.push_back(candle);
  }
  return candles;
}

void AppendChart(const ChartSeries& chart, std::string* out) {
  auto to = std::back_inserter(*out);
  fmt::format_to(to, "<h2>{} &#183; period {} ({})</h2>\n", EscapeXml(chart.code), chart.period,
                 PeriodName(chart.period));
  const std::int64_t count = static_cast<std::int64_t>(chart.bars.size());
  if (count == 0) {
    *out += "<p class=\"caption\">no bars</p>\n";
    return;
  }
  const CandleGrouping grouping = GroupCandles(count);
  if (grouping.per_candle == 1) {
    fmt::format_to(to, "<p class=\"caption\">{} {}</p>\n", GroupedCount(count),
                   count == 1 ? "bar" : "bars");
  } else {
    fmt::format_to(
        to, "<p class=\"caption\">showing {} candles of {} bars, each candle {} bars</p>\n",
        GroupedCount(grouping.candles), GroupedCount(count), GroupedCount(grouping.per_candle));
  }
  const std::vector<Candle> candles = MakeCandles(chart.bars, grouping.per_candle);

  double low = candles.front().bar.low;
  double high = candles.front().bar.high;
  double max_volume = 0.0;
  for (const Candle& c : candles) {
    low = std::min({low, c.bar.low, c.bar.open, c.bar.close});
    high = std::max({high, c.bar.high, c.bar.open, c.bar.close});
    max_volume = std::max(max_volume, c.bar.volume);
  }
  if (!(high > low)) {  // one price throughout (or no usable price): give the axis some room
    const double room = std::max(1.0, std::fabs(high) * 0.01);
    low -= room;
    high += room;
  }
  const double plot_width = kWidth - kLeft - kRight;
  const double step = plot_width / static_cast<double>(candles.size());
  const double body = std::max(1.0, step * 0.7);
  auto y_of = [&](double price) { return kTop + (high - price) / (high - low) * kPriceHeight; };
  const double volume_top = kTop + kPriceHeight + kGap;
  const double volume_bottom = volume_top + kVolumeHeight;

  fmt::format_to(to,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" width=\"{0}\" "
                 "height=\"{1}\" viewBox=\"0 0 {0} {1}\" role=\"img\">\n",
                 Num(kWidth), Num(kHeight));
  fmt::format_to(to, "<rect class=\"frame\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\"/>\n",
                 Num(kLeft), Num(kTop), Num(plot_width), Num(kPriceHeight));
  fmt::format_to(to, "<rect class=\"frame\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\"/>\n",
                 Num(kLeft), Num(volume_top), Num(plot_width), Num(kVolumeHeight));
  for (int j = 0; j < kPriceLabels; ++j) {
    const double price = low + (high - low) * j / (kPriceLabels - 1);
    const double y = y_of(price);
    fmt::format_to(to,
                   "<line class=\"grid\" x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\"/>"
                   "<text x=\"{}\" y=\"{}\">{}</text>\n",
                   Num(kLeft), Num(y), Num(kLeft + plot_width), Num(y), Num(kLeft + plot_width + 6),
                   Num(y + 4), EscapeXml(chart.price_text(price)));
  }
  fmt::format_to(to, "<text x=\"{}\" y=\"{}\">vol {}</text>\n", Num(kLeft + plot_width + 6),
                 Num(volume_top + 10),
                 GroupedCount(static_cast<std::int64_t>(std::llround(max_volume))));

  // Day changes of intraday charts: a dashed line before the first candle of each new day.
  const bool intraday = chart.period >= 1 && chart.period <= 7;
  for (std::size_t i = 1; intraday && i < candles.size(); ++i) {
    if (candles[i].bar.date == candles[i - 1].bar.date) continue;
    const double x = kLeft + step * static_cast<double>(i);
    fmt::format_to(to, "<line class=\"daybreak\" x1=\"{0}\" y1=\"{1}\" x2=\"{0}\" y2=\"{2}\"/>\n",
                   Num(x), Num(kTop), Num(volume_bottom));
  }

  for (std::size_t i = 0; i < candles.size(); ++i) {
    const Bar& bar = candles[i].bar;
    const char* direction = bar.close >= bar.open ? "up" : "down";
    const double center = kLeft + step * (static_cast<double>(i) + 0.5);
    const double top = y_of(std::max(bar.open, bar.close));
    const double bottom = y_of(std::min(bar.open, bar.close));
    fmt::format_to(to,
                   "<g class=\"candle {0}\"><line x1=\"{1}\" y1=\"{2}\" x2=\"{1}\" y2=\"{3}\"/>"
                   "<rect x=\"{4}\" y=\"{5}\" width=\"{6}\" height=\"{7}\"/></g>\n",
                   direction, Num(center), Num(y_of(bar.high)), Num(y_of(bar.low)),
                   Num(center - body / 2), Num(top), Num(body), Num(std::max(1.0, bottom - top)));
    if (max_volume > 0.0 && bar.volume > 0.0) {
      const double h = bar.volume / max_volume * kVolumeHeight;
      fmt::format_to(to, "<rect class=\"vol {}\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\"/>\n",
                     direction, Num(center - body / 2), Num(volume_bottom - h), Num(body), Num(h));
    }
  }

  const std::size_t labels = std::min<std::size_t>(kTimeLabels, candles.size());
  for (std::size_t j = 0; j < labels; ++j) {
    const std::size_t i = labels == 1 ? 0 : j * (candles.size() - 1) / (labels - 1);
    const Candle& c = candles[i];
    const std::string text =
        intraday ? fmt::format("{:02}-{:02} {}", c.first_date / 100 % 100, c.first_date % 100,
                               TimeText(c.first_time).substr(0, 5))
                 : DateText(c.first_date);
    const char* anchor = j == 0 ? "start" : j + 1 == labels ? "end" : "middle";
    const double x = j == 0            ? kLeft
                     : j + 1 == labels ? kLeft + plot_width
                                       : kLeft + step * (static_cast<double>(i) + 0.5);
    fmt::format_to(to, "<text x=\"{}\" y=\"{}\" text-anchor=\"{}\">{}</text>\n", Num(x),
                   Num(volume_bottom + 16), anchor, EscapeXml(text));
  }
  *out += "</svg>\n";
}

// Length of the valid UTF-8 sequence at the start of `s`, 0 when it is not one.
std::size_t Utf8Length(std::string_view s) {
  const auto b = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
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
  if (s.size() < n) return 0;
  if (b(1) < low || b(1) > high) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  // U+FFFE and U+FFFF are not XML characters.
  if (n == 3 && c == 0xEF && b(1) == 0xBF && b(2) >= 0xBE) return 0;
  return n;
}

}  // namespace

CandleGrouping GroupCandles(std::int64_t bars) {
  CandleGrouping grouping;
  if (bars <= 0) return grouping;
  grouping.per_candle = (bars + kMaxCandles - 1) / kMaxCandles;
  grouping.candles = (bars + grouping.per_candle - 1) / grouping.per_candle;
  return grouping;
}

std::string PeriodName(int period) {
  static constexpr const char* kNames[17] = {
      "",           "ticks",  "1 minute", "5 minutes", "10 minutes", "15 minutes",
      "30 minutes", "1 hour", "day",      "week",      "month",      "day",
      "week",       "month",  "quarter",  "half year", "year"};
  return period >= 1 && period <= 16 ? kNames[period] : "unknown";
}

std::string EscapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const char c = text[0];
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
      default: {
        const std::size_t n = Utf8Length(text);
        const bool control =
            n == 1 && static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n';
        if (n == 0 || control) {
          out += "\xEF\xBF\xBD";
          text.remove_prefix(1);
        } else {
          out.append(text.substr(0, n));
          text.remove_prefix(n);
        }
        continue;
      }
    }
    text.remove_prefix(1);
  }
  return out;
}

std::string ReportHtml(const Report& report) {
  std::string out;
  const std::string title =
      report.summary.market.empty() ? "Replay report" : "Replay report: " + report.summary.market;
  fmt::format_to(std::back_inserter(out),
                 "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n"
                 "<head>\n<meta charset=\"utf-8\"/>\n<title>{}</title>\n<style>{}</style>\n"
                 "</head>\n<body>\n",
                 EscapeXml(title), kStyle);
  AppendSummary(report.summary, &out);
  AppendBoard(report.board, &out);
  for (const ChartSeries& chart : report.charts) AppendChart(chart, &out);
  out += "</body>\n</html>\n";
  return out;
}

std::string ReportPath(const std::string& out_dir) { return out_dir + "/report.html"; }

bool WriteReportHtml(const std::string& out_dir, const Report& report, std::string* error) {
  return WriteFileWhole(ReportPath(out_dir), ReportHtml(report), error);
}

}  // namespace replay
