#include "replay/output/board.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replay/output/progress.h"

namespace replay {
namespace {

using namespace std::chrono_literals;

// Sink and clock for tests: every write kept apart, time moved by hand.
struct Screen {
  std::vector<std::string> writes;
  std::chrono::steady_clock::time_point now{};

  Sink sink() {
    return [this](std::string_view text) { writes.emplace_back(text); };
  }
  Clock clock() {
    return [this] { return now; };
  }
};

std::vector<BoardRow> Rows() {
  BoardRow up{"2330",   "586.00", "+1.00",  "+0.17%",   "12 345", "587.00",
              "584.00", "585.50", "586.00", "13:29:59", 1};
  BoardRow down{"TXFF4", "17800", "-25",   "-0.14%",   "89 012", "17850",
                "17790", "17799", "17800", "13:44:58", -1};
  BoardRow flat{"0050", "--", "--", "--", "0", "--", "--", "--", "--", "--", 0};
  return {up, down, flat};
}

TEST(BoardTest, PlainLinesAtEachShowAndNoFrames) {
  Screen screen;
  Board board(screen.sink(), /*terminal=*/false, screen.clock());
  EXPECT_FALSE(board.Due());
  board.Frame("ignored", Rows());
  EXPECT_TRUE(screen.writes.empty());

  board.Show("20240102: 1 234 trades", Rows());
  ASSERT_EQ(screen.writes.size(), 1u);
  EXPECT_EQ(screen.writes[0],
            "20240102: 1 234 trades\n"
            "code     last  change  change %  volume    high     low     bid     ask      time\n"
            "2330   586.00   +1.00    +0.17%  12 345  587.00  584.00  585.50  586.00  13:29:59\n"
            "TXFF4   17800     -25    -0.14%  89 012   17850   17790   17799   17800  13:44:58\n"
            "0050       --      --        --       0      --      --      --      --        --\n"
            "\n");
  board.Clear();  // plain lines are never erased
  board.Show("end", {});
  ASSERT_EQ(screen.writes.size(), 2u);
  EXPECT_EQ(screen.writes[1].find('\x1b'), std::string::npos);
}

TEST(BoardTest, TerminalRedrawsInPlaceAtMostTenTimesASecond) {
  Screen screen;
  Board board(screen.sink(), /*terminal=*/true, screen.clock());
  ASSERT_TRUE(board.Due());
  board.Frame("day 1", Rows());
  ASSERT_EQ(screen.writes.size(), 1u);  // one write per frame
  const std::string& first = screen.writes[0];
  EXPECT_EQ(first.rfind("day 1\x1b[K\n", 0), 0u) << "the first frame starts where the cursor is";
  // Up in green and down in red, on last, change and change %; the unchanged row uncoloured.
  EXPECT_NE(first.find("\x1b[32m586.00\x1b[0m  \x1b[32m +1.00\x1b[0m"), std::string::npos);
  EXPECT_NE(first.find("\x1b[31m  -0.14%\x1b[0m"), std::string::npos);
  EXPECT_NE(first.find("0050       --      --        --"), std::string::npos);

  screen.now += 50ms;
  EXPECT_FALSE(board.Due());
  screen.now += 50ms;
  EXPECT_TRUE(board.Due());
  board.Frame("day 1", Rows());
  ASSERT_EQ(screen.writes.size(), 2u);
  // Back over the title, the header and three rows; every line cleared to its end.
  EXPECT_EQ(screen.writes[1].rfind("\r\x1b[5Aday 1\x1b[K\n", 0), 0u);
  EXPECT_EQ(screen.writes[1].substr(screen.writes[1].size() - 4), "\x1b[K\n");

  // A day end is drawn even when not due; a shorter board clears what the longer one left.
  board.Show("day 2", {Rows()[0]});
  ASSERT_EQ(screen.writes.size(), 3u);
  EXPECT_EQ(screen.writes[2].rfind("\r\x1b[5Aday 2", 0), 0u);
  EXPECT_EQ(screen.writes[2].substr(screen.writes[2].size() - 3), "\x1b[J");

  // Clear erases the three lines just drawn so a warning can take their place; the next frame
  // starts below the warning at once instead of moving up over it.
  screen.now += 10ms;
  board.Clear();
  ASSERT_EQ(screen.writes.size(), 4u);
  EXPECT_EQ(screen.writes[3], "\r\x1b[3A\x1b[J");
  board.Clear();
  EXPECT_EQ(screen.writes.size(), 4u) << "nothing left to erase";
  EXPECT_TRUE(board.Due());
  board.Frame("day 2", Rows());
  ASSERT_EQ(screen.writes.size(), 5u);
  EXPECT_EQ(screen.writes[4].rfind("day 2\x1b[K\n", 0), 0u);
}

TEST(ProgressTest, LineTexts) {
  struct Case {
    std::int64_t done;
    std::int64_t total;
    double elapsed;
    const char* line;
  };
  const Case cases[] = {
      {0, 100000, 0.0, "[--------------------]   0%  -- trades/s  --:-- left"},
      {45000, 100000, 3.0, "[#########-----------]  45%  15 000 trades/s  0:04 left"},
      {1, 10000, 1.0, "[--------------------]   0%  1 trades/s  2:46:39 left"},
      {100000, 100000, 7200.0, "[####################] 100%  14 trades/s  0:00 left"},
      // No total: the trades read as they are replayed.
      {5, 0, 1.0, "5 trades  5 trades/s"},
      {1234567, 0, 2.0, "1 234 567 trades  617 284 trades/s"},
      {0, 0, 0.0, "0 trades  -- trades/s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Progress::Line(c.done, c.total, c.elapsed), c.line) << c.done << "/" << c.total;
  }
}

TEST(ProgressTest, DrawsOnlyOnATerminalAndAtMostTenTimesASecond) {
  Screen plain;
  Progress quiet(plain.sink(), /*terminal=*/false, 10, plain.clock());
  for (int i = 1; i <= 10; ++i) quiet.Update(i);
  quiet.Finish();
  EXPECT_TRUE(plain.writes.empty());

  Screen screen;
  Progress progress(screen.sink(), /*terminal=*/true, 10, screen.clock());
  screen.now += 1s;
  progress.Update(1);
  screen.now += 10ms;
  progress.Update(2);  // too soon
  screen.now += 100ms;
  progress.Update(3);
  progress.Update(10);  // the last trade is always shown
  ASSERT_EQ(screen.writes.size(), 3u);
  EXPECT_EQ(screen.writes[0], "\r" + Progress::Line(1, 10, 1.0) + "\x1b[K");
  EXPECT_EQ(screen.writes[2].rfind("\r[####################] 100%", 0), 0u);
  progress.Finish();
  ASSERT_EQ(screen.writes.size(), 4u);
  EXPECT_EQ(screen.writes[3], "\r\x1b[K");
}

}  // namespace
}  // namespace replay
