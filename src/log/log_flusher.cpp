/*
 * Keeps a list of log files with due times and runs one background thread that flushes those that
 * are due. Registering creates the thread if there is none, and removing the last entry joins it.
 * Two locks split the work: one serialises starting and stopping, the other guards the entries,
 * and the tick takes only the second.
 */
#include "log/log_flusher.h"

#include <ctime>
#include <exception>
#include <new>

#include "log/log_file.h"

namespace NQService {
namespace {

constexpr std::int32_t kTickPeriodMs = 5000;

}  // namespace

CLogFlusher::CLogFlusher() : CLogFlusher(kTickPeriodMs, nullptr) {}

CLogFlusher::CLogFlusher(std::int32_t tick_period_ms, Clock clock)
    : tick_period_ms_(tick_period_ms), clock_(clock) {}

CLogFlusher::~CLogFlusher() {
  {
    std::lock_guard<std::mutex> hold(worker_lock_);
    // Joins the thread while lock_ is free, since a tick in progress may still need it to finish.
    StopWorker();
  }
  RemoveAllEntries();
}

std::int64_t CLogFlusher::Now() const {
  return clock_ != nullptr ? clock_() : static_cast<std::int64_t>(std::time(nullptr));
}

int CLogFlusher::AddFile(CLogFile* file) {
  if (file == nullptr || file->GetFlushPeriod() == 0) return 1;
  std::lock_guard<std::mutex> hold_worker(worker_lock_);
  {
    std::lock_guard<std::mutex> hold(lock_);
    try {
      // Registered at 1000 with a period of 60, a file is due at 1060. Registering it twice makes
      // two entries, each needing its own removal.
      entries_.push_back(Entry{file, Now() + file->GetFlushPeriod()});
    } catch (const std::bad_alloc&) {
      return 0;
    }
  }
  if (worker_ == nullptr) return StartWorker();
  return 1;
}

int CLogFlusher::RemoveFile(CLogFile* file) {
  std::lock_guard<std::mutex> hold_worker(worker_lock_);
  bool removed = false;
  bool empty = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->file == file) {
        entries_.erase(it);
        removed = true;
        break;
      }
    }
    empty = entries_.empty();
  }
  // lock_ is released: the thread may be finishing a tick that needs it.
  if (empty) StopWorker();
  return removed ? 1 : 0;
}

int CLogFlusher::StartWorker() {
  if (worker_ != nullptr) return 1;
  try {
    worker_ = std::make_unique<CWorkerThread>(this);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // Set before the thread starts, so that its first wait already uses this period and not the
  // worker's default of 1000.
  worker_->SetPeriod(tick_period_ms_);
  // A thread that cannot be created leaves the worker in place without one; the files are still
  // written when they are destroyed, and the next start after the last removal tries again.
  worker_->StartThread();
  return 1;
}

void CLogFlusher::StopWorker() { worker_.reset(); }

void CLogFlusher::RemoveAllEntries() {
  std::lock_guard<std::mutex> hold(lock_);
  entries_.clear();
}

std::int32_t CLogFlusher::OnStart() { return 0; }
std::int32_t CLogFlusher::OnStop() { return 0; }

std::int32_t CLogFlusher::OnTick() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    const std::int64_t now = Now();
    for (const Entry& entry : entries_) {
      // Flushing under lock_ makes RemoveFile wait, so a file cannot be unregistered in the middle
      // of its flush.
      if (entry.due <= now) entry.file->Flush();
    }
  }
  // Pairs with the acquire load in TickCount: whoever sees the new count also sees the effects of
  // that tick.
  ticks_.fetch_add(1, std::memory_order_release);
  return 0;
}

bool CLogFlusher::HasWorker() const {
  std::lock_guard<std::mutex> hold(worker_lock_);
  return worker_ != nullptr;
}

bool CLogFlusher::IsWorkerRunning() const {
  std::lock_guard<std::mutex> hold(worker_lock_);
  return worker_ != nullptr && worker_->IsRunning();
}

std::size_t CLogFlusher::EntryCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_.size();
}

std::uint64_t CLogFlusher::TickCount() const { return ticks_.load(std::memory_order_acquire); }

}  // namespace NQService
