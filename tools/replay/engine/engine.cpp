#include "replay/engine/engine.h"

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

#include "replay/input/calendar.h"
#include "replay/input/session_days.h"
#include "replay/input/zone_clock.h"
#include "replay/output/bars_csv.h"
#include "replay/output/check.h"
#include "replay/output/output_file.h"
#include "replay/output/progress.h"
#include "replay/output/reference_bars.h"
#include "replay/output/report_html.h"
#include "riveder/riveder_feed.h"

namespace replay {
namespace {

using NQService::INQBarSeries;
using NQService::INQQuote;
using NQService::INQSymbol;
using NQService::INQTickBuffer;
using NQService::INQTickData;
using NQService::NO_VALUE;
using NQService::NQSymbolInfo;

// Every view and series is opened for tick kind 1, the kind that minute data are built from.
constexpr std::int32_t kTickKind = 1;
// Quote fields the board reads.
constexpr std::int32_t kFieldReference = 6;
constexpr std::int32_t kFieldHigh = 8;
constexpr std::int32_t kFieldLow = 9;
constexpr std::int32_t kFieldTimeOfDay = 47;
constexpr std::int32_t kFieldLast = 48;
constexpr std::int32_t kFieldBid = 49;
constexpr std::int32_t kFieldAsk = 50;
constexpr std::int32_t kFieldTotalVolume = 52;
// Refused trades shown one by one; the rest are counted.
constexpr std::int64_t kRefusalsShown = 20;
// Trades between two looks at the clock for the board and the progress line.
constexpr std::int64_t kClockStride = 64;

// Zones whose wall clock is UTC itself.
bool IsUtcName(const std::string& name) {
  static constexpr std::array<const char*, 10> kNames = {
      "UTC",      "Etc/UTC",   "GMT",           "Etc/GMT", "Zulu",
      "Etc/Zulu", "Universal", "Etc/Universal", "UCT",     "Etc/UCT"};
  return std::any_of(kNames.begin(), kNames.end(),
                     [&name](const char* utc) { return name == utc; });
}

std::int32_t InfoI32(const NQSymbolInfo* info, int offset) {
  std::int32_t v = 0;
  std::memcpy(&v, info->bytes + offset, sizeof v);
  return v;
}

std::string Plural(std::int64_t n, const char* one, const char* many) {
  return fmt::format("{} {}", GroupedCount(n), n == 1 ? one : many);
}

std::int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool UseExchangeTimeZone(const nqtools::MarketFile& market, const TradesFormat& format,
                         std::string* note, std::string* error) {
  if (note != nullptr) note->clear();
  std::string zone = market.time_zone;
  if (zone.empty()) {
    if (!format.clock_zone.empty() && !IsUtcName(format.clock_zone)) {
      *error = fmt::format(
          "the market names no time zone, so its sessions are read in UTC, but the trades file's "
          "clock is {}: name the exchange's zone in the market file (\"time_zone\")",
          format.clock_zone);
      return false;
    }
    zone = "UTC";
    if (note != nullptr) {
      *note = "the market names no time zone: its dates and sessions are taken as UTC";
    }
  } else {
    // The C library silently falls back to UTC for a zone it does not find; the reader's zone
    // database is the same system database, so a zone it knows is one the C library knows.
    std::string zone_error;
    if (!ZoneClock::Find(zone, &zone_error)) {
      *error = "the market's time zone: " + zone_error;
      return false;
    }
  }
  if (::setenv("TZ", zone.c_str(), 1) != 0) {
    *error = fmt::format("cannot set the time zone {}: {}", zone, std::strerror(errno));
    return false;
  }
  ::tzset();
  return true;
}

Pacer::Pacer(double speed, std::int64_t longest_ns, Now now, Sleep sleep)
    : speed_(speed), longest_ns_(longest_ns), now_(std::move(now)), sleep_(std::move(sleep)) {
  if (!now_) now_ = SteadyNanos;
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
  const double wait = static_cast<double>(wall_ns_ - now) + gap_ns;
  if (!(wait > 0)) return;
  if (wait > static_cast<double>(longest_ns_)) {
    sleep_(longest_ns_);
    market_ms_ = market_ms;
    wall_ns_ = now_();
    return;
  }
  sleep_(static_cast<std::int64_t>(wait));
}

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

// One bar series of one instrument.
struct Engine::SeriesSlot {
  std::int32_t period = 0;
  INQBarSeries* series = nullptr;  // owned (Release)
};

// One instrument of the market: its number at the feed and what the host holds of it.
struct Engine::InstrumentSlot {
  const nqtools::Instrument* instrument = nullptr;
  int feed = -1;  // the feed's number; -1 when the feed did not take it
  // Owned; null when not opened or refused.
  INQSymbol* symbol = nullptr;
  INQQuote* quote = nullptr;
  INQTickData* ticks = nullptr;
  INQTickBuffer* buffer = nullptr;
  std::vector<SeriesSlot> series;
  bool pending = false;                // has trades that no refresh has seen (on Engine::pending_)
  const NQSymbolInfo* info = nullptr;  // the symbol's attribute block
  std::int32_t price_decimals = 0;
  std::int32_t display_decimals = 0;  // the most any of its prices shows
  std::unique_ptr<ReferenceFold> fold;
  bool subscribed = false;  // the subscriptions were made and are to be removed
};

Engine::Engine(const Session& session, const Options& options, ServiceEntry service,
               EngineOutput output)
    : session_(session), options_(options), service_(service), output_(std::move(output)) {}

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

void Engine::WriteOutput(const std::string& path, const std::string& text) {
  std::string error;
  if (WriteFileWhole(path, text, &error)) {
    ++stats_.files_written;
  } else {
    ++stats_.files_failed;
    Warn(error);
  }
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
  if (options_.history_days > 0 &&
      static_cast<std::size_t>(options_.history_days) >= session_.days.size()) {
    *error = fmt::format(
        "--history-days {} leaves no day to replay: the session has {}", options_.history_days,
        Plural(static_cast<std::int64_t>(session_.days.size()), "trading day", "trading days"));
    return false;
  }
  open_ = true;
  closed_ = false;

  // The proxy side: a fresh store holding this market alone.
  riveder::Reset();
  riveder::EnableJournal(false);
  riveder::SetSpreadRules(session_.market.spread_rules);
  // The formatter loads the spread rules when it is created: let it be created anew for these.
  if (service_.release != nullptr) service_.release();
  formatter_ = service_.service->GetFormatter();

  const auto& instruments = session_.market.instruments;
  for (std::size_t i = 0; i < instruments.size(); ++i) {
    auto slot = std::make_unique<InstrumentSlot>();
    slot->instrument = &instruments[i];
    slot->feed = feed_.AddInstrument(instruments[i].def, instruments[i].lot_size,
                                     instruments[i].reference_price);
    if (slot->feed < 0) {
      Warn(fmt::format("{}: the market feed does not take this instrument; its trades are skipped",
                       instruments[i].def.code));
    }
    slots_.push_back(std::move(slot));
  }
  for (auto& slot : slots_) {
    if (slot->feed >= 0) OpenInstrument(slot.get());
  }
  for (const RefusedView& view : refused_views_) {
    Warn(fmt::format("{} was refused for {}: {}", view.call, view.codes, view.consequence));
  }

  // Display decimals for the CSV and report texts: the most that any of an instrument's prices
  // shows, so that no price of the file is cut.
  if (formatter_ != nullptr) {
    for (const Trade& trade : session_.trades) {
      InstrumentSlot& slot = *slots_[static_cast<std::size_t>(trade.instrument)];
      if (slot.info == nullptr) continue;
      std::int32_t decimals = 0;
      formatter_->GetTickSize(slot.info, trade.price, &decimals);
      slot.display_decimals = std::max(slot.display_decimals, decimals);
    }
  }

  by_day_ = TradesByDay(session_);
  if (stats_.instruments == 0) {
    *error = "no instrument could be opened through the service";
    return false;
  }
  FeedHistory();
  return true;
}

void Engine::OpenInstrument(InstrumentSlot* slot) {
  const std::string& code = slot->instrument->def.code;
  INQSymbol* symbol = service_.service->CreateSymbol(code.c_str());
  if (symbol == nullptr) {
    Warn(
        fmt::format("{}: the library could not open the symbol (CreateSymbol gave null); the "
                    "replay goes on without it",
                    code));
    return;
  }
  slot->symbol = symbol;
  ++stats_.instruments;
  slot->info = symbol->GetBaseAttr(0);
  if (slot->info != nullptr) {
    slot->price_decimals = InfoI32(slot->info, NQSymbolInfo::kPriceDecimals);
  }

  // Each kind of refusal is reported once, naming the instruments it hit.
  const auto refused = [this, &code](const std::string& call, const std::string& consequence) {
    ++stats_.refusals;
    for (RefusedView& view : refused_views_) {
      if (view.call == call) {
        view.codes += ", " + code;
        return;
      }
    }
    refused_views_.push_back(RefusedView{call, consequence, code});
  };

  slot->subscribed = true;
  if (symbol->AddQuoteAndTick(kTickKind) == 0) {
    refused(fmt::format("AddQuoteAndTick({})", kTickKind), "no quote and tick subscription");
  }
  for (std::int32_t period : options_.periods) {
    if (symbol->Subscribe(kTickKind, period) == 0) {
      refused(fmt::format("Subscribe({}, {})", kTickKind, period),
              fmt::format("no subscription of period {}", period));
    }
  }
  slot->quote = symbol->CreateQuote();
  if (slot->quote == nullptr) refused("CreateQuote()", "no board row");
  slot->ticks = symbol->CreateTickData(kTickKind);
  if (slot->ticks == nullptr) {
    refused(fmt::format("CreateTickData({})", kTickKind), "no tick data view");
  }
  for (std::int32_t period : options_.periods) {
    INQBarSeries* series = symbol->CreateBarSeries(kTickKind, period);
    if (series == nullptr) {
      refused(fmt::format("CreateBarSeries({}, {})", kTickKind, period),
              fmt::format("no bars of period {}", period));
      continue;
    }
    slot->series.push_back(SeriesSlot{period, series});
    ++stats_.series;
  }
  if (options_.dump) {
    slot->buffer = symbol->CreateTickBuffer(kTickKind);
    if (slot->buffer == nullptr) {
      refused(fmt::format("CreateTickBuffer({})", kTickKind), "no tick dump");
    }
  }

  if (options_.check && formatter_ != nullptr && slot->info != nullptr) {
    NQService::INQFormatter* formatter = formatter_;
    const NQSymbolInfo* info = slot->info;
    const std::int32_t stored = slot->price_decimals;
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

void Engine::FeedHistory() {
  const std::size_t days = static_cast<std::size_t>(std::max(options_.history_days, 0));
  for (std::size_t d = 0; d < days && d < by_day_.size(); ++d) {
    const std::int32_t day = session_.days[d];
    for (auto& slot : slots_) {
      if (slot->fold) slot->fold->BeginDay(day);
    }
    for (std::size_t index : by_day_[d]) {
      const Trade& trade = session_.trades[index];
      InstrumentSlot& slot = *slots_[static_cast<std::size_t>(trade.instrument)];
      if (slot.feed < 0) continue;
      if (!Feed(slot, trade)) {
        if (stopped_) return;
        continue;
      }
      ++stats_.history_trades;
      if (slot.fold) slot.fold->Add(trade);
    }
    feed_.EndDay();
    ++stats_.history_days;
  }
  first_live_day_ = std::min(days, by_day_.size());
}

bool Engine::Feed(InstrumentSlot& slot, const Trade& trade) {
  if (feed_.Trade(slot.feed, ToFeedTrade(trade))) return true;
  ++stats_.trades_refused;
  if (refusals_shown_ < kRefusalsShown) {
    ++refusals_shown_;
    const bool late = trade.time_stamp > std::numeric_limits<std::int32_t>::max();
    Message(fmt::format("{}:{}: the market feed refused this trade of {} (trading day {}, {}){}",
                        session_.trades_path, trade.line, slot.instrument->def.code,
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

void Engine::StartLive() {
  // A front-end loads a series' history and lays its live part out before the first update:
  // Rebuild does both (all history records, then the live bars from what the views hold).
  for (auto& slot : slots_) {
    for (SeriesSlot& s : slot->series) s.series->Rebuild();
    if (slot->ticks != nullptr) slot->ticks->Refresh(0, 0);
    if (slot->buffer != nullptr) slot->buffer->Refresh(0, 0);
  }
}

bool Engine::Replay() {
  if (!open_ || closed_) return false;
  const bool boards = !options_.quiet;
  board_ = boards ? std::make_unique<Board>(output_.out, output_.out_terminal) : nullptr;
  std::int64_t total = 0;
  for (std::size_t d = first_live_day_; d < by_day_.size(); ++d) {
    total += static_cast<std::int64_t>(by_day_[d].size());
  }
  progress_ = std::make_unique<Progress>(output_.err, boards && output_.err_terminal, total);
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
  StartLive();
  std::int64_t done = 0;
  for (std::size_t d = first_live_day_; d < by_day_.size() && !stopped_; ++d) {
    const std::int32_t day = session_.days[d];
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
    for (std::size_t index : by_day_[d]) {
      const Trade& trade = session_.trades[index];
      InstrumentSlot& slot = *slots_[static_cast<std::size_t>(trade.instrument)];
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
      if (slot.feed < 0) continue;
      if (!Feed(slot, trade)) {
        if (stopped_) break;
        continue;
      }
      ++stats_.trades_replayed;
      if (slot.fold) slot.fold->Add(trade);
      if (cadence == 0) {
        Refresh(slot);
      } else if (!slot.pending) {
        slot.pending = true;
        pending_.push_back(&slot);
      }
      if (++since_clock >= stride) {
        since_clock = 0;
        untimed([&] {
          DrawIfDue(day, done, total);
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
    if (d + 1 < by_day_.size()) {
      DayChange(session_.days[d + 1]);
      // The day's closing board stays on the terminal; the next day's is drawn below it.
      if (boards && output_.out_terminal) {
        board_ = std::make_unique<Board>(output_.out, output_.out_terminal);
      }
    }
  }
  const std::int64_t elapsed = SteadyNanos() - start - untimed_ns_;
  progress_->Finish();
  progress_.reset();
  stats_.replay_seconds = static_cast<double>(std::max<std::int64_t>(elapsed, 0)) / 1e9;
  return !stopped_;
}

void Engine::Refresh(InstrumentSlot& slot) {
  slot.pending = false;
  if (slot.symbol == nullptr) return;
  ++stats_.refreshes;
  const std::int32_t n = feed_.TradesToday(slot.feed);
  if (slot.quote != nullptr) slot.quote->Refresh(1);
  if (slot.ticks != nullptr) slot.ticks->Refresh(n, 1);
  for (SeriesSlot& s : slot.series) s.series->Update(n, 1);
  if (slot.buffer != nullptr) slot.buffer->Refresh(n, 1);
  if (options_.check && options_.check_each_refresh) CheckInstrument(slot);
}

void Engine::RefreshPending() {
  for (InstrumentSlot* slot : pending_) Refresh(*slot);
  pending_.clear();
}

void Engine::DrawIfDue(std::int32_t day, std::int64_t done, std::int64_t total) {
  if (!board_ || !board_->Due()) return;
  // The board is drawn where the progress line was; the progress line follows it.
  MakeRoom(false);
  board_->Frame(
      BoardTitle(day, fmt::format("{} of {} trades", GroupedCount(done), GroupedCount(total))),
      BoardRows());
}

std::string Engine::BoardTitle(std::int32_t day, const std::string& what) const {
  return fmt::format(
      "{}  trading day {}  {}",
      session_.market.description.empty() ? "nq_replay" : session_.market.description, day, what);
}

std::vector<BoardRow> Engine::BoardRows() {
  std::vector<BoardRow> rows;
  for (const auto& slot : slots_) {
    if (slot->quote != nullptr && slot->info != nullptr && formatter_ != nullptr) {
      rows.push_back(Row(*slot));
    }
  }
  return rows;
}

BoardRow Engine::Row(const InstrumentSlot& slot) {
  INQQuote* quote = slot.quote;
  NQService::INQFormatter* f = formatter_;
  const auto price = [&](std::int32_t value) -> std::string {
    if (value == NO_VALUE || value <= 0) return "--";
    std::int32_t decimals = 0;
    f->GetTickSize(slot.info, value, &decimals);
    return f->FormatPrice(value, 10, slot.price_decimals, decimals);
  };
  BoardRow row;
  row.code = slot.instrument->def.code;
  const std::int32_t last = quote->GetValue(kFieldLast);
  const std::int32_t reference = quote->GetValue(kFieldReference);
  row.last = price(last);
  row.high = price(quote->GetValue(kFieldHigh));
  row.low = price(quote->GetValue(kFieldLow));
  row.bid = price(quote->GetValue(kFieldBid));
  row.ask = price(quote->GetValue(kFieldAsk));
  if (last != NO_VALUE && last > 0 && reference != NO_VALUE && reference > 0) {
    const std::int64_t diff = std::int64_t{last} - reference;
    row.direction = diff > 0 ? 1 : diff < 0 ? -1 : 0;
    // The change in the last price's own decimals, so that both columns read alike.
    const char* sign = diff > 0 ? "+" : diff < 0 ? "-" : "";
    const std::int64_t size = diff < 0 ? -diff : diff;
    std::int32_t decimals = 0;
    f->GetTickSize(slot.info, last, &decimals);
    row.change = size > std::numeric_limits<std::int32_t>::max()
                     ? "--"
                     : sign + f->FormatPrice(static_cast<std::int32_t>(size), 10,
                                             slot.price_decimals, decimals);
    row.change_percent = diff == 0 ? std::string("0.00%")
                                   : fmt::format("{:+.2f}%", static_cast<double>(diff) * 100.0 /
                                                                 static_cast<double>(reference));
  } else {
    row.change = "--";
    row.change_percent = "--";
  }
  const std::int32_t volume = quote->GetValue(kFieldTotalVolume);
  row.volume = volume == NO_VALUE ? "--" : f->FormatVolume(static_cast<double>(volume), 0);
  const std::int32_t time = quote->GetValue(kFieldTimeOfDay);
  row.time = time == NO_VALUE || time < 0 ? "--" : f->FormatTime(time, 6);
  return row;
}

void Engine::EndOfDay(std::int32_t day) {
  if (options_.check) CheckDay();
  const std::int64_t from = SteadyNanos();
  if (output_.write_files) WriteDayBars(day);
  if (board_) {
    MakeRoom(false);
    board_->Show(BoardTitle(day, "close"), BoardRows());
  }
  untimed_ns_ += SteadyNanos() - from;
}

void Engine::DayChange(std::int32_t next_day) {
  // What a front-end does when the proxy starts a new trading day: the day's ticks are gone and
  // its bars are history now. The history is asked for up to the new day: a date later than what
  // the views hold makes them load it afresh, which they must, since the proxy rewrote its newest
  // week, month and longer bars in place (their number did not change) and dropped the live bars.
  feed_.EndDay();
  for (auto& slot : slots_) {
    if (slot->ticks != nullptr) slot->ticks->Reset();
    if (slot->buffer != nullptr) slot->buffer->Reset();
    for (SeriesSlot& s : slot->series) {
      const std::int32_t length = PeriodSeconds(s.period);
      if (length > 0) s.series->ReloadMinutes();
    }
    for (SeriesSlot& s : slot->series) s.series->LoadHistory(next_day, 0, -1, -1, 0);
  }
}

void Engine::CheckDay() {
  for (auto& slot : slots_) CheckInstrument(*slot);
}

void Engine::CheckInstrument(InstrumentSlot& slot) {
  if (!slot.fold) return;
  for (SeriesSlot& s : slot.series) {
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

namespace {

PriceText DecimalsText(std::int32_t decimals) {
  const int d = std::clamp(decimals, 0, 9);
  return [d](double price) { return fmt::format("{:.{}f}", price, d); };
}

// The bars of `series` from `first` on, decoded.
std::vector<Bar> SeriesBars(std::int32_t period, INQBarSeries* series, std::int32_t first) {
  const std::int32_t count = series->GetCount();
  const auto* bytes = static_cast<const std::uint8_t*>(series->GetBars());
  if (bytes == nullptr || count <= 0) return {};
  first = std::clamp(first, 0, count);
  return DecodeBars(period, bytes + static_cast<std::size_t>(first) * BarRecordSize(period),
                    count - first);
}

}  // namespace

void Engine::WriteDayBars(std::int32_t day) {
  for (auto& slot : slots_) {
    for (SeriesSlot& s : slot->series) {
      const std::vector<Bar> bars = SeriesBars(s.period, s.series, s.series->GetHistoryCount());
      const std::string path = fmt::format("{}/days/{}/{}-p{}.csv", options_.out_dir, day,
                                           SanitizeFileName(slot->instrument->def.code), s.period);
      WriteOutput(path, BarsCsvText(bars, DecimalsText(slot->display_decimals)));
    }
  }
}

void Engine::Finish() {
  if (!open_ || closed_ || !output_.write_files) return;
  WriteFinalBars();
  WriteReport();
  if (options_.dump) DumpBuffers();
}

void Engine::WriteFinalBars() {
  for (auto& slot : slots_) {
    for (SeriesSlot& s : slot->series) {
      const std::vector<Bar> bars = SeriesBars(s.period, s.series, 0);
      WriteOutput(BarsCsvPath(options_.out_dir, slot->instrument->def.code, s.period),
                  BarsCsvText(bars, DecimalsText(slot->display_decimals)));
    }
  }
}

void Engine::WriteReport() {
  Report report;
  report.summary.market = session_.market.description;
  report.summary.days = session_.days;
  report.summary.trades = stats_.trades_replayed + stats_.history_trades;
  report.summary.checked = options_.check;
  report.summary.differences = stats_.differences;
  if (formatter_ != nullptr) report.board = BoardRows();
  for (auto& slot : slots_) {
    for (SeriesSlot& s : slot->series) {
      ChartSeries chart;
      chart.code = slot->instrument->def.code;
      chart.period = s.period;
      chart.bars = SeriesBars(s.period, s.series, 0);
      chart.price_text = DecimalsText(slot->display_decimals);
      report.charts.push_back(std::move(chart));
    }
  }
  WriteOutput(ReportPath(options_.out_dir), ReportHtml(report));
}

void Engine::DumpBuffers() {
  // The buffers write into the folder "Log" under the current directory: run them from the
  // output folder.
  std::error_code ec;
  const std::filesystem::path back = std::filesystem::current_path(ec);
  if (ec) {
    Warn(fmt::format("no dump: the current directory cannot be read: {}", ec.message()));
    ++stats_.files_failed;
    return;
  }
  std::filesystem::create_directories(options_.out_dir, ec);
  std::filesystem::current_path(options_.out_dir, ec);
  if (ec) {
    Warn(fmt::format("no dump: cannot enter {}: {}", options_.out_dir, ec.message()));
    ++stats_.files_failed;
    return;
  }
  // A buffer whose record kind has no dump lines answers 1 and writes no file: tell them apart by
  // the files in the folder.
  const auto files = [] {
    std::error_code ignored;
    std::size_t n = 0;
    for (std::filesystem::directory_iterator it("Log", ignored), end; !ignored && it != end;
         it.increment(ignored)) {
      ++n;
    }
    return n;
  };
  std::string without;
  for (auto& slot : slots_) {
    if (slot->buffer == nullptr) continue;
    const std::size_t before = files();
    const std::int32_t written = slot->buffer->Dump();
    const std::string& code = slot->instrument->def.code;
    if (written == 1 && files() > before) {
      ++stats_.dumps_written;
    } else if (written == 1) {
      without += (without.empty() ? "" : ", ") + code;
    } else {
      Warn(fmt::format("{}: the tick buffer had nothing to dump", code));
    }
  }
  if (!without.empty()) {
    Warn(
        fmt::format("no dump file for {}: the library writes no dump lines for their tick "
                    "record kinds",
                    without));
  }
  std::filesystem::current_path(back, ec);
  if (ec) Warn(fmt::format("cannot return to {}: {}", back.string(), ec.message()));
}

void Engine::Close() {
  if (!open_ || closed_) return;
  closed_ = true;
  // Views first (each keeps a plain pointer to its symbol), then the symbols.
  for (auto& slot : slots_) {
    if (slot->buffer != nullptr) slot->buffer->Release();
    slot->buffer = nullptr;
  }
  for (auto& slot : slots_) {
    for (SeriesSlot& s : slot->series) s.series->Release();
    slot->series.clear();
  }
  for (auto& slot : slots_) {
    if (slot->ticks != nullptr) slot->ticks->Release();
    slot->ticks = nullptr;
  }
  for (auto& slot : slots_) {
    if (slot->quote != nullptr) slot->quote->Release();
    slot->quote = nullptr;
  }
  for (auto& slot : slots_) {
    if (slot->symbol == nullptr) continue;
    if (slot->subscribed) {
      for (std::int32_t period : options_.periods) slot->symbol->Unsubscribe(kTickKind, period);
      slot->symbol->RemoveQuoteAndTick(kTickKind);
    }
    slot->symbol->Release();
    slot->symbol = nullptr;
    slot->info = nullptr;
  }
  formatter_ = nullptr;
  if (service_.release != nullptr) service_.release();
}

int Engine::ExitStatus() const {
  if (stopped_ || stats_.files_failed > 0) return 1;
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

int RunReplay(const Session& session, const Options& options, ServiceEntry service,
              EngineOutput output, ReplayStats* stats) {
  const Sink err = output.err;
  const Sink out = output.out;
  Engine engine(session, options, service, std::move(output));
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
