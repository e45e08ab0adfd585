// The stop signal of a worker thread.
#ifndef NQSERVICE_LOG_AUTO_RESET_EVENT_H_
#define NQSERVICE_LOG_AUTO_RESET_EVENT_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace NQService {

// An auto-reset event: Set wakes one wait, which clears it again. Safe for concurrent use.
class CAutoResetEvent {
 public:
  void Set();
  void Reset();
  // Waits up to `milliseconds` for the event. True when it was set (and clears it), false on
  // time-out.
  bool WaitFor(std::int32_t milliseconds);

 private:
  // Guarded by lock_.
  std::mutex lock_;
  std::condition_variable wake_;
  bool signalled_ = false;
};

}  // namespace NQService

#endif  // NQSERVICE_LOG_AUTO_RESET_EVENT_H_
