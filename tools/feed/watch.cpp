#include "feed/watch.h"

#include <fmt/format.h>
#include <hiredis/hiredis.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "feed/feed_api.h"
#include "feed/publisher.h"
#include "feed/stream_trades.h"
#include "replay/engine/exchange_zone.h"
#include "replay/host/instrument_host.h"
#include "replay/output/bars_csv.h"
#include "replay/output/board.h"
#include "replay/output/check.h"
#include "replay/output/progress.h"
#include "replay/output/reference_bars.h"
#include "replay/output/report_html.h"
#include "replay/output/run_outputs.h"
#include "riveder_redis/redis_connection.h"
#include "riveder_redis/stream_layout.h"
#include "toolkit/service_library.h"

namespace nqfeed {
namespace {

namespace layout = riveder::redis;
using riveder::redis::Reply;

constexpr int kConnectTimeoutMs = 2000;
constexpr int kReplyTimeoutMs = 10000;
constexpr int kWaitMs = 100;         // one wait for the proxy's news, between looks at signals
constexpr int kMarketPollMs = 200;   // between looks for a market not published yet
constexpr int kInterruptIdleMs = 1000;  // how long a stopped watch lets the reader catch up
constexpr int kTradesRetryMs = 30000;   // how long the trades are tried again over a lost link

std::string Plural(std::int64_t n, const char* one, const char* many) {
  return fmt::format("{} {}", replay::GroupedCount(n), n == 1 ? one : many);
}

std::int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The reader's messages, queued on its thread and shown by the watcher's. Never destroyed: the
// reader may still write one while the process ends.
struct MessageQueue {
  std::mutex mu;
  std::deque<std::string> lines;
};
MessageQueue& Messages() {
  static MessageQueue* const queue = new MessageQueue();
  return *queue;
}
void QueueMessage(const char* line, void* /*context*/) {
  MessageQueue& q = Messages();
  const std::lock_guard<std::mutex> lock(q.mu);
  q.lines.emplace_back(line);
}

// The fields of a hash reply (names and values alternating).
std::map<std::string, std::string> HashFields(const Reply& reply) {
  std::map<std::string, std::string> out;
  if (!reply.IsArray()) return out;
  const redisReply* r = reply.get();
  for (std::size_t i = 0; i + 1 < r->elements; i += 2) {
    out[std::string(layout::ReplyText(r->element[i]))] =
        std::string(layout::ReplyText(r->element[i + 1]));
  }
  return out;
}

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t comma = std::min(text.find(',', pos), text.size());
    if (comma > pos) out.push_back(text.substr(pos, comma - pos));
    pos = comma + 1;
  }
  return out;
}

class Watcher {
 public:
  Watcher(const WatchOptions& options, replay::EngineOutput output,
          std::function<int()> interrupted)
      : options_(options),
        output_(std::move(output)),
        interrupted_(std::move(interrupted)) {}

  ~Watcher() { Close(); }

  // Everything before the first day: the market, the time zone, the service and its proxy, the
  // instruments. An exit status when the watch cannot go on (or was stopped), nullopt otherwise.
  std::optional<int> Open();
  // The days, until the session's end or a signal.
  void Run();
  // The final bars, the report, the dumps and the summary; then releases everything.
  int Finish();
  const WatchStats& stats() const { return stats_; }

 private:
  struct Slot {
    explicit Slot(std::string c, const WatchOptions& options)
        : code(std::move(c)), host(code, options.periods, options.dump) {}
    std::string code;
    replay::InstrumentHost host;
    std::optional<layout::InstrumentDef> def;
    std::unique_ptr<replay::ReferenceFold> fold;  // with --check, once the host opened
    NQFeedChange state{};                          // the newest change the proxy told of
    std::uint64_t refreshed = 0;                   // the change the last refresh saw
    std::uint64_t reload_seen = 0;                 // the newest reload that was expected
    bool reload_warned = false;
  };

