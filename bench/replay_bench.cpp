// nq_replay at scale. The input side: reading a trades file and generating one, each against a
// plain baseline that does the least the same work needs (split lines and convert numbers; print
// rows). The engine: a replay with the host refreshing every view and series after every trade
// against the market feed alone; the cost per trade of a long session against a short one (what is
// already held must not make a trade dearer); and a host that refreshes on a timer, once per 100 ms
// of market time, over a dense session against the host that refreshes after every trade (a
// coalesced refresh catches up on several trades at once, so a trade must cost less).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <charconv>
#include <chrono>
#include <cstdio>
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

const replay::Session& ReplaySession(const SessionShape& shape) {
  static std::map<std::string, std::unique_ptr<replay::Session>> sessions;
  std::unique_ptr<replay::Session>& session = sessions[shape.name()];
  if (session) return *session;
  session = std::make_unique<replay::Session>();
  replay::GenerateOptions generate = Workspace::Options(Shared().path() + "/" + shape.name());
  generate.instruments = shape.instruments;
  generate.days = shape.days;
  generate.trades_per_day = shape.trades_per_day;
  std::string error;
  replay::Options options;
  options.market_path = generate.dir + "/market.json";
  options.trades_path = generate.dir + "/trades.csv";
  if (!replay::Generate(Shared().base(), generate, nullptr, &error) ||
      !replay::LoadSession(options, session.get(), nullptr, &error, [](const std::string&) {})) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
  }
  std::string note;
  if (!replay::UseExchangeTimeZone(session->market, options.format, &note, &error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
  }
  return *session;
}

// One replay through the engine with the library linked in: quiet, default periods, no check and
// no files, the host refreshing after every trade (refresh_ms 0) or once per refresh_ms of market
// time. Only the replay loop is timed (Open and Close are not).
void ReplayThroughHost(benchmark::State& state, const SessionShape& shape,
                       std::int64_t refresh_ms = 0) {
  const replay::Session& session = ReplaySession(shape);
  if (session.trades.empty()) {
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
  std::int64_t replayed = 0;
  std::int64_t refreshes = 0;
  for (auto _ : state) {
    replay::EngineOutput output;
    output.write_files = false;
    const std::unique_ptr<replay::TradeSource> source = replay::SessionSource(session);
    replay::Engine engine(*source, options, service, output);
    std::string error;
    if (!engine.Open(&error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    engine.Replay();
    engine.Close();
    state.SetIterationTime(engine.stats().replay_seconds);
    seconds += engine.stats().replay_seconds;
    replayed += engine.stats().trades_replayed;
    refreshes += engine.stats().refreshes;
  }
  state.SetItemsProcessed(replayed);
  state.counters["trades_per_s"] = static_cast<double>(replayed) / seconds;
  state.counters["ns_per_trade"] = seconds * 1e9 / static_cast<double>(replayed);
  state.counters["refreshes_per_trade"] =
      static_cast<double>(refreshes) / static_cast<double>(replayed);
}

constexpr std::int64_t kReplayTrades = 1000000;
constexpr std::int64_t kLongTrades = 4000000;
constexpr std::int64_t kShortTrades = 100000;
// Dense: the first four instruments of the market (three day-session ones and a future with a
// night session) trading 250 000 times in one day, one to two trades per 100 ms in the day session.
constexpr SessionShape kDense{4, 1, 250000};

void BM_Replay_host(benchmark::State& state) { ReplayThroughHost(state, TwoDays(kReplayTrades)); }

// The proxy side alone: the same trades fed to the market feed, each day ended, no host call.
void BM_Replay_feed(benchmark::State& state) {
  const replay::Session& session = ReplaySession(TwoDays(kReplayTrades));
  const std::vector<std::vector<std::size_t>> by_day = replay::TradesByDay(session);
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
    for (std::size_t d = 0; d < by_day.size(); ++d) {
      for (std::size_t index : by_day[d]) {
        const replay::Trade& trade = session.trades[index];
        fed += feed.Trade(trade.instrument, replay::ToFeedTrade(trade)) ? 1 : 0;
      }
      if (d + 1 < by_day.size()) feed.EndDay();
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

// A front-end on a timer: each instrument with new trades refreshed once per 100 ms of market
// time, over the dense session.
void BM_Replay_coalesced(benchmark::State& state) { ReplayThroughHost(state, kDense, 100); }

}  // namespace

BENCHMARK(BM_TradesRead_reader)->Name("TradesRead/reader")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TradesRead_getline)->Name("TradesRead/getline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate_generator)->Name("Generate/generator")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate_fprintf)->Name("Generate/fprintf")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replay_host)->Name("Replay/host")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replay_feed)->Name("Replay/feed")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replay_long)->Name("Replay/long")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replay_short)->Name("Replay/short")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replay_coalesced)
    ->Name("Replay/coalesced")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
