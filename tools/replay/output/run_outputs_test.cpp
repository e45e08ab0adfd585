// What a run writes of its instrument hosts, over the library linked in and the market feed: the
// board's rows, the bars files (names, forms, the windows listed), links inside the output folder
// and the tick dumps that cannot be written.
#include "replay/output/run_outputs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "market/market_feed.h"
#include "nqservice/service.h"
#include "replay/input/calendar.h"
#include "replay/output/test_fixtures.h"
#include "riveder/riveder_feed.h"
#include "support/temp_dir.h"

namespace replay {
namespace {

using NQService::testing_support::ReadFile;
using NQService::testing_support::TempDir;
namespace fs = std::filesystem;

constexpr std::int32_t kDay1 = 20240603;  // a Monday
constexpr std::int32_t kDay2 = 20240604;

// 09:00-13:30 in the tests' zone (Taipei), one price decimal, trade ticks of record kind 7 (which
// has dump lines).
riveder::SymbolDef Def(const std::string& code, std::int16_t type = 1,
                       std::int32_t lot_multiplier = 1) {
  riveder::SymbolDef def;
  def.code = code;
  def.type = type;
  def.market_kind = 3;
  def.market_sub_kind = 1;
  def.price_decimals = 1;
  def.sessions = {9001330};
  def.lot_multiplier = lot_multiplier;
  def.quote_record_kind = 10;
  def.quote_record_size = 88;
  def.tick_kinds = {{1, 7, 37, true, true}};
  return def;
}

class RunOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    riveder::Reset();
    service_ = NQService::wzNQServiceGetNQService("outputs-test");
    outputs_ =
        std::make_unique<RunOutputs>(dir_.Sub("out"), "Asia/Taipei",
                                     [this](const std::string& text) { warnings_ += text + "\n"; });
  }
  void TearDown() override {
    outputs_.reset();
    hosts_.clear();
    NQService::wzNQServiceRelease();
    riveder::Reset();
  }

  // The next instrument, opened by a host of its own with `periods` and added to the outputs.
  void Add(const std::string& code, std::int32_t reference,
           std::vector<std::int32_t> periods = {1, 2, 8}, bool dump = false) {
    Add(Def(code), reference, std::move(periods), dump);
  }
  void Add(const riveder::SymbolDef& def, std::int32_t reference, std::vector<std::int32_t> periods,
           bool dump = false) {
    const std::string& code = def.code;
    ASSERT_EQ(feed_.AddInstrument(def, 1, reference), static_cast<int>(hosts_.size()));
    hosts_.push_back(std::make_unique<InstrumentHost>(code, std::move(periods), dump));
    std::vector<Refusal> refusals;
    ASSERT_TRUE(hosts_.back()->Open(service_, &refusals));
    ASSERT_TRUE(refusals.empty());
    hosts_.back()->Start();
    outputs_->Add(hosts_.back().get(), def);
  }

  // A trade of instrument `i` at `time` (Taipei) of `date`, and the host's refresh after it.
  void Trade(int i, std::int32_t date, const char* time, std::int32_t price, std::int32_t volume) {
    riveder::FeedTrade trade;
    trade.trading_date = date;
    trade.trading_seconds = testing_fixtures::Seconds(time);
    std::int64_t days = 0;
    ASSERT_TRUE(DaysOfDate(date, &days));
    trade.time_stamp = days * kSecondsPerDay + trade.trading_seconds - 8 * 3600;
    trade.price = price;
    trade.volume = volume;
    ASSERT_TRUE(feed_.Trade(i, trade));
    hosts_[static_cast<std::size_t>(i)]->Refresh(feed_.TradesToday(i));
  }

  void DayChange(std::int32_t next_day) {
    feed_.EndDay();
    for (auto& host : hosts_) host->DayChange(next_day);
  }

  std::string Out(const std::string& relative) const { return dir_.Sub("out/" + relative); }

  TempDir dir_;
  NQService::INQService* service_ = nullptr;
  riveder::MarketFeed feed_;
  std::vector<std::unique_ptr<InstrumentHost>> hosts_;
  std::unique_ptr<RunOutputs> outputs_;
  std::string warnings_;
};

