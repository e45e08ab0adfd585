// nq_replay: replays recorded trading days through the service library.
//
// Parses the command line, then either writes a synthetic session (--generate) or reads the market
// and the trades, sets the exchange's time zone, loads the service library as a front-end does and
// hands everything to the engine. Exit code 0 on success (and a passing check), 1 when the check
// found differences or the run could not do what was asked (a file that cannot be read or
// written, bad data under --strict, a library that does not load), 2 on a bad command line.
#include <fmt/format.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

#include "replay/engine/engine.h"
#include "replay/engine/exchange_zone.h"
#include "replay/input/generator.h"
#include "replay/input/options.h"
#include "replay/input/trade_stream.h"
#include "toolkit/service_library.h"

namespace {

int RunGenerate(const replay::Options& options) {
  nqtools::MarketFile base;
  std::string error;
  if (!nqtools::LoadMarketFile(options.market_path, &base, &error)) {
    fmt::print(stderr, "nq_replay: {}\n", error);
    return 1;
  }
  replay::GenerateStats stats;
  if (!replay::Generate(base, options.generate, &stats, &error)) {
    fmt::print(stderr, "nq_replay: {}\n", error);
    return 1;
  }
  fmt::print("{0}/market.json: {1} instruments\n{0}/trades.csv: {2} trades, {3} to {4}\n",
             options.generate.dir, stats.instruments, stats.trades, stats.first_day,
             stats.last_day);
  return 0;
}

int RunReplayCommand(const replay::Options& options) {
  std::string error;
  // The trades file is read as the replay goes, one trading day ahead at most.
  const std::unique_ptr<replay::TradeSource> source = replay::OpenTradeStream(options, &error);
  if (source == nullptr) {
    fmt::print(stderr, "nq_replay: {}\n", error);
    return 1;
  }
  const nqtools::MarketFile& market = source->market();
  const auto plural = [](std::int64_t n, const char* one, const char* many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
  };
  fmt::print("market: {} ({}, time zone {})\n", options.market_path,
             plural(static_cast<std::int64_t>(market.instruments.size()), "instrument",
                    "instruments"),
             market.time_zone.empty() ? "UTC" : market.time_zone);
  std::fflush(stdout);

  // The library breaks its time stamps down in the process's time zone: set it first.
  std::string note;
  if (!replay::UseExchangeTimeZone(market, options.format, &note, &error)) {
    fmt::print(stderr, "nq_replay: {}\n", error);
    return 1;
  }
  if (!note.empty()) fmt::print(stderr, "nq_replay: {}\n", note);

  nqtools::ServiceLibrary library;
  if (!library.Load(options.library_path, &error)) {
    fmt::print(stderr, "nq_replay: {}\n", error);
    return 1;
  }
  replay::ServiceEntry service;
  service.service = library.get_service()(std::string("nq_replay"));
  service.release = library.release();
  // The engine releases every object of the library before the library is unloaded here.
  replay::ReplayStats stats;
  const int status =
      replay::RunReplay(*source, options, service, replay::EngineOutput::Standard(), &stats);
  // What the file held, now that it has been read.
  const replay::ReadStats& read = source->stats();
  const auto day_text = [](std::int32_t day) {
    return day == 0 ? std::string("-") : fmt::format("{}", day);
  };
  fmt::print("trades: {} ({} over {}, {} to {}; {} skipped)\n", options.trades_path,
             plural(read.trades_kept, "trade", "trades"),
             plural(read.days, "trading day", "trading days"), day_text(stats.first_day),
             day_text(stats.last_day), plural(read.rows_skipped, "row", "rows"));
  return status;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // A replay allocates and frees a day's worth of large buffers every day (ticks, views, the
  // day's trades). A fixed threshold keeps each of them mapped on its own and given back when it
  // is freed; glibc's default threshold rises with the first one freed and then keeps such
  // buffers in the heap, where a long replay's memory would creep up day by day.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  replay::Options options;
  const std::unique_ptr<CLI::App> app = replay::MakeApp(&options);
  try {
    app->parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app->exit(e);
    return code == 0 ? 0 : 2;
  }
  try {
    return options.generate.dir.empty() ? RunReplayCommand(options) : RunGenerate(options);
  } catch (const std::exception& e) {
    fmt::print(stderr, "nq_replay: {}\n", e.what());
    return 1;
  }
}
