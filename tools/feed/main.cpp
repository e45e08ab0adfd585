// nq_feed: the market-data feed over Redis Streams.
//
//   nq_feed publish   reads a market file and a trades file as nq_replay does and writes the
//                     instruments, every trade as an entry of its instrument's stream, the history
//                     at each day's end and the session's end into Redis
//   nq_feed watch     a front-end on the feed (watch.h): runs over the Redis build of the data
//                     proxy, shows the board as nq_replay does, and writes the bars, days and
//                     report nq_replay writes of the same session
//
// The address comes from the command line, else NQ_FEED, else the file NQ_FEED_FILE names, else
// redis://127.0.0.1:6379/0; the password is never printed. Results go to stdout, progress and
// errors to stderr. Exit code 0 on success, 1 when the run could not do what was asked (a file that
// cannot be read, a server that cannot be reached or refuses the login or a command; for watch also
// a check that found differences, or a process not running over the Redis build of the proxy), 2 on
// a bad command line; a watch stopped by SIGINT or SIGTERM writes what it holds and exits 128 + the
// signal's number (130, 143).
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "feed/publisher.h"
#include "feed/schedule.h"
#include "feed/watch.h"
#include "replay/input/options.h"
#include "replay/input/session.h"
#include "replay/input/trades_reader.h"
#include "replay/output/run_outputs.h"
#include "riveder_redis/feed_address.h"