  int Stopped() {
    if (signal_ == 0 && interrupted_) signal_ = interrupted_();
    return signal_;
  }
  bool LoadMarket(std::string* error);
  bool LoadDefinitions(std::string* error);
  void OpenSlot(Slot& slot);
  // Reads the proxy's changes since the last read into the slots.
  void Ingest();
  // Waits for the proxy's news (at most kWaitMs), shows the reader's messages, reads the changes.
  void WaitForNews();
  // Waits until the reader has read every stream up to its end or to the limit; false when
  // stopped first (or, with a bound, when it passed).
  bool WaitIdle(int bound_ms = -1);
  // One refresh of every instrument that changed on the day shown since its last refresh.
  void RefreshChanged();
  // The smallest trading day a stream holds back, after `after`; 0 when none.
  std::int32_t NextWaitingDay(std::int32_t after) const;
  void OpenDay(std::int32_t day, bool first);
  void CloseDay();
  void ReadTrades();
  void Draw();
  std::string Title(const std::string& what) const;
  std::int64_t TradesApplied() const;
  void ShowReaderMessages();
  void MakeRoom(bool erase_board);
  void Message(const std::string& line);
  void Warn(const std::string& text) { Message("nq_feed: warning: " + text); }
  void Print(const std::string& text) {
    if (output_.out) output_.out(text);
  }
  void Close();

  // Set at construction.
  const WatchOptions& options_;
  replay::EngineOutput output_;
  std::function<int()> interrupted_;

  layout::Connection connection_;  // the watcher's own, for the market and the trades
  std::string description_;
  std::string zone_;
  std::string up_color_;  // the market's, for the report
  std::optional<std::vector<replay::OutOfSessionCount>> outside_;  // the publisher's reader's
  std::vector<std::string> codes_;
  std::int64_t total_trades_ = 0;  // the publisher's session, 0 when it does not say
  nqtools::ServiceLibrary library_;
  FeedApi api_;
  replay::ServiceEntry service_;
  NQService::INQFormatter* formatter_ = nullptr;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::map<std::string, Slot*> by_code_;
  // The market as the report reads it: the published definitions in the market's order.
  nqtools::MarketFile market_;
  std::optional<replay::RunOutputs> outputs_;  // once the market's zone is known
  std::unique_ptr<StreamTrades> trades_;
  std::unique_ptr<replay::Board> board_;
  std::unique_ptr<replay::Progress> progress_;
  std::vector<NQFeedChange> changes_;
  std::uint64_t seen_ = 0;  // the newest change read
  std::int32_t day_ = 0;    // the day shown; 0 before the first
  std::vector<std::int32_t> days_;
  int signal_ = 0;
  bool opened_ = false;
  bool closed_ = false;
  bool session_ended_ = false;
  std::int64_t start_ns_ = 0;
  WatchStats stats_;
};

void Watcher::MakeRoom(bool erase_board) {
  if (progress_) progress_->Finish();
  if (erase_board && board_) board_->Clear();
}

void Watcher::Message(const std::string& line) {
  if (!output_.err) return;
  MakeRoom(output_.out_terminal && output_.err_terminal);
  output_.err(line + "\n");
}

void Watcher::ShowReaderMessages() {
  std::deque<std::string> lines;
  {
    MessageQueue& q = Messages();
    const std::lock_guard<std::mutex> lock(q.mu);
    lines.swap(q.lines);
  }
  for (const std::string& line : lines) Message("nq_feed: feed: " + line);
}

bool Watcher::LoadMarket(std::string* error) {
  bool said = false;
  while (true) {
    Reply market = connection_.Command({"HGETALL", layout::MarketKey()});
    if (!market) {
      *error = connection_.error();
      return false;
    }
    std::map<std::string, std::string> fields = HashFields(market);
    if (!fields.empty()) {
      description_ = fields["description"];
      zone_ = fields["zone"];
      up_color_ = fields["up"];
      outside_ = DecodeOutside(fields["outside"]);
      codes_ = SplitCommas(fields["codes"]);
      layout::ParseInt64(fields["trades"], &total_trades_);
      return true;
    }
    if (!said) {
      Message(fmt::format("nq_feed: waiting for a market to be published at {}",
                          options_.address.Display()));
      said = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kMarketPollMs));
    if (Stopped() != 0) return true;
  }
}

