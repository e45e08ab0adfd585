// A thread that runs one task: its start, then a tick at a fixed period, then its stop.
#ifndef NQSERVICE_LOG_WORKER_THREAD_H_
#define NQSERVICE_LOG_WORKER_THREAD_H_

#include <atomic>
#include <cstdint>
#include <thread>

#include "log/auto_reset_event.h"

namespace NQService {

// What a worker thread runs. Each operation returns a signed result; a negative OnStart ends the
// thread before any tick, a negative OnTick ends the tick loop. Implementations are destroyed
// through their own type, never through this interface.
class IWorkerTask {
 public:
  virtual std::int32_t OnStart() = 0;
  virtual std::int32_t OnTick() = 0;
  virtual std::int32_t OnStop() = 0;

 protected:
  ~IWorkerTask() = default;
};

// Runs `task` on a thread of its own: OnStart, then OnTick every period (milliseconds) until the
// stop event is set or a tick answers a negative value, then OnStop. An exception thrown by a tick
// is caught and dropped; the loop goes on.
//
// The task is not owned and must outlive the worker. StartThread and StopThread are called by the
// owner only (one thread at a time), never from the worker's own thread; the running thread reads
// the period and the stop event.
//
// Stopping never abandons the thread. A stopped worker waits until its thread has returned, however
// long the tick in progress takes: the platform has no safe way to terminate a thread, and a
// terminated or detached thread could still be inside the task or touch this object after both are
// destroyed. A tick that takes longer than 5000 milliseconds thus delays StopThread (and the
// destruction of the worker) until the tick returns; tasks keep their ticks short and never wait
// for anything that the stopping thread holds.
class CWorkerThread {
 public:
  explicit CWorkerThread(IWorkerTask* task);
  // StopThread, then the event goes.
  virtual ~CWorkerThread();
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;

  // Time between ticks in milliseconds; 1000 after construction. Values below 1 count as 1.
  void SetPeriod(std::int32_t milliseconds);
  std::int32_t GetPeriod() const;

  // 1 when the thread runs (already or now), 0 when it cannot be created. A thread that ended on
  // its own is joined first and a new one started.
  int StartThread();
  // Tells the thread to stop and returns once it has ended. Nothing happens without a thread.
  void StopThread();
  // Whether the thread runs: true from a successful StartThread until the thread has made its last
  // call to the task, whether it ended on its own (a negative OnStart or OnTick) or was stopped.
  bool IsRunning() const;

 private:
  static void ThreadMain(CWorkerThread* self);

  // Set at construction.
  IWorkerTask* const task_;

  // Read by the running thread; written by the owner.
  std::atomic<std::int32_t> period_ms_{1000};
  CAutoResetEvent stop_event_;
  // This worker while its thread runs, null otherwise: set by StartThread, cleared by the thread
  // itself when it ends (and by StopThread after joining it).
  std::atomic<CWorkerThread*> running_self_{nullptr};

  // Used by the owner only.
  std::thread thread_;
};

}  // namespace NQService

#endif  // NQSERVICE_LOG_WORKER_THREAD_H_
