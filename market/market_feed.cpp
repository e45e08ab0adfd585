#include "market/market_feed.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "accessor/record_layout.h"
#include "accessor/record_writer.h"
#include "common/coding.h"
#include "market/market_calendar.h"
#include "nqservice/records.h"
#include "nqservice/trading_day.h"

namespace riveder {
namespace {

using NQService::NO_VALUE;
using NQService::NQHistBarRecord;
using NQService::NQMinTickRecord;

constexpr std::int32_t kDay = 86400;
constexpr std::int32_t kLastSecond = 2 * kDay;  // trading seconds stay below two days
constexpr std::int32_t kPeriods = 16;
// Bar lengths of the minute-class periods 2..7.
constexpr std::array<std::int32_t, 6> kMinuteLengths = {60, 300, 600, 900, 1800, 3600};
constexpr std::int32_t kInOutBuy = 'B';
constexpr std::int32_t kInOutSell = 'S';

std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Open, high, low, close in price units and a volume, of a bar being built.
struct Ohlc {
  std::int32_t open = 0;
  std::int32_t high = 0;
  std::int32_t low = 0;
  std::int32_t close = 0;
  double volume = 0;
  bool used = false;

  void Add(std::int32_t price, double v) {
    if (!used) {
      open = high = low = price;
      used = true;
    }
    high = std::max(high, price);
    low = std::min(low, price);
    close = price;
    volume += v;
  }
  // A later stretch of the same bar: open kept, high and low widened, close replaced.
  void Merge(const Ohlc& later) {
    if (!later.used) return;
    if (!used) {
      *this = later;
      return;
    }
    high = std::max(high, later.high);
    low = std::min(low, later.low);
    close = later.close;
    volume += later.volume;
  }
};

// The fields of every tick record and of the quote record, in the order of their values.
constexpr std::array<std::int32_t, 7> kTickFields = {47, 48, 49, 50, 51, 52, 53};
constexpr std::array<std::int32_t, 11> kQuoteFields = {3, 6, 7, 8, 9, 47, 48, 49, 50, 51, 52};
using TickPlan = NQService::CFieldPlan<kTickFields.size()>;
using QuotePlan = NQService::CFieldPlan<kQuoteFields.size()>;

void PutBar(std::vector<std::uint8_t>& out, std::int32_t date, std::int32_t time, const Ohlc& bar,
            int decimals) {
  NQHistBarRecord r{};
  NQService::StoreI32(r.bytes + NQHistBarRecord::kDate, date);
  NQService::StoreI32(r.bytes + NQHistBarRecord::kTime, time);
  NQService::StoreF64(r.bytes + NQHistBarRecord::kVolume, bar.volume);
  NQService::StoreF64(r.bytes + NQHistBarRecord::kClose, market::DisplayPrice(bar.close, decimals));
  NQService::StoreF64(r.bytes + NQHistBarRecord::kOpen, market::DisplayPrice(bar.open, decimals));
  NQService::StoreF64(r.bytes + NQHistBarRecord::kHigh, market::DisplayPrice(bar.high, decimals));
  NQService::StoreF64(r.bytes + NQHistBarRecord::kLow, market::DisplayPrice(bar.low, decimals));
  out.insert(out.end(), r.bytes, r.bytes + sizeof r.bytes);
}

}  // namespace

struct MarketFeed::Instrument {
  // One tick kind the trades go to, with a record buffer reused by every trade.
  struct TickOut {
    std::int32_t tick_kind = 0;
    std::int32_t record_kind = 0;
    std::vector<std::uint8_t> record;
  };
  // A trade of the open day, for its history.
  struct DayTrade {
    std::int32_t seconds;
    std::int32_t price;
    std::int32_t volume;  // units (the lot rule applied)
  };

