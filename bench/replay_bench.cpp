// nq_replay's input side at scale: reading a trades file and generating one, each against a plain
// baseline that does the least the same work needs (split lines and convert numbers; print rows).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "replay/generator.h"
#include "replay/trades_reader.h"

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

}  // namespace

BENCHMARK(BM_TradesRead_reader)->Name("TradesRead/reader")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TradesRead_getline)->Name("TradesRead/getline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate_generator)->Name("Generate/generator")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate_fprintf)->Name("Generate/fprintf")->Unit(benchmark::kMillisecond);