bool Watcher::LoadDefinitions(std::string* error) {
  Reply defs = connection_.Command({"HGETALL", layout::InstrumentsKey()});
  if (!defs) {
    *error = connection_.error();
    return false;
  }
  const std::map<std::string, std::string> texts = HashFields(defs);
  if (codes_.empty()) {
    // A market that does not list its order: the codes' order.
    for (const auto& [code, text] : texts) codes_.push_back(code);
  }
  for (const std::string& code : codes_) {
    auto slot = std::make_unique<Slot>(code, options_);
    const auto it = texts.find(code);
    layout::InstrumentDef def;
    std::string why;
    if (it != texts.end() && layout::DecodeInstrument(it->second, &def, &why)) {
      slot->def = std::move(def);
    }
    by_code_[code] = slot.get();
    nqtools::Instrument instrument;
    if (slot->def) {
      instrument.def = slot->def->def;
      instrument.lot_size = slot->def->lot_size;
      instrument.reference_price = slot->def->reference_price;
    } else {
      instrument.def.code = code;
    }
    outputs_->Add(&slot->host, instrument.def);
    market_.instruments.push_back(std::move(instrument));
    slots_.push_back(std::move(slot));
  }
  return true;
}

std::optional<int> Watcher::Open() {
  std::string error;
  if (!connection_.Open(options_.address, kConnectTimeoutMs, kReplyTimeoutMs)) {
    Message("nq_feed: " + connection_.error());
    return kWatchFailed;
  }
  if (!LoadMarket(&error)) {
    Message("nq_feed: " + error);
    return kWatchFailed;
  }
  if (Stopped() != 0) return WatchInterrupted(signal_);

  // The library breaks its time stamps down in the process's time zone: set it first.
  nqtools::MarketFile market;
  market.time_zone = zone_;
  std::string note;
  if (!replay::UseExchangeTimeZone(market, replay::TradesFormat{}, &note, &error)) {
    Message("nq_feed: " + error);
    return kWatchFailed;
  }
  if (!note.empty()) Message("nq_feed: " + note);
  market.description = description_;
  market.up_color = up_color_;
  market_ = std::move(market);
  outputs_.emplace(options_.out_dir, zone_, [this](const std::string& text) { Warn(text); });

  if (!library_.Load(options_.library_path, &error)) {
    Message("nq_feed: " + error);
    return kWatchFailed;
  }
  if (!api_.Find(options_.library_path, &error)) {
    Message("nq_feed: " + error + "; a front-end gets it by the loader's path (LD_LIBRARY_PATH "
            "naming the folder of the Redis build's libriveder)");
    return kWatchFailed;
  }
  api_.set_message_sink(&QueueMessage, nullptr);
  // Nothing is applied before the watcher knows the first day.
  api_.set_limit(0, 0);
  if (api_.start() == 0) {
    NQFeedStatus status{};
    api_.get_status(&status);
    ShowReaderMessages();
    if (status.connected == 0) {
      Message(fmt::format("nq_feed: the feed at {} cannot be read: {}", status.address,
                          status.last_error[0] != '\0' ? status.last_error : "not connected"));
      return kWatchFailed;
    }
  }
  // The definitions come with the market; the reader may be a moment behind.
  while (true) {
    NQFeedStatus status{};
    api_.get_status(&status);
    if (status.definitions_loaded != 0) break;
    WaitForNews();
    if (Stopped() != 0) return WatchInterrupted(signal_);
  }
  if (!LoadDefinitions(&error)) {
    Message("nq_feed: " + error);
    return kWatchFailed;
  }
  // Every change told of so far, now that each instrument has its slot.
  seen_ = 0;
  Ingest();

  service_.service = library_.get_service()(std::string("nq_feed watch"));
  service_.release = library_.release();
  if (service_.service == nullptr) {
    Message("nq_feed: the library gave no service object");
    return kWatchFailed;
  }
  opened_ = true;
  formatter_ = service_.service->GetFormatter();
  for (auto& slot : slots_) OpenSlot(*slot);
  if (stats_.instruments == 0) {
    Message("nq_feed: no instrument could be opened through the service");
    return kWatchFailed;
  }
  std::vector<std::string> codes;
  for (const auto& slot : slots_) codes.push_back(slot->code);
  trades_ = std::make_unique<StreamTrades>(codes);
  ReadTrades();

  NQFeedStatus status{};
  api_.get_status(&status);
  Print(fmt::format("feed: {} ({}, time zone {})\n", status.address,
                    Plural(static_cast<std::int64_t>(slots_.size()), "instrument", "instruments"),
                    zone_.empty() ? "UTC" : zone_));
  return std::nullopt;
}

