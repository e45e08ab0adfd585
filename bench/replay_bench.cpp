// nq_replay at scale. The input side: reading a trades file and generating one, each against a
// plain baseline that does the least the same work needs (split lines and convert numbers; print
// rows). The engine: a replay with the host refreshing every view and series after every trade
// against the market feed alone; the cost per trade of a long session against a short one (what is
// already held must not make a trade dearer), and a year of trading days against the same short
// session (nor must a history that grows every day); many instruments with few trades each, whose
// whole run shows the fixed cost of an instrument and day; and a host that refreshes on a timer,
// once per 100 ms of market time, over a dense session against the host that refreshes after every
// trade (a coalesced refresh catches up on several trades at once, so a trade must cost less).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "market/market_feed.h"
#include "nqservice/service.h"
#include "replay/engine/engine.h"
#include "replay/engine/exchange_zone.h"
#include "replay/input/generator.h"
#include "replay/input/session_days.h"
#include "replay/input/trade_stream.h"
#include "replay/input/trades_reader.h"
#include "riveder/riveder_feed.h"

namespace {

constexpr std::int32_t kInstruments = 20;
constexpr std::int32_t kDays = 2;
constexpr std::int32_t kTradesPerDay = 5000;
constexpr std::int64_t kRows = std::int64_t{kInstruments} * kDays * kTradesPerDay;

// A folder with one generated session, removed at exit.
class Workspace {
 public:
  Workspace() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nqbench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    std::string error;
    if (!nqtools::LoadMarketFile(NQ_SAMPLE_MARKET_DEFAULT, &base_, &error) ||
        !replay::Generate(base_, Options(path_ + "/session"), nullptr, &error)) {
      std::fprintf(stderr, "bench: %s\n", error.c_str());
    }
  }
  ~Workspace() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

  static replay::GenerateOptions Options(const std::string& dir) {
    replay::GenerateOptions options;
    options.dir = dir;
    options.instruments = kInstruments;
    options.days = kDays;
    options.trades_per_day = kTradesPerDay;
    return options;
  }

  const std::string& path() const { return path_; }
  const nqtools::MarketFile& base() const { return base_; }

 private:
  std::string path_;
  nqtools::MarketFile base_;
};

Workspace& Shared() {
  static Workspace workspace;
  return workspace;
}

