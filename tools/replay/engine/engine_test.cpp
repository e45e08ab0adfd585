// The replay engine over the service library linked in: a front-end's calls over the market feed,
// what it reports and writes, and that it leaves nothing open at the proxy.
#include "replay/engine/engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "nqservice/nqservice.h"
#include "replay/engine/exchange_zone.h"
#include "replay/engine/pacer.h"
#include "replay/input/generator.h"
#include "replay/input/test_fixtures.h"
#include "replay/input/trade_stream.h"
#include "replay/input/trades_reader.h"
#include "riveder/riveder_feed.h"
#include "support/temp_dir.h"
#include "support/time_zone.h"

namespace replay {
namespace {

using NQService::testing_support::ReadFile;
using NQService::testing_support::ScopedTimeZone;
using NQService::testing_support::TempDir;

// A service that passes every call on to the library's, except that it refuses to open some codes
// and to create the bar series of some periods: a library that answers null where a front-end
// asks for an object.
class RefusingService : public NQService::INQService {
 public:
  RefusingService(NQService::INQService* real, std::set<std::string> codes,
                  std::set<std::int32_t> periods)
      : real_(real), codes_(std::move(codes)), periods_(std::move(periods)) {}

  void AddObserver(NQService::INQObserver* o) override { real_->AddObserver(o); }
  void AddUIObserver(NQService::INQUIObserver* o) override { real_->AddUIObserver(o); }
  void RemoveObserver(NQService::INQObserver* o) override { real_->RemoveObserver(o); }
  void RemoveUIObserver(NQService::INQUIObserver* o) override { real_->RemoveUIObserver(o); }
  std::int32_t ReservedA() override { return real_->ReservedA(); }
  void ReservedB(std::int32_t a, std::int32_t b) override { real_->ReservedB(a, b); }
  NQService::INQSymbol* CreateSymbol(const char* code) override;
  NQService::INQQuoteList* CreateQuoteList(const char* codes) override {
    return real_->CreateQuoteList(codes);
  }
  NQService::INQFormatter* GetFormatter() override { return real_->GetFormatter(); }
  const NQService::SpreadRule* GetSpreadRules(std::int32_t* count) override {
    return real_->GetSpreadRules(count);
  }

  const std::set<std::int32_t>& periods() const { return periods_; }

 private:
  NQService::INQService* real_;
  std::set<std::string> codes_;
  std::set<std::int32_t> periods_;
};

// A symbol of the library's, with CreateBarSeries refused for the service's periods.
class RefusingSymbol : public NQService::INQSymbol {
 public:
  RefusingSymbol(NQService::INQSymbol* real, const RefusingService* service)
      : real_(real), service_(service) {}

  void Release() override {
    real_->Release();
    delete this;
  }
  const NQService::NQSymbolInfo* GetBaseAttr(std::int32_t a) override {
    return real_->GetBaseAttr(a);
  }
  const char* GetAltCode() override { return real_->GetAltCode(); }
  std::int32_t AddQuote() override { return real_->AddQuote(); }
  std::int32_t RemoveQuote() override { return real_->RemoveQuote(); }
  std::int32_t AddTick(std::int32_t k) override { return real_->AddTick(k); }
  std::int32_t RemoveTick(std::int32_t k) override { return real_->RemoveTick(k); }
  std::int32_t AddHistData(std::int32_t p) override { return real_->AddHistData(p); }
  std::int32_t RemoveHistData(std::int32_t p) override { return real_->RemoveHistData(p); }
  std::int32_t Subscribe(std::int32_t k, std::int32_t p) override { return real_->Subscribe(k, p); }
  std::int32_t Unsubscribe(std::int32_t k, std::int32_t p) override {
    return real_->Unsubscribe(k, p);
  }
  std::int32_t ReservedA() override { return real_->ReservedA(); }
  std::int32_t ReservedB() override { return real_->ReservedB(); }
  std::int32_t IsCode(const char* code) override { return real_->IsCode(code); }
  std::int32_t ReservedC() override { return real_->ReservedC(); }
  void ReservedD() override { real_->ReservedD(); }
  NQService::INQQuote* CreateQuote() override { return real_->CreateQuote(); }
  NQService::INQTickData* CreateTickData(std::int32_t k) override {
    return real_->CreateTickData(k);
  }
  void* CreateReservedA(std::int32_t a, std::int32_t b) override {
    return real_->CreateReservedA(a, b);
  }
  void* CreateReservedB(std::int32_t a, std::int32_t b, std::int32_t c) override {
    return real_->CreateReservedB(a, b, c);
  }
  NQService::INQHistData* CreateHistData(std::int32_t p) override {
    return real_->CreateHistData(p);
  }
  NQService::INQMinTick* CreateMinTick() override { return real_->CreateMinTick(); }
  std::int32_t AddMinData() override { return real_->AddMinData(); }
  std::int32_t RemoveMinData() override { return real_->RemoveMinData(); }
  NQService::INQTickBuffer* CreateTickBuffer(std::int32_t k) override {
    return real_->CreateTickBuffer(k);
  }
  std::int32_t AddQuoteAndTick(std::int32_t k) override { return real_->AddQuoteAndTick(k); }
  std::int32_t RemoveQuoteAndTick(std::int32_t k) override { return real_->RemoveQuoteAndTick(k); }
  NQService::INQBarSeries* CreateBarSeries(std::int32_t k, std::int32_t p) override {
    if (service_->periods().count(p) != 0) return nullptr;
    return real_->CreateBarSeries(k, p);
  }
  std::int32_t GetLotSize(std::int32_t p) override { return real_->GetLotSize(p); }

