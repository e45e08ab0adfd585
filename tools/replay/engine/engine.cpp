#include "replay/engine/engine.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <utility>

#include "replay/engine/pacer.h"
#include "replay/input/calendar.h"
#include "replay/output/bars_csv.h"
#include "replay/output/check.h"
#include "replay/output/reference_bars.h"
#include "riveder/riveder_feed.h"

namespace replay {
namespace {

// Refused trades shown one by one; the rest are counted.
constexpr std::int64_t kRefusalsShown = 20;
// Trades between two looks at the clock for the board and the progress line.
constexpr std::int64_t kClockStride = 64;

std::string Plural(std::int64_t n, const char* one, const char* many) {
  return fmt::format("{} {}", GroupedCount(n), n == 1 ? one : many);
}

std::int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

EngineOutput EngineOutput::Standard() {
  EngineOutput output;
  output.out = FdSink(1);
  output.out_terminal = IsTerminal(1);
  output.err = FdSink(2);
  output.err_terminal = IsTerminal(2);
  return output;
}

riveder::FeedTrade ToFeedTrade(const Trade& trade) {
  riveder::FeedTrade t;
  t.trading_date = trade.trading_date;
  t.trading_seconds = trade.trading_seconds;
  t.time_stamp = trade.time_stamp;
  t.price = trade.price;
  t.volume = trade.volume;
  t.bid = trade.bid;
  t.ask = trade.ask;
  return t;
}

// One instrument of the market: its number at the feed, its host and what the engine keeps of it.
struct Engine::InstrumentSlot {
  InstrumentSlot(const nqtools::Instrument* market_instrument, const Options& options)
      : instrument(market_instrument),
        host(market_instrument->def.code, options.periods, options.dump) {}

