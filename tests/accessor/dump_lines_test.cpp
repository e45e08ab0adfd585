/*
 * Checks the text that DumpTickRecords writes for tick kinds 7, 9 and 12, and that it writes
 * nothing for other kinds or unusable input. Record packs fields by offset, and the fixture's Dump
 * sends the records through a short-lived log in a temporary directory and reads the messages back
 * for comparison. The log is destroyed before its file is read. All dumps of one test share the
 * file dump.log, so a test that expects exact lines removes it between cases.
 */
#include "accessor/dump_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/coding.h"
#include "log/log_file.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

namespace NQService {
namespace {

using testing_support::Messages;
using testing_support::ReadFile;
using testing_support::TempDir;

struct Field {
  int offset;
  std::int32_t value;
  int width;  // 4 or 1
};

// Starts from zeros and stores each field at its offset; a width other than 1 means four bytes.
// Offsets are not checked, so the caller must keep offset + width within size.
std::vector<std::uint8_t> Record(int size, std::initializer_list<Field> fields) {
  std::vector<std::uint8_t> r(static_cast<std::size_t>(size), 0);
  for (const Field& f : fields) {
    if (f.width == 1) {
      StoreI8(r.data() + f.offset, f.value);
    } else {
      StoreI32(r.data() + f.offset, f.value);
    }
  }
  return r;
}

class DumpLinesTest : public ::testing::Test {
 protected:
  // The messages a log file with flush period 0 received from DumpTickRecords.
  std::vector<std::string> Dump(std::int32_t kind, const std::vector<std::uint8_t>& records,
                                std::int32_t count, int* result) {
    {
      // The block ends the log's life before the file is read back.
      CLogFile log(dir_.path().c_str(), "dump", 0, nullptr);
      *result = DumpTickRecords(kind, &log, records.data(), count);
    }
    return Messages(ReadFile(dir_.Sub("dump.log")));
  }

  TempDir dir_;
};

TEST_F(DumpLinesTest, LinesOfThePrintingKinds) {
  // Time is seconds since midnight: 34205 = 9 * 3600 + 30 * 60 + 5 prints as 093005. The byte 66
  // is the letter B. The values at 16 and 20 print as Bid and Ask, with Ask first in the line.
  const auto kind7 = Record(37, {{0, 34205, 4},
                                 {4, 1234, 4},
                                 {8, 10, 4},
                                 {12, 1000, 4},
                                 {16, 1233, 4},
                                 {20, 1235, 4},
                                 {24, 5, 4},
                                 {28, 66, 1}});
  // Fields left out stay 0 and are still printed, as P:0 and TV:0 show. The negative values check
  // that the sign survives.
  const auto kind7_percent = Record(37, {{0, 3600, 4}, {8, -7, 4}, {28, '%', 1}, {24, -1, 4}});
  const auto kind7_nul = Record(37, {{0, 34205, 4},
                                     {4, 1234, 4},
                                     {8, 10, 4},
                                     {12, 1000, 4},
                                     {16, 1233, 4},
                                     {20, 1235, 4},
                                     {24, 5, 4},
                                     {28, 0, 1}});
  std::vector<std::uint8_t> kind9;
  // The field at 4 becomes 1, 11, 21 and 31, so each line shows that its index and its record
  // belong together. The line starts with the fields at 12 and 16 and then prints those at 4 and
  // 8.
  for (int i = 0; i < 4; ++i) {
    const auto r = Record(20, {{0, 0, 4}, {4, 1 + i * 10, 4}, {8, 2, 4}, {12, 3, 4}, {16, 4, 4}});
    kind9.insert(kind9.end(), r.begin(), r.end());
  }
  // 86399 is the last second of the day, 235959. The field at 8 prints before the one at 4.
  const auto kind12 = Record(12, {{0, 86399, 4}, {4, 7, 4}, {8, 9, 4}});
  struct Case {
    std::int32_t kind;
    // Points at the local records above, which outlive the table.
    const std::vector<std::uint8_t>* records;
    std::int32_t count;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {7, &kind7, 1, {"[0] T:093005, P:1234, V:10, TV:1000, InOut:B, Ask:1235, Bid:1233, Dif:5"}},
      // A line is never used as a format: a '%' in it is printed as it is.
      {7, &kind7_percent, 1, {"[0] T:010000, P:0, V:-7, TV:0, InOut:%, Ask:0, Bid:0, Dif:-1"}},
      // An in/out byte of 0 prints nothing and keeps the rest of the line.
      {7,
       &kind7_nul,
       1,
       {"[0] T:093005, P:1234, V:10, TV:1000, InOut:, Ask:1235, Bid:1233, Dif:5"}},
      {9,
       &kind9,
       4,
       {"[0] T:000000, TAC:3, TAS:4, TBC:1, TBS:2", "[1] T:000000, TAC:3, TAS:4, TBC:11, TBS:2",
        "[2] T:000000, TAC:3, TAS:4, TBC:21, TBS:2", "[3] T:000000, TAC:3, TAS:4, TBC:31, TBS:2"}},
      {12, &kind12, 1, {"[0] T:235959, FiveAS:9, FiveBS:7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.front());
    // Starts at -1, a value the function is not expected to answer, so the check below proves that
    // it was set.
    int result = -1;
    EXPECT_EQ(Dump(c.kind, *c.records, c.count, &result), c.lines);
    EXPECT_EQ(result, 1);
    // A file left behind would mix its lines into the next case, so a failed removal ends the
    // test.
    ASSERT_EQ(std::remove(dir_.Sub("dump.log").c_str()), 0);
  }
  // No NUL byte reaches the file.
  int result = 0;
  Dump(7, kind7_nul, 1, &result);
  // Searches the raw file rather than the parsed messages, so a NUL anywhere in it is found.
  EXPECT_EQ(ReadFile(dir_.Sub("dump.log")).find('\0'), std::string::npos);
}

TEST_F(DumpLinesTest, NothingWrittenForOtherKindsEmptyCountsOrNoLogFile) {
  const std::vector<std::uint8_t> records(64, 1);
  struct Case {
    std::int32_t kind;
    std::int32_t count;
    int result;
  };
  // For a printing kind, a count of 0 or below is a success with nothing to do and answers 1.
  // Other kinds answer 0, including 0 and 46, which lie just outside the range 1 to 45.
  for (const Case& c : {Case{7, 0, 1}, Case{12, -3, 1}, Case{1, 1, 0}, Case{25, 2, 0},
                        Case{0, 1, 0}, Case{46, 1, 0}}) {
    SCOPED_TRACE(c.kind);
    int result = -1;
    EXPECT_TRUE(Dump(c.kind, records, c.count, &result).empty());
    EXPECT_EQ(result, c.result);
    // A log that received no line does not even create its file, which makes the missing file
    // proof that nothing was written.
    EXPECT_FALSE(testing_support::Exists(dir_.Sub("dump.log")));
  }
  // Kind 7 with a good record answers 0 here only because the log is null.
  EXPECT_EQ(DumpTickRecords(7, nullptr, records.data(), 1), 0);
  CLogFile log(dir_.path().c_str(), "dump", 0, nullptr);
  EXPECT_EQ(DumpTickRecords(9, &log, nullptr, 1), 0);
  // This log is still alive, so its queue is checked instead of the file.
  EXPECT_EQ(log.QueuedLineCount(), 0u);
}

}  // namespace
}  // namespace NQService