 private:
  virtual ~RefusingSymbol() = default;

  NQService::INQSymbol* real_;
  const RefusingService* service_;
};

NQService::INQSymbol* RefusingService::CreateSymbol(const char* code) {
  if (codes_.count(code) != 0) return nullptr;
  NQService::INQSymbol* real = real_->CreateSymbol(code);
  return real == nullptr ? nullptr : new RefusingSymbol(real, this);
}

ServiceEntry LinkedService() {
  ServiceEntry entry;
  entry.service = NQService::wzNQServiceGetNQService("engine-test");
  entry.release = &NQService::wzNQServiceRelease;
  return entry;
}

// What a run wrote to stdout and stderr.
struct Captured {
  std::string out;
  std::string err;

  EngineOutput Output() {
    EngineOutput output;
    output.out = [this](std::string_view text) { out.append(text); };
    output.err = [this](std::string_view text) { err.append(text); };
    return output;
  }
};

// The bundled session, read as the tool reads it, with the exchange's time zone set.
Session BundledSession() {
  Options options;
  Session session;
  std::string error;
  EXPECT_TRUE(LoadSession(options, &session, nullptr, &error, [](const std::string&) {})) << error;
  EXPECT_TRUE(UseExchangeTimeZone(session.market, options.format, nullptr, &error)) << error;
  return session;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The whitespace-separated words of the board row of `code` in the board titled with `title`.
std::vector<std::string> BoardRowWords(const std::string& out, const std::string& title,
                                       const std::string& code) {
  const std::vector<std::string> lines = Lines(out);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(title) == std::string::npos) continue;
    for (std::size_t j = i + 2; j < lines.size() && !lines[j].empty(); ++j) {
      std::istringstream words(lines[j]);
      std::vector<std::string> row;
      for (std::string w; words >> w;) row.push_back(w);
      if (!row.empty() && row[0] == code) return row;
    }
  }
  return {};
}

// Nothing the run opened at the proxy is left: no handle, no subscription of any kind.
void ExpectNothingLeftOpen(const Session& session) {
  EXPECT_EQ(riveder::OpenHandles(), 0);
  for (const nqtools::Instrument& instrument : session.market.instruments) {
    const std::string& code = instrument.def.code;
    SCOPED_TRACE(code);
    EXPECT_EQ(riveder::QuoteSubscriptions(code), 0);
    EXPECT_EQ(riveder::TickSubscriptions(code, 1), 0);
    EXPECT_EQ(riveder::MinSubscriptions(code), 0);
    for (std::int32_t p = 1; p <= 16; ++p) EXPECT_EQ(riveder::HistSubscriptions(code, p), 0) << p;
  }
}

TEST(EngineTest, ReplaysTheBundledSessionShowsEachDaysBoardAndLeavesNothingOpen) {
  const Session session = BundledSession();
  TempDir dir;
  Options options;
  options.out_dir = dir.Sub("out");
  options.periods = {1, 2, 8};
  options.dump = true;
  Captured captured;
  ReplayStats stats;
  const int status =
      RunReplay(*SessionSource(session), options, LinkedService(), captured.Output(), &stats);
  EXPECT_EQ(status, 0) << captured.err;
  EXPECT_EQ(stats.trades_replayed, 3000);
  EXPECT_EQ(stats.trades_refused, 0);
  EXPECT_EQ(stats.days_replayed, 2);
  EXPECT_EQ(stats.instruments, 6);
  ExpectNothingLeftOpen(session);

  // One plain board per day end, read from the quote snapshots through the library's formatter.
  // 2330 closed 20240603 at 579.00 against its reference 585.00, high 593, low 572, 2053 lots,
  // its last trade at 13:29:50 (bid and ask one tick around it); the next day's reference is
  // that close.
  const std::vector<std::string> day1 = BoardRowWords(captured.out, "20240603  close", "2330");
  EXPECT_EQ(day1, (std::vector<std::string>{"2330", "579", "-6", "-1.03%", "2053", "593", "572",
                                            "578", "580", "13:29:50"}));
  const std::vector<std::string> day2 = BoardRowWords(captured.out, "20240604  close", "2330");
  ASSERT_EQ(day2.size(), 10u);
  EXPECT_EQ(day2[1], "601");
  EXPECT_EQ(day2[2], "+22");
  EXPECT_EQ(day2[3], "+3.80%");
  // Four decimals where the tick size has them; an index without bid and ask shows "--".
  const std::vector<std::string> fx = BoardRowWords(captured.out, "20240603  close", "USDTWD");
  ASSERT_EQ(fx.size(), 10u);
  EXPECT_EQ(fx[1], "32.4559");
  const std::vector<std::string> index = BoardRowWords(captured.out, "20240603  close", "TSE01");
  ASSERT_EQ(index.size(), 10u);
  EXPECT_EQ(index[7], "--");

  EXPECT_NE(captured.out.find("replayed 3 000 trades over 2 days through 6 instruments"),
            std::string::npos)
      << captured.out.substr(0, 4000);
  EXPECT_TRUE(std::filesystem::exists(dir.Sub("out/report.html")));

  // --dump: the tick buffers' dumps land in out/Log. Of the bundled tick record kinds only
  // TXF06's has dump lines: one line per minute bar of the last day, whose ticks the buffer
  // holds; the others are named in one warning.
  EXPECT_EQ(stats.dumps_written, 1);
  std::vector<std::string> dumps;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Sub("out/Log"))) {
    dumps.push_back(entry.path().string());
  }
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_NE(dumps[0].find("-TXF06-1.log"), std::string::npos) << dumps[0];
  std::set<std::int32_t> minutes;
  for (const Trade& trade : session.trades) {
    if (session.market.instruments[trade.instrument].def.code == "TXF06" &&
        trade.trading_date == 20240604) {
      minutes.insert(trade.trading_seconds / 60);
    }
  }
  EXPECT_EQ(Lines(ReadFile(dumps[0])).size(), minutes.size());
  EXPECT_NE(captured.err.find("no dump file for 2330, 0050, TSE01, TXO17800F4, USDTWD"),
            std::string::npos)
      << captured.err;
}

