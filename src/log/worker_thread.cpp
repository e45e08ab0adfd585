#include "log/worker_thread.h"

#include <exception>
#include <system_error>

namespace NQService {

CWorkerThread::CWorkerThread(IWorkerTask* task) : task_(task) {}

CWorkerThread::~CWorkerThread() { StopThread(); }

void CWorkerThread::SetPeriod(std::int32_t milliseconds) {
  period_ms_.store(milliseconds < 1 ? 1 : milliseconds, std::memory_order_relaxed);
}

std::int32_t CWorkerThread::GetPeriod() const { return period_ms_.load(std::memory_order_relaxed); }

int CWorkerThread::StartThread() {
  if (thread_.joinable()) {
    if (IsRunning()) return 1;
    // The thread ended on its own and is returning or has returned: reap it, then start anew.
    StopThread();
  }
  if (task_ == nullptr) return 0;
  stop_event_.Reset();
  running_self_.store(this, std::memory_order_release);
  try {
    thread_ = std::thread(&CWorkerThread::ThreadMain, this);
  } catch (const std::exception&) {
    running_self_.store(nullptr, std::memory_order_release);
    return 0;
  }
  return 1;
}

void CWorkerThread::StopThread() {
  if (!thread_.joinable()) return;
  stop_event_.Set();
  // Waits for the tick in progress however long it takes: see the class comment.
  try {
    thread_.join();
  } catch (const std::system_error&) {
    // Only a join from the worker's own thread fails, which the contract rules out. The thread
    // object must not be destroyed while joinable, so it is released; the thread is ending anyway.
    thread_.detach();
  }
  running_self_.store(nullptr, std::memory_order_release);
}

bool CWorkerThread::IsRunning() const {
  return running_self_.load(std::memory_order_acquire) != nullptr;
}

void CWorkerThread::ThreadMain(CWorkerThread* self) {
  // However the thread ends, it has made its last call to the task once this runs.
  struct EndMark {
    CWorkerThread* self;
    ~EndMark() { self->running_self_.store(nullptr, std::memory_order_release); }
  } end_mark{self};
  IWorkerTask* task = self->task_;
  try {
    if (task->OnStart() < 0) return;
  } catch (...) {
    return;
  }
  for (;;) {
    if (self->stop_event_.WaitFor(self->GetPeriod())) break;
    try {
      if (task->OnTick() < 0) break;
    } catch (...) {
      // A failing tick does not end the thread.
    }
  }
  try {
    task->OnStop();
  } catch (...) {
  }
}

}  // namespace NQService
