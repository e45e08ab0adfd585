// The replay's progress line: percent done, trades per second and time left, redrawn in place
// on a terminal and absent elsewhere (so a redirected stderr holds only warnings and errors).
#ifndef NQSERVICE_TOOLS_REPLAY_OUTPUT_PROGRESS_H_
#define NQSERVICE_TOOLS_REPLAY_OUTPUT_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "replay/output/board.h"

namespace replay {

// Counts trades done out of a known total, or without one (a total of 0 or less: the trades are
// read as they are replayed). Only a terminal sees anything: each drawing returns
// to the line's start, writes the line and clears the rest of it, at most ten times a second.
// Not thread-safe.
class Progress {
 public:
  // `clock` defaults to std::chrono::steady_clock::now; the rate counts from construction.
  Progress(Sink sink, bool terminal, std::int64_t total, Clock clock = nullptr);

  // `done` trades replayed so far; redraws when due, and always for the last trade.
  void Update(std::int64_t done);
  // Clears the line (terminal, when something was drawn) so later output starts clean.
  void Finish();

  // The line for `done` of `total` after `elapsed` seconds:
  // "[#########-----------]  45%  12 345 trades/s  0:12 left"; without a total,
  // "1 234 567 trades  12 345 trades/s".
  static std::string Line(std::int64_t done, std::int64_t total, double elapsed);

 private:
  // Set at construction.
  Sink sink_;
  bool terminal_;
  std::int64_t total_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;

  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_OUTPUT_PROGRESS_H_
