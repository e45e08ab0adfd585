#include "log/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace NQService {
namespace {

// A flag that threads wait for: Open sets it and wakes every waiter.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      open_ = true;
    }
    wake_.notify_all();
  }
  // Waits until the gate is open or `limit` has passed; true when it is open.
  bool WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(lock_);
    return wake_.wait_for(hold, limit, [this] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool open_ = false;
};

// Counts what the worker calls; the first tick throws.
class CountingTask : public IWorkerTask {
 public:
  std::int32_t start_result = 0;
  int end_after_ticks = -1;    // OnTick answers -1 at this tick; -1: never
  Gate* hold_ticks = nullptr;  // each tick waits for this gate (up to 10 seconds) when set

  std::atomic<int> starts{0};
  std::atomic<int> ticks{0};
  std::atomic<int> finished_ticks{0};
  std::atomic<int> stops{0};

  std::int32_t OnStart() override {
    ++starts;
    return start_result;
  }
  std::int32_t OnTick() override {
    const int n = ++ticks;
    if (hold_ticks != nullptr) hold_ticks->WaitFor(std::chrono::seconds(10));
    ++finished_ticks;
    if (n == 1) throw std::runtime_error("tick failed");
    return n == end_after_ticks ? -1 : 0;
  }
  std::int32_t OnStop() override {
    ++stops;
    return 0;
  }
};

template <typename Done>
bool WaitFor(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool WaitUntil(const std::atomic<int>& value, int at_least) {
  return WaitFor([&] { return value.load() >= at_least; });
}

TEST(WorkerThreadTest, TicksPastAThrowingTickUntilStoppedAndStartsAgain) {
  CountingTask task;
  CWorkerThread worker(&task);
  EXPECT_EQ(worker.GetPeriod(), 1000);
  worker.SetPeriod(1);
  EXPECT_FALSE(worker.IsRunning());
  ASSERT_EQ(worker.StartThread(), 1);
  EXPECT_EQ(worker.StartThread(), 1);  // already running: no second thread
  EXPECT_TRUE(worker.IsRunning());
  ASSERT_TRUE(WaitUntil(task.ticks, 3));
  worker.StopThread();
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_EQ(task.starts.load(), 1);
  EXPECT_EQ(task.stops.load(), 1);

  // The stop event was consumed: a new thread runs until told to stop again.
  const int ticks = task.ticks.load();
  ASSERT_EQ(worker.StartThread(), 1);
  ASSERT_TRUE(WaitUntil(task.ticks, ticks + 3));
  worker.StopThread();
  worker.StopThread();  // no thread: nothing happens
  EXPECT_EQ(task.starts.load(), 2);
  EXPECT_EQ(task.stops.load(), 2);
}

// A thread that ended on its own no longer counts as running, and StartThread starts a new one
// instead of answering for the ended thread.
TEST(WorkerThreadTest, NegativeResultsEndTheThread) {
  {
    CountingTask task;
    task.start_result = -1;
    CWorkerThread worker(&task);
    worker.SetPeriod(1);
    ASSERT_EQ(worker.StartThread(), 1);
    ASSERT_TRUE(WaitFor([&] { return !worker.IsRunning(); }));
    EXPECT_EQ(task.starts.load(), 1);
    ASSERT_EQ(worker.StartThread(), 1);
    ASSERT_TRUE(WaitUntil(task.starts, 2));
    // The thread has made its last call to the task once it no longer counts as running.
    ASSERT_TRUE(WaitFor([&] { return !worker.IsRunning(); }));
    worker.StopThread();
    EXPECT_EQ(task.ticks.load(), 0);
    EXPECT_EQ(task.stops.load(), 0);  // a refused start skips OnStop
  }
  {
    CountingTask task;
    task.end_after_ticks = 2;
    CWorkerThread worker(&task);
    worker.SetPeriod(1);
    ASSERT_EQ(worker.StartThread(), 1);
    ASSERT_TRUE(WaitFor([&] { return !worker.IsRunning(); }));
    EXPECT_EQ(task.ticks.load(), 2);
    EXPECT_EQ(task.stops.load(), 1);  // OnStop came before the thread stopped counting as running

    // A new thread ticks until it ends on its own again, at the fourth tick in all.
    task.end_after_ticks = 4;
    ASSERT_EQ(worker.StartThread(), 1);
    ASSERT_TRUE(WaitFor([&] { return !worker.IsRunning(); }));
    EXPECT_EQ(task.starts.load(), 2);
    EXPECT_EQ(task.ticks.load(), 4);
    EXPECT_EQ(task.stops.load(), 2);
  }  // the destructor joins the ended thread
}

// Stopping waits for the tick in progress instead of abandoning the thread, so the task and the
// worker are never used after they are gone. The tick is held at a gate while another thread
// stops the worker: the stop must not return before the gate opens.
TEST(WorkerThreadTest, StopWaitsForTheTickInProgress) {
  CountingTask task;
  Gate tick_gate;
  task.hold_ticks = &tick_gate;
  Gate stopped;
  std::atomic<int> finished_at_stop{-1};
  {
    CWorkerThread worker(&task);
    worker.SetPeriod(1);
    ASSERT_EQ(worker.StartThread(), 1);
    ASSERT_TRUE(WaitUntil(task.ticks, 1));  // the tick has begun and waits at the gate
    std::thread stopper([&] {
      worker.StopThread();
      finished_at_stop = task.finished_ticks.load();
      stopped.Open();
    });
    // A stop that abandoned the thread would return at once; one that waits does not return
    // while the tick is held.
    EXPECT_FALSE(stopped.WaitFor(std::chrono::milliseconds(200)));
    tick_gate.Open();
    EXPECT_TRUE(stopped.WaitFor(std::chrono::seconds(10)));
    stopper.join();
    EXPECT_FALSE(worker.IsRunning());
  }
  EXPECT_EQ(finished_at_stop.load(), task.ticks.load());
  EXPECT_EQ(task.finished_ticks.load(), task.ticks.load());
  EXPECT_EQ(task.stops.load(), 1);
}

}  // namespace
}  // namespace NQService
