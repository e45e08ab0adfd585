// The market file: what a day of sessions may look like, the trading calendar, and each error
// named by the file and the JSON path of the value.
#include "toolkit/market_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace nqtools {
namespace {

using NQService::testing_support::TempDir;

// Binary mode keeps line breaks as given on every platform. The stream closes when the function
// returns, so the text is in the file before a test loads it.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A market of one instrument whose sessions are `sessions` (JSON list items, quoted); `root`
// and `item` are more members of the file and of the instrument (each ending in a comma).
std::string MarketText(const std::string& sessions, const std::string& root = "",
                       const std::string& item = "", const std::string& tick_kind = "7") {
  // The extra members go in front of the fixed ones, which is why they need the trailing comma.
  // The rule's id and the instrument's spread_rule_id are both 1, so the text loads unless a test
  // changes something. `tick_kind` is inserted unquoted as the value of "record_kind".
  return R"({"time_zone": "UTC", )" + root +
         R"( "spread_rules": [{"id": 1, "decimals": 1, "fixed_tick": 1, "ranges": [],
                       "comment": "a note"}],
    "instruments": [{)" +
         item + R"( "code": "X", "alt_code": "", "type": 1, "market_kind": 1, "market_sub_kind": 0,
    "price_decimals": 1, "spread_rule_id": 1, "sessions": [)" +
         sessions + R"(], "lot_multiplier": 1, "lot_size": 1,
    "quote_record": {"kind": 10, "size": 88},
    "tick_kinds": [{"tick_kind": 1, "record_kind": )" +
         tick_kind + R"(, "record_size": 37, "in_quote": true,
                    "extent": true}]}]})";
}

// Loads `text` as a market file; the error is cut after "<path>: ".
bool Load(const TempDir& dir, const std::string& text, MarketFile* market, std::string* error) {
  // Each call overwrites the same file in `dir`, so one test can load several texts in turn.
  const std::string path = dir.Sub("market.json");
  WriteText(path, text);
  const bool ok = LoadMarketFile(path, market, error);
  // rfind with position 0 looks only at the start of the message, so this is a prefix test. The 2
  // skips the ": " after the path. A message without the prefix stays whole, and the caller's
  // comparison then fails and shows it.
  if (!ok && error->rfind(path + ": ", 0) == 0) *error = error->substr(path.size() + 2);
  return ok;
}

TEST(MarketFileSessions, AroundTheClockAndPastMidnightAreAccepted) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // The expected numbers are start * 10000 + end: 18:00 to 00:00 is 1800 * 10000 + 0 = 18000000,
  // which is not 0 although its end is. The whole calendar day has start 0, so only 2400 is left.
  const Case cases[] = {
      {"09:00-13:30", 9001330},  {"15:00-05:00", 15000500},  // past midnight
      {"17:00-17:00", 17001700},                             // 24 hours from 17:00
      {"00:00-24:00", 2400},                                 // the whole calendar day
      {"12:00-24:00", 12002400},                             // to the end of the day
      {"18:00-00:00", 18000000},  // to midnight, written as the next day's start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    const std::string path = dir.Sub("market.json");
    WriteText(path, MarketText(std::string("\"") + c.text + "\""));
    MarketFile market;
    std::string error;
    ASSERT_TRUE(LoadMarketFile(path, &market, &error)) << error;
    // These two size checks stop the test before the indexing below could read an element that
    // does not exist.
    ASSERT_EQ(market.instruments.size(), 1u);
    ASSERT_EQ(market.instruments[0].def.sessions.size(), 1u);
    EXPECT_EQ(market.instruments[0].def.sessions[0], c.value);
    // Formatting the value must give back the text it was read from, which ties SessionText to
    // ParseSession.
    EXPECT_EQ(SessionText(c.value), c.text);
  }
}