  const nqtools::Instrument* instrument;
  int feed = -1;  // the feed's number; -1 when the feed did not take it
  InstrumentHost host;
  bool pending = false;                 // has trades that no refresh has seen (on pending_)
  std::unique_ptr<ReferenceFold> fold;  // with --check, once the host opened
};

Engine::Engine(TradeSource& source, const Options& options, ServiceEntry service,
               EngineOutput output)
    : source_(source),
      market_(source.market()),
      options_(options),
      service_(service),
      output_(std::move(output)),
      outputs_(options.out_dir, market_.time_zone,
               [this](const std::string& text) { Warn(text); }) {}

Engine::~Engine() { Close(); }

void Engine::Print(const std::string& text) {
  if (output_.out) output_.out(text);
}

void Engine::MakeRoom(bool erase_board) {
  if (progress_) progress_->Finish();
  if (erase_board && board_) board_->Clear();
}

void Engine::Message(const std::string& line) {
  if (!output_.err) return;
  // A board drawn in place on the same terminal would overwrite the message: erase it first; the
  // next frame is drawn below the message.
  MakeRoom(output_.out_terminal && output_.err_terminal);
  output_.err(line + "\n");
}

void Engine::Warn(const std::string& text) { Message("nq_replay: warning: " + text); }

void Engine::CountOutputs() {
  stats_.files_written = outputs_.files_written();
  stats_.dumps_written = outputs_.dumps_written();
  stats_.files_failed = outputs_.files_failed();
}

bool Engine::Open(std::string* error) {
  if (open_) {
    *error = "the engine was opened already";
    return false;
  }
  if (service_.service == nullptr) {
    *error = "the library gave no service object";
    return false;
  }
  for (const std::string& code : options_.report_codes) {
    const auto& instruments = market_.instruments;
    if (std::none_of(instruments.begin(), instruments.end(),
                     [&code](const nqtools::Instrument& i) { return i.def.code == code; })) {
      *error = fmt::format("--report-codes: '{}' is not an instrument of the market", code);
      return false;
    }
  }
  open_ = true;
  closed_ = false;

  // The proxy side: a fresh store holding this market alone.
  riveder::Reset();
  riveder::EnableJournal(false);
  riveder::SetSpreadRules(market_.spread_rules);
  // The formatter loads the spread rules when it is created: let it be created anew for these.
  if (service_.release != nullptr) service_.release();
  formatter_ = service_.service->GetFormatter();

  const auto& instruments = market_.instruments;
  for (std::size_t i = 0; i < instruments.size(); ++i) {
    auto slot = std::make_unique<InstrumentSlot>(&instruments[i], options_);
    slot->feed = feed_.AddInstrument(instruments[i].def, instruments[i].lot_size,
                                     instruments[i].reference_price);
    if (slot->feed < 0) {
      Warn(fmt::format("{}: the market feed does not take this instrument; its trades are skipped",
                       instruments[i].def.code));
    }
    outputs_.Add(&slot->host, instruments[i].def);
    slots_.push_back(std::move(slot));
  }
  for (auto& slot : slots_) {
    if (slot->feed >= 0) OpenInstrument(slot.get());
  }
  for (const RefusedView& view : refused_views_) {
    Warn(fmt::format("{} was refused for {}: {}", view.call, view.codes, view.consequence));
  }
  if (stats_.instruments == 0) {
    *error = "no instrument could be opened through the service";
    return false;
  }
  return FeedHistory(error);
}

void Engine::OpenInstrument(InstrumentSlot* slot) {
  const std::string& code = slot->instrument->def.code;
  std::vector<Refusal> refusals;
  if (!slot->host.Open(service_.service, &refusals)) {
    Warn(
        fmt::format("{}: the library could not open the symbol (CreateSymbol gave null); the "
                    "replay goes on without it",
                    code));
    return;
  }
  ++stats_.instruments;
  stats_.series += static_cast<std::int32_t>(slot->host.series().size());
  // Each kind of refusal is reported once, naming the instruments it hit.
  for (Refusal& refusal : refusals) {
    ++stats_.refusals;
    const auto same =
        std::find_if(refused_views_.begin(), refused_views_.end(),
                     [&refusal](const RefusedView& view) { return view.call == refusal.call; });
    if (same != refused_views_.end()) {
      same->codes += ", " + code;
    } else {
      refused_views_.push_back(
          RefusedView{std::move(refusal.call), std::move(refusal.consequence), code});
    }
  }

  const NQService::NQSymbolInfo* info = slot->host.info();
  if (options_.check && formatter_ != nullptr && info != nullptr) {
    NQService::INQFormatter* formatter = formatter_;
    const std::int32_t stored = slot->host.price_decimals();
    // The library's own display value of a price: the tick size's decimals, then the text read
    // back, exactly as its views and series turn prices into numbers.
    slot->fold = std::make_unique<ReferenceFold>(
        slot->instrument->def, [formatter, info, stored](std::int32_t price) {
          std::int32_t decimals = 0;
          formatter->GetTickSize(info, price, &decimals);
          return formatter->PriceTextValue(price, 10, stored, decimals);
        });
  }
}

Engine::InstrumentSlot* Engine::SlotOf(const Trade& trade) {
  if (trade.instrument < 0 || static_cast<std::size_t>(trade.instrument) >= slots_.size()) {
    return nullptr;
  }
  return slots_[static_cast<std::size_t>(trade.instrument)].get();
}

bool Engine::NextDay() {
  // The day that ended goes before the next is read: a source reading ahead holds its next day
  // meanwhile, and the two must not add up with this one.
  std::vector<Trade>().swap(day_.trades);
  have_day_ = source_.NextDay(&day_);
  if (!have_day_) return false;
  days_.push_back(day_.date);
  if (stats_.first_day == 0) stats_.first_day = day_.date;
  stats_.last_day = day_.date;
  outputs_.FitDecimals(day_.trades, formatter_);
  return true;
}

bool Engine::FeedHistory(std::string* error) {
  // The history days one by one, as the live ones come: each day's trades go to the feed and the
  // fold, the feed ends the day, and the day's trades give their place to the next day's.
  const std::int32_t days = std::max(options_.history_days, 0);
  while (stats_.history_days < days && !stopped_) {
    if (!NextDay()) break;
    for (auto& slot : slots_) {
      if (slot->fold) slot->fold->BeginDay(day_.date);
    }
    for (const Trade& trade : day_.trades) {
      InstrumentSlot* slot = SlotOf(trade);
      if (slot == nullptr || slot->feed < 0) continue;
      if (!Feed(*slot, trade)) {
        if (stopped_) break;
        continue;
      }
      ++stats_.history_trades;
      if (slot->fold) slot->fold->Add(trade);
    }
    feed_.EndDay();
    ++stats_.history_days;
    have_day_ = false;
  }
  // A run that --strict stopped replays nothing, and its exit status says so.
  if (stopped_) return true;
  if (source_.error().empty() && NextDay()) return true;
  if (!source_.error().empty()) {
    stats_.read_failed = true;
    *error = source_.error();
  } else if (days > 0) {
    *error = fmt::format("--history-days {} leaves no day to replay: the session has {}", days,
                         Plural(stats_.history_days, "trading day", "trading days"));
  } else {
    *error = "the session has no trading day to replay";
  }
  return false;
}

bool Engine::Feed(InstrumentSlot& slot, const Trade& trade) {
  if (feed_.Trade(slot.feed, ToFeedTrade(trade))) return true;
  ++stats_.trades_refused;
  if (refusals_shown_ < kRefusalsShown) {
    ++refusals_shown_;
    const bool late = trade.time_stamp > std::numeric_limits<std::int32_t>::max();
    Message(fmt::format("{}:{}: the market feed refused this trade of {} (trading day {}, {}){}",
                        options_.trades_path, trade.line, slot.instrument->def.code,
                        trade.trading_date, TimeText(Hhmmss(trade.trading_seconds)),
                        late ? ": its time lies past the feed's 32-bit clock (2038-01-19)" : ""));
  } else if (refusals_shown_ == kRefusalsShown) {
    ++refusals_shown_;
    Warn("more trades refused; the summary counts them");
  }
  if (options_.strict) {
    Message("nq_replay: --strict: the run stops at the first refused trade");
    stopped_ = true;
  }
  return false;
}

bool Engine::Replay() {
  if (!open_ || closed_) return false;
  const bool boards = !options_.quiet;
  board_ = boards ? std::make_unique<Board>(output_.out, output_.out_terminal) : nullptr;
  // The days still to come are not known before they are read: the progress line counts trades.
  progress_ = std::make_unique<Progress>(output_.err, boards && output_.err_terminal, 0);
  std::optional<Pacer> pacer;
  if (options_.speed > 0) pacer.emplace(options_.speed);

  const std::int64_t cadence = options_.refresh_ms;  // of the host's timer; 0: none

  const std::int64_t start = SteadyNanos();
  untimed_ns_ = 0;
  // Time spent on what the replay's figure leaves out.
  const auto untimed = [this](auto&& work) {
    const std::int64_t from = SteadyNanos();
    work();
    untimed_ns_ += SteadyNanos() - from;
  };
  // A front-end loads a series' history and lays its live part out before the first update.
  for (auto& slot : slots_) slot->host.Start();
  std::int64_t done = 0;
  while (have_day_ && !stopped_) {
    const std::int32_t day = day_.date;
    for (auto& slot : slots_) {
      if (slot->fold) slot->fold->BeginDay(day);
    }
    bool first = true;
    // The timer's next tick, in milliseconds of market time (UTC). It starts again with each day:
    // the trading days of instruments dated by their first session's end (an evening open) begin
    // before other instruments' previous day is over.
    std::int64_t next_tick = std::numeric_limits<std::int64_t>::min();
    std::int64_t since_clock = 0;
    // A paced replay looks at the clock after every trade: trades come slowly then.
    const std::int64_t stride = pacer ? 1 : kClockStride;
    for (const Trade& trade : day_.trades) {
      const std::int64_t market_ms = trade.time_stamp * 1000 + trade.millis;
      if (pacer) untimed([&] { pacer->Wait(market_ms, first); });
      first = false;
      ++done;
      // A timer tick at or before this trade's time: the front-end refreshes what it was told of
      // since the last tick before the proxy takes the trade.
      if (cadence > 0 && market_ms >= next_tick) {
        RefreshPending();
        next_tick = (FloorDiv(market_ms, cadence) + 1) * cadence;
      }
      InstrumentSlot* slot = SlotOf(trade);
      if (slot == nullptr || slot->feed < 0) continue;
      if (!Feed(*slot, trade)) {
        if (stopped_) break;
        continue;
      }
      ++stats_.trades_replayed;
      if (slot->fold) slot->fold->Add(trade);
      if (cadence == 0) {
        Refresh(*slot);
      } else if (!slot->pending) {
        slot->pending = true;
        pending_.push_back(slot);
      }
      if (++since_clock >= stride) {
        since_clock = 0;
        untimed([&] {
          DrawIfDue(day, done);
          progress_->Update(done);
        });
      }
    }
    if (stopped_) break;
    // The day's end: what the timer has not refreshed yet is refreshed before the check.
    RefreshPending();
    EndOfDay(day);
    untimed([&] { progress_->Update(done); });
    ++stats_.days_replayed;
    // The next day is read only now: the day just replayed gives its place to it.
    bool next = false;
    untimed([&] { next = NextDay(); });
    if (!next) {
      if (!source_.error().empty()) {
        stats_.read_failed = true;
        Message("nq_replay: " + source_.error());
      }
      break;
    }
    DayChange(day_.date);
    // The day's closing board stays on the terminal; the next day's is drawn below it.
    if (boards && output_.out_terminal) {
      board_ = std::make_unique<Board>(output_.out, output_.out_terminal);
    }
  }
  have_day_ = false;
  const std::int64_t elapsed = SteadyNanos() - start - untimed_ns_;
  progress_->Finish();
  progress_.reset();
  stats_.replay_seconds = static_cast<double>(std::max<std::int64_t>(elapsed, 0)) / 1e9;
  return !stopped_ && !stats_.read_failed;
}

void Engine::Refresh(InstrumentSlot& slot) {
  slot.pending = false;
  if (!slot.host.opened()) return;
  ++stats_.refreshes;
  slot.host.Refresh(feed_.TradesToday(slot.feed));
  if (options_.check && options_.check_each_refresh) CheckInstrument(slot);
}

void Engine::RefreshPending() {
  for (InstrumentSlot* slot : pending_) Refresh(*slot);
  pending_.clear();
}

void Engine::DrawIfDue(std::int32_t day, std::int64_t done) {
  if (!board_ || !board_->Due()) return;
  // The board is drawn where the progress line was; the progress line follows it.
  MakeRoom(false);
  board_->Frame(BoardTitle(day, fmt::format("{} trades", GroupedCount(done))),
                outputs_.BoardRows(formatter_));
}

std::string Engine::BoardTitle(std::int32_t day, const std::string& what) const {
  return fmt::format("{}  trading day {}  {}",
                     market_.description.empty() ? "nq_replay" : market_.description, day, what);
}

void Engine::EndOfDay(std::int32_t day) {
  if (options_.check) CheckDay();
  const std::int64_t from = SteadyNanos();
  if (output_.write_files) {
    outputs_.WriteDayBars(day);
    CountOutputs();
  }
  if (board_) {
    MakeRoom(false);
    board_->Show(BoardTitle(day, "close"), outputs_.BoardRows(formatter_));
  }
  untimed_ns_ += SteadyNanos() - from;
}

void Engine::DayChange(std::int32_t next_day) {
  // What a front-end does when the proxy starts a new trading day: the day's ticks are gone and
  // its bars are history now (see InstrumentHost::DayChange).
  feed_.EndDay();
  for (auto& slot : slots_) slot->host.DayChange(next_day);
  if (output_.day_changed) output_.day_changed(next_day);
}

void Engine::CheckDay() {
  for (auto& slot : slots_) CheckInstrument(*slot);
}

void Engine::CheckInstrument(InstrumentSlot& slot) {
  if (!slot.fold) return;
  for (const InstrumentHost::Series& s : slot.host.series()) {
    const std::vector<std::string> lines = Check(
        slot.instrument->def.code, s.period, s.series->GetBars(), s.series->GetCount(), *slot.fold);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    if (!text.empty()) {
      MakeRoom(output_.out_terminal);
      Print(text);
    }
    stats_.differences += static_cast<std::int64_t>(lines.size());
  }
}

void Engine::Finish() {
  if (!open_ || closed_ || !output_.write_files) return;
  outputs_.WriteFinalBars();
  ReportSummary summary;
  summary.market = market_.description;
  summary.time_zone = market_.time_zone;
  summary.up_color = ResolveUpColor(options_.up_color, market_.up_color);
  summary.days = days_;
  summary.trades = stats_.trades_replayed + stats_.history_trades;
  summary.checked = options_.check;
  summary.differences = stats_.differences;
  summary.out_of_session = OutOfSessionCounts(source_.stats(), options_.trades_path, market_);
  outputs_.WriteReport(summary, formatter_, market_, options_.report_codes);
  if (options_.dump) outputs_.DumpBuffers();
  CountOutputs();
}

void Engine::Close() {
  if (!open_ || closed_) return;
  closed_ = true;
  for (auto& slot : slots_) slot->host.Release();
  formatter_ = nullptr;
  if (service_.release != nullptr) service_.release();
}

int Engine::ExitStatus() const {
  if (stopped_ || stats_.read_failed || stats_.files_failed > 0) return 1;
  if (options_.check && (stats_.differences > 0 || stats_.series == 0)) return 1;
  return 0;
}

std::string Engine::Summary() const {
  std::string text;
  const double rate = stats_.replay_seconds > 0
                          ? static_cast<double>(stats_.trades_replayed) / stats_.replay_seconds
                          : 0.0;
  text += fmt::format("replayed {} over {} through {} and {} in {:.2f} s ({} trades/s)\n",
                      Plural(stats_.trades_replayed, "trade", "trades"),
                      Plural(stats_.days_replayed, "day", "days"),
                      Plural(stats_.instruments, "instrument", "instruments"),
                      Plural(stats_.series, "series", "series"), stats_.replay_seconds,
                      GroupedCount(static_cast<std::int64_t>(rate)));
  if (options_.refresh_ms > 0) {
    text += fmt::format(
        "host refreshes: {} (each instrument with new trades once per {} ms of market time, and "
        "at each day end)\n",
        GroupedCount(stats_.refreshes), GroupedCount(options_.refresh_ms));
  }
  if (stats_.history_days > 0) {
    text += fmt::format("history: {} of {} fed before the replay\n",
                        Plural(stats_.history_trades, "trade", "trades"),
                        Plural(stats_.history_days, "day", "days"));
  }
  if (stats_.trades_refused > 0) {
    text += fmt::format("refused by the market feed: {}\n",
                        Plural(stats_.trades_refused, "trade", "trades"));
  }
  if (options_.check) {
    if (stats_.series == 0) {
      text += "check: no series to check (the library gave no bar series)\n";
    } else {
      text += fmt::format("check: {} over {}, {}\n", Plural(stats_.series, "series", "series"),
                          Plural(stats_.days_replayed, "day", "days"),
                          Plural(stats_.differences, "difference", "differences"));
    }
  }
  if (output_.write_files) {
    if (stats_.series > 0) {
      text += fmt::format("bars: {}/bars (final), {}/days (each day's live bars)\n",
                          options_.out_dir, options_.out_dir);
    }
    text += fmt::format("report: {}\n", ReportPath(options_.out_dir));
    if (options_.dump) {
      text += fmt::format("dumps: {} in {}/Log\n", Plural(stats_.dumps_written, "file", "files"),
                          options_.out_dir);
    }
  }
  return text;
}

int RunReplay(TradeSource& source, const Options& options, ServiceEntry service,
              EngineOutput output, ReplayStats* stats) {
  const Sink err = output.err;
  const Sink out = output.out;
  Engine engine(source, options, service, std::move(output));
  std::string error;
  if (!engine.Open(&error)) {
    if (err) err("nq_replay: " + error + "\n");
    engine.Close();
    if (stats != nullptr) *stats = engine.stats();
    return 1;
  }
  engine.Replay();
  engine.Finish();
  engine.Close();
  if (out) out(engine.Summary());
  if (stats != nullptr) *stats = engine.stats();
  return engine.ExitStatus();
}

}  // namespace replay
