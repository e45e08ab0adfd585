// The proxy side of a live market over the stand-in's store: what a data proxy does while a market
// trades and when a trading day ends.
//
// Per trade, MarketFeed appends one tick record to each of the instrument's tick kinds that carry a
// price, updates its quote record, and builds its minute records, each tick recorded with the
// number of the minute record it went into (so the update-range query answers the minutes a window
// of ticks touched; the current indexes follow the records appended). EndDay moves the day's
// bars into the history of every period 2..16, lets go of the day's ticks, minute records and
// trades, and starts the next day afresh. The history keeps bars only: period 1, whose bars are
// single trades, keeps none, so a long replay holds one day of ticks, not all of them.
//
// Threads: a MarketFeed is not thread-safe; one thread feeds it. The store it writes is: the
// service may read through the proxy functions on other threads meanwhile, and every trade (and
// every day's end) reaches the store under one hold of its lock, so a reader sees a trade's ticks,
// quote and minute record together or not at all.
//
// Ownership: from AddInstrument on, the feed owns the market data of the instrument's symbol in the
// store (quote record, ticks and minute records of its kinds, history and acknowledged dates of
// every period); nobody else should write them. A store Reset ends the feed's hold: later trades
// are refused.
#ifndef NQSERVICE_MARKET_MARKET_FEED_H_
#define NQSERVICE_MARKET_MARKET_FEED_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "nqservice/types.h"
#include "riveder/riveder_feed.h"

namespace riveder {

// One trade of an instrument, placed on its trading day by the rule of nqservice/trading_day.h
// (PlaceMoment): its trade date and its seconds on that day's clock.
struct FeedTrade {
  std::int32_t trading_date = 0;           // YYYYMMDD trade date, a real calendar date
  std::int32_t trading_seconds = 0;        // on the trading day's clock, 0 <= s < 172800 (>= 86400
                                           // after midnight)
  std::int64_t time_stamp = 0;             // seconds since 1970-01-01 UTC, 0 <= t <= 2^31 - 1
  std::int32_t price = 0;                  // price units, the instrument's price decimals implied
  std::int32_t volume = 0;                 // >= 0 (a print without size still sets prices)
  std::int32_t bid = NQService::NO_VALUE;  // price units; NO_VALUE when absent
  std::int32_t ask = NQService::NO_VALUE;
};

class MarketFeed {
 public:
  MarketFeed();
  ~MarketFeed();
  MarketFeed(const MarketFeed&) = delete;
  MarketFeed& operator=(const MarketFeed&) = delete;

  // Defines the symbol in the store with its lot size (for every period), gives it a fresh start
  // (no ticks or minute records of its kinds, no history, acknowledged dates 0, a quote record
  // holding only the reference price) and answers its instrument number: 0, 1, ... in the order
  // of adding. `reference_price` (price units) is the quote's reference until the first day ends.
  // -1 and nothing done for an empty code, a code of 20 characters or more, or a code the feed
  // already has.
  int AddInstrument(const SymbolDef& def, std::int32_t lot_size, std::int32_t reference_price);

  // Feeds one trade. Refuses it (false, nothing changed) for an unknown instrument, a trade out of
  // the ranges FeedTrade states, a negative volume, a trade of another trading date than the
  // open day (call EndDay first) or of a date not later than a day already ended, a trade earlier
  // than the instrument's previous one (in trading seconds of the day or in time stamp), and after
  // a store Reset.
  //
  // Tick records: one per listed tick kind whose record layout carries the price (field 48), in
  // the record size the base attributes give that kind, every byte zero except the fields 47 (time
  // of day: trading seconds mod 86400), 48, 49, 50, 51, 52 (total volume of the day) and 53 (in/out
  // flag: 'B' at or above the ask, 'S' at or below the bid, else 0) that the layout carries.
  // Quote record: 3 time stamp, 6 reference price (the previous day's close), 7 open, 8 high, 9
  // low, 47 time of day, 48 last, 49 bid, 50 ask, 51 last volume, 52 total volume of the day, where
  // the kind carries them; every other byte zero. Volumes past 2^31 - 1 are held at 2^31 - 1.
  // Minute records (of tick kind 1 when listed, else of the first listed kind): one per calendar
  // minute with trades (trading seconds / 60), in trade order: time = time of day of its newest
  // trade, open, high, low, close, volume = sum; bytes 24..39 zero.
  //
  // Volumes follow the bar series' lot rule, so that every period of a symbol counts one unit. A
  // symbol of type kSymbolTypeLots (7) trades and quotes in lots of `lot_multiplier` units, and a
  // bar series multiplies its quote's lots by the multiplier for its day-class bars: so its quote
  // (51, 52) counts lots, the trade's volume as given, while its tick records (51, 52), minute
  // records and history count units, the volume times the multiplier (a multiplier below 1 counts
  // as 1). Every other type counts the trade's volume everywhere.
  bool Trade(int instrument, const FeedTrade& trade);

  // Ends the open trading day of every instrument that has one, or of one instrument (nothing for
  // an instrument without an open day or an unknown number). Moves the day into the history of
  // every period 2..16, sets every period's acknowledged date (1..16) to the trading date, drops
  // the day's ticks (numbering restarts at 1), minute records and tick-to-minute numbers with the
  // memory that held them (the store's and the feed's own list of the day's trades), and resets
  // the quote: open, high, low, last, bid, ask and volumes 0, reference = the day's close; the
  // time stamp and the time of day keep the day's last trade.
  //
  // History records (prices as doubles in display units, volumes as doubles, dates trading dates):
  // - period 1 (ticks): none; a day's ticks are not kept past its end;
  // - periods 2..7 (bars of 60, 300, 600, 900, 1800, 3600 s over the trading sessions): one bar per
  //   window that received a trade, oldest first, time = HHMMSS of the window's start; a trade
  //   before the first session counts in bar 1, one within a bar length after the last session's
  //   end in the last bar, one in a break between sessions or later in none of these periods;
  // - periods 8 and 11: one bar per trading day, time 0; 9 and 12 one per Sunday-to-Saturday week,
  //   dated its Sunday; 10 and 13 one per month, dated its first; 14 per quarter and 15 per half
  //   year, dated their last day; 16 per year, dated 31 December. A later trading day of the same
  //   bar merges into it (open kept, high and low widened, close replaced, volume added).
  // Volumes of every period are in units (see Trade).
  void EndDay();
  void EndDay(int instrument);

  int InstrumentCount() const;
  // The instrument's definition; null for an unknown number.
  const SymbolDef* Definition(int instrument) const;
  // Trades of the open day (0 without one or for an unknown number).
  int TradesToday(int instrument) const;
  // The open trading day, 0 when none.
  std::int32_t OpenDate(int instrument) const;
  // The tick kind whose minute records the feed builds; 0 when the instrument lists none.
  std::int32_t MinuteTickKind(int instrument) const;
  // A copy of the history records of a period as the store holds them (64-byte bars; none for
  // period 1), oldest first.
  std::vector<std::uint8_t> History(int instrument, std::int32_t period) const;

 private:
  struct Instrument;
  Instrument* Find(int instrument) const;

  std::vector<std::unique_ptr<Instrument>> instruments_;
};

}  // namespace riveder

#endif  // NQSERVICE_MARKET_MARKET_FEED_H_
