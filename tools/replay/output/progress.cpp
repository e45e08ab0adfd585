/*
 * Draws a one-line progress display through a sink. Update decides whether a drawing is due and
 * passes the counts and the elapsed time to Line, which only formats; Finish wipes what was drawn.
 * The clock is a parameter, so time can be supplied from outside.
 */
#include "replay/output/progress.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "replay/output/bars_csv.h"

namespace replay {
namespace {

constexpr std::chrono::milliseconds kDrawInterval{100};
constexpr int kBarWidth = 20;

// Rounds before splitting, so 59.7 seconds give "1:00" and not "0:60"; 3725 seconds give
// "1:02:05".
std::string Duration(double seconds) {
  const auto s = static_cast<std::int64_t>(std::llround(seconds));
  if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

}  // namespace

Progress::Progress(Sink sink, bool terminal, std::int64_t total, Clock clock)
    : sink_(std::move(sink)), terminal_(terminal), total_(total), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
  start_ = clock_();
}

void Progress::Update(std::int64_t done) {
  if (!terminal_) return;
  const auto now = clock_();
  // The first call draws at once. Later ones wait for the interval unless done has reached a known
  // total; without a total no call can be recognized as the last.
  if (drawn_ && now - last_draw_ < kDrawInterval && (total_ <= 0 || done < total_)) return;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  sink_("\r" + Line(done, total_, elapsed) + "\x1b[K");
  drawn_ = true;
  last_draw_ = now;
}

void Progress::Finish() {
  if (terminal_ && drawn_) sink_("\r\x1b[K");
  // A second Finish then writes nothing, and a later Update draws without waiting.
  drawn_ = false;
}

std::string Progress::Line(std::int64_t done, std::int64_t total, double elapsed) {
  done = std::max<std::int64_t>(done, 0);
  if (total <= 0) {
    // No total known (trades read as they are replayed): what was done and how fast.
    if (elapsed <= 0.0 || done == 0)
      return fmt::format("{} trades  -- trades/s", GroupedCount(done));
    return fmt::format(
        "{} trades  {} trades/s", GroupedCount(done),
        GroupedCount(static_cast<std::int64_t>(std::llround(static_cast<double>(done) / elapsed))));
  }
  // Capped at 1, since more than 20 filled marks would make the count of '-' below negative and,
  // once cast, huge.
  const double fraction =
      total > 0 ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total)) : 1.0;
  // Cut off, not rounded: 999 of 1000 shows 19 marks and 99%, so a full bar means done.
  const int filled = static_cast<int>(fraction * kBarWidth);
  const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                          std::string(static_cast<std::size_t>(kBarWidth - filled), '-');
  const int percent = static_cast<int>(fraction * 100.0);
  // Without elapsed time or trades there is no rate to divide by.
  if (elapsed <= 0.0 || done == 0) {
    return fmt::format("[{}] {:3}%  -- trades/s  --:-- left", bar, percent);
  }
  // The average since the start: 450 of 1000 trades in 9 seconds make 50 a second, and the
  // remaining 550 take 11 seconds.
  const double rate = static_cast<double>(done) / elapsed;
  const double left = static_cast<double>(std::max<std::int64_t>(total - done, 0)) / rate;
  return fmt::format("[{}] {:3}%  {} trades/s  {} left", bar, percent,
                     GroupedCount(static_cast<std::int64_t>(std::llround(rate))), Duration(left));
}

}  // namespace replay
