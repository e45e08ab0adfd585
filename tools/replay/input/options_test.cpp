/*
 * Checks how command-line text becomes an Options value, and which command lines are refused. The
 * tests go through Parse, which has MakeApp bind a new CLI11 app to the caller's Options and turns
 * a thrown parse error into false. Accepted command lines are then judged by the fields they left
 * behind. Values stay in the object between parses, so a test that needs the defaults starts with
 * a new one.
 */
#include "replay/input/options.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace replay {
namespace {

// Parses an argument list as the command line would; false when CLI11 refuses it.
bool Parse(std::vector<std::string> args, Options* options) {
  const std::unique_ptr<CLI::App> app = MakeApp(options);
  std::vector<const char*> argv{"nq_replay"};
  // The pointers refer into args, which the function owns and no longer changes, so they stay
  // valid through the parse.
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  try {
    app->parse(static_cast<int>(argv.size()), argv.data());
    return true;
  } catch (const CLI::ParseError&) {
    // ParseError is the base of CLI11's parse exceptions, so an unknown option and a failed value
    // check end here alike; an exception of another type leaves the function and fails the test.
    return false;
  }
}

TEST(Options, DefaultsAreTheBundledFiles) {
  Options options;
  ASSERT_TRUE(Parse({}, &options));
  EXPECT_EQ(options.market_path, NQ_SAMPLE_MARKET_DEFAULT);
  EXPECT_NE(options.trades_path.find("sample_session.csv"), std::string::npos);
  EXPECT_NE(options.library_path.find("libnqservice.so"), std::string::npos);
  // By the table in period_names.h these are ticks, 1m, 5m and 1d.
  EXPECT_EQ(options.periods, (std::vector<std::int32_t>{1, 2, 3, 8}));
  EXPECT_EQ(options.out_dir, "replay-out");
  EXPECT_EQ(options.refresh_ms, 0);
  EXPECT_TRUE(options.generate.dir.empty());
  EXPECT_EQ(options.format.columns.time, "time");
  EXPECT_TRUE(options.report_codes.empty());  // every instrument gets a page
  EXPECT_TRUE(options.up_color.empty());      // the market file's colour
  EXPECT_TRUE(options.format.columns.datetime.empty());
  EXPECT_EQ(options.format.datetime_format, DatetimeFormat::kIso);
  EXPECT_EQ(options.format.separator, '\0');  // found from the header
  EXPECT_FALSE(options.sort);
}

TEST(Options, ReadsTheFormatOptions) {
  Options options;
  ASSERT_TRUE(Parse({"--col-datetime", "ts", "--datetime-format", "epoch-ms", "--separator", ";",
                     "--sort", "--clock-zone", "UTC"},
                    &options));
  EXPECT_EQ(options.format.columns.datetime, "ts");
  EXPECT_EQ(options.format.datetime_format, DatetimeFormat::kEpochMillis);
  EXPECT_EQ(options.format.separator, ';');
  EXPECT_TRUE(options.sort);
  struct Case {
    std::string separator;
    char value;
  };
  // The words tab and auto are translated, the other values stand for themselves; auto gives the
  // same '\0' as leaving the option out.
  for (const Case& c : {Case{"tab", '\t'}, Case{"|", '|'}, Case{"auto", '\0'}, Case{" ", ' '}}) {
    // A new object for each case, so that a value from the previous round cannot hide an option
    // that was not stored.
    Options o;
    ASSERT_TRUE(Parse({"--separator", c.separator}, &o)) << c.separator;
    EXPECT_EQ(o.format.separator, c.value) << c.separator;
  }
  for (const char* name : {"iso", "epoch-s", "epoch-ms", "epoch-us", "epoch-ns"}) {
    Options o;
    ASSERT_TRUE(Parse({"--datetime-format", name}, &o)) << name;
    EXPECT_STREQ(DatetimeFormatName(o.format.datetime_format), name);
  }
  Options dashed;
  // Dates with dashes end up as the same YYYYMMDD integers as dates without them: 2013-10-07
  // becomes 20131007.
  ASSERT_TRUE(
      Parse({"--date", "2013-10-07", "--generate", "g", "--start-date", "2024-06-07"}, &dashed));
  EXPECT_EQ(dashed.format.date, 20131007);
  EXPECT_EQ(dashed.generate.start_date, 20240607);
}

TEST(Options, ReadsEveryOption) {
  Options options;
  ASSERT_TRUE(Parse({"--market",
                     "m.json",
                     "--trades=t.csv",
                     "--periods",
                     "8,1,3,3",
                     "--out",
                     "o",
                     "--speed",
                     "2.5",
                     "--refresh-ms",
                     "100",
                     "--check",
                     "--dump",
                     "--strict",
                     "--history-days",
                     "1",
                     "-q",
                     "--library",
                     "lib.so",
                     "--col-code",
                     "sym",
                     "--col-date",
                     "day",
                     "--col-time",
                     "time_ms",
                     "--col-price",
                     "px",
                     "--col-volume",
                     "size",
                     "--col-bid",
                     "b",
                     "--col-ask",
                     "a",
                     "--time-ms",
                     "--clock-zone",
                     "UTC",
                     "--code",
                     "GC",
                     "--date",
                     "20131007",
                     "--report-codes",
                     "GC,23/30",
                     "--up-color",
                     "red"},
                    &options));
  EXPECT_EQ(options.market_path, "m.json");
  EXPECT_EQ(options.trades_path, "t.csv");
  // 8,1,3,3 comes out sorted and without the second 3.
  EXPECT_EQ(options.periods, (std::vector<std::int32_t>{1, 3, 8}));
  EXPECT_EQ(options.out_dir, "o");
  EXPECT_EQ(options.speed, 2.5);
  EXPECT_EQ(options.refresh_ms, 100);
  EXPECT_TRUE(options.check && options.dump && options.strict && options.quiet);
  EXPECT_EQ(options.history_days, 1);
  EXPECT_EQ(options.library_path, "lib.so");
  const Columns& c = options.format.columns;
  // Joining the seven names tests them in one comparison, and two swapped columns would change the
  // text: sym, day, time_ms, px, size, b, a.
  EXPECT_EQ(c.code + c.date + c.time + c.price + c.volume + c.bid + c.ask, "symdaytime_mspxsizeba");
  EXPECT_TRUE(options.format.time_ms);
  EXPECT_EQ(options.format.clock_zone, "UTC");
  EXPECT_EQ(options.format.code, "GC");
  EXPECT_EQ(options.format.date, 20131007);
  EXPECT_EQ(options.report_codes, (std::vector<std::string>{"GC", "23/30"}));
  EXPECT_EQ(options.up_color, "red");

  // This second parse reuses the object, so fields outside generate may still hold values of the
  // first; the checks below look only at generate.
  ASSERT_TRUE(Parse({"--generate", "g", "--instruments", "100", "--days", "5", "--trades-per-day",
                     "2000", "--seed", "42", "--start-date", "20240607"},
                    &options));
  EXPECT_EQ(options.generate.dir, "g");
  EXPECT_EQ(options.generate.instruments, 100);
  EXPECT_EQ(options.generate.days, 5);
  EXPECT_EQ(options.generate.trades_per_day, 2000);
  EXPECT_EQ(options.generate.seed, 42u);
  EXPECT_EQ(options.generate.start_date, 20240607);
}

TEST(Options, RefusesBadValues) {
  // Each row is a whole command line, so a value that is bad by itself and options that do not go
  // together take the same form. 17 is past the last period, 16; 20130230 has eight digits but
  // names no real day; --seed is refused here without --generate, while the test above takes it
  // with one.
  const std::vector<std::vector<std::string>> bad = {
      {"--periods", "0"},
      {"--periods", "1,17"},
      {"--periods", "1,x"},
      {"--periods", "1M"},  // minutes are "m", months "mo": no name in capitals
      {"--speed", "-1"},
      {"--refresh-ms", "-1"},
      {"--refresh-ms", "86400001"},  // more than a day: a refresh per day end says the same
      {"--refresh-ms", "1.5"},
      {"--history-days", "-2"},
      {"--date", "20130230"},
      {"--date", "2013107"},
      {"--clock-zone", "Mars/Olympus"},
      {"--seed", "3"},
      {"--generate", "g", "--days", "0"},
      {"--generate", "g", "--start-date", "2024"},
      {"--up-color", "blue"},
      {"--date", "2013/10/07"},
      {"--datetime-format", "unix"},
      {"--separator", ";;"},
      {"--separator", "\""},
      {"--separator", "."},
      {"--separator", "x"},
      {"--separator", ""},
      {"--col-datetime", "ts", "--date", "20131007"},  // the datetime column gives the date
      {"--col-datetime", "ts", "--time-ms"},
      {"--no-such-option"},
  };
  for (const std::vector<std::string>& args : bad) {
    // Names the failing row by its first two arguments; the size check is for --no-such-option,
    // which stands alone.
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    Options options;
    EXPECT_FALSE(Parse(args, &options));
  }
}

// Every period by its name, alone and mixed with numbers, sorted and without repeats.
TEST(Options, PeriodsByName) {
  Options options;
  // The names stand in the order of their numbers, so the result is 1 to 16; the three -alt names
  // keep numbers of their own, 11, 12 and 13.
  ASSERT_TRUE(Parse({"--periods",
                     "ticks,1m,5m,10m,15m,30m,1h,1d,1w,1mo,1d-alt,1w-alt,1mo-alt,3mo,"
                     "6mo,1y"},
                    &options));
  std::vector<std::int32_t> all(16);
  for (std::int32_t p = 1; p <= 16; ++p) all[static_cast<std::size_t>(p - 1)] = p;
  EXPECT_EQ(options.periods, all);
  // The sixteen periods of the first parse must be replaced, not added to. This list reads as 8,
  // 2, 1, 2, which sorts to 1, 2, 8 with the repeated 2 dropped.
  ASSERT_TRUE(Parse({"--periods", "1d,2,ticks,1m"}, &options));
  EXPECT_EQ(options.periods, (std::vector<std::int32_t>{1, 2, 8}));
}

}  // namespace
}  // namespace replay