TEST(MarketFileSessions, RefusesSessionsOfNoLengthAndBadTimesNamingTheFile) {
  struct Case {
    const char* sessions;
    const char* message;  // after "<path>: "
  };
  // The cases follow the order of the checks: no length, bad form, overlap, span. " 9:+0-09:00"
  // has the right length, with colons and dash in place, so only the digit test can refuse it. In
  // "21:00-02:30", "01:00-03:00" the second start counts as 25:00 on the running clock, before the
  // first end at 26:30. The last case runs from 21:00 to 22:00 a day later, 25 hours.
  const Case cases[] = {
      {R"("00:00-00:00")", "instruments[0].sessions[0]: \"00:00-00:00\" is a session of no length"},
      {R"("24:00-24:00")", "instruments[0].sessions[0]: \"24:00-24:00\" is a session of no length"},
      {R"("09:00-11:30", "24:00-02:00")",
       "instruments[0].sessions[1]: \"24:00-02:00\" is a session of no length"},
      {R"("09:60-10:00")",
       "instruments[0].sessions[0]: \"09:60-10:00\" is not HH:MM-HH:MM (00:00 to 24:00)"},
      {R"("09:00-24:30")",
       "instruments[0].sessions[0]: \"09:00-24:30\" is not HH:MM-HH:MM (00:00 to 24:00)"},
      {R"("25:00-26:00")",
       "instruments[0].sessions[0]: \"25:00-26:00\" is not HH:MM-HH:MM (00:00 to 24:00)"},
      {R"("09:00-13:30x")",
       "instruments[0].sessions[0]: \"09:00-13:30x\" is not HH:MM-HH:MM (00:00 to 24:00)"},
      {R"(" 9:+0-09:00")",
       "instruments[0].sessions[0]: \" 9:+0-09:00\" is not HH:MM-HH:MM (00:00 to 24:00)"},
      {R"("9:00-13:30")",
       "instruments[0].sessions[0]: \"9:00-13:30\" is not HH:MM-HH:MM (00:00 to 24:00)"},
      {R"("09:00-13:3")",
       "instruments[0].sessions[0]: \"09:00-13:3\" is not HH:MM-HH:MM (00:00 to 24:00)"},
      {R"("09:00 - 13:30")",
       "instruments[0].sessions[0]: \"09:00 - 13:30\" is not HH:MM-HH:MM (00:00 to 24:00)"},
      {R"("09:00-12:00", "11:30-13:30")",
       "instruments[0].sessions[1]: \"11:30-13:30\" overlaps the session before it "
       "(\"09:00-12:00\")"},
      {R"("21:00-02:30", "01:00-03:00")",
       "instruments[0].sessions[1]: \"01:00-03:00\" overlaps the session before it "
       "(\"21:00-02:30\")"},
      {R"("17:00-17:00", "17:30-18:00")",
       "instruments[0].sessions[1]: \"17:30-18:00\" overlaps the session before it "
       "(\"17:00-17:00\")"},
      {R"("21:00-02:30", "09:00-11:30", "20:00-22:00")",
       "instruments[0].sessions: the sessions span more than 24 hours (from 21:00 to 22:00 the "
       "next day)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sessions);
    TempDir dir;
    const std::string path = dir.Sub("market.json");
    WriteText(path, MarketText(c.sessions));
    MarketFile market;
    std::string error;
    ASSERT_FALSE(LoadMarketFile(path, &market, &error));
    // Only the start of the message is compared, so a case may leave out the explanation that
    // follows. The path in front shows that the error names the file.
    EXPECT_EQ(error.rfind(path + ": " + c.message, 0), 0u) << error;
  }
}

// Every other error: the message after the file's path starts with the JSON path of the value.
TEST(MarketFileErrors, NameTheFileAndThePathOfTheValue) {
  // The members are strings that own their text, because many cases are built from the temporary
  // results of MarketText, and plain pointers to those would dangle.
  struct Case {
    std::string name;
    std::string text;
    std::string message;
  };
  // A session that loads without error, so that in the cases using it only the part under test can
  // fail.
  const std::string day = R"("09:00-13:30")";
  // Several texts have more than one fault and rely on the order of checks. Unknown keys are found
  // before missing fields, so {"id": 1, "decimal": 1} reports "decimal". Rules are read before
  // instruments, so the empty instrument list is never reached. The numbers 10 and 14 are the
  // lengths of the replaced texts, "size": 88 and "extent": true with their quotes. In the holiday
  // cases the index is the position in the file, before sorting.
  const std::vector<Case> cases = {
      {"spread rule id",
       R"({"spread_rules": [{"id": 1, "decimals": 1, "fixed_tick": 1, "ranges": []}],
           "instruments": [{"code": "X", "alt_code": "", "type": 1, "market_kind": 1,
           "market_sub_kind": 0, "price_decimals": 1, "spread_rule_id": 7, "sessions": [],
           "lot_multiplier": 1, "lot_size": 1, "quote_record": {"kind": 10, "size": 88},
           "tick_kinds": []}]})",
       "instruments[0].spread_rule_id: 7 is not the id of a spread rule of the file (its ids: 1; "
       "0 for none)"},
      {"spread rule id twice",
       R"({"spread_rules": [{"id": 1, "decimals": 1, "fixed_tick": 1, "ranges": []},
                            {"id": 1, "decimals": 2, "fixed_tick": 1, "ranges": []}],
           "instruments": []})",
       "spread_rules[1].id: 1 listed twice"},
      {"tick record kind 46", MarketText(day, "", "", "46"),
       "instruments[0].tick_kinds[0].record_kind: 46 has no layout in the library (tick record "
       "kinds 1..45, but not 25)"},
      {"tick record kind 25", MarketText(day, "", "", "25"),
       "instruments[0].tick_kinds[0].record_kind: 25 has no layout in the library"},
      {"tick record kind 0", MarketText(day, "", "", "0"),
       "instruments[0].tick_kinds[0].record_kind: 0 has no layout in the library"},
      {"unknown root key", MarketText(day, R"("time_zones": "UTC",)"),
       "time_zones: unknown key (the keys here: market, time_zone, up_color, holidays, "
       "spread_rules, instruments, comment)"},
      {"unknown instrument key", MarketText(day, "", R"("session": [],)"),
       "instruments[0].session: unknown key"},
      {"unknown rule key", R"({"spread_rules": [{"id": 1, "decimal": 1}], "instruments": []})",
       "spread_rules[0].decimal: unknown key"},
      {"unknown range key",
       R"({"spread_rules": [{"id": 1, "decimals": 1, "fixed_tick": 0,
           "ranges": [{"lower": 0, "upper": null, "tick": 1, "step": 1}]}], "instruments": []})",
       "spread_rules[0].ranges[0].step: unknown key"},
      {"unknown quote record key",
       std::string(MarketText(day))
           .replace(MarketText(day).find(R"("size": 88)"), 10, R"("size": 88, "kinds": 1)"),
       "instruments[0].quote_record.kinds: unknown key"},
      {"unknown tick kind key",
       std::string(MarketText(day))
           .replace(MarketText(day).find(R"("extent": true)"), 14,
                    R"("extent": true, "inquote": 1)"),
       "instruments[0].tick_kinds[0].inquote: unknown key"},
      {"up colour", MarketText(day, R"("up_color": "blue",)"),
       "up_color: \"blue\" is not \"red\" or \"green\""},
      {"weekday name", MarketText(day, "", R"("weekdays": ["Mon", "Tues"],)"),
       "instruments[0].weekdays[1]: \"Tues\" is not a weekday (Mon, Tue, Wed, Thu, Fri, Sat, "
       "Sun)"},
      {"weekday twice", MarketText(day, "", R"("weekdays": ["Mon", "Mon"],)"),
       "instruments[0].weekdays[1]: \"Mon\" listed twice"},
      {"no weekday", MarketText(day, "", R"("weekdays": [],)"), "instruments[0].weekdays: empty"},
      {"holiday", MarketText(day, R"("holidays": ["2024-06-10", "2024-02-30"],)"),
       "holidays[1]: \"2024-02-30\" is not a date"},
      {"instrument holiday", MarketText(day, "", R"("holidays": [20240610, "June 11"],)"),
       "instruments[0].holidays[1]: \"June 11\" is not a date"},
      {"not an object", "[1, 2]", "the file is not a JSON object"},
      {"description", MarketText(day, R"("market": 5,)"), "market: not a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MarketFile market;
    std::string error;
    ASSERT_FALSE(Load(dir, c.text, &market, &error));
    // Comparing only the start lets the long messages be shortened in the table, as for record
    // kinds 25 and 0.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
  }
}