// A last price above, below and equal to the reference: up, down and unchanged. An unchanged one
// is shown without a colour on a terminal.
TEST_F(RunOutputsTest, BoardRowsShowTheDirectionOfTheChange) {
  Add("UP", 1000);
  Add("DOWN", 1000);
  Add("FLAT", 1000);
  Trade(0, kDay1, "09:00:05", 1010, 1);
  Trade(1, kDay1, "09:00:06", 990, 1);
  Trade(2, kDay1, "09:00:07", 1010, 1);
  Trade(2, kDay1, "09:00:08", 1000, 2);  // back where it started
  const std::vector<BoardRow> rows = outputs_->BoardRows(service_->GetFormatter());
  ASSERT_EQ(rows.size(), 3u);
  struct Expected {
    const char* code;
    int direction;
    const char* last;
    const char* change;
    const char* percent;
  };
  const Expected expected[] = {{"UP", 1, "101.0", "+1.0", "+1.00%"},
                               {"DOWN", -1, "99.0", "-1.0", "-1.00%"},
                               {"FLAT", 0, "100.0", "0.0", "0.00%"}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].code);
    EXPECT_EQ(rows[i].code, expected[i].code);
    EXPECT_EQ(rows[i].direction, expected[i].direction);
    EXPECT_EQ(rows[i].last, expected[i].last);
    EXPECT_EQ(rows[i].change, expected[i].change);
    EXPECT_EQ(rows[i].change_percent, expected[i].percent);
  }
  const std::vector<std::string> lines = Board::Lines("title", rows, /*colour=*/true);
  ASSERT_EQ(lines.size(), 5u);  // title, header, three rows
  EXPECT_NE(lines[2].find("\x1b[32m"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("\x1b[31m"), std::string::npos) << lines[3];
  EXPECT_EQ(lines[4].find("\x1b["), std::string::npos) << lines[4];
}

// Each file in the form of its period, times as ISO 8601 with Taipei's offset; minute bars list
// the windows that traded, on the live day as in the history.
TEST_F(RunOutputsTest, BarsFilesListTheWindowsThatTraded) {
  Add("2330", 1000, {1, 2, 8});
  Trade(0, kDay1, "09:00:05", 1000, 3);
  Trade(0, kDay1, "09:00:40", 1010, 2);
  Trade(0, kDay1, "09:03:10", 1020, 1);
  // The library's live minute bars: 09:00 to 09:03, two of them without a trade.
  ASSERT_EQ(hosts_[0]->series()[1].series->GetCount(), 4);
  outputs_->WriteDayBars(kDay1);
  EXPECT_EQ(ReadFile(Out("days/20240603/2330-1m.csv")),
            "time,trade_date,open,high,low,close,volume\n"
            "2024-06-03T09:00:00+08:00,2024-06-03,100,101,100,101,5\n"
            "2024-06-03T09:03:00+08:00,2024-06-03,102,102,102,102,1\n");
  DayChange(kDay2);
  Trade(0, kDay2, "09:01:30", 1030, 4);
  outputs_->WriteFinalBars();
  EXPECT_EQ(ReadFile(Out("bars/2330-1m.csv")),
            "time,trade_date,open,high,low,close,volume\n"
            "2024-06-03T09:00:00+08:00,2024-06-03,100,101,100,101,5\n"
            "2024-06-03T09:03:00+08:00,2024-06-03,102,102,102,102,1\n"
            "2024-06-04T09:01:00+08:00,2024-06-04,103,103,103,103,4\n");
  // The tick period keeps no history: the last day's trades.
  EXPECT_EQ(ReadFile(Out("bars/2330-ticks.csv")),
            "time,trade_date,price,volume\n"
            "2024-06-04T09:01:30+08:00,2024-06-04,103,4\n");
  EXPECT_EQ(ReadFile(Out("bars/2330-1d.csv")),
            "date,open,high,low,close,volume\n"
            "2024-06-03,100,102,100,102,6\n"
            "2024-06-04,103,103,103,103,4\n");
  EXPECT_EQ(outputs_->files_written(), 3 + 3);
  EXPECT_EQ(outputs_->files_failed(), 0);
  EXPECT_EQ(warnings_, "");
}

// One unit in every period and on the board: an instrument of symbol type 7 trades lots of its
// lot multiplier's units, and its ticks, minutes, days and board volume all count units.
TEST_F(RunOutputsTest, EveryPeriodAndTheBoardCountOneUnit) {
  Add(Def("FUT", /*type=*/7, /*lot_multiplier=*/100), 1000, {1, 2, 8});
  Add(Def("OPT", /*type=*/8, /*lot_multiplier=*/50), 1000, {1, 2, 8});
  for (int i = 0; i < 2; ++i) {
    Trade(i, kDay1, "09:00:05", 1000, 3);
    Trade(i, kDay1, "09:00:40", 1010, 2);
  }
  outputs_->WriteFinalBars();
  EXPECT_EQ(ReadFile(Out("bars/FUT-ticks.csv")),
            "time,trade_date,price,volume\n"
            "2024-06-03T09:00:05+08:00,2024-06-03,100,300\n"
            "2024-06-03T09:00:40+08:00,2024-06-03,101,200\n");
  EXPECT_EQ(ReadFile(Out("bars/FUT-1m.csv")),
            "time,trade_date,open,high,low,close,volume\n"
            "2024-06-03T09:00:00+08:00,2024-06-03,100,101,100,101,500\n");
  EXPECT_EQ(ReadFile(Out("bars/FUT-1d.csv")),
            "date,open,high,low,close,volume\n2024-06-03,100,101,100,101,500\n");
  // Another type counts the volumes as traded, whatever its multiplier.
  EXPECT_EQ(ReadFile(Out("bars/OPT-1d.csv")),
            "date,open,high,low,close,volume\n2024-06-03,100,101,100,101,5\n");
  const std::vector<BoardRow> rows = outputs_->BoardRows(service_->GetFormatter());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].volume, "500");
  EXPECT_EQ(rows[1].volume, "5");
}

