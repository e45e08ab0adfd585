// nq_feed watch: a front-end on the feed. It runs over the Redis build of the data proxy and holds
// every instrument of the published market as nq_replay's engine does (one InstrumentHost each,
// replay/host), refreshing an instrument once per notification round of the proxy in which it
// changed (the proxy's notifications coalesce), and writes what the in-process replay writes of
// its hosts (replay/output's RunOutputs): each day's live bars, the final bars, the report.
//
// Trading days as the in-process replay has them: the watcher keeps the proxy's reader within
// the day it shows (NQFeedSetLimit), so that every instrument's trades of a day reach its views
// before any instrument's day ends and none of the next day's do. A day is complete once the
// publisher has ended it for every instrument (the control stream) and the reader has read every
// stream up to that day's end; then the watcher refreshes what changed, checks the bars (--check),
// writes the day's bars and shows the board, lets the reader apply the day ends, and opens the
// next day the streams hold, reloading the hosts' history as a front-end does at a day change.
// After the day the publisher ended the session with, it writes the final bars and the report
// and returns; the last day stays live, as in the in-process replay.
//
// The check folds the trades read again from the streams over a connection of its own
// (stream_trades.h), not what the proxy made of them, so it checks the proxy's reader and market
// feed as well as the library. The written prices show as many decimals as the trades read so
// far need (the in-process replay takes every trade of its file; the same once the session is
// published before the day is written).
//
// Threads: everything runs on the calling thread, except the proxy's reader, whose messages are
// queued and shown by the calling thread.
#ifndef NQSERVICE_TOOLS_FEED_WATCH_H_
#define NQSERVICE_TOOLS_FEED_WATCH_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "nqservice/constants.h"
#include "replay/engine/engine.h"
#include "riveder_redis/feed_address.h"

namespace nqfeed {

struct WatchOptions {
  riveder::redis::FeedAddress address;
  std::string library_path;  // the service library to load
  // 1..16, ascending, each once
  std::vector<std::int32_t> periods{NQService::Period::kTicks, NQService::Period::kMinute1,
                                    NQService::Period::kMinute5, NQService::Period::kDay};
  std::string out_dir = "watch-out";
  bool check = false;
  bool dump = false;   // raw tick buffers and their dumps
  bool quiet = false;  // no board
};

struct WatchStats {
  std::int64_t trades = 0;    // trades the proxy applied
  std::int32_t days = 0;      // days completed
  std::int32_t open_day = 0;  // the day shown when the watch stopped before its end; 0 otherwise
  std::int32_t instruments = 0;
  std::int32_t series = 0;
  std::int64_t refreshes = 0;
  std::int64_t differences = 0;
  std::int32_t files_written = 0;
  std::int32_t dumps_written = 0;
  std::int32_t files_failed = 0;
  int signal = 0;  // the signal that stopped the watch, 0 when it ran to the session's end
};

// Exit statuses of a watch.
inline constexpr int kWatchOk = 0;
inline constexpr int kWatchFailed = 1;  // a check difference, a file not written, no feed
// Stopped by SIGINT or SIGTERM after writing what it held: 128 + the signal's number, as a shell
// shows a command that signal ended.
inline int WatchInterrupted(int signal) { return 128 + signal; }

// Watches until the publisher's session end, or until `interrupted` answers a signal number
// (asked several times a second). Results go to `output.out`, warnings, errors and the progress
// line to `output.err`. Returns the exit status. `stats` may be null.
int Watch(const WatchOptions& options, replay::EngineOutput output,
          const std::function<int()>& interrupted, WatchStats* stats);

}  // namespace nqfeed

#endif  // NQSERVICE_TOOLS_FEED_WATCH_H_