void Watcher::OpenSlot(Slot& slot) {
  std::vector<replay::Refusal> refusals;
  if (!slot.host.Open(service_.service, &refusals)) {
    Warn(fmt::format("{}: the library could not open the symbol (CreateSymbol gave null); the "
                     "watch goes on without it",
                     slot.code));
    return;
  }
  ++stats_.instruments;
  stats_.series += static_cast<std::int32_t>(slot.host.series().size());
  for (const replay::Refusal& refusal : refusals) {
    Warn(fmt::format("{} was refused for {}: {}", refusal.call, slot.code, refusal.consequence));
  }
  const NQService::NQSymbolInfo* info = slot.host.info();
  if (options_.check && formatter_ != nullptr && info != nullptr && slot.def) {
    NQService::INQFormatter* formatter = formatter_;
    const std::int32_t stored = slot.host.price_decimals();
    slot.fold = std::make_unique<replay::ReferenceFold>(
        slot.def->def, [formatter, info, stored](std::int32_t price) {
          std::int32_t decimals = 0;
          formatter->GetTickSize(info, price, &decimals);
          return formatter->PriceTextValue(price, 10, stored, decimals);
        });
  } else if (options_.check && !slot.def) {
    Warn(fmt::format("{}: its definition cannot be read from Redis; its bars are not checked",
                     slot.code));
  }
}

void Watcher::ReadTrades() {
  std::string error;
  // A lost connection is opened again with back-off, as the proxy's reader does, for a while.
  const std::int64_t give_up = SteadyNanos() + std::int64_t{kTradesRetryMs} * 1'000'000;
  int backoff = 50;
  while (!trades_->ReadOn(connection_, &error)) {
    if (SteadyNanos() > give_up || Stopped() != 0) {
      Warn("the trades cannot be read again from the streams (" + error +
           "); the check lacks what was not read");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(backoff));
    backoff = std::min(backoff * 2, 2000);
    connection_.Open(options_.address, kConnectTimeoutMs, kReplyTimeoutMs);
  }
  outputs_->FitDecimals(trades_->TakeNew(), formatter_);
}

void Watcher::Ingest() {
  while (true) {
    const std::int32_t n = api_.changes(seen_, changes_.data(),
                                        static_cast<std::int32_t>(changes_.size()));
    if (n > static_cast<std::int32_t>(changes_.size())) {
      changes_.resize(static_cast<std::size_t>(n) + 16);
      continue;
    }
    for (std::int32_t i = 0; i < n; ++i) {
      const NQFeedChange& change = changes_[static_cast<std::size_t>(i)];
      seen_ = std::max(seen_, change.serial);
      const auto it = by_code_.find(change.code);
      if (it != by_code_.end()) it->second->state = change;
    }
    return;
  }
}

void Watcher::WaitForNews() {
  api_.wait(seen_, kWaitMs);
  ShowReaderMessages();
  Ingest();
}

bool Watcher::WaitIdle(int bound_ms) {
  const std::int64_t give_up = bound_ms < 0 ? 0 : SteadyNanos() + std::int64_t{bound_ms} * 1'000'000;
  while (true) {
    const int wait = bound_ms < 0 ? 200 : std::min<std::int64_t>(
                                             200, std::max<std::int64_t>(
                                                      (give_up - SteadyNanos()) / 1'000'000, 0));
    if (api_.wait_idle(wait) != 0) {
      ShowReaderMessages();
      Ingest();
      return true;
    }
    ShowReaderMessages();
    if (bound_ms < 0 && Stopped() != 0) return false;
    if (bound_ms >= 0 && SteadyNanos() >= give_up) return false;
  }
}

void Watcher::RefreshChanged() {
  for (auto& slot : slots_) {
    const NQFeedChange& state = slot->state;
    if (!slot->host.opened() || state.serial <= slot->refreshed) continue;
    if (state.reload_serial > slot->reload_seen) {
      // The reader reloaded the instrument from the history in Redis (its stream lost entries it
      // had not read): the views load what the proxy holds now, as at a day change.
      slot->reload_seen = state.reload_serial;
      if (!slot->reload_warned) {
        Warn(fmt::format("{}: the feed reloaded its history from Redis; its views are loaded "
                         "again from there",
                         slot->code));
        slot->reload_warned = true;
      }
      slot->host.DayChange(day_);
    }
    if (state.open_date != day_ || state.day_trades <= 0) continue;
    slot->refreshed = state.serial;
    slot->host.Refresh(state.day_trades);
    ++stats_.refreshes;
  }
}

