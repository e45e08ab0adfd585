#include "replay/input/options.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>

#include "replay/input/calendar.h"
#include "replay/input/period_names.h"
#include "replay/input/zone_clock.h"

namespace replay {
namespace {

// A YYYYMMDD calendar date.
const CLI::Validator kDate(
    [](std::string& text) -> std::string {
      std::int32_t value = 0;
      std::int64_t days = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (text.size() != 8 || ec != std::errc() || end != text.data() + text.size() ||
          !DaysOfDate(value, &days)) {
        return fmt::format("'{}' is not a YYYYMMDD date", text);
      }
      return {};
    },
    "");

// A zone of the system's time zone database.
const CLI::Validator kTimeZone(
    [](std::string& text) -> std::string {
      std::string error;
      return ZoneClock::Find(text, &error) ? std::string() : error;
    },
    "");

// "ticks, 1m, ..., 1y".
std::string PeriodNameList() {
  return fmt::format(
      "{}", fmt::join(std::begin(kPeriodShortNames) + 1, std::end(kPeriodShortNames), ", "));
}

// A period's name ("5m") becomes its number; numbers pass on to the range check.
const CLI::Validator kPeriodName(
    [](std::string& text) -> std::string {
      if (const std::int32_t period = PeriodOfShortName(text); period != 0) {
        text = std::to_string(period);
      } else if (text.empty() || text.find_first_not_of("+-0123456789") != std::string::npos) {
        return fmt::format("'{}' is not a period: 1..16 or one of {}", text, PeriodNameList());
      }
      return {};
    },
    "");

std::string Join(const std::vector<std::int32_t>& values) {
  return fmt::format("{}", fmt::join(values, ","));
}

}  // namespace

const char* BundledMarketPath() { return NQ_SAMPLE_MARKET_DEFAULT; }
const char* BundledSessionPath() { return NQ_SAMPLE_SESSION_DEFAULT; }
const char* BuiltLibraryPath() { return NQ_SERVICE_LIBRARY_PATH; }

std::unique_ptr<CLI::App> MakeApp(Options* options) {
  auto app = std::make_unique<CLI::App>(
      "Replays recorded trading days through the service library: quote board, tick views and "
      "bars of every period over each instrument's sessions, written as CSV and an HTML report.",
      "nq_replay");
  app->option_defaults()->always_capture_default();

  app->add_option("--market", options->market_path,
                  "market file (JSON): instruments, spread rules, time zone")
      ->type_name("FILE");
  app->add_option("--trades", options->trades_path, "trades file (CSV with a header line)")
      ->type_name("FILE");
  app->add_option("--periods", options->periods,
                  fmt::format("bar periods to build, comma-separated, each 1..16 or its name: {}",
                              PeriodNameList()))
      ->type_name("LIST")
      ->delimiter(',')
      ->transform(kPeriodName)
      ->check(CLI::Range(1, 16).description(""))
      ->default_str(Join(options->periods));
  app->add_option("--out", options->out_dir, "folder for the bars and the report")
      ->type_name("DIR");
  app->add_option("--speed", options->speed,
                  "replay speed in times real time; 0: as fast as possible")
      ->type_name("X")
      ->check(CLI::NonNegativeNumber.description(""));
  app->add_option("--refresh-ms", options->refresh_ms,
                  "refresh each instrument with new trades once per N ms of market time and at "
                  "each day end, as a front-end on a timer; 0: after every trade")
      ->type_name("N")
      ->check(CLI::Range(std::int64_t{0}, std::int64_t{86'400'000}).description(""));
  app->add_flag("--check", options->check,
                "compare the library's bars with bars folded from the trades (default: off)");
  app->add_flag("--dump", options->dump, "write the library's tick dumps as well (default: off)");
  app->add_flag(
      "--strict", options->strict,
      "stop at the first bad trade row instead of reporting and skipping it (default: off)");
  app->add_option("--history-days", options->history_days,
                  "hand the first N trading days to the library as history, replay the rest")
      ->type_name("N")
      ->check(CLI::NonNegativeNumber.description(""));
  app->add_flag("-q,--quiet", options->quiet,
                "no live board; warnings, errors and the summary only (default: off)");
  app->add_option("--library", options->library_path, "the service library to load")
      ->type_name("PATH");
  app->add_option("--report-codes", options->report_codes,
                  "instruments that get a chart page in the report, comma-separated (the index "
                  "lists every one)")
      ->type_name("LIST")
      ->delimiter(',')
      ->default_str("all");
  app->add_option("--up-color", options->up_color,
                  "colour of a rise in the report, red or green (markets that show rises in red)")
      ->type_name("COLOR")
      ->check(CLI::IsMember({"red", "green"}).description(""))
      ->default_str("the market file's, else green");

  TradesFormat& format = options->format;
  Columns& columns = format.columns;
  const char* kColumns = "Trades file columns";
  app->add_option("--col-code", columns.code, "header of the instrument code column")
      ->type_name("NAME")
      ->group(kColumns);
  app->add_option("--col-date", columns.date, "header of the date column (YYYYMMDD)")
      ->type_name("NAME")
      ->group(kColumns);
  app->add_option("--col-time", columns.time,
                  "header of the time column (HH:MM:SS[.fff], hours up to 29)")
      ->type_name("NAME")
      ->group(kColumns);
  app->add_option("--col-price", columns.price, "header of the price column")
      ->type_name("NAME")
      ->group(kColumns);
  app->add_option("--col-volume", columns.volume, "header of the volume column")
      ->type_name("NAME")
      ->group(kColumns);
  app->add_option("--col-bid", columns.bid, "header of the optional bid column")
      ->type_name("NAME")
      ->group(kColumns);
  app->add_option("--col-ask", columns.ask, "header of the optional ask column")
      ->type_name("NAME")
      ->group(kColumns);
  app->add_flag("--time-ms", format.time_ms,
                "the time column holds milliseconds since midnight (default: off)")
      ->group(kColumns);
  app->add_option("--clock-zone", format.clock_zone,
                  "time zone of the file's dates and times, e.g. UTC (default: the exchange's)")
      ->type_name("ZONE")
      ->check(kTimeZone)
      ->group(kColumns);
  app->add_option("--code", format.code,
                  "the code of every row, for a file without a code column (default: none)")
      ->type_name("CODE")
      ->group(kColumns);
  app->add_option("--date", format.date,
                  "the date of every row, for a file without a date column (default: none)")
      ->type_name("YYYYMMDD")
      ->check(kDate)
      ->default_str("")
      ->group(kColumns);

  GenerateOptions& generate = options->generate;
  const char* kGenerate = "Synthetic session";
  CLI::Option* generate_dir =
      app->add_option(
             "--generate", generate.dir,
             "write DIR/market.json and DIR/trades.csv for the market, then exit (default: none)")
          ->type_name("DIR")
          ->group(kGenerate);
  app->add_option("--instruments", generate.instruments,
                  "instruments: the market's first, then copies; 0: the market's own")
      ->type_name("N")
      ->check(CLI::Range(0, 100000).description(""))
      ->needs(generate_dir)
      ->group(kGenerate);
  app->add_option("--days", generate.days, "trading days, Monday to Friday")
      ->type_name("D")
      ->check(CLI::Range(1, 10000).description(""))
      ->needs(generate_dir)
      ->group(kGenerate);
  app->add_option("--trades-per-day", generate.trades_per_day,
                  "trades per instrument and trading day")
      ->type_name("T")
      ->check(CLI::Range(1, 100000000).description(""))
      ->needs(generate_dir)
      ->group(kGenerate);
  app->add_option("--seed", generate.seed, "seed of the random walk")
      ->type_name("S")
      ->needs(generate_dir)
      ->group(kGenerate);
  app->add_option("--start-date", generate.start_date, "first trading day")
      ->type_name("YYYYMMDD")
      ->check(kDate)
      ->needs(generate_dir)
      ->group(kGenerate);

  app->callback([options] {
    std::vector<std::int32_t>& periods = options->periods;
    std::sort(periods.begin(), periods.end());
    periods.erase(std::unique(periods.begin(), periods.end()), periods.end());
  });
  return app;
}

}  // namespace replay