  // Set at AddInstrument.
  SymbolDef def;
  FeedRef ref;
  NQService::TradingSessions sessions;
  std::int32_t quote_kind = 0;
  std::vector<std::uint8_t> quote;  // the quote record as last written
  std::vector<TickOut> outs;
  std::int32_t minute_kind = 0;  // 0: no minute records
  // Units per traded lot: the lot multiplier for symbol type 7, else 1 (see Trade).
  std::int64_t lot_units = 1;

  // The open day (open_date 0: none).
  std::int32_t open_date = 0;
  std::int32_t ended_date = 0;  // the last day ended, 0 before
  std::int32_t reference = NO_VALUE;
  std::int32_t open = 0, high = 0, low = 0, last = 0;
  std::int64_t total_volume = 0;  // lots, as the quote counts them
  std::int64_t total_units = 0;   // the same in units, as the ticks count them
  std::int32_t last_seconds = 0;
  std::int64_t last_time_stamp = -1;  // across days; -1 before the first trade
  std::vector<DayTrade> trades;
  std::int32_t minutes = 0;      // minute records of the day
  std::int32_t minute_key = -1;  // trading seconds / 60 of the newest minute record
  NQMinTickRecord minute{};      // the newest minute record

  // History written so far, per period (index period - 1), and the newest bar of each day-class
  // period with its date, for merging.
  std::array<std::int32_t, kPeriods> hist_count{};
  std::array<std::int32_t, kPeriods> last_bar_date{};
  std::array<Ohlc, kPeriods> last_bar{};
  // Scratch for EndDay, reused.
  std::vector<std::uint8_t> hist_bytes;
  std::vector<Ohlc> day_bars;

  // Where the fields the feed writes lie in the quote record and in each tick record of `outs`
  // (same order), placed on the first write: the kinds and sizes never change after
  // AddInstrument.
  bool planned = false;
  std::vector<TickPlan> tick_plans;
  QuotePlan quote_plan;

  void Plan() {
    tick_plans.resize(outs.size());
    for (std::size_t i = 0; i < outs.size(); ++i) {
      tick_plans[i] =
          TickPlan(NQService::TickLayout(outs[i].record_kind), outs[i].record.size(), kTickFields);
    }
    quote_plan = QuotePlan(NQService::QuoteLayout(quote_kind), quote.size(), kQuoteFields);
    planned = true;
  }

