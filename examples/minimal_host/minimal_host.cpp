// A minimal host of NQService: what a front-end does with the library, start to end.
//
// The test kit stands where a front-end has its real data proxy: riveder::MarketFeed defines two
// instruments at the stand-in proxy, gives them one trading day of history, then feeds the trades
// of a live day. The host does what it would do against any proxy: it opens both instruments
// through the service, subscribes what its views need, creates a quote, a tick data view and two
// bar series (5-minute and day) per instrument, refreshes them after every trade, prints the bars
// through the formatter, removes its subscriptions and releases everything.
//
// Exit code 0 when every step worked and nothing was left open at the proxy.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "market/market_feed.h"    // the test kit: a live market at the stand-in proxy
#include "nqservice/nqservice.h"   // the library: interfaces, named numbers, owning handles
#include "riveder/riveder_feed.h"  // the test kit: the stand-in proxy's store

namespace nq = NQService;

namespace {

// ---- The market (the proxy's side) ----

// The exchange's time zone, as a POSIX TZ value that needs no time zone database (UTC+8, no
// daylight saving time; "Asia/Taipei" where the database is installed).
constexpr const char* kExchangeZone = "CST-8";

constexpr std::int32_t kHistoryDay = 20240603;  // the trading day the history holds
constexpr std::int32_t kLiveDay = 20240604;     // the trading day fed live

// Spread rule 1: the stock's price steps, in hundredths (set at the proxy in main).
constexpr std::int16_t kStockRule = 1;

// How the proxy describes each instrument. Symbol types, market kinds and record kinds are the
// proxy's numbering: the record kinds name record layouts the library reads (quote record kinds
// 1..22, tick record kinds 1..45), each carrying the trade price, volumes and time; a market kind
// other than 0 lets the formatter show prices with the decimals of their tick size.
// The record sizes are the proxy's for those layouts.
constexpr std::int16_t kListedMarket = 1;
riveder::SymbolDef Stock() {
  riveder::SymbolDef def;
  def.code = "1301";
  def.type = 1;  // a stock
  def.market_kind = kListedMarket;
  def.price_decimals = 2;  // prices in hundredths: 4850 is 48.50
  def.spread_rule_id = kStockRule;
  def.sessions = {9001330};  // 09:00-13:30
  def.lot_multiplier = 1000;
  def.quote_record_kind = 2;
  def.quote_record_size = 360;
  // The trades, in the quote (their newest record rides along with the quote record).
  def.tick_kinds = {{nq::TickKind::kTrades, /*record_kind=*/1, /*record_size=*/34,
                     /*in_quote=*/true, /*extent=*/true}};
  return def;
}

riveder::SymbolDef Future() {
  riveder::SymbolDef def;
  def.code = "TXF06";
  def.type = nq::kSymbolTypeLots;  // trades in lots of 200: every bar counts units (lots x 200)
  def.market_kind = kListedMarket;
  def.price_decimals = 0;    // whole index points
  def.sessions = {8451345};  // 08:45-13:45
  def.lot_multiplier = 200;
  def.quote_record_kind = 10;
  def.quote_record_size = 88;
  def.tick_kinds = {{nq::TickKind::kTrades, /*record_kind=*/7, /*record_size=*/37,
                     /*in_quote=*/true, /*extent=*/true}};
  return def;
}

// A trade at hh:mm:ss local time of a day.
struct Trade {
  std::int32_t hhmmss;
  std::int32_t price;  // price units
  std::int32_t volume;
};

struct Instrument {
  riveder::SymbolDef def;
  std::int32_t lot_size;
  std::int32_t reference_price;  // price units: the quote's reference before any day ends
  std::vector<Trade> history_day;
  std::vector<Trade> live_day;
};

std::vector<Instrument> Market() {
  return {
      {Stock(),
       1000,
       4850,
       {{90005, 4850, 12}, {91510, 4875, 30}, {132955, 4860, 8}},
       {{90002, 4870, 5},
        {90140, 4885, 20},
        {90430, 4865, 7},
        {90615, 4900, 11},
        {91245, 4915, 3}}},
      {Future(),
       1,
       20150,
       {{84510, 20150, 4}, {100000, 20180, 9}, {134400, 20120, 2}},
       {{84503, 20130, 1},
        {84730, 20145, 6},
        {85020, 20110, 2},
        {85959, 20160, 5},
        {90100, 20175, 3}}},
  };
}

// The time stamp (seconds since 1970-01-01 UTC) of a local date and time in the process's zone.
std::int64_t TimeStamp(std::int32_t date, std::int32_t hhmmss) {
  std::tm local{};
  local.tm_year = date / 10000 - 1900;
  local.tm_mon = date / 100 % 100 - 1;
  local.tm_mday = date % 100;
  local.tm_hour = hhmmss / 10000;
  local.tm_min = hhmmss / 100 % 100;
  local.tm_sec = hhmmss % 100;
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&local));
}

