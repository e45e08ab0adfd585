// nq_replay at scale. The input side: reading a trades file against scanning the same file for its
// line ends (the least any reader does), and generating one against a plain baseline that prints
// the generator's rows from numbers (checked once to give its files byte for byte). The engine: a
// replay with the host refreshing every view and series after every trade against the market feed
// alone; the cost per trade of a long session against a short one (what is already held must not
// make a trade dearer), and a year of trading days against the same short session (nor must a
// history that grows every day); many instruments with few trades each, whose whole run shows the
// fixed cost of an instrument and day; and a host that refreshes on a timer, once per 100 ms of
// market time, over a dense session against the host that refreshes after every trade (a coalesced
// refresh catches up on several trades at once, so a trade must cost less).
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
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "market/market_feed.h"
#include "nqservice/service.h"
#include "replay/engine/engine.h"
#include "replay/engine/exchange_zone.h"
#include "replay/input/generator.h"
#include "replay/input/prices.h"
#include "replay/input/session_days.h"
#include "replay/input/trade_stream.h"
#include "replay/input/trades_reader.h"
#include "riveder/riveder_feed.h"
#include "toolkit/atomic_file.h"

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

// The file the Read pair reads: generated once, 20 instruments over five trading days (about
// 53 MB, a million rows).
const std::string& ReadFile() {
  static const std::string dir = [] {
    replay::GenerateOptions generate = Workspace::Options(Shared().path() + "/read");
    generate.days = 5;
    generate.trades_per_day = 10000;
    std::string error;
    if (!replay::Generate(Shared().base(), generate, nullptr, &error)) {
      std::fprintf(stderr, "bench: %s\n", error.c_str());
    }
    return generate.dir;
  }();
  return dir;
}

std::int64_t FileBytes(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::int64_t>(size);
}

// The reader as the replay uses it: the file streamed one trading day at a time, every row parsed,
// checked, placed on its trading day, and each day handed out in replay order.
void BM_Read_trades(benchmark::State& state) {
  replay::Options options;
  options.market_path = ReadFile() + "/market.json";
  options.trades_path = ReadFile() + "/trades.csv";
  nqtools::MarketFile market;
  std::string error;
  if (!nqtools::LoadMarketFile(options.market_path, &market, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::int64_t trades = 0;
  for (auto _ : state) {
    std::unique_ptr<replay::TradeSource> stream =
        replay::OpenTradeStream(market, options, &error, [](const std::string&) {});
    if (!stream) {
      state.SkipWithError(error.c_str());
      return;
    }
    replay::TradingDayTrades day;
    while (stream->NextDay(&day)) {
      trades += static_cast<std::int64_t>(day.trades.size());
      benchmark::DoNotOptimize(day.trades.data());
    }
    if (!stream->error().empty()) {
      state.SkipWithError(stream->error().c_str());
      return;
    }
  }
  state.SetItemsProcessed(trades);
  state.SetBytesProcessed(state.iterations() * FileBytes(options.trades_path));
}

// The least work any reader of the file does: the same file read in the same blocks and scanned
// for its line ends, nothing split or converted.
void BM_Read_bytes(benchmark::State& state) {
  const std::string path = ReadFile() + "/trades.csv";
  std::vector<char> block(1 << 20);
  std::int64_t lines = 0;
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
      state.SkipWithError("cannot open the file");
      return;
    }
    std::size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), file)) > 0) {
      const char* p = block.data();
      const char* const end = p + got;
      while (const void* newline = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
        ++lines;
        p = static_cast<const char*>(newline) + 1;
      }
    }
    std::fclose(file);
  }
  benchmark::DoNotOptimize(lines);
  state.SetItemsProcessed(lines);
  state.SetBytesProcessed(state.iterations() * FileBytes(path));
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

// The generated session's rows as numbers, read back once from the generator's own files: what
// the print baseline writes.
struct PrintRow {
  std::int32_t code;    // index into PrintedSession::codes
  std::int32_t date;    // YYYYMMDD
  std::int32_t millis;  // of the day
  std::int32_t price;   // price units
  std::int32_t volume;
  std::int32_t bid;  // price units; -1 where the file leaves the cell empty
  std::int32_t ask;
};

struct PrintedSession {
  std::vector<std::string> codes;
  std::vector<int> decimals;  // by code
  std::vector<PrintRow> rows;
  std::string market;  // the generator's market.json
  std::string trades;  // the generator's trades.csv, for the check
};

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A price cell "585.00" as units and decimals; false when empty.
bool PriceUnits(std::string_view cell, std::int32_t* units, int* decimals) {
  if (cell.empty()) return false;
  std::string digits;
  const std::size_t point = cell.find('.');
  *decimals = point == std::string_view::npos ? 0 : static_cast<int>(cell.size() - point - 1);
  for (char c : cell) {
    if (c != '.') digits += c;
  }
  std::from_chars(digits.data(), digits.data() + digits.size(), *units);
  return true;
}