std::int32_t Watcher::NextWaitingDay(std::int32_t after) const {
  std::int32_t next = 0;
  for (const auto& slot : slots_) {
    const std::int32_t waiting = slot->state.waiting_date;
    if (waiting > after && (next == 0 || waiting < next)) next = waiting;
  }
  return next;
}

std::int64_t Watcher::TradesApplied() const {
  std::int64_t n = 0;
  for (const auto& slot : slots_) n += slot->state.trades;
  return n;
}

std::string Watcher::Title(const std::string& what) const {
  return fmt::format("{}  trading day {}  {}", description_.empty() ? "nq_feed" : description_,
                     day_, what);
}

void Watcher::Draw() {
  const std::int64_t done = TradesApplied();
  if (progress_) progress_->Update(std::min(done, total_trades_));
  if (!board_ || !board_->Due()) return;
  MakeRoom(false);
  const std::string what = total_trades_ > 0
                               ? fmt::format("{} of {} trades", replay::GroupedCount(done),
                                             replay::GroupedCount(total_trades_))
                               : fmt::format("{} trades", replay::GroupedCount(done));
  board_->Frame(Title(what), outputs_->BoardRows(formatter_));
}

void Watcher::OpenDay(std::int32_t day, bool first) {
  for (auto& slot : slots_) {
    if (first) {
      slot->host.Start();
    } else {
      slot->host.DayChange(day);
    }
    if (slot->fold) slot->fold->BeginDay(day);
    // What the proxy told of so far (the day ends just applied) is in the views now.
    slot->refreshed = slot->state.serial;
    slot->reload_seen = slot->state.reload_serial;
  }
  day_ = day;
  MakeRoom(false);
  Print(fmt::format("trading day {}\n", day));
  if (!options_.quiet) {
    // The closing board of the day before stays on the terminal; this day's is drawn below it.
    board_ = std::make_unique<replay::Board>(output_.out, output_.out_terminal);
  }
  api_.set_limit(day, 0);
}

void Watcher::CloseDay() {
  RefreshChanged();
  ReadTrades();
  if (options_.check) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      Slot& slot = *slots_[i];
      if (!slot.fold) continue;
      for (const replay::Trade& trade : trades_->Day(static_cast<int>(i), day_)) {
        slot.fold->Add(trade);
      }
      for (const replay::InstrumentHost::Series& s : slot.host.series()) {
        const std::vector<std::string> lines =
            replay::Check(slot.code, s.period, s.series->GetBars(), s.series->GetCount(),
                          *slot.fold);
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        if (!text.empty()) {
          MakeRoom(output_.out_terminal);
          Print(text);
        }
        stats_.differences += static_cast<std::int64_t>(lines.size());
      }
    }
  }
  outputs_->WriteDayBars(day_);
  days_.push_back(day_);
  ++stats_.days;
  if (board_) {
    MakeRoom(false);
    board_->Show(Title("close"), outputs_->BoardRows(formatter_));
  }
}

void Watcher::Run() {
  // The progress line needs the session's size, which the publisher writes with the market.
  if (total_trades_ > 0) {
    progress_ = std::make_unique<replay::Progress>(
        output_.err, !options_.quiet && output_.err_terminal, total_trades_);
  }
  start_ns_ = SteadyNanos();
  // The first day: the smallest one a stream holds back once every stream was read that far.
  while (Stopped() == 0) {
    if (!WaitIdle()) break;
    const std::int32_t first = NextWaitingDay(0);
    if (first != 0) {
      OpenDay(first, true);
      break;
    }
    WaitForNews();
  }
  while (Stopped() == 0 && day_ != 0) {
    WaitForNews();
    RefreshChanged();
    Draw();
    NQFeedStatus status{};
    api_.get_status(&status);
    if (status.closed_date < day_) continue;
    // Every instrument's day ended at the publisher: once the reader has read every stream up to
    // the day's end, the views hold the whole day.
    if (!WaitIdle()) break;
    CloseDay();
    api_.get_status(&status);
    if (status.end_date == day_) {
      session_ended_ = true;
      break;
    }
    // The day ends, then the next day the streams hold.
    const std::int32_t ended = day_;
    api_.set_limit(ended, 1);
    std::int32_t next = 0;
    while (Stopped() == 0) {
      if (!WaitIdle()) break;
      next = NextWaitingDay(ended);
      if (next != 0) break;
      api_.get_status(&status);
      if (status.end_date == ended) {
        session_ended_ = true;
        break;
      }
      WaitForNews();
    }
    if (session_ended_ || next == 0) break;
    OpenDay(next, false);
  }
  if (signal_ != 0 && day_ != 0 && !session_ended_) {
    // Stopped within a day: what the reader has read by now, at most a moment later, is shown.
    WaitIdle(kInterruptIdleMs);
    RefreshChanged();
    stats_.open_day = day_;
  }
  if (progress_) progress_->Finish();
  progress_.reset();
}