// --dump into a Log folder that is a link: the library writes nothing through it, every dump is a
// failed file with the cause named, and the run exits 1.
TEST(EngineTest, DumpsThatCannotBeWrittenFailTheRun) {
  const Session session = BundledSession();
  TempDir dir;
  Options options;
  options.out_dir = dir.Sub("out");
  options.periods = {2};
  options.dump = true;
  options.quiet = true;
  std::filesystem::create_directories(options.out_dir);
  std::filesystem::create_directories(dir.Sub("elsewhere"));
  std::filesystem::create_symlink(dir.Sub("elsewhere"), dir.Sub("out/Log"));
  Captured captured;
  ReplayStats stats;
  EXPECT_EQ(RunReplay(*SessionSource(session), options, LinkedService(), captured.Output(), &stats), 1);
  EXPECT_EQ(stats.dumps_written, 0);
  EXPECT_EQ(stats.files_failed, 6);
  EXPECT_NE(captured.err.find("nq_replay: warning: the tick dumps of 2330, 0050, TSE01, TXF06, "
                              "TXO17800F4, USDTWD could not be written into " +
                              dir.Sub("out/Log") + ": it is a symbolic link"),
            std::string::npos)
      << captured.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir.Sub("elsewhere")));
}

// The CSV rows of a few minutes, folded by hand from rows of sample_session.csv.
TEST(EngineTest, BarsOfChosenMinutesEqualAHandFold) {
  const Session session = BundledSession();
  TempDir dir;
  Options options;
  options.out_dir = dir.Sub("out");
  options.periods = {2, 3};
  options.quiet = true;
  Captured captured;
  ASSERT_EQ(RunReplay(*SessionSource(session), options, LinkedService(), captured.Output()), 0)
      << captured.err;

  struct Case {
    const char* file;
    std::vector<const char*> rows;  // consecutive rows of the file
  };
  const Case cases[] = {
      // 2330 on 20240603 from 09:00 (whole prices at these levels): 09:00:02 585 x10,
      // 09:00:25 584 x5, 09:00:41 584 x9; 09:01:29 585 x1; 09:03:36 585 x3; 09:05:14 584 x10,
      // 09:05:25 585 x2, 09:05:41 584 x10. The day's live bars list the minutes that traded, as
      // the history does: 09:02 and 09:04 are not written.
      {"days/20240603/2330-1m.csv",
       {"2024-06-03T09:00:00+08:00,2024-06-03,585,585,584,584,24",
        "2024-06-03T09:01:00+08:00,2024-06-03,585,585,585,585,1",
        "2024-06-03T09:03:00+08:00,2024-06-03,585,585,585,585,3",
        "2024-06-03T09:05:00+08:00,2024-06-03,584,585,584,584,22"}},
      // Five minutes of the same trades, then 09:06:01 583 x8, 09:06:43 582 x5, 09:08:28 583 x3,
      // 09:09:13 583 x10.
      {"bars/2330-5m.csv",
       {"time,trade_date,open,high,low,close,volume",
        "2024-06-03T09:00:00+08:00,2024-06-03,585,585,584,585,28",
        "2024-06-03T09:05:00+08:00,2024-06-03,584,585,582,583,48"}},
      // USDTWD with four decimals, as history. 09:00:11 32.4559 x1; 09:03:24 32.4559 x3,
      // 09:03:40 32.4560 x3; 09:04:03 32.4560 x8, 09:04:15 32.4561 x60.
      {"bars/USDTWD-1m.csv",
       {"time,trade_date,open,high,low,close,volume",
        "2024-06-03T09:00:00+08:00,2024-06-03,32.4559,32.4559,32.4559,32.4559,1",
        "2024-06-03T09:03:00+08:00,2024-06-03,32.4559,32.4560,32.4559,32.4560,6",
        "2024-06-03T09:04:00+08:00,2024-06-03,32.4560,32.4561,32.4560,32.4561,68"}},
      // TXF06's night session after midnight stays on the trading day of its day session: the
      // calendar's 20240604, 00:12:16 20154 x9, 00:12:46 20153 x6.
      {"days/20240603/TXF06-1m.csv",
       {"2024-06-04T00:12:00+08:00,2024-06-03,20154,20154,20153,20153,15"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<std::string> lines = Lines(ReadFile(dir.Sub(std::string("out/") + c.file)));
    ASSERT_FALSE(lines.empty());
    const auto first = std::find(lines.begin(), lines.end(), c.rows[0]);
    ASSERT_NE(first, lines.end()) << c.rows[0];
    ASSERT_LE(c.rows.size(), static_cast<std::size_t>(lines.end() - first));
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(*(first + i), c.rows[i]);
  }
}

// `text` read as a trades file over the market of tools/replay/tests/data/sessions_market.json.
testing_support::ReadOutcome ReadOverSessionsMarket(const TempDir& dir, const std::string& text) {
  nqtools::MarketFile market;
  testing_support::ReadOutcome outcome;
  if (!nqtools::LoadMarketFile(std::string(NQ_REPLAY_TEST_DATA) + "/sessions_market.json", &market,
                               &outcome.error)) {
    return outcome;
  }
  return testing_support::ReadText(dir, market, text);
}

// Trades at every kind of place of the sessions of tools/replay/tests/data/sessions_market.json,
// written in Shanghai time over the trading days Thursday 2024-06-06 and Friday 2024-06-07: before
// an open, on a window's first second, on a session's end, in a break (also inside an hourly window
// that runs past its session's end), after a close within one bar and later, across midnight, on
// either side of the moment halfway between two trading days, and several within one tick of
// every timer.
constexpr char kPlacesOfTrades[] =
    "code,date,time,price,volume\n"
    "DAY,20240606,09:20:00,585.0,1\n"  // before the open: the first bar
    "DAY,20240606,09:30:00.000,585.1,2\n"
    "DAY,20240606,09:30:00.050,585.2,1\n"
    "DAY,20240606,09:30:00.900,585.0,3\n"
    "DAY,20240606,09:34:59.990,584.9,1\n"
    "DAY,20240606,09:35:00.000,585.3,2\n"  // the 09:35 window's first second
    "DAY,20240606,09:35:00.010,585.4,1\n"
    "DAY,20240606,10:00:00,585.5,4\n"
    "DAY,20240606,11:29:59.500,585.6,1\n"
    "DAY,20240606,11:30:00,585.7,5\n"  // the end of a session with one after it: no bar
    "DAY,20240606,12:00:00,585.8,1\n"  // the break
    "DAY,20240606,13:00:00.000,585.9,2\n"
    "DAY,20240606,14:59:59.999,586.0,1\n"
    "DAY,20240606,15:00:00,586.1,3\n"  // after the close, within a bar: the last bar
    "DAY,20240606,15:00:30,586.2,1\n"
    "DAY,20240606,15:01:00,586.3,1\n"  // later: no minute bar
    "DAY,20240606,15:30:00,586.4,2\n"
    "DAY,20240607,09:31:00,586.0,1\n"
    "DAY,20240607,10:15:10,586.1,1\n"
    "DAY,20240607,10:15:20,586.2,2\n"
    "DAY,20240607,10:15:40,586.3,1\n"
    "DAY,20240607,13:30:00,586.4,1\n"
    "HOURS,20240606,09:00:00,145.0,1\n"
    "HOURS,20240606,10:59:59,145.1,1\n"
    "HOURS,20240606,11:00:00,145.2,1\n"
    "HOURS,20240606,11:29:00,145.3,1\n"
    "HOURS,20240606,11:30:00,145.4,2\n"  // an hour's window of 11:00 runs to 12:00
    "HOURS,20240606,11:40:00,145.5,1\n"
    "HOURS,20240606,11:50:00,145.6,3\n"
    "HOURS,20240606,13:05:00,145.7,1\n"
    "HOURS,20240606,15:30:00,145.8,1\n"
    "HOURS,20240607,09:00:30,145.9,1\n"
    "NF,20240605,20:59:00,3500.0,1\n"  // Thursday's day: before its Wednesday-evening open
    "NF,20240605,21:00:00.000,3500.1,2\n"
    "NF,20240605,21:00:00.010,3500.2,1\n"
    "NF,20240606,00:00:00,3500.3,1\n"
    "NF,20240606,02:29:59,3500.4,1\n"
    "NF,20240606,02:30:00,3500.5,2\n"
    "NF,20240606,02:45:00,3500.6,1\n"
    "NF,20240606,09:10:00,3500.7,3\n"
    "NF,20240606,11:45:00,3500.8,1\n"
    "NF,20240606,13:30:00,3500.9,1\n"
    "NF,20240606,14:59:59,3501.0,1\n"
    "NF,20240606,15:00:30,3501.1,2\n"
    "NF,20240606,17:00:00,3501.2,1\n"  // after the close, nearer Thursday's
    "NF,20240606,18:30:00,3501.3,1\n"  // nearer Friday's open
    "NF,20240606,21:00:05,3501.4,2\n"
    "NF,20240607,10:00:00,3501.5,1\n"
    "GC,20240605,18:00:00,2350.0,1\n"
    "GC,20240606,00:30:00,2350.1,1\n"
    "GC,20240606,16:59:59,2350.2,2\n"
    "GC,20240606,17:00:00,2350.3,1\n"
    "GC,20240606,17:20:00,2350.4,1\n"
    "GC,20240606,17:40:00,2350.5,1\n"
    "GC,20240606,18:00:00.500,2350.6,1\n"
    "GC,20240607,09:00:00,2350.7,1\n"
    "FX,20240605,17:00:00,7123.4,1\n"
    "FX,20240606,16:59:59,7123.5,1\n"
    "FX,20240606,17:00:00,7123.6,2\n"
    "FX,20240607,12:00:00,7123.7,1\n"
    "BTC,20240606,00:00:00,68000.0,1\n"
    "BTC,20240606,12:00:00,68000.1,1\n"
    "BTC,20240606,23:59:59.999,68000.2,1\n"
    "BTC,20240607,00:00:00.001,68000.3,1\n"
    "BTC,20240607,08:00:00,68000.4,1\n"
    "TX,20240606,08:40:00,20150.0,1\n"
    "TX,20240606,13:45:00,20150.1,1\n"
    "TX,20240606,14:00:00,20150.2,1\n"
    "TX,20240606,15:00:00,20150.3,1\n"
    "TX,20240607,04:59:59,20150.4,1\n"
    "TX,20240607,05:00:00,20150.5,1\n"
    "TX,20240607,06:00:00,20150.6,1\n"
    "TX,20240607,07:00:00,20150.7,1\n"
    "TX,20240607,08:45:00,20150.8,1\n";

// Whatever the host's refresh cadence, every series of every period equals the fold of the
// trades after every refresh; the timer refreshes an instrument once for each of its ticks that
// saw trades of the day.
TEST(EngineTest, BarsEqualTheFoldAfterEveryRefreshAtEveryCadence) {
  TempDir dir;
  const testing_support::ReadOutcome read = ReadOverSessionsMarket(dir, kPlacesOfTrades);
  ASSERT_TRUE(read.ok) << read.error;
  std::string error;
  ASSERT_EQ(read.stats.rows_skipped, 0);
  const ScopedTimeZone kept;
  ASSERT_TRUE(UseExchangeTimeZone(read.session.market, {}, nullptr, &error)) << error;
  EXPECT_THAT(read.session.days, testing::ElementsAre(20240606, 20240607));

  for (const std::int64_t cadence : {0, 100, 1000, 60000}) {
    SCOPED_TRACE(cadence);
    Options options;
    options.out_dir = dir.Sub("out");
    options.periods = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    options.quiet = true;
    options.check = true;
    options.check_each_refresh = true;
    options.refresh_ms = cadence;
    Captured captured;
    ReplayStats stats;
    EXPECT_EQ(RunReplay(*SessionSource(read.session), options, LinkedService(), captured.Output(),
                        &stats),
              0)
        << captured.out.substr(0, 4000);
    EXPECT_EQ(stats.differences, 0);
    EXPECT_EQ(stats.trades_replayed, static_cast<std::int64_t>(read.session.trades.size()));

    // One refresh per instrument and timer tick with trades of the day (per trade without a
    // timer).
    std::set<std::tuple<std::int32_t, std::int32_t, std::int64_t>> ticks;
    for (const Trade& trade : read.session.trades) {
      const std::int64_t ms = trade.time_stamp * 1000 + trade.millis;
      ticks.emplace(trade.trading_date, trade.instrument, cadence == 0 ? trade.line : ms / cadence);
    }
    EXPECT_EQ(stats.refreshes, static_cast<std::int64_t>(ticks.size()));
    ExpectNothingLeftOpen(read.session);
  }
}

// Two trades in a break, in an hourly window that runs past its session's end (09:00-11:30 has the
// windows 09:00, 10:00 and 11:00-12:00): both go to the 11:00 bar, though the first already counts
// the next session's first bar, which then shows the 11:00 bar's prices as they end.
TEST(EngineTest, TradesInABreakReachTheHourThatHoldsThem) {
  TempDir dir;
  const testing_support::ReadOutcome read =
      ReadOverSessionsMarket(dir,
                             "code,date,time,price,volume\n"
                             "HOURS,20240606,11:29:00,145.3,1\n"
                             "HOURS,20240606,11:40:00,145.5,1\n"
                             "HOURS,20240606,11:50:00,145.6,3\n");
  ASSERT_TRUE(read.ok) << read.error;
  std::string error;
  const ScopedTimeZone kept;
  ASSERT_TRUE(UseExchangeTimeZone(read.session.market, {}, nullptr, &error)) << error;
  Options options;
  options.out_dir = dir.Sub("out");
  options.periods = {7};
  options.quiet = true;
  options.check = true;
  options.check_each_refresh = true;
  Captured captured;
  ReplayStats stats;
  EXPECT_EQ(
      RunReplay(*SessionSource(read.session), options, LinkedService(), captured.Output(), &stats),
      0)
      << captured.out;
  EXPECT_EQ(stats.differences, 0);
}

// A code the library cannot open and a view it refuses: each is reported once, naming every
// instrument it hit, and the replay goes on with what it has.
TEST(EngineTest, RefusedSymbolsAndViewsAreReportedOnceAndSkipped) {
  const Session session = BundledSession();
  TempDir dir;
  Options options;
  options.out_dir = dir.Sub("out");
  options.periods = {1, 3};
  RefusingService service(NQService::wzNQServiceGetNQService("engine-test"), {"0050"}, {3});
  ServiceEntry entry;
  entry.service = &service;
  entry.release = &NQService::wzNQServiceRelease;
  Captured captured;
  ReplayStats stats;
  const int status = RunReplay(*SessionSource(session), options, entry, captured.Output(), &stats);
  EXPECT_EQ(status, 0) << captured.err;
  EXPECT_EQ(stats.instruments, 5);
  EXPECT_EQ(stats.trades_replayed, 3000) << "the feed still takes the unopened instrument's trades";

  const std::vector<std::string> err = Lines(captured.err);
  const auto count = [&err](const std::string& text) {
    return std::count_if(err.begin(), err.end(), [&text](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  };
  EXPECT_EQ(count("0050: the library could not open the symbol"), 1) << captured.err;
  EXPECT_EQ(count("nq_replay: warning: CreateBarSeries(1, 3) was refused for 2330, TSE01, TXF06, "
                  "TXO17800F4, USDTWD: no bars of period 3"),
            1)
      << captured.err;
  EXPECT_TRUE(BoardRowWords(captured.out, "20240603  close", "0050").empty());
  EXPECT_FALSE(BoardRowWords(captured.out, "20240603  close", "2330").empty());
  EXPECT_FALSE(std::filesystem::exists(dir.Sub("out/bars/2330-5m.csv")));
  EXPECT_TRUE(std::filesystem::exists(dir.Sub("out/bars/2330-ticks.csv")));
  ExpectNothingLeftOpen(session);
}

// A trade the market feed refuses (its time past the feed's 32-bit clock) is reported with its
// file line and counted; the replay goes on, unless --strict ends it there.
TEST(EngineTest, FeedRefusalsNameTheLineAndStrictStopsThere) {
  nqtools::MarketFile market;
  std::string error;
  ASSERT_TRUE(nqtools::LoadMarketFile(BundledMarketPath(), &market, &error)) << error;
  TempDir dir;
  const testing_support::ReadOutcome read =
      testing_support::ReadText(dir, market,
                                "code,date,time,price,volume\n"
                                "2330,20240603,09:00:01,585,3\n"
                                "2330,20240604,09:00:01,586,2\n"
                                "2330,20400102,09:00:01,587,1\n"
                                "0050,20400102,09:00:02,145.5,4\n");
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_TRUE(UseExchangeTimeZone(read.session.market, {}, nullptr, &error)) << error;

  struct Case {
    bool strict;
    int status;
    std::int64_t replayed;
    std::int64_t refused;
  };
  for (const Case& c : {Case{false, 0, 2, 2}, Case{true, 1, 2, 1}}) {
    SCOPED_TRACE(c.strict ? "strict" : "not strict");
    Options options;
    options.trades_path = read.path;
    options.out_dir = dir.Sub("out");
    options.strict = c.strict;
    Captured captured;
    ReplayStats stats;
    EXPECT_EQ(RunReplay(*SessionSource(read.session), options, LinkedService(), captured.Output(),
                        &stats),
              c.status);
    EXPECT_EQ(stats.trades_replayed, c.replayed);
    EXPECT_EQ(stats.trades_refused, c.refused);
    EXPECT_NE(
        captured.err.find(read.path + ":4: the market feed refused this trade of 2330 (trading day "
                                      "20400102, 09:00:01): its time lies past the feed's 32-bit "
                                      "clock (2038-01-19)"),
        std::string::npos)
        << captured.err;
    EXPECT_EQ(captured.err.find(":5:") == std::string::npos, c.strict) << captured.err;
    EXPECT_NE(captured.out.find(c.strict ? "refused by the market feed: 1 trade\n"
                                         : "refused by the market feed: 2 trades\n"),
              std::string::npos)
        << captured.out.substr(0, 4000);
    ExpectNothingLeftOpen(read.session);
  }
}

// A generated session of four trading days (Friday 2024-05-31 to Wednesday 2024-06-05: a week end
// and a month end) over the bundled market's instruments, read whole, the exchange's zone set.
Session GeneratedSession(const TempDir& dir) {
  nqtools::MarketFile base;
  std::string error;
  EXPECT_TRUE(nqtools::LoadMarketFile(BundledMarketPath(), &base, &error)) << error;
  GenerateOptions generate;
  generate.dir = dir.Sub("generated");
  generate.days = 4;
  generate.trades_per_day = 300;
  generate.seed = 5;
  generate.start_date = 20240531;
  EXPECT_TRUE(Generate(base, generate, nullptr, &error)) << error;
  Options options;
  options.market_path = generate.dir + "/market.json";
  options.trades_path = generate.dir + "/trades.csv";
  Session session;
  EXPECT_TRUE(LoadSession(options, &session, nullptr, &error, [](const std::string&) {})) << error;
  EXPECT_TRUE(UseExchangeTimeZone(session.market, options.format, nullptr, &error)) << error;
  return session;
}

// At every day change the stand-in holds nothing of the day that ended but its bars: no tick or
// minute record (nor the memory that held them), and no tick-period history; the bars of every
// period, the tick period's of the live day alone, still equal the fold after every refresh.
TEST(EngineTest, ADayChangeLetsGoOfTheDaysTicksAndMinutes) {
  TempDir dir;
  const ScopedTimeZone kept;
  const Session session = GeneratedSession(dir);
  ASSERT_EQ(session.days.size(), 4u);
  Options options;
  options.out_dir = dir.Sub("out");
  options.periods = {1, 2, 3, 8, 9, 10};
  options.quiet = true;
  options.check = true;
  options.check_each_refresh = true;
  Captured captured;
  EngineOutput output = captured.Output();
  std::vector<std::int32_t> changes;
  std::vector<std::string> held;  // what a day change left that it should not have
  output.day_changed = [&](std::int32_t next_day) {
    changes.push_back(next_day);
    for (const nqtools::Instrument& instrument : session.market.instruments) {
      const std::string& code = instrument.def.code;
      const riveder::HeldBytes bytes = riveder::Held(code);
      if (bytes.ticks != 0 || bytes.minutes != 0 || !riveder::HistRecords(code, 1).empty()) {
        held.push_back(std::to_string(next_day) + " " + code);
      }
      if (riveder::HistRecords(code, 2).empty()) held.push_back(code + ": no minute history");
    }
  };
  ReplayStats stats;
  EXPECT_EQ(RunReplay(*SessionSource(session), options, LinkedService(), std::move(output), &stats),
            0)
      << captured.out.substr(0, 4000);
  EXPECT_EQ(stats.days_replayed, 4);
  EXPECT_EQ(stats.differences, 0);
  EXPECT_EQ(changes, (std::vector<std::int32_t>{20240603, 20240604, 20240605}));
  EXPECT_TRUE(held.empty()) << held.front();
  // The tick period's final bars are the last day's trades, one bar each.
  const std::vector<std::string> ticks = Lines(ReadFile(dir.Sub("out/bars/2330-ticks.csv")));
  ASSERT_FALSE(ticks.empty());
  EXPECT_EQ(ticks.size() - 1, 300u);
  EXPECT_NE(ticks[1].find(",2024-06-05,"), std::string::npos) << ticks[1];  // the trade date
  EXPECT_EQ(Lines(ReadFile(dir.Sub("out/days/20240531/2330-ticks.csv"))).size() - 1, 300u);
}

// A source that stops on an error: the days before it replay, the error is reported and the run
// fails; during the history days, nothing replays.
class FailingSource final : public TradeSource {
 public:
  FailingSource(Session session, int good_days)
      : inner_(SessionSource(std::move(session))), good_days_(good_days) {}
  const nqtools::MarketFile& market() const override { return inner_->market(); }
  bool NextDay(TradingDayTrades* day) override {
    if (served_ == good_days_) {
      error_ = "trades.csv:1234: cannot read: Input/output error";
      return false;
    }
    ++served_;
    return inner_->NextDay(day);
  }
  const std::string& error() const override { return error_; }
  const ReadStats& stats() const override { return inner_->stats(); }

 private:
  std::unique_ptr<TradeSource> inner_;
  int good_days_;
  int served_ = 0;
  std::string error_;
};

TEST(EngineTest, ASourceThatFailsIsReportedAndFailsTheRun) {
  const Session session = BundledSession();
  TempDir dir;
  struct Case {
    std::int32_t history_days;
    std::int32_t replayed;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 0}}) {
    SCOPED_TRACE(c.history_days);
    Options options;
    options.out_dir = dir.Sub("out");
    options.quiet = true;
    options.history_days = c.history_days;
    FailingSource source(session, 1);
    Captured captured;
    ReplayStats stats;
    EXPECT_EQ(RunReplay(source, options, LinkedService(), captured.Output(), &stats), 1);
    EXPECT_EQ(stats.days_replayed, c.replayed);
    EXPECT_TRUE(stats.read_failed);
    EXPECT_NE(captured.err.find("nq_replay: trades.csv:1234: cannot read: Input/output error"),
              std::string::npos)
        << captured.err;
    ExpectNothingLeftOpen(session);
  }
}

// The process's time zone becomes the market's; a market without one keeps UTC, which is
// refused only for a trades file whose clock is another zone.
TEST(EngineTest, TimeZoneOfTheProcess) {
  struct Case {
    const char* market_zone;
    const char* clock_zone;
    bool ok;
    int hour_at_epoch;  // local hour of 1970-01-01 00:00 UTC
    bool note;
  };
  const Case cases[] = {
      {"Asia/Taipei", "", true, 8, false},
      {"America/New_York", "UTC", true, 19, false},
      {"", "", true, 0, true},
      {"", "Etc/UTC", true, 0, true},
      {"", "America/New_York", false, 0, false},
      {"Nowhere/City", "", false, 0, false},
  };
  const ScopedTimeZone kept;  // the process's setting is back after the cases
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.market_zone) + " / " + c.clock_zone);
    nqtools::MarketFile market;
    market.time_zone = c.market_zone;
    TradesFormat format;
    format.clock_zone = c.clock_zone;
    std::string note = "stale";
    std::string error;
    ASSERT_EQ(UseExchangeTimeZone(market, format, &note, &error), c.ok) << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(note.empty(), !c.note) << note;
    const time_t epoch = 0;
    struct tm local {};
    ASSERT_NE(localtime_r(&epoch, &local), nullptr);
    EXPECT_EQ(local.tm_hour, c.hour_at_epoch);
  }
}

