// The subscriber side of the feed tests: a host over the Redis build of the proxy (linked in as
// libriveder.so), driven line by line on stdin so that a test can start it, let it catch up, stop
// and resume it, and dump what the proxy functions answer (proxy_dump.h).
//
// Commands (each answered with one line on stdout):
//   subscribe        open every instrument the feed defines and subscribe its quote: "subscribed N"
//   idle MS          wait until every subscribed stream is read through: "idle 1" or "idle 0"
//   end MS           wait until the publisher's session end is read: "end 1" or "end 0"
//   dump FILE        write the proxy's answers for every subscribed instrument: "dumped"
//   status           "status connected=.. trades=.. malformed=.. refused=.. reloads=.. ..."
//                    (journal=N: the calls the proxy's store journaled, which must be none)
//   quit
// At start it prints "start R" (NQFeedStart's answer). With --readers N, N host threads read
// quotes, ticks and history through the proxy functions until quit, while the reader fills the
// store (for the thread sanitizer). With --probe it only reports what the proxy answers for the
// code given (`probe CODE symbol=H spread=R`) and exits.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "proxy/riveder.h"
#include "proxy_dump.h"
#include "riveder/riveder_feed.h"
#include "riveder_redis/redis_feed.h"
#include "test_process.h"

namespace {

std::vector<std::string> DefinedCodes() {
  std::vector<NQFeedChange> changes(4096);
  const std::int32_t n =
      NQFeedChanges(0, changes.data(), static_cast<std::int32_t>(changes.size()));
  std::vector<std::string> codes;
  for (std::int32_t i = 0; i < n && i < static_cast<std::int32_t>(changes.size()); ++i) {
    codes.emplace_back(changes[static_cast<std::size_t>(i)].code);
  }
  return codes;
}

void ReadAll(const std::vector<std::string>& codes, const std::atomic<bool>& stop) {
  std::vector<std::uint8_t> buffer(1 << 16);
  while (!stop.load()) {
    for (const std::string& code : codes) {
      const std::int32_t h = NQGetSymbol(code.c_str());
      NQService::NQCurrentIndex index{};
      NQGetSymbolCurrentIndex(h, &index);
      const std::int32_t count = NQGetSymbolHistDataCount(h, 8, "reader");
      if (count > 0 && count * 64 <= static_cast<std::int32_t>(buffer.size())) {
        NQGetSymbolHistDataBefore2(h, 8, buffer.data(), count * 64, -1, 0, count, "reader", 0, 1);
      }
      NQService::NQTickRequest request{};
      const std::int16_t kind = 1, size = 40;
      const std::int32_t start = 1, n = 1;
      std::memcpy(request.bytes + NQService::NQTickRequest::kTickKind, &kind, 2);
      std::memcpy(request.bytes + NQService::NQTickRequest::kStart, &start, 4);
      std::memcpy(request.bytes + NQService::NQTickRequest::kCount, &n, 4);
      std::memcpy(request.bytes + NQService::NQTickRequest::kRecordSize, &size, 2);
      NQGetSymbolTick(h, buffer.data(), &request, "reader");
      char text[260];
      NQSymbolGetMinDataUpdateRange(h, 1, 1, 100, text);
      NQReleaseSymbol(h);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("A host over the Redis proxy, driven on stdin.");
  int readers = 0;
  std::string probe;
  app.add_option("--readers", readers, "host threads reading the store meanwhile");
  app.add_option("--probe", probe, "report the answers for this code and exit");
  CLI11_PARSE(app, argc, argv);

  if (!probe.empty()) {
    const std::int32_t h = NQGetSymbol(probe.c_str());
    NQService::SpreadRule* rows = nullptr;
    std::int32_t count = 0;
    const std::int32_t spread = NQGetSpreadRule(&rows, &count);
    std::free(rows);
    NQFeedStatus status;
    NQFeedGetStatus(&status);
    std::printf("probe %s symbol=%d spread=%d rows=%d connected=%d error=%s\n", probe.c_str(), h,
                spread, count, status.connected, status.last_error);
    return 0;
  }

  std::printf("start %d\n", NQFeedStart());
  std::fflush(stdout);
  std::vector<std::string> codes;
  std::vector<std::int32_t> handles;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;

  std::string line;
  while (std::getline(std::cin, line)) {
    std::string command = line.substr(0, line.find(' '));
    const std::string argument =
        line.size() > command.size() ? line.substr(command.size() + 1) : "";
    if (command == "subscribe") {
      for (const std::string& code : DefinedCodes()) {
        if (std::find(codes.begin(), codes.end(), code) != codes.end()) continue;
        const std::int32_t h = NQGetSymbol(code.c_str());
        if (h == 0) continue;
        NQSymbolAddQuote(h, 1);
        codes.push_back(code);
        handles.push_back(h);
      }
      std::sort(codes.begin(), codes.end());
      if (threads.empty()) {
        for (int i = 0; i < readers; ++i) threads.emplace_back(ReadAll, codes, std::cref(stop));
      }
      std::printf("subscribed %zu\n", codes.size());
    } else if (command == "idle") {
      std::printf("idle %d\n", NQFeedWaitIdle(std::stoi(argument.empty() ? "10000" : argument)));
    } else if (command == "end") {
      // Read through (a round that began after this command, so with every subscription made)
      // and the session's end seen.
      const auto until =
          std::chrono::steady_clock::now() +
          std::chrono::milliseconds(std::stoi(argument.empty() ? "10000" : argument));
      NQFeedStatus status{};
      while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        const std::int32_t idle =
            NQFeedWaitIdle(static_cast<std::int32_t>(std::max<std::int64_t>(left.count(), 0)));
        NQFeedGetStatus(&status);
        if ((idle != 0 && status.session_ended != 0) || left.count() <= 0) break;
      }
      std::printf("end %d\n", status.session_ended);
    } else if (command == "dump") {
      const bool ok =
          riveder::redis::testing::WriteText(argument, riveder::redis::testing::DumpProxy(codes));
      std::printf(ok ? "dumped\n" : "dump failed\n");
    } else if (command == "status") {
      NQFeedStatus s;
      NQFeedGetStatus(&s);
      std::printf(
          "status connected=%d defined=%d ended=%d instruments=%d subscribed=%d trades=%lld "
          "malformed=%lld refused=%lld reloads=%lld reconnects=%lld journal=%zu address=%s "
          "error=%s zone=%s\n",
          s.connected, s.definitions_loaded, s.session_ended, s.instruments, s.subscribed,
          static_cast<long long>(s.trades), static_cast<long long>(s.malformed),
          static_cast<long long>(s.refused), static_cast<long long>(s.reloads),
          static_cast<long long>(s.reconnects), riveder::Journal().size(), s.address, s.last_error,
          s.time_zone);
    } else if (command == "quit") {
      break;
    } else {
      std::printf("unknown command %s\n", command.c_str());
    }
    std::fflush(stdout);
  }
  stop.store(true);
  for (std::thread& t : threads) t.join();
  for (std::int32_t h : handles) {
    NQSymbolRemoveQuote(h, 1);
    NQReleaseSymbol(h);
  }
  return 0;
}