// One trade of `date` as the feed takes it: placed on its trading day by the library's rule
// (nqservice/trading_day.h), which for sessions within one calendar day is the date and time.
riveder::FeedTrade FeedTradeOf(const riveder::SymbolDef& def, std::int32_t date, const Trade& t) {
  const nq::TradingSessions sessions = nq::ParseSessions(def.sessions.data(), def.sessions.size());
  const nq::TradingMoment moment = nq::PlaceMoment(sessions, date, nq::SecondsOfHHMMSS(t.hhmmss));
  riveder::FeedTrade trade;
  trade.trading_date = moment.date;
  trade.trading_seconds = moment.seconds;
  trade.time_stamp = TimeStamp(date, t.hhmmss);
  trade.price = t.price;
  trade.volume = t.volume;
  return trade;
}

// ---- The host ----

// The periods this host shows, and the tick kind every series and view reads.
constexpr std::int32_t kPeriods[] = {nq::Period::kMinute5, nq::Period::kDay};
constexpr std::int32_t kTickKind = nq::TickKind::kTrades;

// What the host holds of one instrument. The handles release every view before its symbol.
struct Chart {
  nq::SymbolHandle symbol;
  nq::QuoteHandle quote;
  nq::TickDataHandle ticks;
  std::vector<nq::BarSeriesHandle> series;  // one per kPeriods entry
  std::vector<std::int32_t> subscribed;     // the periods Subscribe took, to undo at the end
};

// Opens the instrument, subscribes what the views need and creates them. False on a failure.
bool Open(nq::INQService* service, const std::string& code, Chart* chart) {
  chart->symbol = nq::SymbolHandle(service->CreateSymbol(code.c_str()));
  if (!chart->symbol) {
    std::fprintf(stderr, "minimal host: the proxy does not know %s\n", code.c_str());
    return false;
  }
  // Subscribe(kind, period): the quote, the period's history and the data its live bars come
  // from (for periods 2..16 the minute data, which brings the trades, so the quote and the tick
  // data view need nothing more).
  for (const std::int32_t period : kPeriods) {
    const std::int32_t result = chart->symbol->Subscribe(kTickKind, period);
    chart->subscribed.push_back(period);  // undone even when refused: it counts its quote
    if (result != 1) {
      std::fprintf(stderr, "minimal host: Subscribe(%d, %d) of %s refused\n", kTickKind, period,
                   code.c_str());
      return false;
    }
  }
  chart->quote = chart->symbol.CreateQuote();
  chart->ticks = chart->symbol.CreateTickData(kTickKind);
  if (!chart->quote || !chart->ticks) return false;
  chart->ticks->Refresh(0, 0);
  for (const std::int32_t period : kPeriods) {
    nq::BarSeriesHandle series = chart->symbol.CreateBarSeries(kTickKind, period);
    if (!series) return false;
    series->LoadHistory(kLiveDay, 0, 0, 0, 0);  // every history bar, for the day shown
    chart->series.push_back(std::move(series));
  }
  return true;
}

// After the proxy has news: the quote, the new ticks (Refresh(held, 1) fetches every record past
// the ones held), then every series up to the newest tick.
void Refresh(Chart* chart) {
  chart->quote->Refresh(1);
  chart->ticks->Refresh(chart->ticks->GetCount(), 1);
  const std::int32_t newest = chart->ticks->GetCount();
  for (nq::BarSeriesHandle& series : chart->series) series->Update(newest, 1);
}