// --speed: waits by the gaps between time stamps over the speed, never across a day change, none
// when the replay is late, and at most the longest wait at a time.
TEST(PacerTest, WaitsByTheGapsOverTheSpeed) {
  std::int64_t clock = 1'000'000'000;
  std::vector<std::int64_t> sleeps;
  Pacer pacer(
      10.0, /*longest_ns=*/2'000'000'000, [&clock] { return clock; },
      [&clock, &sleeps](std::int64_t ns) {
        sleeps.push_back(ns);
        clock += ns;
      });
  pacer.Wait(100'000, /*first_of_day=*/true);  // the anchor: no wait
  pacer.Wait(101'000, false);                  // 1 s of market time: 0.1 s
  pacer.Wait(101'000, false);                  // same instant: none
  clock += 300'000'000;                        // the host took 0.3 s ...
  pacer.Wait(103'000, false);                  // ... of the 0.2 s this trade had: none
  pacer.Wait(104'000, false);                  // due 0.4 s after the anchor, which is now
  pacer.Wait(105'000, false);                  // 0.1 s
  pacer.Wait(3'705'000, false);                // a break of an hour: the longest wait, then on
  pacer.Wait(3'706'000, false);                // 0.1 s after the re-anchored trade
  pacer.Wait(90'000'000, true);                // a new day: at once
  EXPECT_EQ(sleeps,
            (std::vector<std::int64_t>{100'000'000, 100'000'000, 2'000'000'000, 100'000'000}));

  // A speed so slow that a second of market time lasts centuries waits the longest wait.
  sleeps.clear();
  Pacer slow(
      1e-12, /*longest_ns=*/2'000'000'000, [&clock] { return clock; },
      [&clock, &sleeps](std::int64_t ns) {
        sleeps.push_back(ns);
        clock += ns;
      });
  slow.Wait(0, true);
  slow.Wait(1'000, false);
  EXPECT_EQ(sleeps, (std::vector<std::int64_t>{2'000'000'000}));
}

}  // namespace
}  // namespace replay
