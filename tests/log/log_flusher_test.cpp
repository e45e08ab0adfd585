#include "log/log_flusher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log/log_file.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

namespace NQService {
namespace {

using testing_support::Exists;
using testing_support::Messages;
using testing_support::ReadFile;
using testing_support::TempDir;
using Lines = std::vector<std::string>;

// The flushers under test read this clock; tests move it to make files due.
std::atomic<std::int64_t> g_now{1000};
std::int64_t TestClock() { return g_now.load(); }

class LogFlusherTest : public ::testing::Test {
 protected:
  void SetUp() override { g_now = 1000; }

  // Waits until the flusher has completed `ticks` more ticks.
  void WaitTicks(std::uint64_t ticks) {
    const std::uint64_t target = flusher_.TickCount() + ticks;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (flusher_.TickCount() < target) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the flush thread does not tick";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::unique_ptr<CLogFile> Open(const std::string& name, std::int32_t period) {
    return std::make_unique<CLogFile>(dir_.path().c_str(), name.c_str(), period, &flusher_);
  }
  std::string Path(const std::string& name) const { return dir_.Sub(name + ".log"); }

  TempDir dir_;
  CLogFlusher flusher_{2, TestClock};
};

TEST_F(LogFlusherTest, PeriodDelaysTheFirstTimedFlushThenEveryTickFlushes) {
  auto log = Open("timed", 30);
  EXPECT_EQ(flusher_.EntryCount(), 1u);
  EXPECT_TRUE(flusher_.IsWorkerRunning());
  log->AddLine("one");
  WaitTicks(3);
  g_now = 1029;
  WaitTicks(3);
  EXPECT_FALSE(Exists(Path("timed")));
  EXPECT_EQ(log->QueuedLineCount(), 1u);

  g_now = 1030;
  WaitTicks(2);
  EXPECT_EQ(Messages(ReadFile(Path("timed"))), Lines{"one"});
  // The due time is not advanced: the next tick writes the next line.
  log->AddLine("two");
  WaitTicks(2);
  EXPECT_EQ(Messages(ReadFile(Path("timed"))), (Lines{"one", "two"}));
  log->AddLine("three");
  log.reset();
  EXPECT_EQ(Messages(ReadFile(Path("timed"))), (Lines{"one", "two", "three"}));
}

TEST_F(LogFlusherTest, FirstRegistrationStartsTheThreadAndTheLastStopsIt) {
  auto now = Open("zero", 0);
  EXPECT_FALSE(flusher_.HasWorker());
  auto first = Open("first", 30);
  EXPECT_TRUE(flusher_.IsWorkerRunning());
  auto second = Open("second", 5);
  EXPECT_EQ(flusher_.EntryCount(), 2u);
  first.reset();
  EXPECT_TRUE(flusher_.IsWorkerRunning());
  second.reset();
  EXPECT_FALSE(flusher_.HasWorker());
  EXPECT_EQ(flusher_.EntryCount(), 0u);

  auto again = Open("again", 30);
  EXPECT_TRUE(flusher_.IsWorkerRunning());
  const std::uint64_t ticks = flusher_.TickCount();
  WaitTicks(1);
  EXPECT_GT(flusher_.TickCount(), ticks);
  again.reset();
  EXPECT_FALSE(flusher_.HasWorker());

  EXPECT_EQ(flusher_.RemoveFile(now.get()), 0);
  EXPECT_EQ(flusher_.AddFile(nullptr), 1);
}

TEST_F(LogFlusherTest, ProcessWideFlusherServesLogFilesByDefault) {
  // Stopping the thread does not wait for its 5-second tick.
  const auto started = std::chrono::steady_clock::now();
  {
    CLogFile log(dir_.path().c_str(), "global", 30);
    EXPECT_TRUE(LogFlusher().IsWorkerRunning());
    log.AddLine("through the default flusher");
  }
  EXPECT_FALSE(LogFlusher().HasWorker());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  EXPECT_EQ(Messages(ReadFile(Path("global"))), Lines{"through the default flusher"});
}

TEST_F(LogFlusherTest, ManyCyclesOfRegisteringAndDestroying) {
  g_now = 5000;
  auto keep = Open("zero", 0);  // a file without a period does not keep the thread alive
  for (int cycle = 0; cycle < 200; ++cycle) {
    auto log = Open("cycles", cycle % 2 == 0 ? 30 : -1);  // -1: due at once
    ASSERT_TRUE(flusher_.IsWorkerRunning()) << cycle;
    log->AddLine("cycle %d", cycle);
    if (cycle % 50 == 0) WaitTicks(1);
    log.reset();
    ASSERT_FALSE(flusher_.HasWorker()) << cycle;
  }
  const Lines lines = Messages(ReadFile(Path("cycles")));
  ASSERT_EQ(lines.size(), 200u);
  for (int cycle = 0; cycle < 200; ++cycle)
    EXPECT_EQ(lines[cycle], "cycle " + std::to_string(cycle));
}

// Several threads add lines to files with and without a flush period, two of them on one path,
// while the flush thread writes the due files at every tick. Afterwards every file holds every
// line that went to it exactly once, whole, and each thread's lines in the order it added them.
TEST_F(LogFlusherTest, NothingIsLostUnderLoad) {
  struct Target {
    const char* name;
    std::int32_t period;
  };
  const Target targets[] = {{"now", 0}, {"timed", 30}, {"late", 3600}, {"pair", 0}, {"pair", 30}};
  constexpr int kTargets = 5;
  std::vector<std::unique_ptr<CLogFile>> files;
  for (const Target& t : targets) files.push_back(Open(t.name, t.period));
  g_now = 1030;  // "timed" and the second "pair" are due; "late" only written at the end

  constexpr int kThreads = 6;
  constexpr int kLines = 1500;
  const std::string padding(40, '.');
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int n = 0; n < kLines; ++n) {
        const int target = (t + n) % kTargets;
        files[target]->AddLine("t=%d n=%d to=%d %s|", t, n, target, padding.c_str());
      }
    });
  }
  for (std::thread& w : writers) w.join();
  EXPECT_GT(flusher_.TickCount(), 0u);
  files.clear();

  for (const char* name : {"now", "timed", "late", "pair"}) {
    SCOPED_TRACE(name);
    std::map<int, int> last_of_thread;
    std::set<std::pair<int, int>> seen;
    for (const std::string& message : Messages(ReadFile(Path(name)))) {
      int t = -1, n = -1, to = -1, consumed = 0;
      ASSERT_EQ(std::sscanf(message.c_str(), "t=%d n=%d to=%d %n", &t, &n, &to, &consumed), 3)
          << message;
      ASSERT_EQ(message.substr(consumed), padding + "|") << message;
      ASSERT_STREQ(targets[to].name, name) << message;
      EXPECT_TRUE(seen.insert({t, n}).second) << "twice: " << message;
      // Lines of one log file keep their order; on the shared path each file keeps its own.
      const int key = t * kTargets + to;
      auto last = last_of_thread.find(key);
      if (last != last_of_thread.end()) {
        EXPECT_GT(n, last->second) << message;
      }
      last_of_thread[key] = n;
    }
    std::size_t expected = 0;
    for (int t = 0; t < kThreads; ++t) {
      for (int n = 0; n < kLines; ++n) {
        if (std::string(targets[(t + n) % kTargets].name) == name) ++expected;
      }
    }
    EXPECT_EQ(seen.size(), expected);
  }
}

}  // namespace
}  // namespace NQService