void BM_TradesRead_reader(benchmark::State& state) {
  replay::Options options;
  options.market_path = Shared().path() + "/session/market.json";
  options.trades_path = Shared().path() + "/session/trades.csv";
  for (auto _ : state) {
    replay::Session session;
    std::string error;
    if (!replay::LoadSession(options, &session, nullptr, &error, [](const std::string&) {})) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(session.trades.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Lines split at commas, the numbers converted, no checks: the floor of any CSV reader.
void BM_TradesRead_getline(benchmark::State& state) {
  const std::string path = Shared().path() + "/session/trades.csv";
  for (auto _ : state) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    double sum = 0;
    while (std::getline(in, line)) {
      std::vector<std::string_view> cells;
      std::string_view rest(line);
      for (std::size_t comma; (comma = rest.find(',')) != std::string_view::npos;) {
        cells.push_back(rest.substr(0, comma));
        rest.remove_prefix(comma + 1);
      }
      cells.push_back(rest);
      for (std::size_t i = 3; i < cells.size(); ++i) {
        double value = 0;
        std::from_chars(cells[i].data(), cells[i].data() + cells[i].size(), value);
        sum += value;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Generate_generator(benchmark::State& state) {
  const std::string dir = Shared().path() + "/generated";
  for (auto _ : state) {
    std::string error;
    if (!replay::Generate(Shared().base(), Workspace::Options(dir), nullptr, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The same number of rows printed with fprintf, nothing computed.
void BM_Generate_fprintf(benchmark::State& state) {
  const std::string path = Shared().path() + "/printed.csv";
  for (auto _ : state) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) {
      state.SkipWithError("cannot write");
      return;
    }
    std::fputs("code,date,time,price,volume,bid,ask\n", out);
    for (std::int64_t i = 0; i < kRows; ++i) {
      const int ms = static_cast<int>(i % 86400000);
      std::fprintf(out, "%s,%d,%02d:%02d:%02d.%03d,%d.%02d,%d,%d.%02d,%d.%02d\n", "2330", 20240603,
                   ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000, 585, 0,
                   static_cast<int>(i % 10 + 1), 584, 95, 585, 5);
    }
    std::fclose(out);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Generated replay sessions, each made once into the workspace and read back.
struct SessionShape {
  std::int32_t instruments;
  std::int32_t days;
  std::int32_t trades_per_day;  // per instrument

  std::int64_t trades() const { return std::int64_t{instruments} * days * trades_per_day; }
  std::string name() const {
    return "replay-" + std::to_string(instruments) + "x" + std::to_string(days) + "x" +
           std::to_string(trades_per_day);
  }
};

// 20 instruments over two trading days.
SessionShape TwoDays(std::int64_t trades) {
  return {20, 2, static_cast<std::int32_t>(trades / (20 * 2))};
}

// A session in memory with its days' trades, and a trade source that hands them out without
// copying the session (the engine takes each day from it as it would from a file).
struct HeldSession {
  replay::Session session;
  std::vector<std::vector<std::size_t>> by_day;
};

class HeldSource final : public replay::TradeSource {
 public:
  explicit HeldSource(const HeldSession& held) : held_(held) {}
  const nqtools::MarketFile& market() const override { return held_.session.market; }
  bool NextDay(replay::TradingDayTrades* day) override {
    if (next_ >= held_.by_day.size()) return false;
    day->date = held_.session.days[next_];
    day->trades.clear();
    for (const std::size_t index : held_.by_day[next_]) {
      day->trades.push_back(held_.session.trades[index]);
    }
    ++next_;
    return true;
  }
  const std::string& error() const override { return error_; }
  const replay::ReadStats& stats() const override { return stats_; }

 private:
  const HeldSession& held_;
  std::size_t next_ = 0;
  const std::string error_;
  const replay::ReadStats stats_;
};

const HeldSession& ReplaySession(const SessionShape& shape) {
  static std::map<std::string, std::unique_ptr<HeldSession>> sessions;
  std::unique_ptr<HeldSession>& held = sessions[shape.name()];
  if (held) return *held;
  held = std::make_unique<HeldSession>();
  replay::GenerateOptions generate = Workspace::Options(Shared().path() + "/" + shape.name());
  generate.instruments = shape.instruments;
  generate.days = shape.days;
  generate.trades_per_day = shape.trades_per_day;
  std::string error;
  replay::Options options;
  options.market_path = generate.dir + "/market.json";
  options.trades_path = generate.dir + "/trades.csv";
  if (!replay::Generate(Shared().base(), generate, nullptr, &error) ||
      !replay::LoadSession(options, &held->session, nullptr, &error, [](const std::string&) {})) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
  }
  // The files served their purpose: a year of them need not stay on the disk.
  std::error_code ignored;
  std::filesystem::remove_all(generate.dir, ignored);
  std::string note;
  if (!replay::UseExchangeTimeZone(held->session.market, options.format, &note, &error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
  }
  held->by_day = replay::TradesByDay(held->session);
  return *held;
}

// What one benchmark times of a replay run.
enum class Timed {
  kLoop,     // the replay loop (the engine's replay_seconds): feed, refreshes, day changes
  kWholeRun  // Open, the replay loop and Close: every fixed cost of a run but its files
};

// One replay through the engine with the library linked in: quiet, default periods, no check and
// no files, the host refreshing after every trade (refresh_ms 0) or once per refresh_ms of market
// time.
void ReplayThroughHost(benchmark::State& state, const SessionShape& shape,
                       std::int64_t refresh_ms = 0, Timed timed = Timed::kLoop) {
  const HeldSession& held = ReplaySession(shape);
  if (held.session.trades.empty()) {
    state.SkipWithError("no session");
    return;
  }
  replay::Options options;
  options.quiet = true;
  options.refresh_ms = refresh_ms;
  replay::ServiceEntry service;
  service.service = NQService::wzNQServiceGetNQService("bench");
  service.release = &NQService::wzNQServiceRelease;
  double seconds = 0;
  double loop_seconds = 0;
  std::int64_t replayed = 0;
  std::int64_t refreshes = 0;
  std::int64_t instrument_days = 0;
  for (auto _ : state) {
    replay::EngineOutput output;
    output.write_files = false;
    HeldSource source(held);
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    {
      replay::Engine engine(source, options, service, output);
      std::string error;
      if (!engine.Open(&error)) {
        state.SkipWithError(error.c_str());
        return;
      }
      engine.Replay();
      engine.Close();
      elapsed =
          timed == Timed::kLoop
              ? engine.stats().replay_seconds
              : std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      loop_seconds += engine.stats().replay_seconds;
      replayed += engine.stats().trades_replayed;
      refreshes += engine.stats().refreshes;
      instrument_days += std::int64_t{engine.stats().instruments} * engine.stats().days_replayed;
    }
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  state.SetItemsProcessed(replayed);
  state.counters["trades_per_s"] = static_cast<double>(replayed) / seconds;
  state.counters["ns_per_trade"] = seconds * 1e9 / static_cast<double>(replayed);
  state.counters["refreshes_per_trade"] =
      static_cast<double>(refreshes) / static_cast<double>(replayed);
  if (timed == Timed::kWholeRun) {
    state.counters["ms_per_instrument_day"] =
        seconds * 1e3 / static_cast<double>(std::max<std::int64_t>(instrument_days, 1));
    state.counters["loop_ms_per_instrument_day"] =
        loop_seconds * 1e3 / static_cast<double>(std::max<std::int64_t>(instrument_days, 1));
  }
}

constexpr std::int64_t kReplayTrades = 1000000;
constexpr std::int64_t kLongTrades = 4000000;
constexpr std::int64_t kShortTrades = 100000;
// Dense: the first four instruments of the market (three day-session ones and a future with a
// night session) trading 250 000 times in one day, one to two trades per 100 ms in the day session.
constexpr SessionShape kDense{4, 1, 250000};
// A year: the same four instruments over 250 trading days (June to May: month, quarter, half-year
// and year ends), as many trades an instrument and day as Replay/short has. Against Replay/short
// per trade: a history that grows day by day must not make a day change dearer each day.
constexpr SessionShape kYear{4, 250, static_cast<std::int32_t>(kShortTrades / (20 * 2))};
// Many instruments with few trades each: 3 000 instruments, one day, 400 trades each. The whole
// run is timed (opening every symbol, view and series, the replay, releasing them): its cost per
// instrument and day beyond its trades' is the fixed cost of an instrument.
constexpr SessionShape kManyInstruments{3000, 1, 400};
// The same instruments over two days with one trade each a day: what an instrument and day cost
// besides their trades (opening, the first layout, the day's end and change, releasing).
constexpr SessionShape kIdleInstruments{3000, 2, 1};

void BM_Replay_host(benchmark::State& state) { ReplayThroughHost(state, TwoDays(kReplayTrades)); }

// The proxy side alone: the same trades fed to the market feed, each day ended, no host call.
void BM_Replay_feed(benchmark::State& state) {
  const HeldSession& held = ReplaySession(TwoDays(kReplayTrades));
  const replay::Session& session = held.session;
  double seconds = 0;
  std::int64_t fed = 0;
  for (auto _ : state) {
    riveder::Reset();
    riveder::EnableJournal(false);
    riveder::SetSpreadRules(session.market.spread_rules);
    riveder::MarketFeed feed;
    for (const nqtools::Instrument& instrument : session.market.instruments) {
      feed.AddInstrument(instrument.def, instrument.lot_size, instrument.reference_price);
    }
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t d = 0; d < held.by_day.size(); ++d) {
      for (std::size_t index : held.by_day[d]) {
        const replay::Trade& trade = session.trades[index];
        fed += feed.Trade(trade.instrument, replay::ToFeedTrade(trade)) ? 1 : 0;
      }
      if (d + 1 < held.by_day.size()) feed.EndDay();
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  state.SetItemsProcessed(fed);
  state.counters["trades_per_s"] = static_cast<double>(fed) / seconds;
  state.counters["ns_per_trade"] = seconds * 1e9 / static_cast<double>(fed);
}

void BM_Replay_long(benchmark::State& state) { ReplayThroughHost(state, TwoDays(kLongTrades)); }
void BM_Replay_short(benchmark::State& state) { ReplayThroughHost(state, TwoDays(kShortTrades)); }
void BM_Replay_year(benchmark::State& state) { ReplayThroughHost(state, kYear); }
void BM_Replay_instruments(benchmark::State& state) {
  ReplayThroughHost(state, kManyInstruments, 0, Timed::kWholeRun);
}
void BM_Replay_instruments_idle(benchmark::State& state) {
  ReplayThroughHost(state, kIdleInstruments, 0, Timed::kWholeRun);
}

// A front-end on a timer: each instrument with new trades refreshed once per 100 ms of market
// time, over the dense session.
void BM_Replay_coalesced(benchmark::State& state) { ReplayThroughHost(state, kDense, 100); }

// ---- Memory: a year of ticks in one day's memory ----

// The process's resident set now and at its peak since the last ResetPeakResident, in bytes (0
// where /proc does not tell).
std::int64_t ResidentBytes(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  std::int64_t kb = 0;
  const std::size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, field, length) == 0) kb = std::strtoll(line + length, nullptr, 10);
  }
  std::fclose(status);
  return kb * 1024;
}
// Makes the peak resident set the current one (Linux: clear_refs 5).
void ResetPeakResident() {
  if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", refs);
    std::fclose(refs);
  }
}

// One generated day of 20 instruments handed out `days` times, on consecutive weekdays (each
// copy's trade dates and time stamps moved by whole days): as a file read day by day would hand
// them out, the source holds one day, whatever the number of days.
class RepeatedDaySource final : public replay::TradeSource {
 public:
  RepeatedDaySource(const HeldSession& held, std::int32_t days) : held_(held), days_(days) {}
  const nqtools::MarketFile& market() const override { return held_.session.market; }
  bool NextDay(replay::TradingDayTrades* day) override {
    if (next_ >= days_ || held_.session.days.empty()) return false;
    const std::int32_t first = held_.session.days.front();
    // Weekdays after the first day (a Monday): five a week.
    const std::int32_t shift = next_ / 5 * 7 + next_ % 5;
    const std::int32_t date = DateAfter(first, shift);
    day->date = date;
    day->trades.clear();
    day->trades.reserve(held_.session.trades.size());  // as a reader that knows a day's size
    for (replay::Trade trade : held_.session.trades) {
      trade.trading_date = date;
      trade.time_stamp += std::int64_t{shift} * 86400;
      day->trades.push_back(trade);
    }
    ++next_;
    return true;
  }
  const std::string& error() const override { return error_; }
  const replay::ReadStats& stats() const override { return stats_; }

 private:
  static std::int32_t DateAfter(std::int32_t date, std::int32_t days) {
    const std::chrono::sys_days day =
        std::chrono::sys_days{
            std::chrono::year_month_day{std::chrono::year{date / 10000},
                                        std::chrono::month{static_cast<unsigned>(date / 100 % 100)},
                                        std::chrono::day{static_cast<unsigned>(date % 100)}}} +
        std::chrono::days{days};
    const std::chrono::year_month_day ymd{day};
    return static_cast<std::int32_t>(int(ymd.year()) * 10000 + unsigned(ymd.month()) * 100 +
                                     unsigned(ymd.day()));
  }

  const HeldSession& held_;
  const std::int32_t days_;
  std::int32_t next_ = 0;
  const std::string error_;
  const replay::ReadStats stats_;
};

// 2 M trades a day: 20 instruments trading 100 000 times each.
constexpr SessionShape kBusyDay{20, 1, 100000};

// The replay of `days` busy days (default periods, the host refreshing after every trade, no
// files), whole (Open to Close), with the process's peak resident set over it. One day and ten
// days: ten times the trades must not take much more memory than one day's (peak_mb, the
// process's peak, which holds the one day the source keeps; replay_mb, what the replay added).
// Run each alone (--benchmark_filter=Replay/memory_day/), and with
// GLIBC_TUNABLES=glibc.malloc.mmap_threshold=1048576 for the allocator setting nq_replay makes.
void ReplayBusyDays(benchmark::State& state, std::int32_t days) {
  const HeldSession& held = ReplaySession(kBusyDay);
  if (held.session.trades.empty()) {
    state.SkipWithError("no session");
    return;
  }
  replay::Options options;
  options.quiet = true;
  replay::ServiceEntry service;
  service.service = NQService::wzNQServiceGetNQService("bench");
  service.release = &NQService::wzNQServiceRelease;
  std::int64_t peak = 0;
  std::int64_t added = 0;
  std::int64_t replayed = 0;
  double seconds = 0;
  for (auto _ : state) {
    ResetPeakResident();
    const std::int64_t before = ResidentBytes("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    {
      replay::EngineOutput output;
      output.write_files = false;
      RepeatedDaySource source(held, days);
      replay::Engine engine(source, options, service, output);
      std::string error;
      if (!engine.Open(&error)) {
        state.SkipWithError(error.c_str());
        return;
      }
      engine.Replay();
      engine.Close();
      replayed += engine.stats().trades_replayed;
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    const std::int64_t high = ResidentBytes("VmHWM:");
    peak = std::max(peak, high);
    added = std::max(added, high - before);
  }
  state.SetItemsProcessed(replayed);
  state.counters["ns_per_trade"] = seconds * 1e9 / static_cast<double>(replayed);
  state.counters["peak_mb"] = static_cast<double>(peak) / 1e6;
  state.counters["replay_mb"] = static_cast<double>(added) / 1e6;
}

void BM_Replay_memory_day(benchmark::State& state) { ReplayBusyDays(state, 1); }
void BM_Replay_memory_days(benchmark::State& state) { ReplayBusyDays(state, 10); }

}  // namespace

BENCHMARK(BM_TradesRead_reader)->Name("TradesRead/reader")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TradesRead_getline)->Name("TradesRead/getline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate_generator)->Name("Generate/generator")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate_fprintf)->Name("Generate/fprintf")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replay_host)->Name("Replay/host")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replay_feed)->Name("Replay/feed")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replay_long)->Name("Replay/long")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replay_short)->Name("Replay/short")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replay_year)->Name("Replay/year")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replay_instruments)
    ->Name("Replay/instruments")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replay_instruments_idle)
    ->Name("Replay/instruments_idle")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replay_coalesced)
    ->Name("Replay/coalesced")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// The memory pair: one busy day against ten of them (see ReplayBusyDays).
BENCHMARK(BM_Replay_memory_day)
    ->Name("Replay/memory_day")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replay_memory_days)
    ->Name("Replay/memory_days")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
