#include "replay/input/generator.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <queue>
#include <set>
#include <vector>

#include "nqservice/trading_day.h"
#include "replay/input/calendar.h"
#include "replay/input/market_writer.h"
#include "replay/input/prices.h"
#include "replay/input/zone_clock.h"
#include "toolkit/atomic_file.h"

namespace replay {
namespace {

// Prices stay below this, far inside 32 bits.
constexpr std::int32_t kPriceCeiling = 1000000000;
constexpr std::size_t kFlushSize = 1 << 20;

// SplitMix64: small, fast, and the same sequence on every platform and library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0..n-1 for n > 0 (the modulo's bias is immaterial here).
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }

 private:
  std::uint64_t state_;
};

// Milliseconds of the trading day, [begin, end).
struct Span {
  std::int64_t begin = 0;
  std::int64_t end = 0;
};

// The parts of the instrument's sessions, in milliseconds of the trading day's clock, whose trades
// the reader places back on the same trading day: the sessions cut to the day's 24-hour stretch
// (the calendar day, unless a session runs past midnight). Without sessions, the whole stretch.
std::vector<Span> TradingSpans(const NQService::TradingSessions& sessions) {
  const std::int64_t day = kSecondsPerDay * 1000;
  const std::int64_t day_end = std::int64_t{sessions.day_end} * 1000;
  const Span valid{day_end - day, day_end};
  if (sessions.count == 0) return {valid};
  std::vector<Span> spans;
  for (std::int32_t i = 0; i < sessions.count; ++i) {
    const NQService::SessionSpan& session = sessions.sessions[i];
    const std::int64_t begin = std::max(std::int64_t{session.start} * 1000, valid.begin);
    const std::int64_t end = std::min(std::int64_t{session.end} * 1000, valid.end);
    if (begin < end) spans.push_back({begin, end});
  }
  return spans;
}

// A price one step up or down the instrument's tick grid; nullopt when there is none.
std::optional<std::int32_t> StepUp(const TickGrid& grid, std::int32_t price) {
  const std::int64_t raised = std::int64_t{price} + grid.At(price);
  if (raised >= kPriceCeiling) return std::nullopt;
  const std::int64_t tick = grid.At(static_cast<std::int32_t>(raised));
  const std::int64_t on_grid = (raised + tick - 1) / tick * tick;
  if (on_grid >= kPriceCeiling) return std::nullopt;
  return static_cast<std::int32_t>(on_grid);
}

std::optional<std::int32_t> StepDown(const TickGrid& grid, std::int32_t price) {
  if (price <= 1) return std::nullopt;
  const std::int32_t lowered = price - grid.At(price - 1);
  if (lowered < 1) return std::nullopt;
  const std::int32_t tick = grid.At(lowered);
  const std::int32_t on_grid = lowered / tick * tick;
  if (on_grid < 1) return std::nullopt;
  return on_grid;
}

// The first price of an instrument's walk: its reference price (or 100 in display units), put on
// the grid.
std::int32_t StartPrice(const TickGrid& grid, const nqtools::Instrument& instrument) {
  std::int64_t price = instrument.reference_price;
  if (price == NQService::NO_VALUE || price <= 0 || price >= kPriceCeiling) {
    price = 100;
    for (int i = 0; i < instrument.def.price_decimals && price < kPriceCeiling / 10; ++i) {
      price *= 10;
    }
  }
  const std::int32_t tick = grid.At(static_cast<std::int32_t>(price));
  price = price / tick * tick;
  return price > 0 ? static_cast<std::int32_t>(price) : tick;
}

// The days of `days` (day numbers) on which `instrument` trades: its weekdays, not its holidays.
std::vector<std::int64_t> TradingDays(const nqtools::MarketFile& market,
                                      const nqtools::Instrument& instrument,
                                      const std::vector<std::int64_t>& days) {
  std::vector<std::int64_t> out;
  for (std::int64_t day : days) {
    if (nqtools::TradesOn(market, instrument, DateOfDays(day))) out.push_back(day);
  }
  return out;
}

// The trades of one instrument, one trading day at a time, in time order.
class Stream {
 public:
  Stream(const nqtools::MarketFile& market, std::int32_t instrument, std::uint64_t seed,
         const std::vector<std::int64_t>& days, std::int32_t trades_per_day, ZoneClock clock)
      : instrument_(market.instruments[instrument]),
        grid_(market, instrument_),
        index_(instrument),
        random_(seed ^ (0xD1B54A32D192ED03ull * (static_cast<std::uint64_t>(instrument) + 1))),
        days_(TradingDays(market, instrument_, days)),
        trades_per_day_(trades_per_day),
        clock_(std::move(clock)),
        sessions_(NQService::ParseSessions(instrument_.def.sessions.data(),
                                           instrument_.def.sessions.size())),
        spans_(TradingSpans(sessions_)),
        price_(StartPrice(grid_, instrument_)) {
    for (const Span& span : spans_) total_ += span.end - span.begin;
  }