namespace {

struct PublishCommand {
  replay::Options input;  // the market, the trades and their format (nq_replay's names)
  std::string url;        // empty: NQ_FEED, NQ_FEED_FILE, the default
  nqfeed::ScheduleOptions schedule;
  nqfeed::PublishOptions publish;
  bool quiet = false;
};

void AddPublish(CLI::App* app, PublishCommand* c) {
  CLI::App* sub = app->add_subcommand(
      "publish",
      "write a market and its trades into Redis: definitions, one stream entry per trade, the "
      "history at each day's end, the session's end");
  sub->option_defaults()->always_capture_default();
  sub->add_option("--market", c->input.market_path,
                  "market file (JSON): instruments, spread rules, time zone")
      ->type_name("FILE");
  sub->add_option("--trades", c->input.trades_path, "trades file (CSV with a header line)")
      ->type_name("FILE");
  sub->add_option("--url", c->url,
                  "redis://[user:password@]host:port/db (default: NQ_FEED, else the file "
                  "NQ_FEED_FILE names, else redis://127.0.0.1:6379/0)")
      ->type_name("URL");
  sub->add_option("--speed", c->publish.speed,
                  "publish at X times real time; 0: as fast as possible, pipelined")
      ->type_name("X")
      ->check(CLI::NonNegativeNumber.description(""));
  sub->add_option("--batch", c->publish.batch,
                  "trades of one instrument per stream entry, at most (1: one entry per trade; "
                  "with --speed, of the trades due at one moment)")
      ->type_name("N")
      ->check(CLI::Range(1, 1000).description(""));
  sub->add_option("--window", c->publish.window, "commands sent ahead of their replies, at most")
      ->type_name("N")
      ->check(CLI::Range(1, 1 << 20).description(""));
  sub->add_option("--keep-days", c->schedule.keep_days,
                  "after each day's end trim every stream to its last N days; 0: keep all")
      ->type_name("N")
      ->check(CLI::NonNegativeNumber.description(""));
  sub->add_option("--last-day", c->schedule.last_day,
                  "publish the trading days up to this one; 0: all")
      ->type_name("YYYYMMDD")
      ->check(CLI::NonNegativeNumber.description(""));
  sub->add_flag("--leave-open", c->schedule.leave_open,
                "do not end the last day published nor mark the session's end (default: off)");
  sub->add_option("--retry-seconds", c->publish.retry_seconds,
                  "how long a lost connection is retried before the run gives up")
      ->type_name("S")
      ->check(CLI::NonNegativeNumber.description(""));
  sub->add_flag("--reset", c->publish.reset,
                "delete the market's keys first, for a new session on the same database "
                "(default: off)");
  sub->add_flag("--strict", c->input.strict,
                "stop at the first bad trade row instead of reporting and skipping it "
                "(default: off)");
  sub->add_flag("-q,--quiet", c->quiet, "no progress line (default: off)");

  replay::TradesFormat& format = c->input.format;
  replay::Columns& columns = format.columns;
  const char* kColumns = "Trades file columns";
  const auto column = [&](const char* name, std::string& field, const char* what) {
    sub->add_option(name, field, what)->type_name("NAME")->group(kColumns);
  };
  column("--col-code", columns.code, "header of the instrument code column");
  column("--col-date", columns.date, "header of the date column (YYYYMMDD)");
  column("--col-time", columns.time, "header of the time column (HH:MM:SS[.fff], hours up to 29)");
  column("--col-price", columns.price, "header of the price column");
  column("--col-volume", columns.volume, "header of the volume column");
  column("--col-bid", columns.bid, "header of the optional bid column");
  column("--col-ask", columns.ask, "header of the optional ask column");
  sub->add_flag("--time-ms", format.time_ms,
                "the time column holds milliseconds since midnight (default: off)")
      ->group(kColumns);
  sub->add_option("--clock-zone", format.clock_zone,
                  "time zone of the file's dates and times, e.g. UTC (default: the exchange's)")
      ->type_name("ZONE")
      ->group(kColumns);
  sub->add_option("--code", format.code,
                  "the code of every row, for a file without a code column (default: none)")
      ->type_name("CODE")
      ->group(kColumns);
  sub->add_option("--date", format.date,
                  "the date of every row, for a file without a date column (default: none)")
      ->type_name("YYYYMMDD")
      ->default_str("")
      ->group(kColumns);
}

struct WatchCommand {
  std::string url;  // empty: NQ_FEED, NQ_FEED_FILE, the default
  nqfeed::WatchOptions options;
};

void AddWatch(CLI::App* app, WatchCommand* c) {
  CLI::App* sub = app->add_subcommand(
      "watch",
      "a front-end on the feed: opens the published instruments over the Redis build of the data "
      "proxy, shows the board, and writes the bars, days and report nq_replay writes, until the "
      "publisher ends the session or SIGINT/SIGTERM");
  sub->option_defaults()->always_capture_default();
  sub->add_option("url,--url", c->url,
                  "redis://[user:password@]host:port/db (default: NQ_FEED, else the file "
                  "NQ_FEED_FILE names, else redis://127.0.0.1:6379/0)")
      ->type_name("URL");
  c->options.library_path = replay::BuiltLibraryPath();
  replay::AddPeriodsOption(sub, &c->options.periods);
  sub->add_option("--out", c->options.out_dir, "folder for the bars, days and report")
      ->type_name("DIR");
  sub->add_flag("--check", c->options.check,
                "check every series against bars folded from the trades read again from the "
                "streams, at each day end (default: off)");
  sub->add_flag("--dump", c->options.dump,
                "also keep raw tick buffers and write their dumps at the end (default: off)");
  sub->add_flag("-q,--quiet", c->options.quiet, "no live board (default: off)");
  sub->add_option("--library", c->options.library_path, "the service library to load")
      ->type_name("FILE");
}

// The signal that asked the watch to stop, 0 while none.
volatile sig_atomic_t g_stop_signal = 0;
void OnStopSignal(int signal) { g_stop_signal = signal; }

// The address of the command line's URL, else of the environment (NQ_FEED, NQ_FEED_FILE, the
// default); nothing, said on stderr without the password, when it is bad.
std::optional<riveder::redis::FeedAddress> ResolveAddress(const std::string& url) {
  std::string error;
  std::optional<riveder::redis::FeedAddress> address =
      url.empty() ? riveder::redis::FeedAddressFromEnvironment(&error)
                  : riveder::redis::ParseFeedUrl(url, &error);
  if (!address) fmt::print(stderr, "nq_feed: {}\n", error);
  return address;
}

int RunWatch(WatchCommand& c) {
  std::optional<riveder::redis::FeedAddress> address = ResolveAddress(c.url);
  if (!address) return 2;
  // The proxy reads its address from the environment when it starts.
  if (!c.url.empty()) ::setenv("NQ_FEED", c.url.c_str(), 1);
  c.options.address = *address;
  std::vector<std::int32_t>& periods = c.options.periods;
  std::sort(periods.begin(), periods.end());
  periods.erase(std::unique(periods.begin(), periods.end()), periods.end());

  struct sigaction action {};
  action.sa_handler = &OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return nqfeed::Watch(
      c.options, replay::EngineOutput::Standard(), [] { return static_cast<int>(g_stop_signal); },
      nullptr);
}

int RunPublish(PublishCommand& c) {
  std::optional<riveder::redis::FeedAddress> address = ResolveAddress(c.url);
  if (!address) return 2;
  c.publish.address = *address;

  std::string error;
  replay::Session session;
  replay::ReadStats read;
  if (!replay::LoadSession(c.input, &session, &read, &error)) {
    fmt::print(stderr, "nq_feed: {}\n", error);
    return 1;
  }
  const auto to_stderr = [](const std::string& line) { fmt::print(stderr, "{}\n", line); };
  nqfeed::Schedule schedule;
  if (!nqfeed::BuildSchedule(session, c.schedule, &schedule, &error, to_stderr)) {
    fmt::print(stderr, "nq_feed: {}\n", error);
    return 1;
  }
  c.publish.progress = !c.quiet && isatty(2) != 0;
  c.publish.outside = replay::OutOfSessionCounts(read, c.input.trades_path, session.market);
  nqfeed::PublishStats stats;
  if (!nqfeed::Publish(session, schedule, c.publish, &stats, &error, to_stderr)) {
    fmt::print(stderr, "nq_feed: {}\n", error);
    return 1;
  }
  const double rate =
      stats.write_seconds > 0 ? static_cast<double>(stats.trades_sent) / stats.write_seconds : 0;
  fmt::print(
      "published {} trades of {} instruments over {} trading days to {} in {:.3f} s "
      "({:.0f} trades/s); {} trades were there already\n",
      stats.trades_sent, session.market.instruments.size(), schedule.days.size(),
      c.publish.address.Display(), stats.write_seconds, rate, stats.trades_present);
  if (schedule.refused > 0) {
    fmt::print("{} trades refused by the market feed were not published\n", schedule.refused);
  }
  if (stats.reconnects > 0) fmt::print("{} reconnections\n", stats.reconnects);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A lost connection shows as a failed write (and is resumed), not as a killed process.
  signal(SIGPIPE, SIG_IGN);
  try {
    CLI::App app("The market-data feed over Redis Streams.", "nq_feed");
    app.require_subcommand(1);
    PublishCommand publish;
    AddPublish(&app, &publish);
    WatchCommand watch;
    AddWatch(&app, &watch);
    try {
      app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
      return app.exit(e) == 0 ? 0 : 2;
    }
    if (app.got_subcommand("publish")) return RunPublish(publish);
    if (app.got_subcommand("watch")) return RunWatch(watch);
    return 2;
  } catch (const std::exception& e) {
    fmt::print(stderr, "nq_feed: {}\n", e.what());
    return 1;
  }
}