int Watcher::Finish() {
  if (!opened_) return kWatchFailed;
  stats_.trades = TradesApplied();
  stats_.signal = signal_;
  outputs_->WriteFinalBars();
  replay::ReportSummary summary;
  summary.market = description_;
  summary.time_zone = zone_;
  summary.up_color = replay::ResolveUpColor("", up_color_);
  summary.out_of_session = outside_;
  summary.days = days_;
  if (stats_.open_day != 0 &&
      std::find(days_.begin(), days_.end(), stats_.open_day) == days_.end()) {
    summary.days.push_back(stats_.open_day);
  }
  summary.trades = stats_.trades;
  summary.checked = options_.check;
  summary.differences = stats_.differences;
  outputs_->WriteReport(summary, formatter_, market_, {});
  if (options_.dump) outputs_->DumpBuffers();
  stats_.files_written = outputs_->files_written();
  stats_.dumps_written = outputs_->dumps_written();
  stats_.files_failed = outputs_->files_failed();

  const double seconds = static_cast<double>(SteadyNanos() - start_ns_) / 1e9;
  std::string text = fmt::format("watched {} over {} through {} and {} in {:.2f} s\n",
                                 Plural(stats_.trades, "trade", "trades"),
                                 Plural(stats_.days, "day", "days"),
                                 Plural(stats_.instruments, "instrument", "instruments"),
                                 Plural(stats_.series, "series", "series"), seconds);
  text += fmt::format("host refreshes: {} (each instrument once per round of the proxy's notices "
                      "in which it changed)\n",
                      replay::GroupedCount(stats_.refreshes));
  if (signal_ != 0) {
    text += stats_.open_day != 0
                ? fmt::format("stopped by signal {} on trading day {}, before the session's end\n",
                              signal_, stats_.open_day)
                : fmt::format("stopped by signal {} before the first trading day\n", signal_);
  }
  if (options_.check) {
    text += stats_.series == 0
                ? std::string("check: no series to check (the library gave no bar series)\n")
                : fmt::format("check: {} over {}, {}\n", Plural(stats_.series, "series", "series"),
                              Plural(stats_.days, "day", "days"),
                              Plural(stats_.differences, "difference", "differences"));
  }
  if (stats_.series > 0) {
    text += fmt::format("bars: {}/bars (final), {}/days (each day's live bars)\n",
                        options_.out_dir, options_.out_dir);
  }
  text += fmt::format("report: {}\n", replay::ReportPath(options_.out_dir));
  if (options_.dump) {
    text += fmt::format("dumps: {} in {}/Log\n", Plural(stats_.dumps_written, "file", "files"),
                        options_.out_dir);
  }
  Print(text);
  Close();
  if (signal_ != 0) return WatchInterrupted(signal_);
  if (stats_.files_failed > 0) return kWatchFailed;
  if (options_.check && (stats_.differences > 0 || stats_.series == 0)) return kWatchFailed;
  return kWatchOk;
}

void Watcher::Close() {
  if (closed_) return;
  closed_ = true;
  for (auto& slot : slots_) slot->host.Release();
  formatter_ = nullptr;
  if (opened_ && service_.release != nullptr) service_.release();
  if (api_.set_message_sink != nullptr) api_.set_message_sink(nullptr, nullptr);
  ShowReaderMessages();
}

}  // namespace

int Watch(const WatchOptions& options, replay::EngineOutput output,
          const std::function<int()>& interrupted, WatchStats* stats) {
  Watcher watcher(options, std::move(output), interrupted);
  int status = kWatchOk;
  if (const std::optional<int> stop = watcher.Open()) {
    status = *stop;
  } else {
    watcher.Run();
    status = watcher.Finish();
  }
  if (stats != nullptr) *stats = watcher.stats();
  return status;
}

}  // namespace nqfeed
