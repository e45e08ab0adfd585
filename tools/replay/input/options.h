// The command line of nq_replay: one plain struct that the rest of the tool reads, and the CLI11
// app that fills it.
#ifndef NQSERVICE_TOOLS_REPLAY_INPUT_OPTIONS_H_
#define NQSERVICE_TOOLS_REPLAY_INPUT_OPTIONS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nqservice/constants.h"

namespace CLI {
class App;
}

namespace replay {

// The bundled sample market, the bundled session recorded over it, and the service library of
// the build tree (absolute paths fixed at build time).
const char* BundledMarketPath();
const char* BundledSessionPath();
const char* BuiltLibraryPath();

// Header names of the trades file's columns (matched ignoring letter case and surrounding blanks).
struct Columns {
  std::string code = "code";
  std::string date = "date";
  std::string time = "time";
  std::string price = "price";
  std::string volume = "volume";
  std::string bid = "bid";  // optional column
  std::string ask = "ask";  // optional column
  // A column holding the date and the time together (DatetimeFormat); empty: none. When given,
  // the date and time columns are not read.
  std::string datetime;
};

// How the date-and-time column writes a moment.
enum class DatetimeFormat {
  kIso,           // ISO 8601: "2013-10-07T22:00:00.123Z", with an offset, or without a zone
  kEpochSeconds,  // seconds since 1970-01-01 00:00 UTC, optionally with a fraction
  kEpochMillis,
  kEpochMicros,
  kEpochNanos,
};

// "iso", "epoch-s", "epoch-ms", "epoch-us", "epoch-ns".
const char* DatetimeFormatName(DatetimeFormat format);

// How a trades file is written.
struct TradesFormat {
  Columns columns;
  bool time_ms = false;  // the time column holds milliseconds since midnight, not HH:MM:SS
  DatetimeFormat datetime_format = DatetimeFormat::kIso;  // of Columns::datetime
  // The cell separator; 0: found from the header line (the most frequent of , ; tab |).
  char separator = 0;
  // IANA zone of the file's wall times (dates and times, ISO texts without a zone); empty: the
  // exchange's.
  std::string clock_zone;
  std::string code;       // the code of every row, for a file without a code column; else empty
  std::int32_t date = 0;  // YYYYMMDD of every row, for a file without a date column; else 0
};

// What --generate writes (see generator.h).
struct GenerateOptions {
  std::string dir;                     // empty: no generation
  std::int32_t instruments = 0;        // 0: as many as the market has
  std::int32_t days = 2;               // trading days, Monday to Friday
  std::int32_t trades_per_day = 1000;  // per instrument and trading day
  std::uint64_t seed = 1;
  std::int32_t start_date = 20240603;  // YYYYMMDD; a weekend date starts on the Monday after
};

// Everything the command line says. Plain data; defaults are the tool's defaults.
struct Options {
  std::string market_path = BundledMarketPath();
  std::string trades_path = BundledSessionPath();
  TradesFormat format;
  // bar periods 1..16, ascending, each once
  std::vector<std::int32_t> periods{NQService::Period::kTicks, NQService::Period::kMinute1,
                                    NQService::Period::kMinute5, NQService::Period::kDay};
  std::string out_dir = "replay-out";
  double speed = 0;  // times real time; 0: as fast as possible
  // The host's refresh cadence in milliseconds of market time: each instrument with new trades is
  // refreshed once per tick of a timer at every multiple of it, and at each day end. 0: after
  // every trade; at most 86 400 000 (a day, when only the day ends are left).
  std::int64_t refresh_ms = 0;
  bool check = false;
  // With `check`: also check an instrument's series after each of its refreshes, not only at the
  // day ends. For tests (no command-line option): it costs a fold of the day per refresh.
  bool check_each_refresh = false;
  bool dump = false;
  bool strict = false;  // the first bad trade row ends the run
  // Read the whole file, then put each instrument's trades in time order (stable), for files that
  // are not in time order; otherwise the file is read one trading day ahead at most.
  bool sort = false;
  bool quiet = false;             // no live board
  std::int32_t history_days = 0;  // the first N trading days go to the library as history
  std::string library_path = BuiltLibraryPath();
  // The instruments that get a page of their own in the report (the index lists every one); empty:
  // every instrument.
  std::vector<std::string> report_codes;
  // How the report shows a rise: "red" or "green"; empty: as the market file says (green when it
  // says nothing).
  std::string up_color;
  GenerateOptions generate;
};

// The app that parses nq_replay's command line into `*options`, which must outlive it. After a
// successful parse, `options->periods` is sorted and free of repeats.
std::unique_ptr<CLI::App> MakeApp(Options* options);

// Adds --periods to `app`: a comma-separated list of periods 1..16, each given by its number or
// its name ("1m"); the option keeps `*periods` (which must outlive the app) as its default.
void AddPeriodsOption(CLI::App* app, std::vector<std::int32_t>* periods);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_INPUT_OPTIONS_H_
