// nq_replay's engine: one replay run of a recorded session, the loop that plays both sides of a
// live market.
//
// The trades come one trading day at a time from a TradeSource (input/trade_stream.h): the engine
// holds the day being replayed and nothing of the days before it, so a year of ticks replays in
// the memory of one day. The --history-days days come the same way, one by one.
//
// On the proxy side it feeds every trade to a riveder::MarketFeed and ends each trading day
// there. On the host side it drives one InstrumentHost per instrument (host/instrument_host.h) as
// a front-end does: it refreshes an instrument after every trade (--refresh-ms 0), or, as a
// front-end on a timer does, once per tick of a timer at every multiple of --refresh-ms of market
// time for each instrument that has new trades, and at each day end. At each day end (after its
// final refreshes) it checks the bars against the independent fold (--check), has the outputs
// (output/run_outputs.h) write the day's live bars and shows the board; at the end the outputs
// write the final bars, the report and the dumps, and the hosts release everything in order.
//
// The hosts reach the library only through the public headers and the service object the engine
// is given (dlopen'd by the tool, linked directly by the benchmarks).
#ifndef NQSERVICE_TOOLS_REPLAY_ENGINE_ENGINE_H_
#define NQSERVICE_TOOLS_REPLAY_ENGINE_ENGINE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "market/market_feed.h"
#include "nqservice/nqservice.h"
#include "replay/host/instrument_host.h"
#include "replay/input/options.h"
#include "replay/input/session.h"
#include "replay/input/trade_stream.h"
#include "replay/output/board.h"
#include "replay/output/progress.h"
#include "replay/output/run_outputs.h"

namespace replay {

// Where the engine writes. `out` takes results (boards, check differences, the summary), `err`
// warnings, errors and the progress line. A board redraws in place and the progress line appears
// only when their stream is a terminal.
struct EngineOutput {
  Sink out;
  bool out_terminal = false;
  Sink err;
  bool err_terminal = false;
  bool write_files = true;  // false: no CSV, report or dump (benchmarks)
  // Called after each day change (the feed ended the day, every host made its day-change steps)
  // with the new trading day, before its first trade: for tests that look at the proxy between
  // days. May be empty.
  std::function<void(std::int32_t next_day)> day_changed;

  // stdout and stderr, each a terminal or not as it is.
  static EngineOutput Standard();
};

// What a run did.
struct ReplayStats {
  std::int64_t trades_replayed = 0;  // live trades the feed took, each followed by host refreshes
  std::int64_t trades_refused = 0;   // trades the feed refused
  std::int64_t history_trades = 0;   // trades fed as history, without host calls
  std::int32_t days_replayed = 0;
  std::int32_t history_days = 0;
  std::int32_t first_day = 0;  // the first and the last trading day fed, 0 when none
  std::int32_t last_day = 0;
  bool read_failed = false;      // the source stopped on an error before its end
  std::int32_t instruments = 0;  // opened through the service
  std::int32_t series = 0;       // bar series held
  std::int32_t refusals = 0;     // views answered null and subscriptions refused
  std::int64_t refreshes = 0;    // host refreshes of one instrument (quote, views, series)
  std::int64_t differences = 0;  // check lines printed
  std::int32_t series_checked = 0;
  // The live replay loop, from the series' first Rebuild to the last day end: the feed, the host's
  // refreshes, the day changes and the check. Not counted: reading the trades (the source's
  // NextDay), pacing waits (--speed), the board and the progress line, and the day's CSV files.
  double replay_seconds = 0;
  std::int32_t files_written = 0;  // CSV files and the report
  std::int32_t dumps_written = 0;  // tick dump files
  std::int32_t files_failed = 0;
};

// One replay run. Not thread-safe; one run at a time per process (the stand-in's store and the
// library's service object are process-wide). The source, the options and the service must
// outlive the engine; the engine is the source's only reader while it runs.
class Engine {
 public:
  Engine(TradeSource& source, const Options& options, ServiceEntry service, EngineOutput output);
  ~Engine();  // releases what is still held (Close)
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Once per engine. Sets up the proxy side (store reset, spread rules, instruments), opens every
  // instrument through the service with its subscriptions and views, feeds the --history-days
  // days and takes the first day to replay from the source. False with a message in `error` when
  // nothing could be replayed (no service, no instrument opened, no day left after the history
  // days, the source failed).
  bool Open(std::string* error);
  // Replays the remaining days through the feed and the host, with the day-end steps after each
  // day, taking each next day from the source once the day before has ended. False when the run
  // was stopped (--strict and a refused trade) or the source failed (reported to `err`).
  bool Replay();
  // The final outputs: bars, report and dumps.
  void Finish();
  // Releases every view and symbol (after removing the subscriptions), then the service's
  // resources. Idempotent.
  void Close();