  std::int32_t index() const { return index_; }
  // UTC milliseconds of the current trade.
  std::int64_t utc_millis() const { return utc_millis_; }

  // Moves to the next trade; false when the last day is done.
  bool Advance() {
    for (;;) {
      while (next_ >= day_millis_.size()) {
        if (day_ >= days_.size() || total_ == 0) return false;
        FillDay();
        ++day_;
      }
      const std::int64_t millis = day_millis_[next_++];
      // The clock of a trading day dated by its first session's end starts the day before.
      const std::int64_t origin = days_[day_ - 1] - (sessions_.dated_by_end ? 1 : 0);
      wall_ = FloorDiv(origin * kSecondsPerDay * 1000 + millis, 1000);
      millis_ = static_cast<std::int32_t>(millis % 1000);
      std::int64_t utc = 0;
      // A wall time that a clock change skips is not written: the reader would refuse it.
      if (clock_.ToUtc(wall_, &utc) == ZoneClock::Local::kNonexistent) continue;
      utc_millis_ = utc * 1000 + millis_;
      Walk();
      return true;
    }
  }

  // Appends the current trade as a row.
  void AppendRow(std::string* out) {
    const std::int64_t day = FloorDiv(wall_, kSecondsPerDay);
    if (day != row_day_) {
      row_day_ = day;
      row_date_ = DateOfDays(day);
    }
    const std::int64_t tod = wall_ - day * kSecondsPerDay;
    const int decimals = instrument_.def.price_decimals;
    out->append(instrument_.def.code);
    out->push_back(',');
    AppendDecimal(out, row_date_, 0);
    char time[14] = {',', '0', '0', ':', '0', '0', ':', '0', '0', '.', '0', '0', '0', ','};
    const auto two = [&time](int at, std::int64_t value) {
      time[at] = static_cast<char>('0' + value / 10);
      time[at + 1] = static_cast<char>('0' + value % 10);
    };
    two(1, tod / 3600);
    two(4, tod / 60 % 60);
    two(7, tod % 60);
    time[10] = static_cast<char>('0' + millis_ / 100);
    two(11, millis_ % 100);
    out->append(time, sizeof time);
    AppendDecimal(out, price_, decimals);
    out->push_back(',');
    AppendDecimal(out, volume_, 0);
    out->push_back(',');
    if (const auto bid = StepDown(grid_, price_)) AppendDecimal(out, *bid, decimals);
    out->push_back(',');
    if (const auto ask = StepUp(grid_, price_)) AppendDecimal(out, *ask, decimals);
    out->push_back('\n');
  }

 private:
  void FillDay() {
    day_millis_.clear();
    next_ = 0;
    for (std::int32_t i = 0; i < trades_per_day_; ++i) {
      std::int64_t at =
          static_cast<std::int64_t>(random_.Below(static_cast<std::uint64_t>(total_)));
      for (const Span& span : spans_) {
        if (at < span.end - span.begin) {
          day_millis_.push_back(span.begin + at);
          break;
        }
        at -= span.end - span.begin;
      }
    }
    std::sort(day_millis_.begin(), day_millis_.end());
  }

  void Walk() {
    switch (random_.Below(3)) {
      case 0:
        if (const auto down = StepDown(grid_, price_)) price_ = *down;
        break;
      case 2:
        if (const auto up = StepUp(grid_, price_)) price_ = *up;
        break;
      default:
        break;
    }
    volume_ = static_cast<std::int32_t>(1 + random_.Below(10));
    if (random_.Below(20) == 0) volume_ *= 10;
  }

  const nqtools::Instrument& instrument_;
  const TickGrid grid_;
  const std::int32_t index_;
  Random random_;
  const std::vector<std::int64_t> days_;  // the session's days that the instrument trades on
  const std::int32_t trades_per_day_;
  ZoneClock clock_;
  const NQService::TradingSessions sessions_;
  const std::vector<Span> spans_;
  std::int64_t total_ = 0;  // milliseconds of trading in a day

  std::size_t day_ = 0;  // next entry of days_
  std::vector<std::int64_t> day_millis_;
  std::size_t next_ = 0;

  // The current trade.
  std::int64_t wall_ = 0;
  std::int32_t millis_ = 0;
  std::int64_t utc_millis_ = 0;
  std::int32_t price_;
  std::int32_t volume_ = 1;

  std::int64_t row_day_ = -1;
  std::int32_t row_date_ = 0;
};

// A code with a suffix, the code cut so that both fit `limit` characters.
std::string Derived(const std::string& code, const std::string& suffix, std::size_t limit) {
  return code.substr(0, limit - suffix.size()) + suffix;
}

}  // namespace