PrintedSession ReadPrinted(const std::string& dir) {
  PrintedSession printed;
  printed.market = FileText(dir + "/market.json");
  printed.trades = FileText(dir + "/trades.csv");
  std::map<std::string, std::int32_t, std::less<>> numbers;
  std::string_view rest(printed.trades);
  rest.remove_prefix(std::min(rest.size(), rest.find('\n') + 1));  // the header
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    std::string_view cells[7];
    for (int i = 0; i < 7; ++i) {
      const std::size_t comma = line.find(',');
      cells[i] = line.substr(0, comma);
      line.remove_prefix(comma == std::string_view::npos ? line.size() : comma + 1);
    }
    PrintRow row{};
    const auto [at, added] =
        numbers.try_emplace(std::string(cells[0]), static_cast<std::int32_t>(numbers.size()));
    row.code = at->second;
    if (added) {
      printed.codes.emplace_back(cells[0]);
      printed.decimals.push_back(0);
    }
    std::from_chars(cells[1].data(), cells[1].data() + cells[1].size(), row.date);
    const std::string_view t = cells[2];  // HH:MM:SS.mmm
    const auto two = [&t](std::size_t i) { return (t[i] - '0') * 10 + (t[i + 1] - '0'); };
    row.millis = ((two(0) * 60 + two(3)) * 60 + two(6)) * 1000 + (t[9] - '0') * 100 + two(10);
    int decimals = 0;
    PriceUnits(cells[3], &row.price, &decimals);
    printed.decimals[static_cast<std::size_t>(row.code)] = decimals;
    std::from_chars(cells[4].data(), cells[4].data() + cells[4].size(), row.volume);
    if (!PriceUnits(cells[5], &row.bid, &decimals)) row.bid = -1;
    if (!PriceUnits(cells[6], &row.ask, &decimals)) row.ask = -1;
    printed.rows.push_back(row);
  }
  return printed;
}

// The generator's files printed from the rows, with the generator's own number formatting and
// file writing (whole or not at all): the least the task needs once nothing is computed.
bool PrintSession(const PrintedSession& printed, const std::string& dir, std::string* error) {
  std::filesystem::create_directories(dir);
  nqtools::AtomicFile market;
  nqtools::AtomicFile trades;
  if (!market.Open(dir + "/market.json", error) || !market.Write(printed.market, error) ||
      !trades.Open(dir + "/trades.csv", error)) {
    return false;
  }
  constexpr std::size_t kFlushSize = 1 << 20;
  std::string text = "code,date,time,price,volume,bid,ask\n";
  text.reserve(kFlushSize + 256);
  for (const PrintRow& row : printed.rows) {
    const int decimals = printed.decimals[static_cast<std::size_t>(row.code)];
    text += printed.codes[static_cast<std::size_t>(row.code)];
    text += ',';
    replay::AppendDecimal(&text, row.date, 0);
    char time[14] = {',', '0', '0', ':', '0', '0', ':', '0', '0', '.', '0', '0', '0', ','};
    const auto two = [&time](int at, std::int32_t value) {
      time[at] = static_cast<char>('0' + value / 10);
      time[at + 1] = static_cast<char>('0' + value % 10);
    };
    const std::int32_t seconds = row.millis / 1000;
    two(1, seconds / 3600);
    two(4, seconds / 60 % 60);
    two(7, seconds % 60);
    time[10] = static_cast<char>('0' + row.millis % 1000 / 100);
    two(11, row.millis % 100);
    text.append(time, sizeof time);
    replay::AppendDecimal(&text, row.price, decimals);
    text += ',';
    replay::AppendDecimal(&text, row.volume, 0);
    text += ',';
    if (row.bid >= 0) replay::AppendDecimal(&text, row.bid, decimals);
    text += ',';
    if (row.ask >= 0) replay::AppendDecimal(&text, row.ask, decimals);
    text += '\n';
    if (text.size() >= kFlushSize) {
      if (!trades.Write(text, error)) return false;
      text.clear();
    }
  }
  return trades.Write(text, error) && market.Commit(error) && trades.Commit(error);
}

// The same rows printed, nothing computed: no random walk, no placing on the sessions, no time
// zone, no merge of the instruments' streams. Checked once before timing to print exactly the
// generator's files.
void BM_Generate_print(benchmark::State& state) {
  const PrintedSession printed = ReadPrinted(Shared().path() + "/session");
  const std::string dir = Shared().path() + "/printed";
  std::string error;
  if (!PrintSession(printed, dir, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  if (FileText(dir + "/trades.csv") != printed.trades ||
      FileText(dir + "/market.json") != printed.market) {
    state.SkipWithError("the print baseline does not write the generator's files");
    return;
  }
  for (auto _ : state) {
    if (!PrintSession(printed, dir, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(printed.rows.size()));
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

BENCHMARK(BM_Read_trades)->Name("Read/trades")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_bytes)->Name("Read/bytes")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate_generator)->Name("Generate/generator")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate_print)->Name("Generate/print")->Unit(benchmark::kMillisecond);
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