// Undoes Open's subscriptions (Release does not); the handles release the views and then the
// symbol when they go.
void Close(Chart* chart) {
  for (const std::int32_t period : chart->subscribed) chart->symbol->Unsubscribe(kTickKind, period);
  chart->subscribed.clear();
}

double LoadF64(const std::uint8_t* p) {
  double v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::int32_t LoadI32(const std::uint8_t* p) {
  std::int32_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The code in the attribute block, zero-terminated.
const char* CodeOf(const nq::NQSymbolInfo* info) {
  return reinterpret_cast<const char*>(info->bytes + nq::NQSymbolInfo::kCode);
}

// Stored price decimals: implied in every price of the symbol.
std::int32_t PriceDecimalsOf(const nq::NQSymbolInfo* info) {
  return LoadI32(info->bytes + nq::NQSymbolInfo::kPriceDecimals);
}

const char* PeriodName(std::int32_t period) {
  switch (period) {
    case nq::Period::kMinute5:
      return "5-minute";
    case nq::Period::kDay:
      return "day";
    default:
      return "other";
  }
}

// Prints every bar of a series: its date (and time, for bars shorter than a day), prices with the
// decimals of their tick size, and volume, all through the formatter.
void PrintBars(nq::INQFormatter* formatter, const Chart& chart, const nq::BarSeriesHandle& series) {
  const nq::NQSymbolInfo* info = chart.symbol->GetBaseAttr(0);
  const std::int32_t stored = PriceDecimalsOf(info);
  const double scale = std::pow(10.0, stored);
  // Bar prices are in display units; the formatter takes price units.
  const auto price = [&](double display) {
    const auto units = static_cast<std::int32_t>(std::llround(display * scale));
    std::int32_t shown = 0;
    formatter->GetTickSize(info, units, &shown);
    return formatter->FormatPrice(units, nq::kPriceBase, stored, shown);
  };

  const std::int32_t period = series->GetKind();
  const std::int32_t count = series->GetCount();
  const std::int32_t history = series->GetHistoryCount();
  std::printf("%s %s bars: %d from the history, %d live\n", CodeOf(info), PeriodName(period),
              history, count - history);
  const auto* bars = static_cast<const std::uint8_t*>(series->GetBars());
  const std::int32_t size = nq::BarRecordSize(period);
  for (std::int32_t i = 0; i < count && bars != nullptr; ++i) {
    const std::uint8_t* bar = bars + static_cast<std::size_t>(i) * static_cast<std::size_t>(size);
    std::string when = formatter->FormatDate(LoadI32(bar + nq::NQHistBarRecord::kDate),
                                             nq::DateTimeStyle::kYearMonthDay);
    if (nq::ClassOfPeriod(period) != nq::PeriodClass::kDay) {
      when += " " +
              formatter->FormatTime(nq::SecondsOfHHMMSS(LoadI32(bar + nq::NQHistBarRecord::kTime)),
                                    nq::DateTimeStyle::kHourMinute);
    }
    std::printf("  %-16s %s  open %s  high %s  low %s  close %s  volume %s\n", when.c_str(),
                i < history ? "history" : "live   ",
                price(LoadF64(bar + nq::NQHistBarRecord::kOpen)).c_str(),
                price(LoadF64(bar + nq::NQHistBarRecord::kHigh)).c_str(),
                price(LoadF64(bar + nq::NQHistBarRecord::kLow)).c_str(),
                price(LoadF64(bar + nq::NQHistBarRecord::kClose)).c_str(),
                formatter->FormatVolume(LoadF64(bar + nq::NQHistBarRecord::kVolume), 0).c_str());
  }
}

}  // namespace

int main() {
  // The library breaks time stamps down in the process's zone: set it before the first call.
  setenv("TZ", kExchangeZone, 1);
  tzset();

  // The proxy's side, before the host starts: spread rules (the formatter reads them once, when
  // it is first made), the instruments and a day of history.
  nq::SpreadRule rule{};
  rule.id = kStockRule;
  rule.decimals = 2;
  rule.ranges[0] = {0, 1000, 1, 0};           // below 10.00: steps of 0.01
  rule.ranges[1] = {1000, 5000, 5, 0};        // 10.00 to 50.00: 0.05
  rule.ranges[2] = {5000, INT32_MAX, 10, 0};  // from 50.00: 0.10 (INT32_MAX: open-ended)
  riveder::SetSpreadRules({&rule, 1});

  const std::vector<Instrument> market = Market();
  riveder::MarketFeed feed;  // instrument i of `market` is the feed's instrument number i
  int failures = 0;
  const auto trade = [&](std::size_t i, std::int32_t date, const Trade& t) {
    if (feed.Trade(static_cast<int>(i), FeedTradeOf(market[i].def, date, t))) return;
    std::fprintf(stderr, "minimal host: the feed refused a trade of %s\n",
                 market[i].def.code.c_str());
    ++failures;
  };
  for (const Instrument& instrument : market) {
    if (feed.AddInstrument(instrument.def, instrument.lot_size, instrument.reference_price) < 0) {
      std::fprintf(stderr, "minimal host: the feed refused %s\n", instrument.def.code.c_str());
      return 1;
    }
  }
  for (std::size_t i = 0; i < market.size(); ++i) {
    for (const Trade& t : market[i].history_day) trade(i, kHistoryDay, t);
  }
  feed.EndDay();  // the day moves into the history of every period

  // The host.
  nq::INQService* service = nq::wzNQServiceGetNQService(std::string("minimal-host"));
  if (service == nullptr) return 1;
  {
    std::vector<Chart> charts(market.size());
    bool opened = true;
    for (std::size_t i = 0; i < market.size() && opened; ++i) {
      opened = Open(service, market[i].def.code, &charts[i]);
    }
    if (!opened) ++failures;

    // The live day: every trade reaches the proxy, then the host refreshes that instrument's
    // views (a front-end does so when its proxy tells it of new data).
    std::size_t longest = 0;
    for (const Instrument& instrument : market) {
      longest = std::max(longest, instrument.live_day.size());
    }
    for (std::size_t n = 0; n < longest && opened; ++n) {
      for (std::size_t i = 0; i < market.size(); ++i) {
        if (n >= market[i].live_day.size()) continue;
        trade(i, kLiveDay, market[i].live_day[n]);
        Refresh(&charts[i]);
      }
    }

    nq::INQFormatter* formatter = service->GetFormatter();
    for (const Chart& chart : charts) {
      if (!opened) break;
      const std::int32_t last = chart.quote->GetValue(nq::QuoteField::kLast);
      const std::int32_t total = chart.quote->GetValue(nq::QuoteField::kTotalVolume);
      const nq::NQSymbolInfo* info = chart.symbol->GetBaseAttr(0);
      std::int32_t shown = 0;
      formatter->GetTickSize(info, last, &shown);
      const std::string last_text =
          formatter->FormatPrice(last, nq::kPriceBase, PriceDecimalsOf(info), shown);
      std::printf("%s: last %s, day volume %d, %d trades\n", CodeOf(info), last_text.c_str(), total,
                  chart.ticks->GetCount());
      for (const nq::BarSeriesHandle& series : chart.series) {
        if (series->GetCount() <= series->GetHistoryCount()) ++failures;  // no live bar
        PrintBars(formatter, chart, series);
      }
    }

    for (Chart& chart : charts) Close(&chart);
  }  // views, then symbols, released here
  nq::wzNQServiceRelease();

  // A host that released everything leaves nothing open at the proxy.
  int subscriptions = 0;
  for (const Instrument& instrument : market) {
    subscriptions += riveder::QuoteSubscriptions(instrument.def.code);
  }
  if (riveder::OpenHandles() != 0 || subscriptions != 0) {
    std::fprintf(stderr, "minimal host: symbols or subscriptions left open at the proxy\n");
    ++failures;
  }
  std::printf("%s\n", failures == 0 ? "minimal host: done" : "minimal host: FAILED");
  return failures == 0 ? 0 : 1;
}
