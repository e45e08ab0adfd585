// The market file's session texts: what a day of sessions may look like, and what is refused.
#include "toolkit/market_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace nqtools {
namespace {

using NQService::testing_support::TempDir;

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A market of one instrument whose sessions are `sessions` (JSON list items, quoted).
std::string MarketText(const std::string& sessions) {
  return R"({"time_zone": "UTC", "spread_rules": [], "instruments": [{
    "code": "X", "alt_code": "", "type": 1, "market_kind": 1, "market_sub_kind": 0,
    "price_decimals": 1, "spread_rule_id": 0, "sessions": [)" +
         sessions + R"(], "lot_multiplier": 1, "lot_size": 1,
    "quote_record": {"kind": 10, "size": 88},
    "tick_kinds": [{"tick_kind": 1, "record_kind": 7, "record_size": 37, "in_quote": true,
                    "extent": true}]}]})";
}

TEST(MarketFileSessions, AroundTheClockAndPastMidnightAreAccepted) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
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
    ASSERT_EQ(market.instruments.size(), 1u);
    ASSERT_EQ(market.instruments[0].def.sessions.size(), 1u);
    EXPECT_EQ(market.instruments[0].def.sessions[0], c.value);
    EXPECT_EQ(SessionText(c.value), c.text);
  }
}

TEST(MarketFileSessions, RefusesSessionsOfNoLengthAndBadTimesNamingTheFile) {
  struct Case {
    const char* sessions;
    const char* message;  // after "<path>: "
  };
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sessions);
    TempDir dir;
    const std::string path = dir.Sub("market.json");
    WriteText(path, MarketText(c.sessions));
    MarketFile market;
    std::string error;
    ASSERT_FALSE(LoadMarketFile(path, &market, &error));
    EXPECT_EQ(error.rfind(path + ": " + c.message, 0), 0u) << error;
  }
}

// The colour the market's charts show a rise in: "red", "green" or not given; anything else is
// refused with the key's name.
TEST(MarketFileUpColor, RedGreenOrAbsent) {
  struct Case {
    const char* entry;  // the key and its value, or nothing
    bool accepted;
    const char* value;  // when accepted; else the message after "<path>: "
  };
  const Case cases[] = {
      {"", true, ""},
      {R"("up_color": "red",)", true, "red"},
      {R"("up_color": "green",)", true, "green"},
      {R"("up_color": "Red",)", false, "up_color: \"Red\" is not \"red\" or \"green\""},
      {R"("up_color": 1,)", false, "market file.up_color: not a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    TempDir dir;
    const std::string path = dir.Sub("market.json");
    WriteText(path, "{" + std::string(c.entry) + MarketText(R"("09:00-13:30")").substr(1));
    MarketFile market;
    std::string error;
    ASSERT_EQ(LoadMarketFile(path, &market, &error), c.accepted) << error;
    if (c.accepted) {
      EXPECT_EQ(market.up_color, c.value);
    } else {
      EXPECT_EQ(error, path + ": " + c.value);
    }
  }
}

}  // namespace
}  // namespace nqtools
