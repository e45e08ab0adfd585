#include "replay/input/trades_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "replay/input/test_fixtures.h"
#include "support/temp_dir.h"

namespace replay {
namespace {

using NQService::NO_VALUE;
using NQService::testing_support::TempDir;
using testing::ElementsAre;
using testing_support::ReadOutcome;
using testing_support::ReadText;
using testing_support::TwoInstrumentMarket;

constexpr char kHeader[] = "code,date,time,price,volume,bid,ask\n";
// 2024-06-03 00:00:00 UTC.
constexpr std::int64_t kJune3 = 1717372800;

std::vector<std::int32_t> Lines(const Session& session) {
  std::vector<std::int32_t> lines;
  for (const Trade& trade : session.trades) lines.push_back(trade.line);
  return lines;
}

// Each kind of bad row, at line 3 after a good row at line 2: reported with the file, the line and
// the text, counted by its kind, skipped, and the rows around it kept.
TEST(TradesReader, ReportsAndSkipsEachKindOfBadRow) {
  struct Case {
    std::string row;
    std::string what;
    std::string kind;
  };
  const std::vector<Case> cases = {
      {"ZZZ,20240603,09:00:02,585.00,1,,", "unknown code 'ZZZ'", "unknown code"},
      {"AAA,20240603,09:00:02,abc,1,,", "price 'abc' is not a number", "bad price"},
      {"AAA,20240603,09:00:02,1e3,1,,", "price '1e3' is not a number", "bad price"},
      {"AAA,20240603,09:00:02,585.001,1,,", "price '585.001' has more than 2 decimals",
       "bad price"},
      {"AAA,20240603,09:00:02,0.00,1,,", "price '0.00' is not above 0", "bad price"},
      {"AAA,20240603,09:00:02,-585,1,,", "price '-585' is not above 0", "bad price"},
      {"AAA,20240603,09:00:02,21474836.48,1,,", "price '21474836.48' does not fit 32 bits",
       "bad price"},
      {"AAA,20240603,09:00:02,,1,,", "price '' is not a number", "bad price"},
      {"NIGHT,20240603,09:00:02,20150.5,1,,", "price '20150.5' is not a whole number", "bad price"},
      {"AAA,20240603,09:00:02,585,-1,,", "volume '-1' is below 0", "bad volume"},
      {"AAA,20240603,09:00:02,585,,,", "volume '' is not a number", "bad volume"},
      {"AAA,20240603,09:00:02,585,1.5,,", "volume '1.5' is not a whole number", "bad volume"},
      {"AAA,20240603,09:00:02,585,2147483648,,", "volume '2147483648' does not fit 32 bits",
       "bad volume"},
      {"AAA,2024/06/03,09:00:02,585,1,,", "date '2024/06/03' is not YYYYMMDD or YYYY-MM-DD",
       "bad date"},
      {"AAA,20240631,09:00:02,585,1,,", "date '20240631' is not a calendar date", "bad date"},
      {"AAA,2024-06-31,09:00:02,585,1,,", "date '2024-06-31' is not a calendar date", "bad date"},
      {"AAA,20240603,9:00,585,1,,", "time '9:00' is not HH:MM:SS", "bad time"},
      {"AAA,20240603,09:60:00,585,1,,", "time '09:60:00' is not HH:MM:SS", "bad time"},
      {"AAA,20240603,09:00:02.1234567891,585,1,,", "time '09:00:02.1234567891' is not HH:MM:SS",
       "bad time"},
      {"AAA,20240603,30:00:00,585,1,,", "time '30:00:00' is outside 00:00-29:59", "bad time"},
      {"AAA,20240603,09:00:02,585,1,x,", "bid 'x' is not a number", "bad bid"},
      {"AAA,20240603,09:00:02,585,1,,585.005", "ask '585.005' has more than 2 decimals", "bad ask"},
      {"AAA,20240603,09:00:02,585", "4 cells, the header has 7", "cell count"},
      {"AAA,20240603,09:00:02,585,1,,,", "8 cells, the header has 7", "cell count"},
      {"AAA,20240603,09:00:02,\"585,1,,", "a quoted cell does not close", "bad quoting"},
      {"AAA,20240603,09:00:02,\"585\"x,1,,", "text after a quoted cell's closing quote",
       "bad quoting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    TempDir dir;
    const ReadOutcome read = ReadText(dir, TwoInstrumentMarket("Asia/Taipei"),
                                      std::string(kHeader) + "AAA,20240603,09:00:01,585.00,1,,\n" +
                                          c.row + "\nAAA,20240603,09:00:03,585.00,1,,\n");
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_THAT(read.messages,
                ElementsAre(read.path + ":3: " + c.what,
                            read.path + ": 3 rows read, 2 trades kept, 1 rows skipped",
                            read.path + ": skipped: 1 " + c.kind));
    EXPECT_THAT(Lines(read.session), ElementsAre(2, 4));
  }
}

// The same for a date-and-time column in each of its forms.
TEST(TradesReader, ReportsBadDatetimes) {
  struct Case {
    DatetimeFormat form;
    std::string cell;
    std::string what;
  };
  const std::vector<Case> cases = {
      {DatetimeFormat::kIso, "2024-06-03 09:00:02.5", ""},  // a good one, for the frame
      {DatetimeFormat::kIso, "2024-06-03T09:00", ""},
      {DatetimeFormat::kIso, "2024-06-03",
       "datetime '2024-06-03' is not ISO 8601 (YYYY-MM-DDTHH:MM:SS[.fff] with Z, an offset such "
       "as +08:00, or no zone)"},
      {DatetimeFormat::kIso, "2024-06-31T09:00:02Z",
       "datetime '2024-06-31T09:00:02Z' is not a calendar date of 1900 to 9999"},
      {DatetimeFormat::kIso, "1900-01-01T00:00:00+08:00",
       "datetime '1900-01-01T00:00:00+08:00' lies outside the years 1900 to 9999"},
      {DatetimeFormat::kEpochMillis, "1717376402000", ""},
      {DatetimeFormat::kEpochMillis, "1717376402000.5",
       "datetime '1717376402000.5' is not epoch-ms"},
      {DatetimeFormat::kEpochSeconds, "1717376402.5", ""},
      {DatetimeFormat::kEpochSeconds, "99999999999999",
       "datetime '99999999999999' lies outside the years 1900 to 9999"},
      {DatetimeFormat::kEpochNanos, "x", "datetime 'x' is not epoch-ns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    TradesFormat format;
    format.columns.datetime = "at";
    format.datetime_format = c.form;
    TempDir dir;
    const ReadOutcome read = ReadText(dir, TwoInstrumentMarket("Asia/Taipei"),
                                      "code,at,price,volume\nAAA," + c.cell + ",585,1\n", format);
    if (c.what.empty()) {
      ASSERT_TRUE(read.ok) << read.error;
      EXPECT_EQ(read.session.trades.size(), 1u);
      continue;
    }
    EXPECT_FALSE(read.ok);
    ASSERT_FALSE(read.messages.empty());
    EXPECT_EQ(read.messages[0], read.path + ":2: " + c.what);
    EXPECT_EQ(read.stats.skipped_by_kind[static_cast<std::size_t>(RowProblem::kDatetime)], 1);
  }
}

// The same trade written every way the reader takes: each case reads as the first one does.
// Gold in New York: Monday 2013-10-07 18:00:00.123 (22:00:00.123 UTC) opens Tuesday's trading day.
TEST(TradesReader, ReadsEveryFormOfTheFiles) {
  nqtools::MarketFile market;
  market.time_zone = "America/New_York";
  market.instruments.push_back(testing_support::MakeInstrument("GC", 1, {18001700}));
  struct Case {
    std::string name;
    std::string text;
    std::string datetime;  // the datetime column, or empty
    DatetimeFormat form;
    std::string clock_zone;
    char separator;  // 0: found from the header
  };
  constexpr DatetimeFormat kIso = DatetimeFormat::kIso;
  const std::vector<Case> cases = {
      {"date and time", "code,date,time,price,volume\nGC,20131007,18:00:00.123,1313.7,1\n", "",
       kIso, "", 0},
      {"ISO date", "code,date,time,price,volume\nGC,2013-10-07,18:00:00.123,1313.7,1\n", "", kIso,
       "", 0},
      {"UTC clock", "code,date,time,price,volume\nGC,20131007,22:00:00.123,1313.7,1\n", "", kIso,
       "UTC", 0},
      {"ISO with Z", "code,time,price,volume\nGC,2013-10-07T22:00:00.123Z,1313.7,1\n", "time", kIso,
       "", 0},
      {"ISO with an offset", "code,when,price,volume\nGC,2013-10-07T18:00:00.123-04:00,1313.7,1\n",
       "when", kIso, "", 0},
      {"ISO without a zone, the exchange's clock",
       "code,when,price,volume\nGC,2013-10-07 18:00:00.123,1313.7,1\n", "when", kIso, "", 0},
      {"ISO without a zone, in the clock zone",
       "code,when,price,volume\nGC,2013-10-07T22:00:00.123,1313.7,1\n", "when", kIso, "UTC", 0},
      {"epoch seconds", "code,t,price,volume\nGC,1381183200.123,1313.7,1\n", "t",
       DatetimeFormat::kEpochSeconds, "", 0},
      {"epoch milliseconds", "code,t,price,volume\nGC,1381183200123,1313.7,1\n", "t",
       DatetimeFormat::kEpochMillis, "", 0},
      {"epoch microseconds", "code,t,price,volume\nGC,1381183200123456,1313.7,1\n", "t",
       DatetimeFormat::kEpochMicros, "", 0},
      {"epoch nanoseconds", "code,t,price,volume\nGC,1381183200123456789,1313.7,1\n", "t",
       DatetimeFormat::kEpochNanos, "", 0},
      {"semicolons", "code;date;time;price;volume\nGC;20131007;18:00:00.123;1313.7;1\n", "", kIso,
       "", 0},
      {"tabs", "code\tdate\ttime\tprice\tvolume\nGC\t20131007\t18:00:00.123\t1313.7\t1\n", "", kIso,
       "", 0},
      {"bars, given", "code|date|time|price|volume\nGC|20131007|18:00:00.123|1313.7|1\n", "", kIso,
       "", '|'},
      {"quoted cells",
       "\"code\",\"date\",\"time\",\"price\",\"volume\"\n"
       "\"GC\",\"20131007\",\"18:00:00.123\",\"1313.7\",\"1\"\n",
       "", kIso, "", 0},
      {"quoted, semicolons and CRLF, a BOM and header case",
       "\xEF\xBB\xBF\"Code\";\"When\";\"Price\";\"Volume\"\r\n"
       "\"GC\";\"2013-10-07T22:00:00.123Z\";\"1313.7\";\"1\"\r\n",
       "when", kIso, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TradesFormat format;
    format.columns.datetime = c.datetime;
    format.datetime_format = c.form;
    format.clock_zone = c.clock_zone;
    format.separator = c.separator;
    TempDir dir;
    const ReadOutcome read = ReadText(dir, market, c.text, format, /*strict=*/true);
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.session.trades.size(), 1u);
    const Trade& t = read.session.trades[0];
    EXPECT_EQ(t.time_stamp, 1381183200);
    EXPECT_EQ(t.millis, 123);
    EXPECT_EQ(t.trading_date, 20131008);
    EXPECT_EQ(t.trading_seconds, 64800);
    EXPECT_EQ(t.price, 13137);
    EXPECT_EQ(t.volume, 1);
  }
}

// What good rows turn into: exact price units, kept milliseconds, absent bid and ask, blanks and
// line endings that recorders leave.
TEST(TradesReader, ReadsFieldsExactly) {
  TempDir dir;
  const ReadOutcome read = ReadText(dir, TwoInstrumentMarket("Asia/Taipei"),
                                    "\xEF\xBB\xBF Code ,DATE,Time,PRICE , volume,Bid,ASK\r\n"
                                    "AAA,20240603,09:00:01,585.5,3,585.00,586\r\n"
                                    "\r\n"
                                    " AAA , 20240603 ,09:00:01.5, +585.500 ,7,,\r\n"
                                    "AAA,20240603,9:00:02.123456789,.5,2147483647, ,\r\n"
                                    "NIGHT,20240603,09:00:03,2147483647,0,,");
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_EQ(read.session.trades.size(), 4u);
  const std::vector<Trade>& t = read.session.trades;
  EXPECT_EQ(t[0].price, 58550);
  EXPECT_EQ(t[0].volume, 3);
  EXPECT_EQ(t[0].bid, 58500);
  EXPECT_EQ(t[0].ask, 58600);
  EXPECT_EQ(t[0].time_stamp, kJune3 + 3601);  // 09:00:01 in Taipei is 01:00:01 UTC
  EXPECT_EQ(t[0].millis, 0);
  EXPECT_EQ(t[0].trading_date, 20240603);
  EXPECT_EQ(t[0].trading_seconds, 32401);
  EXPECT_EQ(t[1].price, 58550);
  EXPECT_EQ(t[1].millis, 500);
  EXPECT_EQ(t[1].bid, NO_VALUE);
  EXPECT_EQ(t[1].ask, NO_VALUE);
  EXPECT_EQ(t[1].line, 4);
  EXPECT_EQ(t[2].price, 50);
  EXPECT_EQ(t[2].volume, 2147483647);
  EXPECT_EQ(t[2].millis, 123);
  EXPECT_EQ(t[2].bid, NO_VALUE);
  EXPECT_EQ(t[3].instrument, 1);
  EXPECT_EQ(t[3].price, 2147483647);
  EXPECT_EQ(t[3].volume, 0);
  EXPECT_EQ(t[3].line, 6);
  EXPECT_EQ(read.stats.rows_read, 4);
  EXPECT_EQ(read.stats.rows_skipped, 0);
}

// Conditions under which the run cannot go on: the message names the file (and line).
TEST(TradesReader, RefusesFilesItCannotUse) {
  struct Case {
    std::string name;
    std::string text;
    TradesFormat format;
    std::string error;  // after "<path>"
  };
  TradesFormat with_code;
  with_code.code = "AAA";
  TradesFormat unknown_code;
  unknown_code.code = "ZZZ";
  TradesFormat renamed;
  renamed.columns.volume = "size";
  TradesFormat with_datetime;
  with_datetime.columns.datetime = "at";
  const std::vector<Case> cases = {
      {"empty", "", {}, ": empty file (no header line)"},
      {"blank lines only", "\n  \n\r\n", {}, ": empty file (no header line)"},
      {"header only", kHeader, {}, ": no rows after the header"},
      {"header and blank lines", std::string(kHeader) + "\n\n", {}, ": no rows after the header"},
      {"missing column",
       "code,date,time,price\nAAA,20240603,09:00:01,585\n",
       {},
       ":1: no 'volume' column (the header is 'code,date,time,price'; --col-volume names another)"},
      {"renamed column missing", std::string(kHeader) + "AAA,20240603,09:00:01,585,1,,\n", renamed,
       ":1: no 'size' column (the header is 'code,date,time,price,volume,bid,ask'; "
       "--col-volume names another)"},
      {"column twice",
       "code,date,time,price,volume,Price\n",
       {},
       ":1: the header names the column 'price' twice"},
      {"fixed code and a code column", std::string(kHeader), with_code,
       ":1: the file has a 'code' column; --code is for a file without one"},
      {"every row bad",
       std::string(kHeader) + "AAA,20240603,09:00:01,x,1,,\n",
       {},
       ": no trade kept (1 rows skipped)"},
      {"datetime column missing", std::string(kHeader), with_datetime,
       ":1: no 'at' column (the header is 'code,date,time,price,volume,bid,ask'; --col-datetime "
       "names another)"},
      {"no separator found",
       "code date time price volume\n",
       {},
       ":1: no 'code' column (the header is 'code date time price volume'; --col-code names "
       "another; no separator found: --separator names it)"},
      {"header quote open",
       "code,\"date,time,price,volume\n",
       {},
       ":1: the header's quotes do not close"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const ReadOutcome read = ReadText(dir, TwoInstrumentMarket("Asia/Taipei"), c.text, c.format);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.error, read.path + c.error);
  }

  TempDir dir;
  ReadOutcome read = ReadText(dir, TwoInstrumentMarket("Asia/Taipei"),
                              "date,time,price,volume\n20240603,09:00:01,585,1\n", unknown_code);
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.error, "the code 'ZZZ' for every row is not an instrument of the market");

  // A file that does not exist, and a folder: both cannot be read.
  Session session;
  session.market = TwoInstrumentMarket("Asia/Taipei");
  std::string error;
  const auto quiet = [](const std::string&) {};
  EXPECT_FALSE(ReadTrades(dir.Sub("absent.csv"), {}, false, &session, nullptr, &error, quiet));
  EXPECT_EQ(error, dir.Sub("absent.csv") + ": cannot open: No such file or directory");
  EXPECT_FALSE(ReadTrades(dir.path(), {}, false, &session, nullptr, &error, quiet));
  EXPECT_EQ(error, dir.path() + ": read error: Is a directory");

  // A market whose zone the database does not know.
  EXPECT_FALSE(ReadText(dir, TwoInstrumentMarket("Nowhere/City"), kHeader).ok);
}

// --strict: the first bad row ends the run with that row's message, and nothing else is said.
TEST(TradesReader, StrictStopsAtTheFirstBadRow) {
  TempDir dir;
  const ReadOutcome read =
      ReadText(dir, TwoInstrumentMarket("Asia/Taipei"),
               std::string(kHeader) + "AAA,20240603,09:00:01,585,1,,\n" +
                   "AAA,20240603,09:00:02,58x,1,,\nAAA,20240603,09:00:03,zz,1,,\n",
               {}, /*strict=*/true);
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.error, read.path + ":3: price '58x' is not a number");
  EXPECT_TRUE(read.messages.empty());
  EXPECT_TRUE(read.session.trades.empty());
}

// Renamed columns, and a file that has neither a code nor a date column.
TEST(TradesReader, ReadsRenamedColumnsAndFixedCodeAndDate) {
  TradesFormat format;
  format.columns = {"sym", "day", "t", "px", "qty", "b", "a", ""};
  TempDir dir;
  ReadOutcome read = ReadText(dir, TwoInstrumentMarket("Asia/Taipei"),
                              "px,qty,t,day,sym\n585.1,2,09:00:01,20240603,AAA\n"
                              "20150,4,15:00:00,20240603,NIGHT\n",
                              format);
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_EQ(read.session.trades.size(), 2u);
  EXPECT_EQ(read.session.trades[0].price, 58510);
  EXPECT_EQ(read.session.trades[0].volume, 2);
  EXPECT_EQ(read.session.trades[1].instrument, 1);
  EXPECT_EQ(read.session.trades[1].trading_seconds, 54000);

  format = {};
  format.code = "NIGHT";
  format.date = 20240603;
  format.columns.time = "time_ms";
  format.columns.volume = "size";
  format.time_ms = true;
  read = ReadText(dir, TwoInstrumentMarket("Asia/Taipei"), "time_ms,price,size\n54000001,20150,3\n",
                  format);
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_EQ(read.session.trades.size(), 1u);
  EXPECT_EQ(read.session.trades[0].instrument, 1);
  EXPECT_EQ(read.session.trades[0].trading_date, 20240603);
  EXPECT_EQ(read.session.trades[0].trading_seconds, 54000);
  EXPECT_EQ(read.session.trades[0].millis, 1);
}

// A UTC clock against exchanges in New York (daylight time in October 2013, session 18:00-17:00)
// and in Taipei (UTC+8, a night session 15:00-05:00).
TEST(TradesReader, ConvertsTheFileClockToTheExchangeClock) {
  nqtools::MarketFile new_york;
  new_york.time_zone = "America/New_York";
  new_york.instruments.push_back(testing_support::MakeInstrument("GC", 1, {18001700}));
  TradesFormat format;
  format.code = "GC";
  format.date = 20131007;
  format.time_ms = true;
  format.clock_zone = "UTC";
  TempDir dir;
  ReadOutcome read = ReadText(dir, new_york,
                              "time,price,volume\n"
                              "276,1313.7,1\n"        // 20:00:00.276 on Sunday 2013-10-06
                              "50400000,1313.8,1\n"   // 10:00 on Monday: the same trading day
                              "75900000,1313.9,1\n"   // 17:05 Monday, after the close
                              "79200000,1314.0,1\n",  // 18:00 Monday: Tuesday's day opens
                              format);
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_EQ(read.session.trades.size(), 4u);
  const std::vector<Trade>& t = read.session.trades;
  EXPECT_EQ(t[0].time_stamp, 1381104000);
  EXPECT_EQ(t[0].millis, 276);
  // The session that opens on Sunday evening is Monday's trading day, on a clock from Sunday's
  // midnight.
  EXPECT_EQ(t[0].trading_date, 20131007);
  EXPECT_EQ(t[0].trading_seconds, 72000);
  EXPECT_EQ(t[0].price, 13137);
  EXPECT_EQ(t[1].trading_date, 20131007);
  EXPECT_EQ(t[1].trading_seconds, 36000 + 86400);
  EXPECT_EQ(t[2].trading_date, 20131007);
  EXPECT_EQ(t[2].trading_seconds, 61500 + 86400);
  EXPECT_EQ(t[3].trading_date, 20131008);
  EXPECT_EQ(t[3].trading_seconds, 64800);
  EXPECT_THAT(read.session.days, ElementsAre(20131007, 20131008));

  format = {};
  format.clock_zone = "UTC";
  read = ReadText(dir, TwoInstrumentMarket("Asia/Taipei"),
                  std::string(kHeader) +
                      "AAA,20240603,01:00:00,585,1,,\n"      // 09:00 in Taipei
                      "NIGHT,20240603,20:00:00,20150,1,,\n"  // 04:00 on the 4th in Taipei
                      "AAA,20240603,20:00:00,585,1,,\n",     // the same, for a day session
                  format);
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_EQ(read.session.trades.size(), 3u);
  EXPECT_EQ(read.session.trades[0].time_stamp, kJune3 + 3600);
  EXPECT_EQ(read.session.trades[0].trading_date, 20240603);
  EXPECT_EQ(read.session.trades[0].trading_seconds, 32400);
  EXPECT_EQ(read.session.trades[1].trading_date, 20240603);
  EXPECT_EQ(read.session.trades[1].trading_seconds, 4 * 3600 + 86400);
  EXPECT_EQ(read.session.trades[2].trading_date, 20240604);
  EXPECT_EQ(read.session.trades[2].trading_seconds, 4 * 3600);
}

// The trade date of a moment and its seconds on that day's clock, by the library's trading-day
// rule: a day whose first session runs past midnight is dated the day that session ends, any
// other the day its first session starts, and a moment between two days belongs to the nearer.
// Hours 24..29 of a row are the next calendar day's. Sunday 2013-10-06 to Saturday 2013-10-12.
TEST(TradesReader, PlacesMomentsOnTheirTradingDays) {
  nqtools::MarketFile market;
  market.time_zone = "America/New_York";
  market.instruments = {
      testing_support::MakeInstrument("GC", 0, {18001700}),
      testing_support::MakeInstrument("NF", 0, {21000230, 9001130, 13301500}),
      testing_support::MakeInstrument("TX", 0, {8451345, 15000500}),
      testing_support::MakeInstrument("EQ", 0, {9001330}),
      testing_support::MakeInstrument("FX", 0, {17001700}),
      testing_support::MakeInstrument("BTC", 0, {2400}),
  };
  constexpr std::int32_t kDay = 86400;
  struct Case {
    std::string row;  // code,date,time
    std::int32_t trading_date;
    std::int32_t trading_seconds;
  };
  const std::vector<Case> cases = {
      {"GC,20131006,18:00:00", 20131007, 64800},  // Sunday's evening open: Monday's day
      {"GC,20131007,16:59:59", 20131007, kDay + 61199},
      {"GC,20131006,28:00:00", 20131007, kDay + 14400},  // Monday 04:00 written past 24:00
      {"GC,20131007,17:05:00", 20131007, kDay + 61500},  // the break, nearer the close
      {"GC,20131007,17:29:59", 20131007, kDay + 62999},
      {"GC,20131007,17:30:00", 20131008, 63000},  // nearer Tuesday's open
      {"GC,20131007,17:50:00", 20131008, 64200},
      {"NF,20131007,21:00:00", 20131008, 75600},  // night first: Tuesday's day opens Monday
      {"NF,20131008,01:00:00", 20131008, kDay + 3600},
      {"NF,20131008,09:10:00", 20131008, kDay + 33000},
      {"NF,20131008,15:00:00", 20131008, kDay + 54000},
      {"TX,20131008,08:45:00", 20131008, 31500},
      {"TX,20131009,00:00:00", 20131008, kDay},
      {"TX,20131008,25:30:00", 20131008, kDay + 5400},
      {"TX,20131009,05:00:00", 20131008, kDay + 18000},
      {"TX,20131008,29:59:59.999", 20131008, kDay + 21599},
      {"TX,20131009,06:52:29", 20131008, kDay + 24749},  // up to halfway to the next open
      {"TX,20131009,06:52:30", 20131009, 24750},
      {"TX,20131009,08:40:00", 20131009, 31200},  // before Wednesday's open: Wednesday's
      {"EQ,20131008,08:55:00", 20131008, 32100},  // without a session past midnight: the day
      {"EQ,20131008,13:35:00", 20131008, 48900},
      {"EQ,20131008,24:00:00", 20131009, 0},
      {"FX,20131006,17:00:00", 20131007, 61200},  // 24 hours from 17:00, dated by their end
      {"FX,20131007,16:59:00", 20131007, kDay + 61140},
      {"FX,20131007,17:00:00", 20131008, 61200},
      {"BTC,20131012,12:00:00", 20131012, 43200},  // the calendar day
      {"BTC,20131012,00:00:00", 20131012, 0},
      {"BTC,20131012,23:59:59", 20131012, 86399},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    TempDir dir;
    const ReadOutcome read = ReadText(dir, market, std::string(kHeader) + c.row + ",1,1,,\n");
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.session.trades.size(), 1u);
    EXPECT_EQ(read.session.trades[0].trading_date, c.trading_date);
    EXPECT_EQ(read.session.trades[0].trading_seconds, c.trading_seconds);
  }
}

// Replay order: by time stamp and millisecond, then file order, whatever the order of the rows in
// the days the reader holds; a row that comes after a later row of its instrument is counted.
TEST(TradesReader, PutsTradesInReplayOrder) {
  TempDir dir;
  const ReadOutcome read = ReadText(dir, TwoInstrumentMarket("Asia/Taipei"),
                                    std::string(kHeader) +
                                        "AAA,20240603,09:00:05,585,1,,\n"      // 2
                                        "NIGHT,20240603,09:00:01,1,1,,\n"      // 3
                                        "NIGHT,20240603,09:00:05,1,1,,\n"      // 4
                                        "AAA,20240603,09:00:05,585,2,,\n"      // 5
                                        "NIGHT,20240603,09:00:04.900,1,1,,\n"  // 6: out of order
                                        "AAA,20240603,09:00:05.001,585,3,,\n"  // 7
                                        "NIGHT,20240603,09:00:05,1,2,,\n"      // 8
                                        "AAA,20240604,09:00:00,585,1,,\n"      // 9
                                        "NIGHT,20240604,04:00:00,1,1,,\n",     // 10
                                    {}, /*strict=*/false, /*sort=*/false);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_THAT(Lines(read.session), ElementsAre(3, 6, 2, 4, 5, 8, 7, 10, 9));
  EXPECT_THAT(read.session.days, ElementsAre(20240603, 20240604));
  EXPECT_EQ(read.stats.rows_skipped, 0);
  EXPECT_EQ(read.stats.rows_reordered, 1);
  EXPECT_THAT(read.messages,
              testing::Contains(read.path +
                                ": 1 rows came after a later row of their instrument and were put "
                                "in time order"));
}

// Clock changes in the file's clock: a wall time that occurs twice is the earlier instant, one
// that the clocks skip is a bad row.
TEST(TradesReader, ResolvesClockChanges) {
  nqtools::MarketFile market;
  market.time_zone = "America/New_York";
  // A market that never closes: both Sundays are trading days.
  market.instruments.push_back(testing_support::MakeInstrument("GC", 1, {2400}));
  TradesFormat format;
  format.code = "GC";
  TempDir dir;
  const ReadOutcome read = ReadText(dir, market,
                                    "date,time,price,volume\n"
                                    "20131103,01:30:00,1300,1\n"
                                    "20130310,02:30:00,1300,1\n",
                                    format);
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_EQ(read.session.trades.size(), 1u);
  EXPECT_EQ(read.session.trades[0].time_stamp, 1383456600);  // 05:30 UTC: daylight time
  ASSERT_FALSE(read.messages.empty());
  EXPECT_EQ(read.messages[0],
            read.path +
                ":3: time '02:30:00' of 20130310 does not exist in America/New_York "
                "(the clocks skip it)");
  EXPECT_EQ(read.stats.skipped_by_kind[static_cast<std::size_t>(RowProblem::kClockGap)], 1);
}

// Whatever the bytes, every row is kept or reported, and nothing reads outside the line.
TEST(TradesReader, SurvivesGarbage) {
  std::mt19937 random(7);
  const std::string alphabet = "AN0123456789:.,+- \t\r\"\x01\xff";
  std::string text = kHeader;
  for (int row = 0; row < 2000; ++row) {
    const int length = static_cast<int>(random() % 48);
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    // Some rows start like good ones, to reach the later fields.
    text += row % 3 == 0 ? "\nAAA,20240603,09:00:01," : "\n";
  }
  // Lines too long to be rows: one within a read block, one longer than a block.
  text += std::string(70000, '7') + "\nAAA,20240603,12:00:00,585,1,,\n";
  text += std::string(3 << 20, '8') + "\nAAA,20240603,12:30:00,585,1,,\n";
  text += "AAA,20240603,13:00:00,585,1,,";  // no final newline
  TempDir dir;
  const ReadOutcome read = ReadText(dir, TwoInstrumentMarket("Asia/Taipei"), text);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.stats.rows_read, read.stats.trades_kept + read.stats.rows_skipped);
  std::int64_t by_kind = 0;
  std::int64_t shown = 0;
  for (const std::int64_t n : read.stats.skipped_by_kind) {
    by_kind += n;
    shown += std::min(n, kMessagesPerKind);
  }
  EXPECT_EQ(by_kind, read.stats.rows_skipped);
  // Each row reported while its kind is under the cap; then the summary lines.
  const std::string line_prefix = read.path + ":";
  const auto rows =
      std::count_if(read.messages.begin(), read.messages.end(), [&](const std::string& m) {
        return m.rfind(line_prefix, 0) == 0 && m.size() > line_prefix.size() &&
               m[line_prefix.size()] >= '0' && m[line_prefix.size()] <= '9';
      });
  EXPECT_EQ(rows, shown);
  EXPECT_EQ(read.session.trades.back().trading_seconds, 13 * 3600);
  EXPECT_EQ(read.stats.skipped_by_kind[static_cast<std::size_t>(RowProblem::kLongLine)], 2);
  EXPECT_THAT(read.messages,
              testing::Contains(testing::HasSubstr(": line longer than 65536 bytes")).Times(2));
  // The rows after the long lines are read whole.
  std::vector<std::int32_t> afternoon;
  for (const Trade& trade : read.session.trades) {
    if (trade.trading_seconds >= 12 * 3600) afternoon.push_back(trade.trading_seconds);
  }
  EXPECT_THAT(afternoon, ElementsAre(12 * 3600, 12 * 3600 + 1800, 13 * 3600));
}

}  // namespace
}  // namespace replay
