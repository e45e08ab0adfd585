// nq_feed_bench: the feed's figures on this machine, each against a redis-server of its own.
//
//   publish   nq_feed publish of a generated session to a local Redis, pipelined: trades a second
//             with one trade per entry and with entries of several trades
//   latency   one subscriber host in this process, a publisher thread at a steady rate: the time
//             from a trade's write to the moment the host's refreshed tick view holds it, p50/p99
//   fanout    one publisher, N subscriber processes, each refreshing its tick view on the feed's
//             notifications: per subscriber the latency and whether it kept up
//
// Results go to stdout as one line per figure. Exit code 0 when every run completed (the figures
// are reported, not judged), 1 when one could not run, 2 on a bad command line.
#include <dlfcn.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "nqservice/nqservice.h"
#include "proxy/riveder.h"
#include "riveder_redis/redis_connection.h"
#include "riveder_redis/redis_feed.h"
#include "riveder_redis/stream_layout.h"
#include "test_process.h"

namespace {

using riveder::redis::Connection;
using riveder::redis::StreamId;
using riveder::redis::testing::RedisServer;
namespace layout = riveder::redis;

constexpr std::int32_t kDate = 20240603;
constexpr const char* kCode = "BENCH";

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One instrument laid out as a stock of the bundled market (quote kind 2, tick kind 1 in layout 1).
std::string Definition() {
  layout::InstrumentDef in;
  in.def.code = kCode;
  in.def.type = 1;
  in.def.market_kind = 1;
  in.def.price_decimals = 2;
  in.def.sessions = {9001330};
  in.def.lot_multiplier = 1000;
  in.def.quote_record_kind = 2;
  in.def.quote_record_size = 360;
  in.def.tick_kinds = {{1, 1, 34, true, true}};
  in.lot_size = 1000;
  in.reference_price = 58500;
  return layout::EncodeInstrument(in);
}

bool Define(const RedisServer& server) {
  Connection c;
  if (!server.Connect(&c)) return false;
  c.Command({"HSET", layout::InstrumentsKey(), kCode, Definition()});
  c.Command({"XADD", layout::ControlKey(), layout::DefinitionsControlId().Text(), "ev", "defs"});
  return true;
}

// Trade `k` (from 1) of `n` spread over the 09:00-13:30 session.
layout::EntryTrade SyntheticTrade(std::int64_t k, std::int64_t n) {
  layout::EntryTrade t;
  t.seconds = static_cast<std::int32_t>(32400 + (k - 1) * 16000 / n);
  t.time_stamp = 1717376400 + (t.seconds - 32400);
  t.price = 58500 + static_cast<std::int32_t>(k % 50);
  t.volume = 1 + static_cast<std::int32_t>(k % 7);
  t.bid = t.price - 1;
  t.ask = t.price + 1;
  return t;
}

// Publishes `n` trades at `rate` a second, noting when each was handed to the publisher. With
// `batch` 1 each trade is an entry of its own, written when it is due; with more, a trade waits in
// an entry of up to `batch` trades for at most `window_ns` (as a live publisher that groups the
// trades of a busy moment), and its latency counts the wait.
bool PublishPaced(const RedisServer& server, std::int64_t n, double rate,
                  std::atomic<std::int64_t>* sent_ns, int batch = 1,
                  std::int64_t window_ns = 1'000'000) {
  Connection c;
  if (!server.Connect(&c)) return false;
  const std::string key = layout::TradesKey(kCode);
  std::string text;
  std::int64_t first = 0;      // the first trade of the pending entry; 0: none
  std::int64_t first_due = 0;  // when it was due
  int pending = 0;
  std::int64_t in_flight = 0;
  const auto flush = [&]() {
    if (pending == 0) return true;
    const std::string id =
        StreamId{static_cast<std::uint64_t>(kDate), static_cast<std::uint64_t>(first)}.Text();
    if (first == 1) {
      c.Append({"XADD", key, id, "tr", text, "prev", "0"});
    } else {
      c.Append({"XADD", key, id, "tr", text});
    }
    text.clear();
    pending = 0;
    ++in_flight;
    return c.Flush();
  };
  const std::int64_t start = NowNs() + 1'000'000;
  for (std::int64_t k = 1; k <= n; ++k) {
    const std::int64_t due =
        start + static_cast<std::int64_t>(static_cast<double>(k - 1) * 1e9 / rate);
    while (NowNs() < due) {
      if (pending > 0 && NowNs() >= first_due + window_ns && !flush()) return false;
      if (in_flight > 0) {
        riveder::redis::Reply r = c.Poll();
        if (r) --in_flight;
      }
    }
    if (pending == 0) {
      first = k;
      first_due = due;
    } else {
      text.push_back(';');
    }
    layout::AppendTradeText(SyntheticTrade(k, n), &text);
    ++pending;
    sent_ns[k].store(NowNs(), std::memory_order_relaxed);
    if (pending >= batch && !flush()) return false;
  }
  if (!flush()) return false;
  while (in_flight > 0) {
    if (!c.Next()) return false;
    --in_flight;
  }
  return true;
}

struct Latency {
  std::int64_t received = 0;
  double p50_us = 0, p99_us = 0, max_us = 0;
  std::int64_t max_behind = 0;  // the most trades written and not yet in the view at a refresh
};

// The service, loaded as a front-end loads it; its proxy is this program's libriveder.so (the
// Redis build), already loaded under the same name.
struct Service {
  NQService::INQService* service = nullptr;
  void (*release)() = nullptr;
};

Service LoadService() {
  using GetServiceFn = NQService::INQService* (*)(const std::string&);
  Service s;
  void* lib = dlopen(NQ_SERVICE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return s;
  auto get =
      reinterpret_cast<GetServiceFn>(dlsym(lib,
                                           "_ZN9NQService23wzNQServiceGetNQServiceERKNSt7__"
                                           "cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"));
  s.release = reinterpret_cast<void (*)()>(dlsym(lib, "_ZN9NQService18wzNQServiceReleaseEv"));
  if (get != nullptr) s.service = get(std::string("bench"));
  return s;
}

// A host over the proxy: waits on the feed, refreshes its tick view, times every new record.
Latency Subscribe(std::int64_t n, std::int64_t warmup, const std::atomic<std::int64_t>* sent_ns,
                  int timeout_ms, const std::function<void()>& ready) {
  Latency result;
  const Service loaded = LoadService();
  NQService::INQService* service = loaded.service;
  if (service == nullptr) return result;
  NQService::INQSymbol* symbol = service->CreateSymbol(kCode);
  if (symbol == nullptr) return result;
  symbol->AddQuoteAndTick(NQService::TickKind::kTrades);
  NQService::INQTickData* ticks = symbol->CreateTickData(NQService::TickKind::kTrades);
  NQFeedWaitIdle(5000);
  ready();
  std::vector<std::int64_t> lat;
  lat.reserve(static_cast<std::size_t>(n));
  std::uint64_t seen = 0;
  std::int32_t held = 0;
  const std::int64_t give_up = NowNs() + std::int64_t{timeout_ms} * 1'000'000;
  while (held < n && NowNs() < give_up) {
    // What a front-end does when told of tick n: Refresh(n, 1) fetches only what is new.
    const std::uint64_t before = seen;
    seen = NQFeedWait(seen, 100);
    NQFeedChange change{};
    if (seen == before || NQFeedChanges(before, &change, 1) < 1) continue;
    ticks->Refresh(change.day_trades, 1);
    const std::int32_t count = ticks->GetCount();
    const std::int64_t now = NowNs();
    std::int64_t written = held;
    while (written < n && sent_ns[written + 1].load(std::memory_order_relaxed) != 0) ++written;
    result.max_behind = std::max(result.max_behind, written - count);
    for (std::int32_t k = std::max<std::int64_t>(held, warmup) + 1; k <= count; ++k) {
      lat.push_back(now - sent_ns[k].load(std::memory_order_relaxed));
    }
    held = std::max(held, count);
  }
  result.received = held;
  if (const char* trace = std::getenv("NQ_BENCH_TRACE")) {
    if (FILE* f = std::fopen(trace, "w")) {
      for (std::size_t i = 0; i < lat.size(); ++i)
        std::fprintf(f, "%zu %lld\n", i + 1, static_cast<long long>(lat[i]));
      std::fclose(f);
    }
  }
  if (std::getenv("NQ_BENCH_WORST")) {
    std::vector<std::pair<std::int64_t, std::size_t>> w;
    for (std::size_t i = 0; i < lat.size(); ++i) w.push_back({lat[i], i + 1});
    std::sort(w.rbegin(), w.rend());
    std::int64_t last = -1;
    for (std::size_t i = 0, shown = 0; i < w.size() && shown < 25; ++i) {
      if (last >= 0 && std::llabs(static_cast<std::int64_t>(w[i].second) - last) < 2000) continue;
      last = static_cast<std::int64_t>(w[i].second);
      ++shown;
      fmt::print(stderr, "worst k={} {} us\n", w[i].second, w[i].first / 1000);
    }
  }
  std::sort(lat.begin(), lat.end());
  if (!lat.empty()) {
    result.p50_us = static_cast<double>(lat[lat.size() / 2]) / 1e3;
    result.p99_us = static_cast<double>(lat[lat.size() * 99 / 100]) / 1e3;
    result.max_us = static_cast<double>(lat.back()) / 1e3;
  }
  ticks->Release();
  symbol->RemoveQuoteAndTick(NQService::TickKind::kTrades);
  symbol->Release();
  if (loaded.release != nullptr) loaded.release();
  return result;
}

int g_io_threads = 1;

bool StartServer(RedisServer* server) {
  std::string error;
  RedisServer::Options options;
  if (g_io_threads > 1) {
    options.extra = {"--io-threads", std::to_string(g_io_threads), "--io-threads-do-reads", "yes"};
  }
  if (!server->Start(options, &error)) {
    fmt::print(stderr, "nq_feed_bench: {}\n", error);
    return false;
  }
  setenv("NQ_FEED", server->Url().c_str(), 1);
  return true;
}

int RunPublish(std::int64_t trades) {
  RedisServer server;
  if (!StartServer(&server)) return 1;
  const std::string dir = riveder::redis::testing::TempDir("nq-feed-bench");
  const std::int64_t per_day = trades / 6;
  const auto made = riveder::redis::testing::RunProcess({NQ_REPLAY_PROGRAM, "--generate", dir,
                                                         "--days", "1", "--trades-per-day",
                                                         std::to_string(per_day), "--seed", "5"});
  if (made.code != 0) {
    fmt::print(stderr, "nq_feed_bench: generating the session failed: {}\n", made.err);
    return 1;
  }
  for (const char* batch : {"1", "16", "64"}) {
    const auto run = riveder::redis::testing::RunProcess(
        {NQ_FEED_PROGRAM, "publish", "-q", "--reset", "--url", server.Url(), "--market",
         dir + "/market.json", "--trades", dir + "/trades.csv", "--batch", batch});
    std::smatch m;
    if (run.code != 0 || !std::regex_search(run.out, m, std::regex(R"(\(([0-9]+) trades/s\))"))) {
      fmt::print(stderr, "nq_feed_bench: publish failed: {}{}\n", run.out, run.err);
      return 1;
    }
    fmt::print("publish: {} trades, {} per entry: {} trades/s\n", per_day * 6, batch, m[1].str());
  }
  riveder::redis::testing::RemoveTree(dir);
  return 0;
}

int RunLatency(std::int64_t trades, std::int64_t warmup, double rate) {
  RedisServer server;
  if (!StartServer(&server) || !Define(server)) return 1;
  std::vector<std::atomic<std::int64_t>> sent(static_cast<std::size_t>(trades) + 2);
  std::atomic<bool> go{false};
  bool published = false;
  std::thread publisher([&] {
    while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    published = PublishPaced(server, trades, rate, sent.data());
  });
  const Latency l = Subscribe(trades, warmup, sent.data(), 60000, [&] { go.store(true); });
  go.store(true);
  publisher.join();
  if (!published || l.received != trades) {
    fmt::print(stderr, "nq_feed_bench: latency run incomplete: {} of {} trades\n", l.received,
               trades);
    return 1;
  }
  fmt::print(
      "latency: {} trades at {:.0f}/s ({} timed, after the first {}), publish to refreshed "
      "view: p50 {:.1f} us, p99 {:.1f} us, max {:.1f} us\n",
      trades, rate, trades - warmup, warmup, l.p50_us, l.p99_us, l.max_us);
  return 0;
}

// What the subscriber processes of a fan-out share with the publisher (anonymous shared memory).
struct FanOut {
  std::atomic<int> ready{0};
  struct Result {
    std::atomic<int> done{0};
    std::int64_t received = 0, max_behind = 0;
    double p50_us = 0, p99_us = 0, max_us = 0;
  } results[64];
};

int RunFanOut(std::int64_t trades, double rate, int subscribers, int batch) {
  RedisServer server;
  if (!StartServer(&server) || !Define(server)) return 1;
  const std::size_t sent_bytes =
      sizeof(std::atomic<std::int64_t>) * static_cast<std::size_t>(trades + 2);
  void* shared = mmap(nullptr, sizeof(FanOut) + sent_bytes, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return 1;
  auto* fan = new (shared) FanOut();
  auto* sent =
      reinterpret_cast<std::atomic<std::int64_t>*>(static_cast<char*>(shared) + sizeof(FanOut));
  for (std::int64_t k = 0; k < trades + 2; ++k) new (sent + k) std::atomic<std::int64_t>(0);
  // The subscribers are forked before this process starts any thread.
  std::vector<pid_t> children;
  for (int i = 0; i < subscribers; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      const Latency l = Subscribe(trades, 0, sent, 120000, [&] { fan->ready.fetch_add(1); });
      FanOut::Result& r = fan->results[i];
      r.received = l.received;
      r.max_behind = l.max_behind;
      r.p50_us = l.p50_us;
      r.p99_us = l.p99_us;
      r.max_us = l.max_us;
      r.done.store(1);
      _exit(0);
    }
    children.push_back(pid);
  }
  const std::int64_t wait_until = NowNs() + 30'000'000'000;
  while (fan->ready.load() < subscribers && NowNs() < wait_until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const bool published = PublishPaced(server, trades, rate, sent, batch);
  int failed = published ? 0 : 1;
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  for (int i = 0; i < subscribers; ++i) {
    const FanOut::Result& r = fan->results[i];
    fmt::print(
        "fanout: subscriber {} of {}: {} of {} trades at {:.0f}/s, {} per entry, p50 {:.1f} us, "
        "p99 {:.1f} us, max {:.1f} us, at most {} trades behind\n",
        i + 1, subscribers, r.received, trades, rate, batch, r.p50_us, r.p99_us, r.max_us,
        r.max_behind);
    if (r.done.load() == 0 || r.received != trades) failed = 1;
  }
  munmap(shared, sizeof(FanOut) + sent_bytes);
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("The feed's figures: publish rate, latency to a refreshed view, fan-out.",
               "nq_feed_bench");
  app.require_subcommand(1);
  std::int64_t publish_trades = 1'200'000;
  CLI::App* publish = app.add_subcommand("publish", "publish rate of a generated session");
  publish->add_option("--trades", publish_trades, "trades of the session")->capture_default_str();
  std::int64_t latency_trades = 300'000;
  double latency_rate = 100'000;
  CLI::App* latency = app.add_subcommand("latency", "publish to refreshed view, one subscriber");
  latency->add_option("--trades", latency_trades, "trades published")->capture_default_str();
  latency->add_option("--rate", latency_rate, "trades a second")->capture_default_str();
  std::int64_t latency_warmup = 0;
  latency
      ->add_option("--warmup", latency_warmup,
                   "trades not timed at the start (their buffers' growth included)")
      ->capture_default_str();
  std::int64_t fan_trades = 600'000;
  double fan_rate = 200'000;
  int fan_subscribers = 8;
  CLI::App* fanout = app.add_subcommand("fanout", "one publisher, several subscriber processes");
  fanout->add_option("--trades", fan_trades, "trades published")->capture_default_str();
  fanout->add_option("--rate", fan_rate, "trades a second")->capture_default_str();
  int fan_batch = 1;
  fanout
      ->add_option("--batch", fan_batch,
                   "trades per stream entry, each waiting at most 1 ms for the others")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  fanout->add_option("--subscribers", fan_subscribers, "subscriber processes")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  app.add_option("--io-threads", g_io_threads, "the redis-server's I/O threads")
      ->capture_default_str();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (!RedisServer::Available()) {
    fmt::print(stderr, "nq_feed_bench: redis-server is not installed (scripts/setup.sh)\n");
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);
  if (publish->parsed()) return RunPublish(publish_trades);
  if (latency->parsed()) return RunLatency(latency_trades, latency_warmup, latency_rate);
  if (fanout->parsed()) return RunFanOut(fan_trades, fan_rate, fan_subscribers, fan_batch);
  return 2;
}
