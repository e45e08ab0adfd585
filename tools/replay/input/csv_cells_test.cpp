// The cells of a CSV line: separators, RFC 4180 quoting, blanks, and the separator found from a
// header line.
#include "replay/input/csv_cells.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace replay {
namespace {

using testing::ElementsAreArray;

constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

TEST(CsvCells, SplitsPlainAndQuotedCells) {
  struct Case {
    std::string line;
    char separator;
    std::vector<std::string> cells;
  };
  const std::vector<Case> cases = {
      {"a,b,c", ',', {"a", "b", "c"}},
      {"", ',', {""}},
      {",", ',', {"", ""}},
      {"a,,c,", ',', {"a", "", "c", ""}},
      {" a , b\t,\tc ", ',', {"a", "b", "c"}},
      // Long enough for several eight-byte words, separators on and across word boundaries.
      {"2330,20240603,09:00:01.123,585.00,10,584.95,585.05",
       ',',
       {"2330", "20240603", "09:00:01.123", "585.00", "10", "584.95", "585.05"}},
      {"abcdefg,abcdefgh,,abcdefghi,x", ',', {"abcdefg", "abcdefgh", "", "abcdefghi", "x"}},
      {"a;b;c", ';', {"a", "b", "c"}},
      {"a,b;c", ';', {"a,b", "c"}},
      {"a\tb\t c ", '\t', {"a", "b", "c"}},
      {"a|b", '|', {"a", "b"}},
      {"\"2330\",20240603", ',', {"2330", "20240603"}},
      {"\"a,b\",c", ',', {"a,b", "c"}},
      {"\"say \"\"hi\"\"\",x", ',', {"say \"hi\"", "x"}},
      {"\"\"\"\"", ',', {"\""}},
      {"\"\",x", ',', {"", "x"}},
      {"  \" a \"  ,b", ',', {" a ", "b"}},  // blanks inside the quotes are the cell's
      {"\"a;b\";\"c\"\"d\";e", ';', {"a;b", "c\"d", "e"}},
      {"\"x\",\"y\"\"\",\"z\"\"\"\"w\"", ',', {"x", "y\"", "z\"\"w"}},
      {"ab\"c,d", ',', {"ab\"c", "d"}},  // a quote inside an unquoted cell is text
      {"x,\"long cell, with a separator and \"\"quotes\"\"\",y",
       ',',
       {"x", "long cell, with a separator and \"quotes\"", "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string_view> cells;
    std::size_t count = 0;
    std::string scratch;
    ASSERT_EQ(SplitCells(c.line, c.separator, kAll, &cells, &count, &scratch), CellsResult::kOk);
    EXPECT_EQ(count, c.cells.size());
    EXPECT_THAT(std::vector<std::string>(cells.begin(), cells.end()), ElementsAreArray(c.cells));
  }
}

TEST(CsvCells, RefusesQuotesThatDoNotClose) {
  struct Case {
    std::string line;
    CellsResult result;
  };
  const std::vector<Case> cases = {
      {"\"abc", CellsResult::kOpenQuote},         {"a,\"b,c", CellsResult::kOpenQuote},
      {"a,\"b\"\",c", CellsResult::kOpenQuote},  // the doubled quote is text: still open
      {"\"a\"b,c", CellsResult::kTextAfterQuote}, {"\"a\" b,c", CellsResult::kTextAfterQuote},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string_view> cells;
    std::size_t count = 0;
    std::string scratch;
    EXPECT_EQ(SplitCells(c.line, ',', kAll, &cells, &count, &scratch), c.result);
  }
}

// A row with more cells than the header: only the header's are made, all are counted.
TEST(CsvCells, CountsCellsPastTheMost) {
  for (const std::string line : {"a,b,c,d,e,f,g,h,i,j,k", "\"a\",b,c,d,e,f,g,h,i,j,k"}) {
    SCOPED_TRACE(line);
    std::vector<std::string_view> cells;
    std::size_t count = 0;
    std::string scratch;
    ASSERT_EQ(SplitCells(line, ',', 3, &cells, &count, &scratch), CellsResult::kOk);
    EXPECT_EQ(count, 11u);
    EXPECT_THAT(std::vector<std::string>(cells.begin(), cells.end()),
                ElementsAreArray({"a", "b", "c"}));
    // And a shorter row after it.
    ASSERT_EQ(SplitCells("x,y", ',', 3, &cells, &count, &scratch), CellsResult::kOk);
    EXPECT_EQ(count, 2u);
    EXPECT_THAT(std::vector<std::string>(cells.begin(), cells.end()), ElementsAreArray({"x", "y"}));
  }
}

TEST(CsvCells, FindsTheSeparatorOfAHeader) {
  struct Case {
    std::string header;
    char separator;
  };
  const std::vector<Case> cases = {
      {"code,date,time,price,volume", ','},
      {"code;date;time;price;volume", ';'},
      {"code\tdate\ttime\tprice", '\t'},
      {"code|date|time|price", '|'},
      {"\"a,b\";\"c,d\";e", ';'},     // separators inside quotes do not count
      {"code,date;time;price", ';'},  // the most frequent
      {"code,date;time", ','},        // a tie: the earlier candidate
      {"price", ','},                 // none: a comma
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(DetectSeparator(c.header), c.separator);
  }
}

}  // namespace
}  // namespace replay
