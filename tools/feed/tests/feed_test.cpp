// The feed end to end with a real redis-server: what a subscriber's proxy answers equals what an
// in-process replay of the same trades leaves in the stand-in, record for record, however the
// subscriber came to it (from the start, late, across a Redis restart, behind a trimmed stream,
// past malformed entries), and the faults at the start answer as the proxy does for unknown
// symbols, naming the server without its password. A front-end on the feed (nq_feed watch) writes
// the bars, days and report that nq_replay writes of the same session, file for file.
#include <gtest/gtest.h>
#include <hiredis/hiredis.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "proxy_dump.h"
#include "riveder_redis/redis_connection.h"
#include "riveder_redis/stream_layout.h"
#include "test_process.h"

namespace riveder::redis::testing {
namespace {

const std::vector<std::string> kBundledCodes = {"0050",  "2330",       "TSE01",
                                                "TXF06", "TXO17800F4", "USDTWD"};

// The first line where two dumps differ, with its number, or empty when they are equal.
std::string FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return {};
  std::size_t line = 1, pos = 0;
  while (pos < a.size() && pos < b.size()) {
    const std::size_t ea = a.find('\n', pos), eb = b.find('\n', pos);
    const std::string la = a.substr(pos, ea - pos), lb = b.substr(pos, eb - pos);
    if (la != lb) {
      return "line " + std::to_string(line) + ":\n  in process: " + lb.substr(0, 300) +
             "\n  over Redis: " + la.substr(0, 300);
    }
    if (ea == std::string::npos || eb == std::string::npos) break;
    pos = ea + 1;
    ++line;
    // The section heading tells which instrument.
  }
  return "the dumps differ in length (" + std::to_string(a.size()) + " and " +
         std::to_string(b.size()) + " bytes)";
}

// The files under `dir` (paths relative to it), sorted.
std::vector<std::string> FilesUnder(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) {
      out.push_back(std::filesystem::relative(it->path(), dir).string());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The first difference between the files under two folders (one missing, or other text), or
// empty when they hold the same files with the same text.
std::string FolderDifference(const std::string& expected, const std::string& actual) {
  const std::vector<std::string> want = FilesUnder(expected);
  const std::vector<std::string> got = FilesUnder(actual);
  if (want.empty()) return expected + " holds no file";
  if (want != got) {
    return actual + " holds " + std::to_string(got.size()) + " files where " + expected +
           " holds " + std::to_string(want.size());
  }
  for (const std::string& file : want) {
    const std::string difference =
        FirstDifference(ReadFile(actual + "/" + file), ReadFile(expected + "/" + file));
    if (!difference.empty()) return file + ": " + difference;
  }
  return {};
}

// One instrument's section of a dump ("== CODE" up to the next section).
std::string Section(const std::string& dump, const std::string& code) {
  const std::size_t begin = dump.find("== " + code + "\n");
  if (begin == std::string::npos) return {};
  std::size_t end = dump.find("\n== ", begin + 1);
  if (end == std::string::npos) end = dump.find("\nspread ", begin);
  return dump.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

class FeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RedisServer::Available()) {
      GTEST_SKIP() << "redis-server is not installed here (scripts/setup.sh installs it)";
    }
    dir_ = TempDir("nq-feed-test");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { RemoveTree(dir_); }

  void StartServer(const RedisServer::Options& options = {}) {
    std::string error;
    ASSERT_TRUE(server_.Start(options, &error)) << error;
  }

  ProcessResult Publish(const std::vector<std::string>& options, const Environment& env = {},
                        bool with_url = true) {
    std::vector<std::string> argv = {NQ_FEED_PROGRAM, "publish", "-q"};
    if (with_url) {
      argv.push_back("--url");
      argv.push_back(server_.Url());
    }
    argv.insert(argv.end(), options.begin(), options.end());
    return RunProcess(argv, env);
  }

  void PublishOk(const std::vector<std::string>& options) {
    const ProcessResult r = Publish(options);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
  }

  // What the in-process replay leaves in the stand-in with these options (nq_feed's names).
  std::string Reference(const std::vector<std::string>& options) {
    const std::string path = dir_ + "/reference-" + std::to_string(++files_);
    std::vector<std::string> argv = {NQ_DUMP_STANDIN, "--out", path};
    argv.insert(argv.end(), options.begin(), options.end());
    const ProcessResult r = RunProcess(argv);
    EXPECT_EQ(r.code, 0) << r.err;
    return ReadFile(path);
  }

  // A subscriber host over the Redis proxy, its stderr kept in `stderr_path`.
  void StartSubscriber(Child* child, const Environment& env = {}, int readers = 0,
                       std::string* stderr_path = nullptr) {
    Environment e = env;
    if (e.count("NQ_FEED") == 0 && e.count("NQ_FEED_FILE") == 0) e["NQ_FEED"] = server_.Url();
    if (e.count("NQ_FEED_FILE") == 0) e["NQ_FEED_FILE"] = kUnset;
    const std::string err = dir_ + "/subscriber-" + std::to_string(++files_) + ".err";
    if (stderr_path != nullptr) *stderr_path = err;
    ASSERT_TRUE(child->Start({NQ_DUMP_REDIS, "--readers", std::to_string(readers)}, e, err));
    ASSERT_EQ(child->ReadLine(15000).substr(0, 5), "start");
  }

  // Subscribes every defined instrument, waits for the session's end, and dumps.
  std::string DumpAtEnd(Child& child, std::size_t instruments = kBundledCodes.size()) {
    EXPECT_EQ(child.Ask("subscribe"), "subscribed " + std::to_string(instruments));
    EXPECT_EQ(child.Ask("end 60000", 70000), "end 1") << child.Ask("status");
    return Dump(child);
  }

  std::string Dump(Child& child) {
    const std::string path = dir_ + "/subscriber-" + std::to_string(++files_) + ".dump";
    EXPECT_EQ(child.Ask("dump " + path, 60000), "dumped");
    return ReadFile(path);
  }

  // The publisher's (and the in-process replay's) options for the gold day; empty when the shared
  // data are not here.
  static std::vector<std::string> GoldDayOptions() {
    if (ReadFile(kGoldTrades).empty()) return {};
    return {"--market", NQ_GC_MARKET,   "--trades", kGoldTrades,    "--code",
            "GC",       "--date",       "20131007", "--time-ms",    "--col-time",
            "time_ms",  "--col-volume", "size",     "--clock-zone", "UTC"};
  }
  static inline const std::string kGoldTrades =
      std::string(NQ_SHARED_DATA_DIR) + "/gc-20131007/trades.csv";

  std::map<std::string, std::string> Status(Child& child) {
    std::map<std::string, std::string> out;
    const std::string line = child.Ask("status");
    std::size_t pos = line.find(' ');
    while (pos != std::string::npos) {
      const std::size_t eq = line.find('=', pos);
      const std::size_t next = line.find(' ', eq);
      out[line.substr(pos + 1, eq - pos - 1)] = line.substr(eq + 1, next - eq - 1);
      pos = next;
    }
    return out;
  }

  // nq_replay's own run of the session (nq_feed's input options), written under `out`.
  void InProcessReplay(const std::vector<std::string>& options, const std::string& out) {
    std::vector<std::string> argv = {NQ_REPLAY_PROGRAM, "-q", "--check", "--out", out};
    argv.insert(argv.end(), options.begin(), options.end());
    const ProcessResult r = RunProcess(argv);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
  }

  // nq_feed watch over the Redis build of the proxy, picked by the loader's path.
  std::vector<std::string> WatchCommand(const std::string& out,
                                        const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {NQ_FEED_PROGRAM, "watch", server_.Url(), "-q", "--check",
                                     "--out",         out};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
  }
  static Environment WatchEnvironment() {
    return {{"LD_LIBRARY_PATH", NQ_REDIS_PROXY_DIR}, {"NQ_FEED", kUnset}, {"NQ_FEED_FILE", kUnset}};
  }

  // Waits until the control stream says that trading day `date` ended for every instrument.
  bool WaitForDayEnd(std::int32_t date, int timeout_ms) {
    Connection c;
    if (!server_.Connect(&c)) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const std::string id = DayControlId(date).Text();
    while (std::chrono::steady_clock::now() < until) {
      const Reply r = c.Command({"XRANGE", ControlKey(), id, id});
      if (r.IsArray() && r.get()->elements == 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  long long StreamLength(const std::string& key) {
    Connection c;
    EXPECT_TRUE(server_.Connect(&c)) << c.error();
    return c.Command({"XLEN", key}).Integer();
  }

  // Publishes the second day at a pace while the server goes away and comes back (shut down, or
  // killed: every write was on disk before it was answered); the publisher and the subscriber
  // resume after what the server holds.
  void RestartMidDay(bool crash) {
    RedisServer::Options persistent;
    persistent.persistence = true;
    StartServer(persistent);
    Child subscriber;
    StartSubscriber(&subscriber);
    PublishOk({"--last-day", "20240603", "--leave-open"});
    EXPECT_EQ(subscriber.Ask("subscribe"), "subscribed 6");
    EXPECT_EQ(subscriber.Ask("idle 20000", 30000), "idle 1");

    const std::vector<std::string> argv = {NQ_FEED_PROGRAM, "publish", "-q",   "--url",
                                           server_.Url(),   "--speed", "20000"};
    ProcessResult rest;
    std::thread publisher([&] { rest = RunProcess(argv); });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::string error;
    const bool restarted = server_.Restart(&error, crash);
    publisher.join();
    ASSERT_TRUE(restarted) << error;
    ASSERT_EQ(rest.code, 0) << rest.err;
    EXPECT_NE(rest.err.find("connected again"), std::string::npos) << rest.err;

    EXPECT_EQ(subscriber.Ask("end 30000", 40000), "end 1") << subscriber.Ask("status");
    EXPECT_EQ(FirstDifference(Dump(subscriber), Reference({})), "");
    auto status = Status(subscriber);
    EXPECT_NE(status["reconnects"], "0");
    EXPECT_EQ(status["reloads"], "0");
    for (const std::string& code : kBundledCodes) {
      EXPECT_EQ(StreamLength(TradesKey(code)), 502) << code;
    }
    EXPECT_EQ(subscriber.Finish(), 0);
  }

  RedisServer server_;
  std::string dir_;
  int files_ = 0;
};

TEST_F(FeedTest, SubscribersHoldWhatAnInProcessReplayHoldsFromTheStartOrLate) {
  StartServer();
  // One subscriber is there before anything is published, with host threads reading meanwhile.
  Child early;
  StartSubscriber(&early, {}, 2);

  // The first day without its end: ticks, quotes and minute records of an open day.
  PublishOk({"--last-day", "20240603", "--leave-open"});
  EXPECT_EQ(early.Ask("subscribe"), "subscribed 6");
  EXPECT_EQ(early.Ask("idle 20000", 30000), "idle 1");
  const std::string open_day = Reference({"--last-day", "20240603", "--leave-open"});
  EXPECT_EQ(FirstDifference(Dump(early), open_day), "");

  // The rest: the day ends into the history, the second day, the session's end.
  const ProcessResult rest = Publish({});
  ASSERT_EQ(rest.code, 0) << rest.err;
  EXPECT_NE(rest.out.find("trades were there already"), std::string::npos) << rest.out;
  const std::string whole = Reference({});
  EXPECT_EQ(early.Ask("end 30000", 40000), "end 1");
  EXPECT_EQ(FirstDifference(Dump(early), whole), "");

  // A subscriber that starts after the session ended reads it from the first entry.
  Child late;
  StartSubscriber(&late);
  EXPECT_EQ(FirstDifference(DumpAtEnd(late), whole), "");
  EXPECT_EQ(Status(late)["malformed"], "0");
  // The store under the Redis proxy journals no call: a front-end that runs for days makes
  // millions of them (here the host threads and the dumps made thousands).
  EXPECT_EQ(Status(early)["journal"], "0");
  EXPECT_EQ(Status(late)["journal"], "0");

  // Publishing the same session again adds nothing: 2 x 250 trades and 2 day ends per instrument.
  const ProcessResult again = Publish({});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.out.find("published 0 trades"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("3000 trades were there already"), std::string::npos) << again.out;
  for (const std::string& code : kBundledCodes) {
    EXPECT_EQ(StreamLength(TradesKey(code)), 502) << code;
    EXPECT_EQ(StreamLength(HistKey(code)), 2) << code;
  }
  EXPECT_EQ(early.Finish(), 0);
  EXPECT_EQ(late.Finish(), 0);
}

TEST_F(FeedTest, EntriesOfSeveralTradesGiveTheSameRecords) {
  StartServer();
  PublishOk({"--batch", "16"});
  Child subscriber;
  StartSubscriber(&subscriber);
  EXPECT_EQ(FirstDifference(DumpAtEnd(subscriber), Reference({})), "");
  EXPECT_EQ(StreamLength(TradesKey("2330")), 2 * (250 / 16 + 1) + 2);

  // Paced, an entry gathers the trades due at one moment: at a speed that makes the trades of a
  // day due within microseconds, most of them share entries, and the records are the same.
  {
    Connection c;
    ASSERT_TRUE(server_.Connect(&c));
    c.Command({"FLUSHALL"});
  }
  PublishOk({"--batch", "16", "--speed", "1000000000"});
  Child paced;
  StartSubscriber(&paced);
  EXPECT_EQ(FirstDifference(DumpAtEnd(paced), Reference({})), "");
  EXPECT_LT(StreamLength(TradesKey("2330")), 502 / 2);
}

TEST_F(FeedTest, APasswordFromAFileWorksAndIsNeverShown) {
  const std::string password = "Sesame-7f3c9a";
  RedisServer::Options with_password;
  with_password.password = password;
  StartServer(with_password);
  const std::string file = dir_ + "/feed-url";
  ASSERT_TRUE(WriteText(file, server_.Url() + "\n"));
  const Environment from_file = {{"NQ_FEED", kUnset}, {"NQ_FEED_FILE", file}};

  const ProcessResult published = Publish({}, from_file, false);
  ASSERT_EQ(published.code, 0) << published.err;
  EXPECT_EQ(published.out.find(password), std::string::npos);
  EXPECT_NE(published.out.find(":***@127.0.0.1"), std::string::npos) << published.out;
  Child subscriber;
  std::string err;
  StartSubscriber(&subscriber, from_file, 0, &err);
  EXPECT_EQ(FirstDifference(DumpAtEnd(subscriber), Reference({})), "");
  EXPECT_EQ(Status(subscriber)["address"],
            "redis://:***@127.0.0.1:" + std::to_string(server_.port()) + "/0");
  EXPECT_EQ(subscriber.Finish(), 0);
  EXPECT_EQ(ReadFile(err).find(password), std::string::npos);

  // A wrong password: refused with the address and without either password.
  const std::string wrong = "Wrong-2b8e11";
  const std::string wrong_url = server_.Url(wrong);
  const ProcessResult refused = Publish({"--url", wrong_url}, {}, false);
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("redis://:***@127.0.0.1:" + std::to_string(server_.port()) +
                             "/0: login refused"),
            std::string::npos)
      << refused.err;
  const ProcessResult probe =
      RunProcess({NQ_DUMP_REDIS, "--probe", "2330"}, {{"NQ_FEED", wrong_url}});
  EXPECT_NE(probe.out.find("probe 2330 symbol=0 spread=0 rows=0 connected=0"), std::string::npos)
      << probe.out;
  EXPECT_NE(probe.err.find("login refused"), std::string::npos) << probe.err;
  const ProcessResult watch =
      RunProcess({NQ_FEED_PROGRAM, "watch", wrong_url, "-q", "--out", dir_ + "/watch-out"},
                 WatchEnvironment());
  EXPECT_EQ(watch.code, 1);
  EXPECT_NE(watch.err.find("redis://:***@127.0.0.1:" + std::to_string(server_.port()) +
                           "/0: login refused"),
            std::string::npos)
      << watch.err;
  for (const std::string& text :
       {refused.out, refused.err, probe.out, probe.err, watch.out, watch.err}) {
    EXPECT_EQ(text.find(wrong), std::string::npos) << text;
    EXPECT_EQ(text.find(password), std::string::npos) << text;
  }
}

TEST_F(FeedTest, AnUnreachableServerOrABadAddressAnswersAsForUnknownSymbols) {
  const std::string closed = "redis://127.0.0.1:" + std::to_string(FreePort()) + "/0";
  struct Case {
    std::string url;
    std::string message;
    int publish_code;
  };
  const Case cases[] = {
      {closed, "cannot reach " + closed, 1},
      {"http://127.0.0.1:6379/0", "it must start with redis://", 2},
      {"redis://:Hidden-91@127.0.0.1:99999/0", "redis://:***@127.0.0.1:99999/0", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const ProcessResult probe =
        RunProcess({NQ_DUMP_REDIS, "--probe", "2330"}, {{"NQ_FEED", c.url}});
    EXPECT_EQ(probe.code, 0);
    EXPECT_NE(probe.out.find("probe 2330 symbol=0 spread=0 rows=0 connected=0"), std::string::npos)
        << probe.out;
    EXPECT_NE(probe.err.find(c.message), std::string::npos) << probe.err;
    const ProcessResult publish = Publish({"--url", c.url}, {}, false);
    EXPECT_EQ(publish.code, c.publish_code) << publish.err;
    EXPECT_NE(publish.err.find(c.message), std::string::npos) << publish.err;
    const ProcessResult watch = RunProcess(
        {NQ_FEED_PROGRAM, "watch", c.url, "-q", "--out", dir_ + "/watch-out"}, WatchEnvironment());
    EXPECT_EQ(watch.code, c.publish_code) << watch.err;
    EXPECT_NE(watch.err.find(c.message), std::string::npos) << watch.err;
    for (const ProcessResult* r : {&probe, &publish, &watch}) {
      EXPECT_EQ(r->err.find("Hidden-91"), std::string::npos) << r->err;
    }
  }
}

TEST_F(FeedTest, ARedisRestartMidDayLosesNothingAndDoublesNothing) { RestartMidDay(false); }

TEST_F(FeedTest, ARedisCrashMidDayLosesNothingAndDoublesNothing) { RestartMidDay(true); }

TEST_F(FeedTest, AReaderBehindATrimmedStreamReloadsTheDayFromTheHistory) {
  StartServer();
  // A subscriber that read the first day, then stopped while the second day was published and
  // every stream trimmed to that day.
  Child behind;
  std::string behind_err;
  StartSubscriber(&behind, {}, 0, &behind_err);
  PublishOk({"--last-day", "20240603", "--leave-open"});
  EXPECT_EQ(behind.Ask("subscribe"), "subscribed 6");
  EXPECT_EQ(behind.Ask("idle 20000", 30000), "idle 1");
  behind.Signal(SIGSTOP);
  PublishOk({"--keep-days", "1"});
  EXPECT_EQ(StreamLength(TradesKey("2330")), 251);  // the second day's 250 trades and its end
  behind.Signal(SIGCONT);

  const std::string whole = Reference({});
  EXPECT_EQ(behind.Ask("end 30000", 40000), "end 1");
  EXPECT_EQ(FirstDifference(Dump(behind), whole), "");
  // Every instrument whose entries were trimmed before it read them (one whose new entries reached
  // the stopped reader's pending read before the trim reads on without a reload).
  EXPECT_NE(Status(behind)["reloads"], "0");
  EXPECT_NE(ReadFile(behind_err).find("removed before this reader read them"), std::string::npos);

  // A subscriber that starts after the trim finds the first day gone from the start.
  Child late;
  StartSubscriber(&late);
  EXPECT_EQ(FirstDifference(DumpAtEnd(late), whole), "");
  EXPECT_EQ(Status(late)["reloads"], "6");
}

TEST_F(FeedTest, AStreamTrimmedWithinTheOpenDayIsSaidAndMendedAtTheDaysEnd) {
  StartServer();
  PublishOk({"--last-day", "20240604", "--leave-open"});
  // Only the open day's last 40 trades of 2330 are left: the day's first trades are lost to a
  // reader that starts now.
  Connection c;
  ASSERT_TRUE(server_.Connect(&c));
  c.Command({"XTRIM", TradesKey("2330"), "MAXLEN", "40"});
  Child late;
  std::string err;
  StartSubscriber(&late, {}, 0, &err);
  EXPECT_EQ(late.Ask("subscribe"), "subscribed 6");
  EXPECT_EQ(late.Ask("idle 20000", 30000), "idle 1");
  EXPECT_NE(ReadFile(err).find("2330: day 20240604 starts at entry 20240604-211; its earlier "
                               "entries were removed before this reader read them"),
            std::string::npos)
      << ReadFile(err);
  const std::string open_day = Reference({"--last-day", "20240604", "--leave-open"});
  const std::string dump = Dump(late);
  EXPECT_NE(Section(dump, "2330"), Section(open_day, "2330"));
  // Its history and quote are whole again once the day ends.
  PublishOk({});
  EXPECT_EQ(late.Ask("end 30000", 40000), "end 1");
  EXPECT_EQ(FirstDifference(Dump(late), Reference({})), "");
  EXPECT_EQ(late.Finish(), 0);
}

TEST_F(FeedTest, MalformedEntriesAreSkippedCountedAndReported) {
  StartServer();
  PublishOk({"--last-day", "20240603", "--leave-open"});
  Connection c;
  ASSERT_TRUE(server_.Connect(&c));
  const std::string key = TradesKey("2330");
  // After 2330's 250 trades of the first day: a number that does not parse, a missing field, too
  // few fields, and a trade the market feed refuses (earlier than the one before).
  EXPECT_FALSE(
      c.Command({"XADD", key, "20240603-251", "tr", "49000,1717396000,abc,1,,"}).IsError());
  EXPECT_FALSE(c.Command({"XADD", key, "20240603-252", "price", "60000"}).IsError());
  EXPECT_FALSE(c.Command({"XADD", key, "20240603-253", "tr", "49000,1717396000"}).IsError());
  EXPECT_FALSE(
      c.Command({"XADD", key, "20240603-254", "tr", "100,1717340000,60000,1,,"}).IsError());
  // A definition that does not parse and one filed under another code.
  EXPECT_FALSE(c.Command({"HSET", InstrumentsKey(), "BROKEN", "{not json"}).IsError());
  EXPECT_FALSE(c.Command({"HSET", InstrumentsKey(), "OTHER",
                          std::string(c.Command({"HGET", InstrumentsKey(), "0050"}).Text())})
                   .IsError());

  Child subscriber;
  std::string err;
  StartSubscriber(&subscriber, {}, 0, &err);
  EXPECT_EQ(subscriber.Ask("subscribe"), "subscribed 6");
  EXPECT_EQ(subscriber.Ask("idle 20000", 30000), "idle 1");
  auto status = Status(subscriber);
  EXPECT_EQ(status["malformed"], "5");
  EXPECT_EQ(status["refused"], "1");
  const std::string messages = ReadFile(err);
  for (const char* text : {"entry 20240603-251 of nq:{2330}:trades is skipped: field 3 'abc'",
                           "entry 20240603-252 of nq:{2330}:trades is skipped: no field tr",
                           "fewer than 6 fields", "the market feed refused trade 1 of entry",
                           "the definition of 'BROKEN'", "is of instrument '0050'"}) {
    EXPECT_NE(messages.find(text), std::string::npos) << text << "\n" << messages;
  }
  // The other instruments are untouched.
  const std::string open_day = Reference({"--last-day", "20240603", "--leave-open"});
  const std::string dump = Dump(subscriber);
  for (const std::string& code : kBundledCodes) {
    if (code == "2330") continue;
    EXPECT_EQ(FirstDifference(Section(dump, code), Section(open_day, code)), "") << code;
  }
  // At the day's end 2330 takes its history from Redis, so the session ends as it should.
  PublishOk({});
  EXPECT_EQ(subscriber.Ask("end 30000", 40000), "end 1");
  EXPECT_EQ(FirstDifference(Dump(subscriber), Reference({})), "");
  EXPECT_EQ(subscriber.Finish(), 0);
}

TEST_F(FeedTest, TheGoldDayThroughTheFeedEqualsTheGoldDayInProcess) {
  const std::vector<std::string> format = GoldDayOptions();
  if (format.empty()) GTEST_SKIP() << kGoldTrades << " is not here";
  StartServer();
  PublishOk(format);
  Child subscriber;
  StartSubscriber(&subscriber);
  EXPECT_EQ(FirstDifference(DumpAtEnd(subscriber, 1), Reference(format)), "");
  EXPECT_EQ(Status(subscriber)["trades"], "39702");
}

TEST_F(FeedTest, AFrontEndThatLoadsTheServiceGetsTheRedisProxyByTheLoaderPath) {
  StartServer();
  PublishOk({});
  const ProcessResult redis =
      RunProcess({NQ_SERVICE_HOST, NQ_SERVICE_LIBRARY, "2330"},
                 {{"LD_LIBRARY_PATH", NQ_REDIS_PROXY_DIR}, {"NQ_FEED", server_.Url()}});
  ASSERT_EQ(redis.code, 0) << redis.out << redis.err;
  EXPECT_NE(redis.out.find("proxy redis\n2330 last 601 bars 2"), std::string::npos) << redis.out;
  // Without the path the same front-end runs over the stand-in, which holds no market.
  const ProcessResult standin =
      RunProcess({NQ_SERVICE_HOST, NQ_SERVICE_LIBRARY, "2330"}, {{"LD_LIBRARY_PATH", kUnset}});
  EXPECT_NE(standin.out.find("proxy stand-in"), std::string::npos) << standin.out;
  EXPECT_EQ(standin.code, 1);
  // The watcher says which proxy it got, and how a front-end gets the Redis build.
  const ProcessResult watch =
      RunProcess({NQ_FEED_PROGRAM, "watch", server_.Url(), "-q", "--out", dir_ + "/watch-out"},
                 {{"LD_LIBRARY_PATH", kUnset}});
  EXPECT_EQ(watch.code, 1);
  EXPECT_NE(watch.err.find("has no NQFeedStart: it is not the Redis build of the data proxy"),
            std::string::npos)
      << watch.err;
  EXPECT_NE(watch.err.find("LD_LIBRARY_PATH"), std::string::npos) << watch.err;
}

// Two front-ends on the feed, one there before anything is published and one that starts after the
// first day ended, each as its own process while the publisher writes at a pace: both write the
// bars, days and report that the in-process replay writes, and their checks pass.
TEST_F(FeedTest, WatchersWriteWhatTheInProcessReplayWritesFromTheStartOrLate) {
  StartServer();
  const std::string reference = dir_ + "/in-process";
  InProcessReplay({}, reference);

  ProcessResult early, late, published;
  std::thread early_watch(
      [&] { early = RunProcess(WatchCommand(dir_ + "/early"), WatchEnvironment()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::thread publisher([&] { published = Publish({"--speed", "20000"}); });
  ASSERT_TRUE(WaitForDayEnd(20240603, 60000));
  std::thread late_watch(
      [&] { late = RunProcess(WatchCommand(dir_ + "/late"), WatchEnvironment()); });
  publisher.join();
  early_watch.join();
  late_watch.join();
  ASSERT_EQ(published.code, 0) << published.err;
  for (const auto& [name, run] : {std::pair{"early", &early}, std::pair{"late", &late}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run->code, 0) << run->out << run->err;
    EXPECT_NE(run->out.find("check: 24 series over 2 days, 0 differences"), std::string::npos)
        << run->out;
    EXPECT_EQ(FolderDifference(reference, dir_ + "/" + name), "");
  }
}

// A front-end stopped by a signal before the session's end writes what it holds: the open day's
// live bars as the final bars, and the report; its exit status says it was stopped.
TEST_F(FeedTest, AWatcherStoppedBeforeTheSessionsEndWritesWhatItHolds) {
  StartServer();
  PublishOk({"--last-day", "20240603", "--leave-open"});
  const std::string reference = dir_ + "/in-process";
  InProcessReplay({}, reference);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const std::string out = dir_ + "/stopped-" + std::to_string(signal);
    Child watcher;
    ASSERT_TRUE(watcher.Start(WatchCommand(out), WatchEnvironment(), out + ".err"));
    std::string line;
    while (line.rfind("trading day", 0) != 0) {
      line = watcher.ReadLine(30000);
      ASSERT_FALSE(line.empty()) << ReadFile(out + ".err");
    }
    EXPECT_EQ(line, "trading day 20240603");
    // The day's trades are all in Redis; the watcher reads them and waits for the day's end.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    watcher.Signal(signal);
    EXPECT_EQ(watcher.Finish(30000), 128 + signal) << ReadFile(out + ".err");
    EXPECT_NE(ReadFile(out + "/report.html").find("1 500 trades"), std::string::npos);
    const std::vector<std::string> bars = FilesUnder(out + "/bars");
    EXPECT_EQ(bars.size(), 24u);
    for (const std::string& file : bars) {
      EXPECT_EQ(FirstDifference(ReadFile(out + "/bars/" + file),
                                ReadFile(reference + "/days/20240603/" + file)),
                "")
          << file;
    }
    EXPECT_TRUE(FilesUnder(out + "/days").empty());
  }
}

TEST_F(FeedTest, TheGoldDayThroughAWatcherEqualsTheGoldDayInProcess) {
  const std::vector<std::string> format = GoldDayOptions();
  if (format.empty()) GTEST_SKIP() << kGoldTrades << " is not here";
  StartServer();
  PublishOk(format);
  const std::string reference = dir_ + "/in-process";
  std::vector<std::string> replay = format;
  replay.insert(replay.end(), {"--periods", "1,2,3,8"});
  InProcessReplay(replay, reference);
  const ProcessResult watched =
      RunProcess(WatchCommand(dir_ + "/watched", {"--periods", "1,2,3,8"}), WatchEnvironment());
  ASSERT_EQ(watched.code, 0) << watched.out << watched.err;
  EXPECT_NE(watched.out.find("watched 39 702 trades over 2 days"), std::string::npos)
      << watched.out;
  EXPECT_EQ(FolderDifference(reference, dir_ + "/watched"), "");
}

}  // namespace
}  // namespace riveder::redis::testing
