// nq_replay: replays recorded trading days through the service library.
//
// For now: parses the command line, writes a synthetic session with --generate, or reads the market
// and the trades and prints what they hold. Exit code 0 on success, 1 when the run could not do
// what was asked (a file that cannot be read or written, bad data under --strict), 2 on a bad
// command line.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "replay/generator.h"
#include "replay/options.h"
#include "replay/session.h"
#include "replay/trades_reader.h"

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

int RunSummary(const replay::Options& options) {
  replay::Session session;
  replay::ReadStats stats;
  std::string error;
  if (!replay::LoadSession(options, &session, &stats, &error)) {
    fmt::print(stderr, "nq_replay: {}\n", error);
    return 1;
  }
  const std::string first = session.days.empty() ? "-" : fmt::format("{}", session.days.front());
  const std::string last = session.days.empty() ? "-" : fmt::format("{}", session.days.back());
  fmt::print("market: {} ({} instruments, time zone {})\n", options.market_path,
             session.market.instruments.size(),
             session.market.time_zone.empty() ? "UTC" : session.market.time_zone);
  fmt::print("trades: {} ({} trades over {} trading days, {} to {}; {} rows skipped)\n",
             session.trades_path, session.trades.size(), session.days.size(), first, last,
             stats.rows_skipped);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  replay::Options options;
  const std::unique_ptr<CLI::App> app = replay::MakeApp(&options);
  try {
    app->parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app->exit(e);
    return code == 0 ? 0 : 2;
  }
  try {
    return options.generate.dir.empty() ? RunSummary(options) : RunGenerate(options);
  } catch (const std::exception& e) {
    fmt::print(stderr, "nq_replay: {}\n", e.what());
    return 1;
  }
}
