/*
 * Each trade's due time is measured from an anchor that moves only at a day's first trade or after
 * a capped wait, so sleep errors do not add up.
 */
#include "replay/engine/pacer.h"

#include <chrono>
#include <thread>
#include <utility>

namespace replay {

Pacer::Pacer(double speed, std::int64_t longest_ns, Now now, Sleep sleep)
    : speed_(speed), longest_ns_(longest_ns), now_(std::move(now)), sleep_(std::move(sleep)) {
  if (!now_) {
    now_ = [] {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
  if (!sleep_) {
    sleep_ = [](std::int64_t ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); };
  }
}

void Pacer::Wait(std::int64_t market_ms, bool first_of_day) {
  const std::int64_t now = now_();
  if (first_of_day) {
    market_ms_ = market_ms;
    wall_ns_ = now;
    return;
  }
  // In double precision: a slow speed makes the gap too large for 64-bit nanoseconds.
  const double gap_ns = static_cast<double>(market_ms - market_ms_) * 1e6 / speed_;
  // At speed 10, a trade 5000 ms past the anchor is due 500 ms after it; with 200 ms gone, 300 ms
  // remain.
  const double wait = static_cast<double>(wall_ns_ - now) + gap_ns;
  if (!(wait > 0)) return;
  if (wait > static_cast<double>(longest_ns_)) {
    sleep_(longest_ns_);
    // Without a new anchor, later trades would still count the gap cut short here.
    market_ms_ = market_ms;
    wall_ns_ = now_();
    return;
  }
  sleep_(static_cast<std::int64_t>(wait));
}

}  // namespace replay
