// Adding a line to a log file with a flush period against formatting the same line, time stamp
// included, into a stack buffer: the least the task needs. Like ours, the baseline breaks the
// clock down into the stamp once per second, not per line; before timing, the two lines are
// checked to be the same text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// The line "[HH:MM:SS] - <message>\r\n" of message number i into `line`, with the stamp of this
// second, broken down again only when the second changes.
int BaselineLine(char* line, std::size_t size, int i) {
  static std::time_t stamp_second = -1;
  static char stamp[16] = "";
  const std::time_t now = std::time(nullptr);
  if (now != stamp_second) {
    std::tm local;
    if (localtime_r(&now, &local) == nullptr ||
        std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local) == 0) {
      stamp[0] = '\0';
    }
    stamp_second = now;
  }
  return std::snprintf(line, size,
                       "[%s] - [%d] T:%02d%02d%02d, P:%d, V:%d, TV:%d, InOut:%c, Ask:%d\r\n", stamp,
                       i, 9, 30, i % 60, 1234 + i, 10, 1000 + i, 'B', 1235);
}

// Whether ours writes the baseline's line: one line through a log file, read back, against the
// baseline's of the same second.
bool SameLine(std::string* why) {
  std::string dir = (std::filesystem::temp_directory_path() / "nqbench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    *why = "mkdtemp failed";
    return false;
  }
  bool same = false;
  for (int attempt = 0; attempt < 3 && !same; ++attempt) {  // again when a second ticked over
    std::string ours;
    char line[1200];
    {
      NQService::CLogFlusher flusher(5000, [] { return std::int64_t{0}; });
      NQService::CLogFile log(dir.c_str(), "check", 30, &flusher);
      log.AddLine("[%d] T:%02d%02d%02d, P:%d, V:%d, TV:%d, InOut:%c, Ask:%d", 7, 9, 30, 7 % 60,
                  1234 + 7, 10, 1000 + 7, 'B', 1235);
      BaselineLine(line, sizeof line, 7);
      log.Close();
      std::ifstream in(log.GetPath(), std::ios::binary);
      ours.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      std::filesystem::remove(log.GetPath());
    }
    same = ours == line;
    if (!same) *why = "ours wrote '" + ours + "', the baseline '" + line + "'";
  }
  std::filesystem::remove_all(dir);
  return same;
}

void BM_LogLine_snprintf(benchmark::State& state) {
  std::string why;
  if (!SameLine(&why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  int i = 0;
  for (auto _ : state) {
    char line[1200];
    benchmark::DoNotOptimize(BaselineLine(line, sizeof line, i));
    benchmark::DoNotOptimize(line);
    ++i;
  }
}

BENCHMARK(BM_LogLine_ours)->Name("LogLine/ours");
BENCHMARK(BM_LogLine_snprintf)->Name("LogLine/snprintf");

}  // namespace
