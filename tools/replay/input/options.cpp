/*
 * Builds the command line parser that fills an Options struct. MakeApp ties the options to fields
 * of that struct, so parsing writes straight into it; the validators above it first refuse a text
 * or rewrite it into a form the field's type can take. The defaults shown in the help are mostly
 * read from the struct while the options are being added, so it has to hold its defaults before
 * MakeApp is called. A last step after parsing tidies the list of periods. AddPeriodsOption stands
 * apart so that another app can offer the same option.
 */
#include "replay/input/options.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <map>

#include "nqservice/constants.h"
#include "replay/input/calendar.h"
#include "replay/input/period_names.h"
#include "replay/input/time_text.h"
#include "replay/input/zone_clock.h"

namespace replay {
namespace {

// A calendar date, YYYYMMDD or YYYY-MM-DD; handed on as YYYYMMDD.
const CLI::Validator kDate(
    [](std::string& text) -> std::string {
      // An empty answer accepts the text, any other is the error shown. ParseDateText also yields
      // a day count, which is not needed here.
      std::int32_t value = 0;
      std::int64_t days = 0;
      if (ParseDateText(text, &value, &days) != TextError::kNone) {
        return fmt::format("'{}' is not a YYYYMMDD or YYYY-MM-DD date", text);
      }
      // The rewritten text is what gets converted to the integer field: "2024-06-03" becomes
      // "20240603". This works because the validator is attached with transform, which keeps
      // rewrites; check is for validators that only accept or refuse.
      text = std::to_string(value);
      return {};
    },
    "");

// A cell separator: one character, "tab", or "auto". Characters that numbers, times or quoting
// use cannot separate cells.
const CLI::Validator kSeparator(
    [](std::string& text) -> std::string {
      // The two words come first because the length test below would refuse them. They stay as
      // they are; the callback of --separator turns them into characters.
      if (text == "auto" || text == "tab") return {};
      // An empty text or a character of several UTF-8 bytes fails the length test. The cast
      // matters because isalnum is undefined for negative char values.
      const bool taken = text.size() != 1 || text[0] == '"' || text[0] == '\r' || text[0] == '\n' ||
                         text[0] == '.' || text[0] == '+' || text[0] == '-' || text[0] == ':' ||
                         std::isalnum(static_cast<unsigned char>(text[0])) != 0;
      if (taken) {
        return fmt::format(
            "'{}' cannot separate cells (one character other than a letter, digit, quote, "
            "'.', '+', '-' or ':'; \"tab\"; or \"auto\")",
            text);
      }
      return {};
    },
    "");

// Used in both directions: --datetime-format looks up the value of a name, DatetimeFormatName the
// name of a value. A format added to the enum needs an entry here, or it cannot be chosen and is
// reported as "iso".
const std::map<std::string, DatetimeFormat> kDatetimeFormats = {
    {"iso", DatetimeFormat::kIso},
    {"epoch-s", DatetimeFormat::kEpochSeconds},
    {"epoch-ms", DatetimeFormat::kEpochMillis},
    {"epoch-us", DatetimeFormat::kEpochMicros},
    {"epoch-ns", DatetimeFormat::kEpochNanos},
};

// Said once under the options: how the reader takes a file.
constexpr const char* kInputRules =
    "Trades files: a header line names the columns; cells are separated by --separator (found\n"
    "from the header by default) and may be quoted (RFC 4180: \"...\", a doubled quote inside is\n"
    "one). Dates YYYYMMDD or YYYY-MM-DD.\n"
    "Order: the file is read one trading day ahead at most, so it must go forward in time. The\n"
    "rows of the days the reader still holds may come in any order (each trading day is put in\n"
    "time order, stable, before it is replayed), but a trading day is replayed once two rows lie\n"
    "3 hours past its end (the latest end of its 24-hour stretch among the instruments), and a\n"
    "row of it that comes later is skipped as out of order. --sort reads a file in any order.\n"
    "Outside the sessions: trades before the open (replayed, in the day's first bar), in a break\n"
    "or after the close (replayed, in the day bar only) and on a day without a session (a weekday\n"
    "the market file does not list for the instrument, or a holiday: not replayed) are counted\n"
    "by kind in the summary. Bad rows: the first 20 of each kind are shown, all are counted.";

// A zone of the system's time zone database.
const CLI::Validator kTimeZone(
    [](std::string& text) -> std::string {
      std::string error;
      // Find has to fill `error` when it fails, since an empty answer would mean the zone is
      // accepted.
      return ZoneClock::Find(text, &error) ? std::string() : error;
    },
    "");

// "ticks, 1m, ..., 1y".
std::string PeriodNameList() {
  // Starts at element 1 because period 0 is not a choice: kPeriodName takes 0 from
  // PeriodOfShortName as "no such name".
  return fmt::format(
      "{}", fmt::join(std::begin(kPeriodShortNames) + 1, std::end(kPeriodShortNames), ", "));
}

// A period's name ("5m") becomes its number; numbers pass on to the range check.
const CLI::Validator kPeriodName(
    [](std::string& text) -> std::string {
      // Only a text made of digits and signs passes on unchanged, so "17" or "-3" gets the range
      // check's message, while "abc" or an empty text is refused here with the list of names.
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

// Searches the map by value. The loop binds by reference so that the returned pointer belongs to
// the map's own key, which lives as long as the program; a copied pair would leave it dangling.
const char* DatetimeFormatName(DatetimeFormat format) {
  for (const auto& [name, value] : kDatetimeFormats) {
    if (value == format) return name.c_str();
  }
  return "iso";
}

// Each element is handled on its own: the list is split at commas, kPeriodName turns a name into a
// number, and the range check then sees only numbers. The list is stored as typed, order and
// repeats included; sorting is left to the callback that MakeApp installs, so another app has to
// do it itself if it needs it.
void AddPeriodsOption(CLI::App* app, std::vector<std::int32_t>* periods) {
  app->add_option("--periods", *periods,
                  fmt::format("bar periods to build, comma-separated, each 1..16 or its name: {}",
                              PeriodNameList()))
      ->type_name("LIST")
      ->delimiter(',')
      ->transform(kPeriodName)
      ->check(CLI::Range(NQService::Period::kFirst, NQService::Period::kLast).description(""))
      ->default_str(Join(*periods));
}

// Adds the options in groups, then the footer and the final callback. Fields are bound by
// reference and the callbacks keep references or pointers into `*options`, so the struct must not
// move or go away before parsing is done.
std::unique_ptr<CLI::App> MakeApp(Options* options) {
  auto app = std::make_unique<CLI::App>(
      "Replays recorded trading days through the service library: quote board, tick views and "
      "bars of every period over each instrument's sessions, written as CSV and an HTML report.",
      "nq_replay");
  // Has to come before the first add_option: an option copies these settings when it is created.
  // From then on each option records its field's current value as the default shown in the help.
  app->option_defaults()->always_capture_default();

  app->add_option("--market", options->market_path,
                  "market file (JSON): instruments, spread rules, time zone")
      ->type_name("FILE");
  app->add_option("--trades", options->trades_path, "trades file (CSV with a header line)")
      ->type_name("FILE");
  AddPeriodsOption(app.get(), &options->periods);
  app->add_option("--out", options->out_dir, "folder for the bars and the report")
      ->type_name("DIR");
  app->add_option("--speed", options->speed,
                  "replay speed in times real time; 0: as fast as possible")
      ->type_name("X")
      ->check(CLI::NonNegativeNumber.description(""));
  // The upper limit is one day: 24 * 3600 * 1000 = 86 400 000 ms. Both bounds are given as 64-bit
  // values to match the field.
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
  app->add_flag("--sort", options->sort,
                "read a trades file that is not in time order: the whole file is read first and "
                "each instrument's trades put in time order (stable), which holds every trade in "
                "memory, about 48 bytes each (default: off: one trading day ahead at most)");
  app->add_option("--history-days", options->history_days,
                  "hand the first N trading days to the library as history, replay the rest")
      ->type_name("N")
      ->check(CLI::NonNegativeNumber.description(""));
  app->add_flag("-q,--quiet", options->quiet,
                "no live board; warnings, errors and the summary only (default: off)");
  app->add_option("--library", options->library_path, "the service library to load")
      ->type_name("PATH");
  // default_str changes only the text in the help. The vector stays empty, which stands for every
  // instrument; "all" is never stored as a code.
  app->add_option("--report-codes", options->report_codes,
                  "instruments that get a chart page in the report, comma-separated (the index "
                  "lists every one)")
      ->type_name("LIST")
      ->delimiter(',')
      ->default_str("all");
  // The default text is for the help only and does not pass through IsMember; without the option
  // the field stays empty and the market file decides. The match is case-sensitive, so "Red" is
  // refused.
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
  app->add_option("--col-date", columns.date, "header of the date column (YYYYMMDD or YYYY-MM-DD)")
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
  // The pointer is kept so that --col-datetime can name this flag as one it cannot be combined
  // with.
  CLI::Option* time_ms =
      app->add_flag("--time-ms", format.time_ms,
                    "the time column holds milliseconds since midnight (default: off)")
          ->group(kColumns);
  // Exclusion works both ways in CLI11, so giving this together with --time-ms is an error
  // whichever comes first. Naming --col-date or --col-time as well is not refused.
  CLI::Option* datetime =
      app->add_option("--col-datetime", columns.datetime,
                      "header of a column holding the date and the time together, read in place "
                      "of the date and time columns (default: none)")
          ->type_name("NAME")
          ->default_str("")
          ->excludes(time_ms)
          ->group(kColumns);
  // The transformer replaces a name by its enum value before the field is set and refuses names
  // that are not in the map. default_str shows "iso" in the help in place of the captured enum
  // value.
  app->add_option("--datetime-format", format.datetime_format,
                  "how --col-datetime writes a moment: iso (ISO 8601 with Z, an offset such as "
                  "-04:00, or no zone: then in --clock-zone), epoch-s, epoch-ms, epoch-us or "
                  "epoch-ns (since 1970-01-01 UTC)")
      ->type_name("FORMAT")
      ->transform(CLI::CheckedTransformer(kDatetimeFormats).description(""))
      ->default_str("iso")
      ->group(kColumns);
  // A callback instead of a bound field, because the words "auto" and "tab" must become a single
  // char.
  app->add_option_function<std::string>(
         "--separator",
         [&format](const std::string& text) {
           // "auto" gives '\0', "tab" gives a tab and ";" gives ';'. Taking text[0] relies on
           // kSeparator having run first, which leaves exactly one character here. `format` is
           // itself a reference, so the capture reaches the caller's struct and stays valid after
           // MakeApp returns.
           format.separator = text == "auto" ? '\0' : text == "tab" ? '\t' : text[0];
         },
         "cell separator: one character, tab, or auto (the most frequent of , ; tab | in the "
         "header line)")
      ->type_name("CHAR")
      ->check(kSeparator)
      ->default_str("auto")
      ->group(kColumns);
  app->add_option("--clock-zone", format.clock_zone,
                  "time zone of the file's dates and times (and of ISO times without a zone), "
                  "e.g. UTC (default: the exchange's)")
      ->type_name("ZONE")
      ->check(kTimeZone)
      ->group(kColumns);
  app->add_option("--code", format.code,
                  "the code of every row, for a file without a code column (default: none)")
      ->type_name("CODE")
      ->group(kColumns);
  // Refused together with --col-datetime, which already supplies a date for each row. The empty
  // default text keeps the field's 0, meaning no date, out of the help.
  app->add_option("--date", format.date,
                  "the date of every row, for a file without a date column (default: none)")
      ->type_name("YYYYMMDD")
      ->transform(kDate)
      ->default_str("")
      ->excludes(datetime)
      ->group(kColumns);

  GenerateOptions& generate = options->generate;
  const char* kGenerate = "Synthetic session";
  // The options below need this one: giving --days or --seed without --generate is an error, not a
  // setting silently ignored.
  CLI::Option* generate_dir =
      app->add_option(
             "--generate", generate.dir,
             "write DIR/market.json and DIR/trades.csv for the market, then exit (default: none)")
          ->type_name("DIR")
          ->group(kGenerate);
  // 0 is allowed here because it selects the market's own count; days and trades per day have no
  // such meaning for 0 and start at 1.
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
  // Each limit fits a 32-bit integer but their product does not: 10000 days of 100000000 trades
  // are 10^12 for one instrument, so totals need 64 bits.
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
      ->transform(kDate)
      ->needs(generate_dir)
      ->group(kGenerate);

  app->footer(kInputRules);
  // Runs after the options have been stored, and also when --periods was not given. unique drops
  // only neighbouring repeats, so the sort must come first: 3,1,3 becomes 1,3,3 and then 1,3. The
  // pointer is captured by value because the parameter is gone once MakeApp returns.
  app->callback([options] {
    std::vector<std::int32_t>& periods = options->periods;
    std::sort(periods.begin(), periods.end());
    periods.erase(std::unique(periods.begin(), periods.end()), periods.end());
  });
  return app;
}

}  // namespace replay
