#include "replay/output/bars_csv.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "replay/output/test_fixtures.h"
#include "support/temp_dir.h"
#include "toolkit/atomic_file.h"

namespace replay {
namespace {

using NQService::testing_support::ReadFile;
using NQService::testing_support::TempDir;
using testing_fixtures::MakeBar;

std::string TwoDecimals(double price) { return fmt::format("{:.2f}", price); }

TEST(BarsCsvTest, TextByteForByte) {
  const std::vector<Bar> bars = {
      MakeBar(20240102, 90000, 585.0, 586.5, 584.0, 586.0, 1200),
      MakeBar(20240102, 250130, 1313.7, 1313.7, 1313.7, 1313.7, 2.5),  // past midnight
      MakeBar(20240103, 0, 0.05, 0.1, 0.05, 0.1, 0),
  };
  EXPECT_EQ(BarsCsvText(bars, TwoDecimals),
            "date,time,open,high,low,close,volume\n"
            "20240102,09:00:00,585.00,586.50,584.00,586.00,1200\n"
            "20240102,25:01:30,1313.70,1313.70,1313.70,1313.70,2.5\n"
            "20240103,00:00:00,0.05,0.10,0.05,0.10,0\n");
  EXPECT_EQ(BarsCsvText({}, TwoDecimals), "date,time,open,high,low,close,volume\n");
}

TEST(BarsCsvTest, FileNameAndWholeWrite) {
  EXPECT_EQ(SanitizeFileName("TXO202406C17800"), "TXO202406C17800");
  EXPECT_EQ(SanitizeFileName("EUR/USD 1.x-y_z"), "EUR_USD_1.x-y_z");
  EXPECT_EQ(SanitizeFileName("a\xE4"
                             "b"),
            "a_b");

  TempDir dir;
  EXPECT_EQ(BarsCsvPath(dir.path(), "EUR/USD", 7), dir.path() + "/bars/EUR_USD-p7.csv");
  const std::vector<Bar> bars = {MakeBar(20240102, 90000, 1.0, 2.0, 0.5, 1.5, 3)};
  std::string error;
  ASSERT_TRUE(WriteBarsCsv(dir.path(), "EUR/USD", 7, bars, TwoDecimals, &error)) << error;
  EXPECT_EQ(ReadFile(dir.path() + "/bars/EUR_USD-p7.csv"), BarsCsvText(bars, TwoDecimals));
  // Only the file itself is left in the folder: no temporary name.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(dir.path() + "/bars")) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);

  // A folder that cannot be made fails with the path named and leaves nothing behind.
  const std::string blocker = dir.Sub("file");
  std::ofstream(blocker) << "not a folder";
  error.clear();
  EXPECT_FALSE(WriteBarsCsv(blocker, "X", 1, bars, TwoDecimals, &error));
  EXPECT_NE(error.find(blocker), std::string::npos) << error;
}

TEST(BarsCsvTest, ReplacingKeepsTheOldFileUntilTheNewOneIsComplete) {
  TempDir dir;
  std::string error;
  const std::vector<Bar> old_bars = {MakeBar(20240102, 90000, 1.0, 1.0, 1.0, 1.0, 1)};
  ASSERT_TRUE(WriteBarsCsv(dir.path(), "A", 2, old_bars, TwoDecimals, &error)) << error;
  const std::string path = BarsCsvPath(dir.path(), "A", 2);
  // A replacement that is written but never committed (an interrupted run) leaves the old file
  // as it was and no temporary file beside it.
  {
    nqtools::AtomicFile file;
    ASSERT_TRUE(file.Open(path, &error)) << error;
    ASSERT_TRUE(file.Write("date,time", &error)) << error;
    EXPECT_EQ(ReadFile(path), BarsCsvText(old_bars, TwoDecimals));
  }
  EXPECT_EQ(ReadFile(path), BarsCsvText(old_bars, TwoDecimals));
  int entries = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace replay