  const ReplayStats& stats() const { return stats_; }

  // The process exit status the run deserves: 0 on success (and a passing check), 1 otherwise.
  int ExitStatus() const;
  // The closing summary lines (stdout).
  std::string Summary() const;

 private:
  struct InstrumentSlot;

  void OpenInstrument(InstrumentSlot* slot);
  // Feeds one trade; a refusal is reported (the first ones with their file line) and counted, and
  // under --strict stops the run. False when refused.
  bool Feed(InstrumentSlot& slot, const Trade& trade);
  // Feeds the --history-days days, then takes the first day to replay into day_. False with a
  // message when the source ends or fails first.
  bool FeedHistory(std::string* error);
  // The next day from the source into day_ (the day before let go first), its prices fitted for
  // the outputs. Not timed.
  bool NextDay();
  // The slot of a trade's instrument; null for a number outside the market.
  InstrumentSlot* SlotOf(const Trade& trade);
  // The host's refresh of the instrument up to the feed's trades of its day; then, with
  // check_each_refresh, the check of its series.
  void Refresh(InstrumentSlot& slot);
  // Refreshes every instrument with trades that no refresh has seen yet.
  void RefreshPending();
  void EndOfDay(std::int32_t day);
  void DayChange(std::int32_t next_day);
  void CheckDay();
  void CheckInstrument(InstrumentSlot& slot);
  // Brings the outputs' file counts into the stats.
  void CountOutputs();
  void DrawIfDue(std::int32_t day, std::int64_t done);
  std::string BoardTitle(std::int32_t day, const std::string& what) const;
  // Before other output reaches the terminal where the progress line and the board are drawn in
  // place: clears the progress line and, with `erase_board`, erases the board, so that the output
  // takes their place (the next frame is drawn below it).
  void MakeRoom(bool erase_board);
  void Message(const std::string& line);  // one line to `err`, as it is
  void Warn(const std::string& text);     // "nq_replay: warning: <text>"
  void Print(const std::string& text);

  // Set at construction.
  TradeSource& source_;
  const nqtools::MarketFile& market_;  // the source's
  const Options& options_;
  ServiceEntry service_;
  EngineOutput output_;

  riveder::MarketFeed feed_;
  NQService::INQFormatter* formatter_ = nullptr;
  std::vector<std::unique_ptr<InstrumentSlot>> slots_;  // one per market instrument, in order
  RunOutputs outputs_;                                  // over the slots' hosts
  TradingDayTrades day_;                  // the day being replayed; let go before the next is read
  bool have_day_ = false;                 // day_ holds a day not replayed yet
  std::vector<std::int32_t> days_;        // every trading day fed, history days included, in order
  std::vector<InstrumentSlot*> pending_;  // with trades no refresh has seen, in order of the first
  std::int64_t untimed_ns_ = 0;   // of the replay loop, spent on what replay_seconds leaves out
  std::unique_ptr<Board> board_;  // null under --quiet
  std::unique_ptr<Progress> progress_;  // while Replay runs
  // A call the library refused (a view answered null, a subscription 0), reported once for every
  // instrument it hit.
  struct RefusedView {
    std::string call;
    std::string consequence;
    std::string codes;
  };
  std::vector<RefusedView> refused_views_;
  std::int64_t refusals_shown_ = 0;
  bool open_ = false;
  bool closed_ = false;
  bool stopped_ = false;
  ReplayStats stats_;
};

// The whole run: Open, Replay, Finish, Close, the summary. Prints errors to the output's `err`.
// Returns the exit status (0 or 1).
int RunReplay(TradeSource& source, const Options& options, ServiceEntry service,
              EngineOutput output, ReplayStats* stats = nullptr);

// The feed's form of a session trade.
riveder::FeedTrade ToFeedTrade(const Trade& trade);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_ENGINE_ENGINE_H_
