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
#include "replay/input/session.h"
#include "replay/input/trade_stream.h"
#include "replay/input/trades_reader.h"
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
  replay::Session session;
  replay::ReadStats stats;
  std::string error;
  if (!replay::LoadSession(options, &session, &stats, &error)) {
    fmt::print(stderr, "nq_replay: {}\n", error);
    return 1;
  }
  const std::string first = session.days.empty() ? "-" : fmt::format("{}", session.days.front());
  const std::string last = session.days.empty() ? "-" : fmt::format("{}", session.days.back());
  const auto plural = [](std::size_t n, const char* one, const char* many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
  };
  fmt::print("market: {} ({}, time zone {})\n", options.market_path,
             plural(session.market.instruments.size(), "instrument", "instruments"),
             session.market.time_zone.empty() ? "UTC" : session.market.time_zone);
  fmt::print("trades: {} ({} over {}, {} to {}; {} skipped)\n", session.trades_path,
             plural(session.trades.size(), "trade", "trades"),
             plural(session.days.size(), "trading day", "trading days"), first, last,
             plural(static_cast<std::size_t>(stats.rows_skipped), "row", "rows"));
  std::fflush(stdout);

  // The library breaks its time stamps down in the process's time zone: set it first.
  std::string note;
  if (!replay::UseExchangeTimeZone(session.market, options.format, &note, &error)) {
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
  const std::unique_ptr<replay::TradeSource> source = replay::SessionSource(std::move(session));
  return replay::RunReplay(*source, options, service, replay::EngineOutput::Standard());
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