bool GeneratedMarket(const nqtools::MarketFile& base, std::int32_t count,
                     nqtools::MarketFile* market, std::string* error) {
  const std::size_t base_count = base.instruments.size();
  const std::size_t wanted = count <= 0 ? base_count : static_cast<std::size_t>(count);
  nqtools::MarketFile result;
  result.description =
      base.description.empty()
          ? fmt::format("Generated market: {} instruments", wanted)
          : fmt::format("{} (generated: {} instruments)", base.description, wanted);
  result.time_zone = base.time_zone;
  result.up_color = base.up_color;
  result.holidays = base.holidays;
  result.spread_rules = base.spread_rules;
  std::set<std::string> codes;
  for (std::size_t i = 0; i < wanted && base_count > 0; ++i) {
    nqtools::Instrument instrument = base.instruments[i % base_count];
    if (i >= base_count) {
      const std::string suffix = fmt::format("-{}", i / base_count + 1);
      riveder::SymbolDef& def = instrument.def;
      def.code = Derived(def.code, suffix, NQService::NQSymbolBaseAttr::kCodeSize - 1);
      if (!def.alt_code.empty()) {
        def.alt_code = Derived(def.alt_code, suffix, NQService::NQSymbolBaseAttr::kAltCodeSize - 1);
      }
    }
    if (!codes.insert(instrument.def.code).second) {
      *error =
          fmt::format("the derived code '{}' repeats a code of the market", instrument.def.code);
      return false;
    }
    result.instruments.push_back(std::move(instrument));
  }
  if (result.instruments.empty()) {
    *error = "the market has no instruments";
    return false;
  }
  *market = std::move(result);
  return true;
}

bool Generate(const nqtools::MarketFile& base, const GenerateOptions& options, GenerateStats* stats,
              std::string* error) {
  nqtools::MarketFile market;
  if (!GeneratedMarket(base, options.instruments, &market, error)) return false;
  std::int64_t day = 0;
  if (!DaysOfDate(options.start_date, &day)) {
    *error = fmt::format("the start date {} is not a YYYYMMDD date", options.start_date);
    return false;
  }
  if (options.days <= 0 || options.trades_per_day <= 0) {
    *error = "the days and the trades per day must be above 0";
    return false;
  }
  // A night session runs into the day after the last trading day, which must still have a date.
  std::int64_t last_day = 0;
  DaysOfDate(99991231, &last_day);
  std::vector<std::int64_t> days;
  for (; static_cast<std::int32_t>(days.size()) < options.days; ++day) {
    if (day >= last_day) {
      *error = "the trading days run past the year 9999";
      return false;
    }
    const int weekday = WeekdayOfDays(day);
    if (weekday != 0 && weekday != 6) days.push_back(day);
  }
  std::string zone_error;
  const std::optional<ZoneClock> clock =
      ZoneClock::Find(market.time_zone.empty() ? "UTC" : market.time_zone, &zone_error);
  if (!clock) {
    *error = "the market's time zone: " + zone_error;
    return false;
  }

  std::error_code ec;
  std::filesystem::create_directories(options.dir, ec);
  if (ec) {
    *error = fmt::format("{}: cannot create the folder: {}", options.dir, ec.message());
    return false;
  }
  const std::string market_path = options.dir + "/market.json";
  const std::string trades_path = options.dir + "/trades.csv";
  nqtools::AtomicFile market_file;
  nqtools::AtomicFile trades_file;
  if (!market_file.Open(market_path, error) || !market_file.Write(MarketFileText(market), error) ||
      !trades_file.Open(trades_path, error)) {
    return false;
  }

  // One stream per instrument, merged by the time of their next trade.
  std::vector<Stream> streams;
  streams.reserve(market.instruments.size());
  for (std::size_t i = 0; i < market.instruments.size(); ++i) {
    streams.emplace_back(market, static_cast<std::int32_t>(i), options.seed, days,
                         options.trades_per_day, *clock);
  }
  const auto later = [&](std::int32_t a, std::int32_t b) {
    const Stream& x = streams[a];
    const Stream& y = streams[b];
    return x.utc_millis() != y.utc_millis() ? x.utc_millis() > y.utc_millis() : a > b;
  };
  std::priority_queue<std::int32_t, std::vector<std::int32_t>, decltype(later)> next(later);
  for (Stream& stream : streams) {
    if (stream.Advance()) next.push(stream.index());
  }

  std::string text = "code,date,time,price,volume,bid,ask\n";
  text.reserve(kFlushSize + 256);
  std::int64_t written = 0;
  while (!next.empty()) {
    Stream& stream = streams[next.top()];
    next.pop();
    stream.AppendRow(&text);
    ++written;
    if (stream.Advance()) next.push(stream.index());
    if (text.size() >= kFlushSize) {
      if (!trades_file.Write(text, error)) return false;
      text.clear();
    }
  }
  if (!trades_file.Write(text, error) || !market_file.Commit(error) || !trades_file.Commit(error)) {
    return false;
  }
  if (stats != nullptr) {
    stats->instruments = static_cast<std::int32_t>(market.instruments.size());
    stats->first_day = DateOfDays(days.front());
    stats->last_day = DateOfDays(days.back());
    stats->trades = written;
  }
  return true;
}

}  // namespace replay