  // Rebuilds the quote record from the given figures; every byte the kind does not carry is zero.
  void WriteQuote(std::int64_t time_stamp, std::int32_t day_open, std::int32_t day_high,
                  std::int32_t day_low, std::int32_t time_of_day, std::int32_t last_price,
                  std::int32_t bid, std::int32_t ask, std::int32_t last_volume,
                  std::int64_t day_volume) {
    if (!planned) Plan();
    std::fill(quote.begin(), quote.end(), 0);
    quote_plan.Write(quote.data(),
                     {static_cast<std::int32_t>(time_stamp), reference, day_open, day_high, day_low,
                      time_of_day, last_price, bid, ask, last_volume, Clamp32(day_volume)});
  }
};

MarketFeed::MarketFeed() = default;
MarketFeed::~MarketFeed() = default;

MarketFeed::Instrument* MarketFeed::Find(int instrument) const {
  if (instrument < 0 || static_cast<std::size_t>(instrument) >= instruments_.size()) return nullptr;
  return instruments_[static_cast<std::size_t>(instrument)].get();
}

int MarketFeed::AddInstrument(const SymbolDef& def, std::int32_t lot_size,
                              std::int32_t reference_price) {
  if (def.code.empty() || def.code.size() >= NQService::NQSymbolBaseAttr::kCodeSize) return -1;
  for (const auto& held : instruments_) {
    if (held->def.code == def.code) return -1;
  }
  DefineSymbol(def);
  SetLotSize(def.code, 0, lot_size);

  auto in = std::make_unique<Instrument>();
  in->def = def;
  in->ref = FeedSymbol(def.code);
  in->sessions = NQService::ParseSessions(def.sessions.data(), def.sessions.size());
  in->quote_kind = def.quote_record_kind;
  in->quote.assign(static_cast<std::size_t>(std::max<std::int32_t>(0, def.quote_record_size)), 0);
  in->reference = reference_price;
  if (def.type == NQService::kSymbolTypeLots) in->lot_units = std::max(def.lot_multiplier, 1);

  const std::size_t kinds =
      std::min(def.tick_kinds.size(), static_cast<std::size_t>(NQService::kMaxTickKinds));
  std::vector<std::int32_t> seen;
  for (std::size_t i = 0; i < kinds; ++i) {
    const TickKindDef& k = def.tick_kinds[i];
    // A kind number listed twice is one series in the store: its first position decides.
    if (std::find(seen.begin(), seen.end(), k.tick_kind) != seen.end()) continue;
    seen.push_back(k.tick_kind);
    if (i == 0 || k.tick_kind == 1) in->minute_kind = k.tick_kind;
    const NQService::CRecordLayout* layout = NQService::TickLayout(k.record_kind);
    if (layout == nullptr || layout->Find(48).width == 0) continue;
    in->outs.push_back(
        {k.tick_kind, k.record_kind,
         std::vector<std::uint8_t>(
             static_cast<std::size_t>(std::max<std::int16_t>(0, k.record_size)), 0)});
  }

  {
    FeedBatch batch(in->ref);
    for (const TickKindDef& k : def.tick_kinds) {
      batch.ClearTicks(k.tick_kind);
      batch.SetMinRecords(k.tick_kind, {});
    }
    for (std::int32_t p = 1; p <= kPeriods; ++p) {
      batch.PutHistRecords(p, 1, {});
      batch.SetHistAckDate(p, 0);
    }
    in->WriteQuote(0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    batch.SetQuoteRecord(in->quote);
  }
  instruments_.push_back(std::move(in));
  return static_cast<int>(instruments_.size()) - 1;
}

bool MarketFeed::Trade(int instrument, const FeedTrade& t) {
  Instrument* in = Find(instrument);
  if (in == nullptr || t.volume < 0 || t.trading_seconds < 0 || t.trading_seconds >= kLastSecond ||
      t.time_stamp < 0 || t.time_stamp > std::numeric_limits<std::int32_t>::max() ||
      !market::IsValidDate(t.trading_date)) {
    return false;
  }
  if (in->open_date != 0) {
    if (t.trading_date != in->open_date || t.trading_seconds < in->last_seconds) return false;
  } else if (t.trading_date <= in->ended_date) {
    return false;
  }
  if (t.time_stamp < in->last_time_stamp) return false;

  // The day's figures with this trade, committed only once the store took it.
  const bool first = in->trades.empty();
  const std::int32_t open = first ? t.price : in->open;
  const std::int32_t high = first ? t.price : std::max(in->high, t.price);
  const std::int32_t low = first ? t.price : std::min(in->low, t.price);
  const std::int64_t total = in->total_volume + t.volume;
  const std::int64_t units = std::int64_t{t.volume} * in->lot_units;
  const std::int32_t volume_units = Clamp32(units);
  const std::int64_t total_units = in->total_units + units;
  const std::int32_t time_of_day = t.trading_seconds % kDay;

  const std::int32_t key = t.trading_seconds / 60;
  const bool new_minute = in->minutes == 0 || key != in->minute_key;
  const std::int32_t minute_number = new_minute ? in->minutes + 1 : in->minutes;
  NQMinTickRecord minute = in->minute;
  if (new_minute) {
    std::memset(minute.bytes, 0, sizeof minute.bytes);
    NQService::StoreI32(minute.bytes + NQMinTickRecord::kOpen, t.price);
    NQService::StoreI32(minute.bytes + NQMinTickRecord::kHigh, t.price);
    NQService::StoreI32(minute.bytes + NQMinTickRecord::kLow, t.price);
    NQService::StoreI32(minute.bytes + NQMinTickRecord::kVolume, volume_units);
  } else {
    const auto at = [&](int offset) { return NQService::LoadI32(minute.bytes + offset); };
    NQService::StoreI32(minute.bytes + NQMinTickRecord::kHigh,
                        std::max(at(NQMinTickRecord::kHigh), t.price));
    NQService::StoreI32(minute.bytes + NQMinTickRecord::kLow,
                        std::min(at(NQMinTickRecord::kLow), t.price));
    NQService::StoreI32(minute.bytes + NQMinTickRecord::kVolume,
                        Clamp32(static_cast<std::int64_t>(at(NQMinTickRecord::kVolume)) + units));
  }
  NQService::StoreI32(minute.bytes + NQMinTickRecord::kTime, time_of_day);
  NQService::StoreI32(minute.bytes + NQMinTickRecord::kClose, t.price);

  std::int32_t in_out = 0;
  if (t.ask != NO_VALUE && t.price >= t.ask) {
    in_out = kInOutBuy;
  } else if (t.bid != NO_VALUE && t.price <= t.bid) {
    in_out = kInOutSell;
  }
  if (!in->planned) in->Plan();
  const std::array<std::int32_t, kTickFields.size()> tick_values = {
      time_of_day, t.price, t.bid, t.ask, volume_units, Clamp32(total_units), in_out};
  for (std::size_t i = 0; i < in->outs.size(); ++i) {
    std::vector<std::uint8_t>& record = in->outs[i].record;
    std::fill(record.begin(), record.end(), 0);
    in->tick_plans[i].Write(record.data(), tick_values);
  }

  in->WriteQuote(t.time_stamp, open, high, low, time_of_day, t.price, t.bid, t.ask, t.volume,
                 total);

  {
    FeedBatch batch(in->ref);
    if (!batch.ok()) return false;
    for (const Instrument::TickOut& out : in->outs) {
      batch.AppendTick(out.tick_kind, out.record,
                       out.tick_kind == in->minute_kind ? minute_number : 0);
    }
    batch.SetQuoteRecord(in->quote);
    if (in->minute_kind != 0) batch.PutMinRecord(in->minute_kind, minute_number, minute);
  }

  in->open_date = t.trading_date;
  in->open = open;
  in->high = high;
  in->low = low;
  in->last = t.price;
  in->total_volume = total;
  in->total_units = total_units;
  in->last_seconds = t.trading_seconds;
  in->last_time_stamp = t.time_stamp;
  in->trades.push_back({t.trading_seconds, t.price, volume_units});
  in->minutes = minute_number;
  in->minute_key = key;
  in->minute = minute;
  return true;
}

void MarketFeed::EndDay(int instrument) {
  Instrument* in = Find(instrument);
  if (in == nullptr || in->open_date == 0) return;
  const std::int32_t date = in->open_date;
  const int decimals = in->def.price_decimals;
  const auto count = [&](std::int32_t period) -> std::int32_t& {
    return in->hist_count[static_cast<std::size_t>(period - 1)];
  };

  FeedBatch batch(in->ref);

  // Period 1, the tick period, keeps no history: a day's ticks go with the day, as its tick and
  // minute records do; the history holds bars only.
  std::vector<std::uint8_t>& bytes = in->hist_bytes;

  // Periods 2..7: the bar windows of the sessions that received trades.
  for (std::size_t i = 0; i < kMinuteLengths.size(); ++i) {
    const std::int32_t period = static_cast<std::int32_t>(i) + 2;
    const std::int32_t length = kMinuteLengths[i];
    const std::int32_t bars = NQService::SessionBarsPerDay(in->sessions, length);
    in->day_bars.assign(static_cast<std::size_t>(bars), Ohlc{});
    for (const Instrument::DayTrade& trade : in->trades) {
      const std::int32_t bar = NQService::SessionBarOf(in->sessions, length, trade.seconds);
      if (bar > 0) in->day_bars[static_cast<std::size_t>(bar - 1)].Add(trade.price, trade.volume);
    }
    bytes.clear();
    std::int32_t written = 0;
    for (std::int32_t bar = 1; bar <= bars; ++bar) {
      const Ohlc& b = in->day_bars[static_cast<std::size_t>(bar - 1)];
      if (!b.used) continue;
      std::int32_t start = 0;
      std::int32_t stop = 0;
      NQService::SessionBarWindow(in->sessions, length, bar, &start, &stop);
      PutBar(bytes, date, market::HhMmSs(start), b, decimals);
      ++written;
    }
    batch.PutHistRecords(period, count(period) + 1, bytes);
    count(period) += written;
  }

  // Periods 8..16: the day, merged into the newest bar when it has the same date.
  Ohlc day;
  for (const Instrument::DayTrade& trade : in->trades) {
    day.Add(trade.price, trade.volume);
  }
  for (std::int32_t period = 8; period <= kPeriods; ++period) {
    const auto at = static_cast<std::size_t>(period - 1);
    const std::int32_t bar_date = market::BarDate(period, date);
    bytes.clear();
    if (count(period) > 0 && in->last_bar_date[at] == bar_date) {
      in->last_bar[at].Merge(day);
      PutBar(bytes, bar_date, 0, in->last_bar[at], decimals);
      batch.PutHistRecords(period, count(period), bytes);
    } else {
      in->last_bar[at] = day;
      in->last_bar_date[at] = bar_date;
      PutBar(bytes, bar_date, 0, day, decimals);
      batch.PutHistRecords(period, count(period) + 1, bytes);
      ++count(period);
    }
  }
  for (std::int32_t period = 1; period <= kPeriods; ++period) batch.SetHistAckDate(period, date);

  // The next day starts afresh; the quote keeps the day's last time stamp and time of day.
  for (const Instrument::TickOut& out : in->outs) batch.ClearTicks(out.tick_kind);
  if (in->minute_kind != 0) batch.SetMinRecords(in->minute_kind, {});
  in->reference = in->last;
  const std::int32_t time_of_day = in->trades.back().seconds % kDay;
  in->open = in->high = in->low = in->last = 0;
  in->total_volume = 0;
  in->total_units = 0;
  in->WriteQuote(in->last_time_stamp, 0, 0, 0, time_of_day, 0, 0, 0, 0, 0);
  batch.SetQuoteRecord(in->quote);

  in->ended_date = date;
  in->open_date = 0;
  in->last_seconds = 0;
  // The day's trades are let go, not only forgotten: a long replay keeps no day's worth of them.
  std::vector<Instrument::DayTrade>().swap(in->trades);
  in->minutes = 0;
  in->minute_key = -1;
}

void MarketFeed::EndDay() {
  for (int i = 0; i < static_cast<int>(instruments_.size()); ++i) EndDay(i);
}

int MarketFeed::InstrumentCount() const { return static_cast<int>(instruments_.size()); }

const SymbolDef* MarketFeed::Definition(int instrument) const {
  const Instrument* in = Find(instrument);
  return in == nullptr ? nullptr : &in->def;
}

int MarketFeed::TradesToday(int instrument) const {
  const Instrument* in = Find(instrument);
  return in == nullptr ? 0 : static_cast<int>(in->trades.size());
}

std::int32_t MarketFeed::OpenDate(int instrument) const {
  const Instrument* in = Find(instrument);
  return in == nullptr ? 0 : in->open_date;
}

std::int32_t MarketFeed::MinuteTickKind(int instrument) const {
  const Instrument* in = Find(instrument);
  return in == nullptr ? 0 : in->minute_kind;
}

std::vector<std::uint8_t> MarketFeed::History(int instrument, std::int32_t period) const {
  const Instrument* in = Find(instrument);
  return in == nullptr ? std::vector<std::uint8_t>() : HistRecords(in->def.code, period);
}

}  // namespace riveder
