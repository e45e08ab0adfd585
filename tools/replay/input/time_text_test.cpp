// Dates, times of day, ISO 8601 texts and epoch counts as trades files write them.
#include "replay/input/time_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace replay {
namespace {

// 2013-10-07 00:00:00 UTC.
constexpr std::int64_t kOct7 = 1381104000;

TEST(TimeText, ReadsDatesInBothForms) {
  struct Case {
    std::string text;
    TextError error;
    std::int32_t date;
  };
  // The accepted rows include the first and last dates of the range. 2024-02-29 and 2023-02-29
  // differ only in the leap year, and 18991231 is well formed but too early. "2024-06-3x" has the
  // right length and hyphens, so only the digit check can catch it, while "202406031" matches
  // neither length.
  const std::vector<Case> cases = {
      {"20240603", TextError::kNone, 20240603},   {"2024-06-03", TextError::kNone, 20240603},
      {"19000101", TextError::kNone, 19000101},   {"9999-12-31", TextError::kNone, 99991231},
      {"2024-02-29", TextError::kNone, 20240229}, {"2023-02-29", TextError::kNotADate, 0},
      {"20240631", TextError::kNotADate, 0},      {"18991231", TextError::kNotADate, 0},
      {"2024-6-3", TextError::kBadForm, 0},       {"2024/06/03", TextError::kBadForm, 0},
      {"2024-06-3x", TextError::kBadForm, 0},     {"202406031", TextError::kBadForm, 0},
      {"2024 06 03", TextError::kBadForm, 0},     {"", TextError::kBadForm, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::int32_t date = 0;
    std::int64_t days = 0;
    EXPECT_EQ(ParseDateText(c.text, &date, &days), c.error);
    // The zeros in the error rows are not compared; only an accepted text has to deliver its date.
    if (c.error == TextError::kNone) {
      EXPECT_EQ(date, c.date);
    }
  }
  std::int32_t date = 0;
  std::int64_t days = 0;
  // The table leaves the day number unchecked, so it is tied here to a known instant: 15985 days *
  // 86400 = 1381104000.
  ASSERT_EQ(ParseDateText("2013-10-07", &date, &days), TextError::kNone);
  EXPECT_EQ(days * 86400, kOct7);
}

// The clock text of the time column: the reader's inline path takes the plain forms, the full
// parser every form, and they agree wherever the inline path answers.
TEST(TimeText, ReadsClockTimes) {
  struct Case {
    std::string text;
    TextError error;
    std::int64_t millis;
  };
  // 09:00:01 is 9 * 3600 + 1 = 32401 seconds. 29:59:59.999 is the last millisecond accepted, and
  // the hour after it is kOutside, while minute 60 or second 60 is kBadForm. A comma before the
  // fraction is refused here although ParseIsoText takes one.
  const std::vector<Case> cases = {
      {"09:00:01", TextError::kNone, 32401000},
      {"9:00:01", TextError::kNone, 32401000},
      {"09:00:01.5", TextError::kNone, 32401500},
      {"09:00:01.123", TextError::kNone, 32401123},
      {"09:00:01.123456789", TextError::kNone, 32401123},
      {"29:59:59.999", TextError::kNone, 107999999},
      {"30:00:00", TextError::kOutside, 0},
      {"09:60:00", TextError::kBadForm, 0},
      {"09:00:60", TextError::kBadForm, 0},
      {"09:00", TextError::kBadForm, 0},
      {"09:00:01.", TextError::kBadForm, 0},
      {"09:00:01.1234567890", TextError::kBadForm, 0},
      {"09:00:01,5", TextError::kBadForm, 0},
      {"0900:01", TextError::kBadForm, 0},
      {"aa:00:01", TextError::kBadForm, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::int64_t millis = -1;
    EXPECT_EQ(ParseClockText(c.text, &millis), c.error);
    if (c.error == TextError::kNone) {
      EXPECT_EQ(millis, c.millis);
    }
  }

  // The fixed seed makes each run try the same texts, so a failure can be repeated.
  std::mt19937 random(3);
  const std::string alphabet = "0123456789:.";
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    // Other lengths are turned away by the inline path's first test and would check nothing.
    const std::size_t length = random() % 2 == 0 ? 8 : 12;
    for (std::size_t k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
    // With twelve characters to draw from, both colons land in place by chance only once in 144
    // texts. Setting them in half the texts lets far more reach the digit checks.
    if (random() % 2 == 0) {
      text[2] = ':';
      text[5] = ':';
    }
    // The two start values differ, so a parser that returned success without writing its output
    // could not pass as equal.
    std::int64_t fast = -1;
    std::int64_t full = -2;
    // The agreement is required in one direction only. A false from the inline path says nothing
    // about the text: it declines "09:00:01.5", which ParseClockText accepts.
    if (ParseClockTextFast(text, &fast)) {
      ASSERT_EQ(ParseClockText(text, &full), TextError::kNone) << text;
      ASSERT_EQ(fast, full) << text;
    }
  }
  std::int64_t millis = 0;
  // The loop would also pass if the inline path declined everything, so these two confirm that it
  // takes its plain forms, including an hour past midnight.
  EXPECT_TRUE(ParseClockTextFast("09:00:01.123", &millis));
  EXPECT_TRUE(ParseClockTextFast("28:00:00", &millis));
}

TEST(TimeText, ReadsIso8601) {
  struct Case {
    std::string text;
    TextError error;
    bool utc;
    std::int64_t seconds;  // UTC, or the wall clock's local seconds without a zone
    std::int32_t millis;
  };
  // Most accepted rows spell the same instant, 22:00 UTC or kOct7 + 79200, so each variant must
  // reach one number. For 03:30 on the next day at +05:30 that is 86400 + 12600 - 19800 = 79200.
  // The two 1899 cases fail differently: a date written in 1899 is kNotADate, while a 1900 date
  // that its offset moves back is kOutside.
  const std::vector<Case> cases = {
      {"2013-10-07T22:00:00.123Z", TextError::kNone, true, kOct7 + 79200, 123},
      {"2013-10-07T22:00:00Z", TextError::kNone, true, kOct7 + 79200, 0},
      {"2013-10-07t22:00:00z", TextError::kNone, true, kOct7 + 79200, 0},
      {"2013-10-07 22:00:00.5Z", TextError::kNone, true, kOct7 + 79200, 500},
      {"2013-10-07T22:00:00,25Z", TextError::kNone, true, kOct7 + 79200, 250},
      {"2013-10-07T22:00:00.123456789Z", TextError::kNone, true, kOct7 + 79200, 123},
      {"2013-10-07T18:00:00-04:00", TextError::kNone, true, kOct7 + 79200, 0},
      {"2013-10-07T18:00:00.001-0400", TextError::kNone, true, kOct7 + 79200, 1},
      {"2013-10-07T18:00:00-04", TextError::kNone, true, kOct7 + 79200, 0},
      {"2013-10-08T03:30:00+05:30", TextError::kNone, true, kOct7 + 79200, 0},
      {"2013-10-07T22:00:00 +00:00", TextError::kNone, true, kOct7 + 79200, 0},
      {"2013-10-07T22:00Z", TextError::kNone, true, kOct7 + 79200, 0},
      {"20131007T220000Z", TextError::kNone, true, kOct7 + 79200, 0},
      {"20131007T2200Z", TextError::kNone, true, kOct7 + 79200, 0},
      {"2013-10-07T18:00:00", TextError::kNone, false, kOct7 + 64800, 0},  // a wall time
      {"2013-10-07 18:00:00.250", TextError::kNone, false, kOct7 + 64800, 250},
      {"2013-10-07T24:00:00Z", TextError::kBadForm, false, 0, 0},
      {"2013-10-07T22:60:00Z", TextError::kBadForm, false, 0, 0},
      {"2013-10-07T22:00:60Z", TextError::kBadForm, false, 0, 0},
      {"2013-10-07T22:00:00.Z", TextError::kBadForm, false, 0, 0},
      {"2013-10-07T22:00:00.1234567890Z", TextError::kBadForm, false, 0, 0},
      {"2013-10-07T22:00:00+24:00", TextError::kBadForm, false, 0, 0},
      {"2013-10-07T22:00:00+4", TextError::kBadForm, false, 0, 0},
      {"2013-10-07T22:00:00 UTC", TextError::kBadForm, false, 0, 0},
      {"2013-10-07T22:00:00ZZ", TextError::kBadForm, false, 0, 0},
      {"2013-10-07", TextError::kBadForm, false, 0, 0},
      {"2013-10-07T", TextError::kBadForm, false, 0, 0},
      {"2013-10-07X22:00:00Z", TextError::kBadForm, false, 0, 0},
      {"2013-10-7T22:00:00Z", TextError::kBadForm, false, 0, 0},
      {"1381183200", TextError::kBadForm, false, 0, 0},
      {"2013-02-30T22:00:00Z", TextError::kNotADate, false, 0, 0},
      {"1899-12-31T23:00:00Z", TextError::kNotADate, false, 0, 0},
      {"1900-01-01T00:30:00+01:00", TextError::kOutside, false, 0, 0},  // 1899 in UTC
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh Moment for each row keeps values from an earlier text from satisfying a later one.
    Moment moment;
    ASSERT_EQ(ParseIsoText(c.text, &moment), c.error);
    // The fields are not looked at after an error, and the kOutside row does leave them filled.
    if (c.error != TextError::kNone) continue;
    EXPECT_EQ(moment.utc, c.utc);
    EXPECT_EQ(moment.seconds, c.seconds);
    EXPECT_EQ(moment.millis, c.millis);
  }
}

TEST(TimeText, ReadsEpochCounts) {
  struct Case {
    std::string text;
    EpochUnit unit;
    TextError error;
    std::int64_t seconds;
    std::int32_t millis;
  };
  // The same instant is given in all four units, and ".1239" must yield 123, not 124. The rows at
  // -2208988800 and one below it straddle the lower limit; 253402300800 lies one second past the
  // upper one. Twenty nines are well-formed digits that overflow 64 bits, hence kOutside and not
  // kBadForm.
  const std::vector<Case> cases = {
      {"1381183200", EpochUnit::kSeconds, TextError::kNone, kOct7 + 79200, 0},
      {"1381183200.123", EpochUnit::kSeconds, TextError::kNone, kOct7 + 79200, 123},
      {"1381183200.1239", EpochUnit::kSeconds, TextError::kNone, kOct7 + 79200, 123},
      {"+1381183200", EpochUnit::kSeconds, TextError::kNone, kOct7 + 79200, 0},
      {"1381183200123", EpochUnit::kMillis, TextError::kNone, kOct7 + 79200, 123},
      {"1381183200123456", EpochUnit::kMicros, TextError::kNone, kOct7 + 79200, 123},
      {"1381183200123456789", EpochUnit::kNanos, TextError::kNone, kOct7 + 79200, 123},
      {"0", EpochUnit::kMillis, TextError::kNone, 0, 0},
      {"-1", EpochUnit::kMillis, TextError::kNone, -1, 999},  // before 1970: floored
      {"-1.5", EpochUnit::kSeconds, TextError::kNone, -2, 500},
      {"-2208988800", EpochUnit::kSeconds, TextError::kNone, -2208988800, 0},
      {"-2208988801", EpochUnit::kSeconds, TextError::kOutside, 0, 0},
      {"253402300800", EpochUnit::kSeconds, TextError::kOutside, 0, 0},  // year 10000
      {"99999999999999999999", EpochUnit::kNanos, TextError::kOutside, 0, 0},
      {"1381183200.5", EpochUnit::kMillis, TextError::kBadForm, 0, 0},
      {"1381183200.", EpochUnit::kSeconds, TextError::kBadForm, 0, 0},
      {"1.2.3", EpochUnit::kSeconds, TextError::kBadForm, 0, 0},
      {"1e9", EpochUnit::kSeconds, TextError::kBadForm, 0, 0},
      {"", EpochUnit::kSeconds, TextError::kBadForm, 0, 0},
      {"-", EpochUnit::kSeconds, TextError::kBadForm, 0, 0},
      {"2013-10-07T22:00:00Z", EpochUnit::kSeconds, TextError::kBadForm, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Moment moment;
    // ASSERT ends the test at the first wrong result, and SCOPED_TRACE puts the offending text
    // into the failure message.
    ASSERT_EQ(ParseEpochText(c.text, c.unit, &moment), c.error);
    if (c.error != TextError::kNone) continue;
    // An epoch count has no wall-time form, so each accepted row must be marked as UTC.
    EXPECT_TRUE(moment.utc);
    EXPECT_EQ(moment.seconds, c.seconds);
    EXPECT_EQ(moment.millis, c.millis);
  }
}

}  // namespace
}  // namespace replay