// Codes that make the same file name ("23/30" and "23_30"; "GC" and "gc" on a file system that
// ignores case) each get files of their own, and the renamed one is reported.
TEST_F(RunOutputsTest, EveryInstrumentWritesFilesOfItsOwn) {
  Add("23/30", 1000, {8});
  Add("23_30", 2000, {8});
  Add("gc", 3000, {8});
  Add("GC", 4000, {8});
  Trade(0, kDay1, "09:00:05", 1000, 1);
  Trade(1, kDay1, "09:00:06", 2000, 2);
  Trade(2, kDay1, "09:00:07", 3000, 3);
  Trade(3, kDay1, "09:00:08", 4000, 4);
  outputs_->WriteFinalBars();
  EXPECT_EQ(outputs_->files_written(), 4);
  const std::pair<const char*, const char*> files[] = {
      {"23_30~2-1d.csv", "2024-06-03,100,100,100,100,1"},
      {"23_30-1d.csv", "2024-06-03,200,200,200,200,2"},
      {"gc-1d.csv", "2024-06-03,300,300,300,300,3"},
      {"GC~2-1d.csv", "2024-06-03,400,400,400,400,4"}};
  for (const auto& [name, row] : files) {
    EXPECT_EQ(ReadFile(Out(std::string("bars/") + name)),
              std::string("date,open,high,low,close,volume\n") + row + "\n")
        << name;
  }
  EXPECT_EQ(outputs_->FileName(0), "23_30~2");
  EXPECT_EQ(warnings_,
            "'23_30' and '23/30' would write the same files (23_30-*.csv): the files of '23/30' "
            "are named 23_30~2-*.csv\n"
            "'gc' and 'GC' would write the same files (gc-*.csv): the files of 'GC' are named "
            "GC~2-*.csv\n");
}

// A link planted inside the output folder is not followed: every file that would go through it
// fails, is counted and reported, and nothing reaches the link's target.
TEST_F(RunOutputsTest, LinksInsideTheOutputFolderFailTheirFiles) {
  Add("2330", 1000, {1, 2});
  Trade(0, kDay1, "09:00:05", 1000, 3);
  const std::string elsewhere = dir_.Sub("elsewhere");
  fs::create_directories(Out("days"));
  fs::create_directories(elsewhere);
  fs::create_symlink(elsewhere, Out("bars"));
  fs::create_symlink(elsewhere, Out("days/20240603"));
  outputs_->WriteDayBars(kDay1);
  outputs_->WriteFinalBars();
  EXPECT_EQ(outputs_->files_written(), 0);
  EXPECT_EQ(outputs_->files_failed(), 4);
  EXPECT_NE(warnings_.find(Out("bars/2330-1m.csv") + ": cannot write into " + Out("bars") +
                           ": it is a symbolic link"),
            std::string::npos)
      << warnings_;
  EXPECT_NE(warnings_.find(Out("days/20240603/2330-ticks.csv")), std::string::npos) << warnings_;
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

// A dump the library cannot write is a failed file with its cause; a buffer that holds nothing
// is only reported; once Log is a folder the dump is written.
TEST_F(RunOutputsTest, DumpsThatCannotBeWrittenAreFailedFiles) {
  Add("TXF06", 20150, {2}, /*dump=*/true);
  Add("IDLE", 1000, {2}, /*dump=*/true);
  Trade(0, kDay1, "09:00:05", 20151, 3);
  Trade(0, kDay1, "09:01:05", 20152, 1);
  const std::string elsewhere = dir_.Sub("elsewhere");
  fs::create_directories(dir_.Sub("out"));
  fs::create_directories(elsewhere);
  const std::string log = Out("Log");
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* cause;
  };
  const Case cases[] = {
      {"a link", [&] { fs::create_symlink(elsewhere, log); },
       "it is a symbolic link, and the library writes dumps only into a real folder"},
      {"a file", [&] { std::ofstream(log) << "x"; }, "it is not a folder"},
  };
  std::int32_t failed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(log);
    c.make();
    warnings_.clear();
    outputs_->DumpBuffers();
    EXPECT_EQ(outputs_->files_failed(), ++failed);
    EXPECT_EQ(outputs_->dumps_written(), 0);
    EXPECT_EQ(warnings_, "the tick dumps of TXF06 could not be written into " + log + ": " +
                             c.cause +
                             "\nno dump for IDLE: the tick buffer holds "
                             "nothing\n");
  }
  EXPECT_TRUE(fs::is_empty(elsewhere));
  fs::remove_all(log);
  outputs_->DumpBuffers();
  EXPECT_EQ(outputs_->files_failed(), failed);
  EXPECT_EQ(outputs_->dumps_written(), 1);
  // The current directory is as it was.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_NE(std::string(cwd), dir_.Sub("out"));
}

}  // namespace
}  // namespace replay
