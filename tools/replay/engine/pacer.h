// The pace of --speed X: trades follow one another X times faster than their time stamps say.
#ifndef NQSERVICE_TOOLS_REPLAY_ENGINE_PACER_H_
#define NQSERVICE_TOOLS_REPLAY_ENGINE_PACER_H_

#include <cstdint>
#include <functional>

namespace replay {

// A day's first trade starts at once (never a wait across a day change), a trade the replay is
// already late for goes at once (the replay catches up), and no single wait lasts longer than
// `longest` (a session break is crossed in that time; the pace starts again from there). Not
// thread-safe.
class Pacer {
 public:
  using Now = std::function<std::int64_t()>;           // steady clock, nanoseconds
  using Sleep = std::function<void(std::int64_t ns)>;  // waits about that long

  // `speed` > 0. `now` and `sleep` default to the steady clock and the calling thread's sleep.
  explicit Pacer(double speed, std::int64_t longest_ns = 3'000'000'000, Now now = nullptr,
                 Sleep sleep = nullptr);

  // Waits until the trade at `market_ms` (milliseconds since 1970-01-01 UTC) is due.
  void Wait(std::int64_t market_ms, bool first_of_day);

 private:
  // Set at construction.
  double speed_;
  std::int64_t longest_ns_;
  Now now_;
  Sleep sleep_;

  // The anchor: a market time and the clock reading it was replayed at.
  std::int64_t market_ms_ = 0;
  std::int64_t wall_ns_ = 0;
};

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_ENGINE_PACER_H_
