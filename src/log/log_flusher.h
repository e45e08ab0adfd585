// The registry of log files that a background thread flushes once they are due.
#ifndef NQSERVICE_LOG_LOG_FLUSHER_H_
#define NQSERVICE_LOG_LOG_FLUSHER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "log/worker_thread.h"

namespace NQService {

class CLogFile;

// Registry of log files with a flush period, each with a due time, and the task its flush thread
// runs. A file is due from its registration time plus its flush period on; from then on every tick
// flushes it (the due time is not advanced). The thread exists while at least one file is
// registered: the first registration starts it, removing the last entry stops it.
//
// Files are not owned; a file removes itself in Close (which its destructor calls). One
// process-wide instance serves the library (LogFlusher()); tests may construct their own with a
// short tick period and a clock.
//
// Safe for concurrent use. Locks, always taken in this order and never the other way:
// worker_lock_ (starting and stopping the thread), then lock_ (the entries, held for a whole tick
// including its flushes), then a log file's own lock. The thread takes only lock_ and file locks,
// so stopping it under worker_lock_ never waits on a lock the thread needs. A tick's flushes never
// wait for a file that another opener holds; a tick may wait for a log file whose Close is
// finishing its final flush, which is bounded (about 2 seconds), so stopping the thread is too.
class CLogFlusher : public IWorkerTask {
 public:
  // Seconds since 1970-01-01 UTC.
  using Clock = std::int64_t (*)();

  // Ticks every 5000 milliseconds and reads the C library's clock.
  CLogFlusher();
  // Ticks every `tick_period_ms` milliseconds; `clock` (null: the C library's time) gives the
  // registration and tick times.
  CLogFlusher(std::int32_t tick_period_ms, Clock clock);
  // Stops the thread, then forgets every entry.
  virtual ~CLogFlusher();
  CLogFlusher(const CLogFlusher&) = delete;
  CLogFlusher& operator=(const CLogFlusher&) = delete;

  // Registers `file` for timed flushing when its flush period is not 0 and starts the thread if
  // none exists. 1 on success or when nothing is to be done, 0 when memory ran out.
  int AddFile(CLogFile* file);
  // Removes the first entry of `file`; stops the thread when no entry remains. Waits for a tick
  // that is flushing the file. 1 when an entry was removed, else 0.
  int RemoveFile(CLogFile* file);

  // IWorkerTask. OnTick flushes every due file, in registration order, and answers 0.
  std::int32_t OnStart() override;
  std::int32_t OnTick() override;
  std::int32_t OnStop() override;

  // Observers for tests and diagnostics.
  bool HasWorker() const;
  bool IsWorkerRunning() const;
  std::size_t EntryCount() const;
  // Ticks completed since construction.
  std::uint64_t TickCount() const;

 private:
  struct Entry {
    CLogFile* file;    // not owned
    std::int64_t due;  // seconds since 1970-01-01 UTC
  };

  // Called with worker_lock_ held.
  int StartWorker();
  void StopWorker();
  // Takes lock_.
  void RemoveAllEntries();
  std::int64_t Now() const;

  // Set at construction.
  const std::int32_t tick_period_ms_;
  const Clock clock_;

  // Guarded by worker_lock_. Owned; null while no thread is wanted.
  mutable std::mutex worker_lock_;
  std::unique_ptr<CWorkerThread> worker_;

  // Guarded by lock_.
  mutable std::mutex lock_;
  std::vector<Entry> entries_;

  std::atomic<std::uint64_t> ticks_{0};
};

// The process-wide flusher that log files register with by default.
CLogFlusher& LogFlusher();

}  // namespace NQService

#endif  // NQSERVICE_LOG_LOG_FLUSHER_H_
