/*
 * Keeps one flag under a mutex: setting it wakes a waiter, and the wait that sees it clears it, so
 * repeated sets before a wait count once.
 */
#include "log/auto_reset_event.h"

#include <chrono>

namespace NQService {

void CAutoResetEvent::Set() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    signalled_ = true;
  }
  // Notified after the lock is released, so the woken thread need not block on it.
  wake_.notify_one();
}

void CAutoResetEvent::Reset() {
  std::lock_guard<std::mutex> hold(lock_);
  signalled_ = false;
}

bool CAutoResetEvent::WaitFor(std::int32_t milliseconds) {
  std::unique_lock<std::mutex> hold(lock_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // The flag is tested before sleeping, so an earlier Set is not lost and 0 milliseconds just
  // polls.
  if (!wake_.wait_until(hold, deadline, [this] { return signalled_; })) return false;
  signalled_ = false;
  return true;
}

}  // namespace NQService
