// Adding a line to a log file with a flush period against formatting the same line, time stamp
// included, into a stack buffer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "log/log_file.h"
#include "log/log_flusher.h"

namespace {

void BM_LogLine_ours(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "nqbench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  {
    // A flusher of its own whose clock never makes the file due: no flush thread competes.
    NQService::CLogFlusher flusher(5000, [] { return std::int64_t{0}; });
    NQService::CLogFile log(dir.c_str(), "bench", 30, &flusher);
    int i = 0;
    for (auto _ : state) {
      log.AddLine("[%d] T:%02d%02d%02d, P:%d, V:%d, TV:%d, InOut:%c, Ask:%d", i, 9, 30, i % 60,
                  1234 + i, 10, 1000 + i, 'B', 1235);
      if (++i % 65536 == 0) {
        // Keeps the queue and the file small; not part of the measured work.
        state.PauseTiming();
        log.Flush();
        std::filesystem::remove(log.GetPath());
        state.ResumeTiming();
      }
    }
  }
  std::filesystem::remove_all(dir);
}

void BM_LogLine_snprintf(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    char stamp[128];
    const std::time_t now = std::time(nullptr);
    std::tm local;
    if (localtime_r(&now, &local) == nullptr ||
        std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local) == 0) {
      stamp[0] = '\0';
    }
    char line[1200];
    std::snprintf(line, sizeof line,
                  "[%s] - [%d] T:%02d%02d%02d, P:%d, V:%d, TV:%d, InOut:%c, Ask:%d\r\n", stamp, i,
                  9, 30, i % 60, 1234 + i, 10, 1000 + i, 'B', 1235);
    benchmark::DoNotOptimize(line);
    ++i;
  }
}

BENCHMARK(BM_LogLine_ours)->Name("LogLine/ours");
BENCHMARK(BM_LogLine_snprintf)->Name("LogLine/snprintf");

}  // namespace
