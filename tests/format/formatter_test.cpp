// Edge cases of the value formatter's operations, one table per operation.
#include "format/formatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "format/symbol_info_builder.h"
#include "nqservice/constants.h"

namespace NQService {
namespace {

// Pins the exact strings and numbers a CNQFormatter returns for prices, counts, dates, times,
// volumes and amounts, and the edits it makes to texts in place. Most tests walk a local array of
// Case rows, pass the inputs to the fixture's formatter and compare the result with the expected
// text. The checks inside the loops are EXPECT_EQ, so a failing row prints inputs that identify it
// and the later rows still run. Rounding, cutting and unit choice differ between the operations,
// so an expected string in one table is no guide to another.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// GoogleTest builds a fresh fixture for each TEST_F, so no formatter state passes from one test to
// the next. Within a test the rows share one formatter.
class FormatterTest : public ::testing::Test {
 protected:
  CNQFormatter formatter_;
};

// The value is first cut toward zero to a multiple of base^(stored - display), then divided by
// 10^stored and printed with the display decimals. For 123456 with 4 stored and 2 display decimals
// the step is 100, which leaves 123400 and prints 12.34. The base shapes only the step: 1005 with
// base 2 and 3 stored decimals is cut by 8 to 1000, then divided by 1000, not by 8.
TEST_F(FormatterTest, FormatPrice) {
  struct Case {
    // stored is the number of decimals implied in the integer value, display the number to print.
    // The failure message calls them P and D.
    std::int32_t value, base, stored, display;
    const char* expected;
  };
  const Case cases[] = {
      {123456, 10, 4, 2, "12.34"},
      {-123456, 10, 4, 2, "-12.34"},
      {1999, 10, 3, 2, "1.99"},  // cut, not rounded
      {-1999, 10, 3, 2, "-1.99"},
      {123, 10, 2, 3, "1.230"},
      {5, 10, 0, 0, "5"},
      {NO_VALUE, 10, 2, 2, "--"},
      {0, 10, 2, 2, "0.00"},
      {-1, 10, 4, 2, "0.00"},  // cut to zero: no minus sign
      {-1, 1, 4, 2, "-0.00"},  // step 1 keeps it; printf shows the sign
      {12345, 10, 4, 4, "1.2345"},
      {1234, 10, 2, -1, "10"},  // step 1000, "%.f"
      {123, 10, -1, 0, "123"},  // negative stored decimals: not divided
      {kMax, 10, 2, 2, "21474836.47"},
      {-kMax, 10, 0, 0, "-2147483647"},
      {1005, 2, 3, 0, "1"},  // base 2: step 8
      {-1005, 2, 3, 0, "-1"},
      {1234, -10, 3, 0, "1"},   // step -1000 is not positive: no cut, 1.234 prints as 1
      {1999, 1, 3, 2, "2.00"},  // step 1: printf rounds
      // A step beyond 32 bits leaves 0 as the only multiple toward zero, also an infinite one.
      {123, 10, 12, 2, "0.00"},
      {1234, 0, 0, 2, "0.00"},
      {1234, 0, 2, 0, "12"},  // step 0: no cut
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatter_.FormatPrice(c.value, c.base, c.stored, c.display), c.expected)
        << c.value << " base " << c.base << " P " << c.stored << " D " << c.display;
  }
}

// The display decimals become a printf precision, so an unlimited kMax would ask for a text of
// about two billion characters.
TEST_F(FormatterTest, FormatPriceCapsHugeDisplayDecimals) {
  const std::string text = formatter_.FormatPrice(1, 10, 0, kMax);
  // ASSERT_EQ ends the test on a wrong length, so the prefix below is compared only on a text of
  // the expected size.
  ASSERT_EQ(text.size(), 102u);  // "1." and 100 decimals
  EXPECT_EQ(text.substr(0, 8), "1.000000");
}

// The number matches the cut display text, not the stored price: 123456 gives 12.34 rather than
// 12.3456. NO_VALUE, which FormatPrice shows as "--", reads as 0.0, so a caller cannot tell it
// from a real zero by this result.
TEST_F(FormatterTest, PriceTextValue) {
  EXPECT_DOUBLE_EQ(formatter_.PriceTextValue(123456, 10, 4, 2), 12.34);
  EXPECT_DOUBLE_EQ(formatter_.PriceTextValue(-1999, 10, 3, 2), -1.99);
  EXPECT_EQ(formatter_.PriceTextValue(NO_VALUE, 10, 4, 2), 0.0);
}

// With as_integer set, the fraction is dropped toward zero, so 1234.9 gives 1234. Without it the
// number is rounded and can take a unit, as 15500 does.
TEST_F(FormatterTest, FormatCount) {
  struct Case {
    double value;
    std::int32_t as_integer;
    const char* expected;
  };
  const Case cases[] = {
      {1234.9, 1, "1234"},
      {1234.9, 0, "1235"},
      {-1234.9, 1, "-1234"},
      {15500, 0, "15.5K"},
      // Outside 32 bits the integer saturates; NaN counts as 0.
      {1e12, 1, "2147483647"},
      {-1e12, 1, "-2147483648"},
      {kNaN, 1, "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatter_.FormatCount(c.value, c.as_integer, 0), c.expected) << c.value;
  }
}

// The date is a decimal yyyymmdd number split by digits, with no calendar check: 20241399 keeps
// month 13 and day 99, and 315 has year 0000. Zero, negative dates and styles without a date part
// give "--".
TEST_F(FormatterTest, FormatDate) {
  namespace S = DateTimeStyle;
  struct Case {
    std::int32_t date, style;
    const char* expected;
  };
  const Case cases[] = {
      {20240315, S::kYearMonthDay, "2024/03/15"},
      {20240315, S::kYearMonth, "2024/03"},
      {20240315, S::kYear, "2024"},
      {20240315, S::kMonthDay, "03/15"},
      {20240315, S::kHourMinute, "--"},
      {20240315, 0, "--"},
      {0, S::kYearMonthDay, "--"},
      {NO_VALUE, S::kYearMonthDay, "--"},
      {-20240315, S::kYearMonthDay, "--"},
      {20241399, S::kYearMonthDay, "2024/13/99"},
      {315, S::kYearMonthDay, "0000/03/15"},
      {kMax, S::kYearMonthDay, "214748/36/47"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatter_.FormatDate(c.date, c.style), c.expected) << c.date << " " << c.style;
  }
}

// Hours are not wrapped at 24, so 90000 seconds print as 25:00. Division truncates toward zero and
// gives each part the sign of the total: -1 leaves -1 in the seconds alone. NO_VALUE is no marker
// here, unlike in FormatDate; it is split as the number -2147483648.
TEST_F(FormatterTest, FormatTime) {
  namespace S = DateTimeStyle;
  struct Case {
    std::int32_t seconds, style;
    const char* expected;
  };
  const Case cases[] = {
      {34200, S::kHourMinute, "09:30"},
      {34215, S::kHourMinuteSecond, "09:30:15"},
      {34200, S::kYearMonthDay, "--"},
      {90000, S::kHourMinute, "25:00"},
      {0, S::kHourMinuteSecond, "00:00:00"},
      {-1, S::kHourMinuteSecond, "00:00:-1"},
      {kMax, S::kHourMinuteSecond, "596523:14:07"},
      {NO_VALUE, S::kHourMinuteSecond, "-596523:-14:-8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatter_.FormatTime(c.seconds, c.style), c.expected) << c.seconds;
  }
}

// Local time is pinned to UTC+8 for the tests.
TEST_F(FormatterTest, FormatDateFromTime) {
  namespace S = DateTimeStyle;
  struct Case {
    std::int32_t time, style;
    const char* expected;
  };
  const Case cases[] = {
      {1710432000, S::kYearMonthDay, "2024/03/15"},  // 00:00 local
      {1710431999, S::kYearMonthDay, "2024/03/14"},  // one second before, still the 14th locally
      {1710432000, S::kYearMonth, "2024/03"},
      {1710432000, S::kMonthDay, "03/15"},
      {1710432000, S::kYear, "--"},
      {1710432000, S::kHourMinute, "--"},
      {0, S::kYearMonthDay, "1970/01/01"},
      {57600, S::kYearMonthDay, "1970/01/02"},
      {kNoTimeStamp, S::kYearMonthDay, "--"},
      {kNoTimeStamp, S::kYearMonth, "--"},
      {kNoTimeStamp, S::kMonthDay, "--"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatter_.FormatDateFromTime(c.time, c.style), c.expected) << c.time;
  }
}

// The unit is picked from the unrounded magnitude: plain below 10000, K below a million, M from
// there on. Rounding comes afterwards and does not move a value to the next unit, hence 1000K for
// 999999 and -10000 for -9999.5. Decimals also follow the unrounded value: 99999 is 99.999K, gets
// one decimal and prints as 100.0K.
TEST_F(FormatterTest, FormatVolume) {
  struct Case {
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {123456789, "123M"},  {1234567, "1.23M"},
      {-2500000, "-2.50M"}, {123456, "123K"},
      {15000, "15K"},       {15500, "15.5K"},
      {99999, "100.0K"},    {10000, "10K"},
      {9999, "9999"},       {0, "0"},
      {-15000, "-15K"},     {-9999.5, "-10000"},
      {100000000, "100M"},  {99999999, "100.00M"},
      {999999, "1000K"},    {23000, "23K"},
      {kNaN, "nan"},        {kInf, "infM"},
      {-kInf, "-infM"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatter_.FormatVolume(c.value, 0), c.expected) << c.value;
}

// The reference, not the value, steers the unit: 2500000 prints as 2M with reference 1000000 but
// as 2500K with 999999. The bounds matter too, since 12345 with reference 2000 takes K with a
// bound of 50000 and stays plain with 9999. extra is added to the decimals, so 2 + 1 prints
// 1.235M.
TEST_F(FormatterTest, FormatScaled) {
  // The decimals and bounds are passed by pointer so that a row can leave them out with nullptr.
  // These locals must outlive the table that points to them.
  const std::int32_t two = 2, one = 1, minus3 = -3, minus1 = -1;
  const double big = 1500000, small = -300000, five_digits = 50000, four_digits = 9999, zero = 0;
  struct Case {
    double value, reference;
    const std::int32_t* decimals;
    const double *bound1, *bound2;
    std::int32_t extra, no_unit;
    const char* expected;
  };
  const Case cases[] = {
      {1234567, 2000000, &two, &big, &small, 0, 0, "1.23M"},
      {1234567, 2000000, &two, &big, &small, 0, 1, "1234567.00"},
      {1234567, 2000000, &two, &big, &small, 1, 0, "1.235M"},
      {0, 2000000, &two, &big, &small, 1, 0, "0"},
      {2500000, 1000000, nullptr, nullptr, nullptr, 0, 0, "2M"},  // ties to even
      {2500000, 1000000, nullptr, nullptr, nullptr, 1, 0, "2.5M"},
      {2500000, 999999, nullptr, nullptr, nullptr, 0, 0, "2500K"},
      {12345, 2000, &one, &five_digits, &zero, 0, 0, "12.3K"},
      {12345, 2000, &one, &four_digits, &zero, 0, 0, "12345.0"},
      {12345, 999, nullptr, nullptr, nullptr, 0, 0, "12345"},
      {1.5, 0, &minus3, nullptr, nullptr, 0, 0, "1.500000"},  // negative precision: printf's 6
      {1.5, 0, &minus1, nullptr, nullptr, 1, 0, "2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatter_.FormatScaled(c.value, c.reference, c.decimals, c.bound1, c.bound2, c.extra,
                                      c.no_unit),
              c.expected)
        << c.value << " ref " << c.reference;
  }
}

// Without a reference, 1.2345 prints as 1.23 and an exact 12 loses its decimals. With one, the
// decimals come from the divided reference: 12345 / 10000 = 1.2345 gives four, 20000 / 10000 = 2
// gives none.
TEST_F(FormatterTest, FormatDivided) {
  const double ref_fraction = 12345, ref_whole = 20000, ref_million = 2000000, bound = 5000000;
  struct Case {
    double value, divisor;
    const double *reference, *bound1;
    std::int32_t extra;
    const char* expected;
  };
  const Case cases[] = {
      {12345, 10000, nullptr, nullptr, 0, "1.23"},
      {120000, 10000, nullptr, nullptr, 0, "12"},
      {56789, 10000, &ref_fraction, nullptr, 0, "5.6789"},  // reference has 4 decimals
      {56789, 10000, &ref_fraction, nullptr, 1, "5.67890"},
      {56789, 10000, &ref_whole, nullptr, 0, "6"},
      {56789, 10000, &ref_whole, nullptr, 1, "5.6"},      // cut, not rounded
      {1234567, 1, &ref_million, nullptr, 0, "1234567"},  // null bounds count one digit
      {1234567, 1, &ref_million, &bound, 0, "1M"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatter_.FormatDivided(nullptr, c.value, c.divisor, c.reference, c.bound1, nullptr,
                                       c.extra, 0),
              c.expected)
        << c.value << " / " << c.divisor;
  }
}

// The kind, sub kind and first bound together choose between dividing the amount and the default
// presentation. For kind 2 a first bound of 10000 divides, while 9999 falls back to the default.
TEST_F(FormatterTest, FormatAmountByMarketKind) {
  struct Case {
    std::int32_t kind, sub_kind;
    double value, bound1, bound2;
    bool with_reference;
    std::int32_t no_unit;
    const char* expected;
  };
  const Case cases[] = {
      {2, 0, 123456789, 10000, 0, false, 0, "12345.68"},  // divided by 10000
      {11, 0, 123456789, 10000, 0, false, 0, "12345.68"},
      {2, 0, 123456789, 10000, 0, true, 0, "12346"},      // reference 200: no decimals
      {2, 0, 123456789, 9999, 5000000, true, 0, "123M"},  // default
      {2, 0, 123456789, 9999, 5000000, true, 1, "123456789"},
      {15, 1, 123456789, 100000001, 0, false, 0, "1.23"},  // divided by 100000000
      {15, 201, 123456789, 100000000, 0, false, 0, "12345.68"},
      {15, 3, 123456789, 5000000, 0, true, 1, "123M"},  // no unit ignored
      {16, 0, 123456789, 5000000, 0, true, 1, "123M"},
      {17, 0, 1234.5, 1, 0, false, 0, "1234.50"},  // divided by 1
      {17, 1, 123456789, 0, 0, false, 0, "12345.68"},
      {17, 0, 123456789, 0, 0, true, 0, "123456789"},  // default, bounds 0: one digit
      {1, 0, 123456789, 5000000, 0, true, 0, "123M"},
      {99, 0, 123456789, 5000000, 0, true, 0, "123M"},
  };
  // Large enough to select M in the default presentation. Divided by 10000 it is the whole number
  // 200, which takes the decimals away from the divided amount.
  const double reference = 2000000;
  for (const Case& c : cases) {
    const NQSymbolInfo info = MakeSymbolInfo(c.kind, 2, 0, c.sub_kind);
    // Both bounds are passed non-null in every row, even when they are 0; only the reference can
    // be absent. Null bounds are covered after the loop.
    EXPECT_EQ(formatter_.FormatAmount(&info, c.value, &c.bound1, &c.bound2,
                                      c.with_reference ? &reference : nullptr, 0, c.no_unit),
              c.expected)
        << "kind " << c.kind << " sub " << c.sub_kind << " bound " << c.bound1;
  }
  // Without an attribute block the default presentation applies.
  const double bound = 5000000;
  EXPECT_EQ(formatter_.FormatAmount(nullptr, 123456789, &bound, nullptr, &reference, 0, 0), "123M");
  // With neither bounds nor reference there is nothing to select a unit, so the full number is
  // printed.
  EXPECT_EQ(formatter_.FormatAmount(nullptr, 123456789, nullptr, nullptr, nullptr, 0, 0),
            "123456789");
}

// Zeros are removed only after a decimal point, and a point left at the end goes too. That is why
// "1000" is unchanged while "." becomes empty.
TEST_F(FormatterTest, TrimZeros) {
  struct Case {
    const char *text, *expected;
  };
  const Case cases[] =
      {
          {"12.3400", "12.34"},
          {"12.000000", "12"},
          {"0.000000", "0"},
          {"100.500", "100.5"},
          {"", ""},
          {"-0.000000", "-0"},
          {"0.", "0"},
          {".", ""},
          {"1000", "1000"},  // a whole number keeps its zeros
          {"inf", "inf"},
      };
  for (const Case& c : cases) {
    // TrimZeros edits its argument, so each row works on its own copy of the literal.
    std::string text = c.text;
    formatter_.TrimZeros(text);
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

// The results match adding four zeros to the text and then cutting it n digits after the point:
// "1.5" grows to "1.50000", and n = 3 leaves "1.500". Digits are cut, not rounded. A text with a K
// or M, or without a point, is left alone, and n of 0 or less removes the point as well.
TEST_F(FormatterTest, FixDecimals) {
  struct Case {
    const char* text;
    std::int32_t n;
    const char* expected;
  };
  const Case cases[] = {
      {"1.5", 3, "1.500"},      {"1.23456", 2, "1.23"}, {"1.5", 0, "1"},     {"1.5", -2, "1"},
      {"15K", 2, "15K"},        {"1.5M", 2, "1.5M"},    {"15", 2, "15"},     {"", 2, ""},
      {"1.5", 10, "1.50000"},  // shorter than the cut: stays whole
      {"1.5", kMax, "1.50000"}, {".5", 1, ".5"},        {"K1.5", 1, "K1.5"}, {"-1.999", 1, "-1.9"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    formatter_.FixDecimals(text, c.n);
    EXPECT_EQ(text, c.expected) << c.text << " n " << c.n;
  }
}

// Counting also trims the caller's text: "1.2500" reports 2 and is left as "1.25". A point with
// nothing before it is not counted, so ".5" gives 0.
TEST_F(FormatterTest, CountDecimals) {
  struct Case {
    const char* text;
    std::int32_t count;
    const char* left;
  };
  const Case cases[] = {
      {"1.2500", 2, "1.25"}, {"3.000", 0, "3"}, {"12", 0, "12"},
      {".5", 0, ".5"},       {"", 0, ""},       {"0.000001", 6, "0.000001"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(formatter_.CountDecimals(text), c.count) << c.text;
    EXPECT_EQ(text, c.left) << c.text;
  }
}

// The difference is the first price minus the second, in 32 bits. NO_VALUE is the lowest 32-bit
// integer and is not treated specially, so taking 1 from it wraps to kMax. A null symbol is
// accepted.
TEST_F(FormatterTest, PriceDiffWrapsAround) {
  EXPECT_EQ(formatter_.PriceDiff(nullptr, 1234, 1050), 184);
  EXPECT_EQ(formatter_.PriceDiff(nullptr, NO_VALUE, 1), kMax);
  EXPECT_EQ(formatter_.PriceDiff(nullptr, kMax, -1), NO_VALUE);
}

// Shows the size of the difference without a sign, so the order of the two prices does not matter.
// A price of -1 or a null symbol gives "--".
TEST_F(FormatterTest, FormatPriceDiff) {
  const NQSymbolInfo info = MakeSymbolInfo(1, 2);
  const NQSymbolInfo kind0 = MakeSymbolInfo(0, 2);
  EXPECT_EQ(formatter_.FormatPriceDiff(&info, 1050, 1234), "1.84");
  EXPECT_EQ(formatter_.FormatPriceDiff(&info, 1234, 1050), "1.84");
  EXPECT_EQ(formatter_.FormatPriceDiff(&info, 1050, 1050), "0.00");
  EXPECT_EQ(formatter_.FormatPriceDiff(&info, kMax, 0), "21474836.47");
  // The difference of 184 is 1.84, which is cut to 1 rather than rounded to 2.
  EXPECT_EQ(formatter_.FormatPriceDiff(&kind0, 1050, 1234), "1");  // market kind 0: no decimals
  EXPECT_EQ(formatter_.FormatPriceDiff(&info, -1, 1234), "--");
  EXPECT_EQ(formatter_.FormatPriceDiff(&info, 1050, -1), "--");
  EXPECT_EQ(formatter_.FormatPriceDiff(nullptr, 1050, 1234), "--");
}

}  // namespace
}  // namespace NQService