// The keys the format adds to the proxy's definitions: the colour of rising candles, the weekdays
// and holidays; comments anywhere.
TEST(MarketFileCalendar, ReadsWeekdaysHolidaysAndTheUpColour) {
  TempDir dir;
  MarketFile market;
  std::string error;
  // The market's holidays are out of order, and 10 June is given twice in two notations, so one
  // load covers both text forms, the sorting and the removal of duplicates. The instrument's
  // holiday is a plain number, the third accepted form.
  ASSERT_TRUE(Load(dir,
                   MarketText(R"("09:00-13:30")",
                              R"("up_color": "red", "comment": "a note",
                                 "holidays": ["2024-06-12", "20240610", "2024-06-10"],)",
                              R"("weekdays": ["Sat", "Mon"], "holidays": [20240615],)"),
                   &market, &error))
      << error;
  EXPECT_EQ(market.up_color, "red");
  EXPECT_EQ(market.holidays, (std::vector<std::int32_t>{20240610, 20240612}));
  const Instrument& x = market.instruments.at(0);
  // Saturday is bit 6 and Monday bit 1, whatever their order in the file.
  EXPECT_EQ(x.weekdays, 0b1000010);
  EXPECT_EQ(x.holidays, (std::vector<std::int32_t>{20240615}));
  struct Case {
    std::int32_t date;
    bool trades;
  };
  // Both holidays fall on weekdays that the instrument trades, so only the holiday lists can
  // refuse them. 20240631 would become Monday 1 July if it were carried over into the next month,
  // and would then count as a trading day, so the case shows that the date itself is checked.
  const Case cases[] = {
      {20240603, true},                      // a Monday
      {20240604, false},                     // a Tuesday: not one of its weekdays
      {20240608, true},                      // a Saturday
      {20240610, false},                     // a Monday, the market's holiday
      {20240615, false},                     // a Saturday, its own holiday
      {20240617, true},  {20240631, false},  // not a date
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(TradesOn(market, x, c.date), c.trades);
  }

  // Without the keys: no colour, no holidays, Monday to Friday; every day for a market that
  // never closes.
  ASSERT_TRUE(Load(dir, MarketText(R"("09:00-13:30")"), &market, &error)) << error;
  EXPECT_TRUE(market.up_color.empty());
  EXPECT_TRUE(market.holidays.empty());
  EXPECT_EQ(market.instruments.at(0).weekdays, kMondayToFriday);
  // 8 June 2024 is a Saturday and 7 June a Friday, so the pair tests the edge of the default week.
  EXPECT_FALSE(TradesOn(market, market.instruments[0], 20240608));
  EXPECT_TRUE(TradesOn(market, market.instruments[0], 20240607));
  // Both sessions last 24 hours, but only the one written as the whole calendar day gets every
  // weekday; the one from 17:00 to 17:00 keeps Monday to Friday.
  for (const char* sessions : {R"("00:00-24:00")", R"("17:00-17:00")"}) {
    SCOPED_TRACE(sessions);
    ASSERT_TRUE(Load(dir, MarketText(sessions), &market, &error)) << error;
    EXPECT_EQ(market.instruments.at(0).weekdays,
              std::string(sessions) == R"("00:00-24:00")" ? kEveryDay : kMondayToFriday);
  }
}

}  // namespace
}  // namespace nqtools
