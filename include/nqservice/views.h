// Data views over a symbol, as the host calls them by slot.
//
// Every view is created by a symbol (INQSymbol::CreateTickData, CreateHistData, CreateMinTick,
// CreateTickBuffer, CreateBarSeries), belongs to the host, which destroys it with its own Release,
// and keeps a plain pointer to its symbol: release every view before its symbol (the handles of
// nqservice/handles.h do so by construction; the checking build reports a view used or released
// after its symbol). Views take no lock: one thread uses a view (and its symbol) at a time.
//
// A view reads nothing by itself: it copies what the proxy holds when the host calls one of its
// refresh slots, and the proxy keeps a symbol's data up to date only for what the symbol has
// subscribed (INQSymbol's Add* and Subscribe slots). Each view below says which subscription it
// needs. A tick data view or raw tick buffer for a tick kind the symbol does not list exists all
// the same and holds nothing: its refreshes fetch nothing (the tick buffer's answers 0), its
// counts are 0 and its reads NO_VALUE; a bar series of periods 1..7 made for such a kind gets no
// live bars. (A minute view asks the proxy for the kind's minutes, which it keeps for listed
// kinds only.)
//
// Indexes given to views count from 0; the proxy's records are numbered from 1, so index i is
// record i + 1. Field ids are those of nqservice/constants.h (TickField). Every count, index and
// number a host hands in is accepted, whatever its value (INT32_MIN and INT32_MAX included): each
// slot says what it does with one outside its range, and none reads or writes outside its
// buffers. The slot order below is part of the host interface; never reorder it.
#ifndef NQSERVICE_VIEWS_H_
#define NQSERVICE_VIEWS_H_

#include <cstdint>

#include "nqservice/records.h"
#include "nqservice/trading_day.h"

namespace NQService {

// Records of one tick kind of one symbol, copied from the proxy and brought up to date
// incrementally. Field values are read by field id (TickField) through the kind's record layout.
//
// Needs: AddTick(kind) (or AddQuoteAndTick(kind)) on the symbol.
// Calling order: CreateTickData(kind); Refresh(0, 0) once; then Refresh(n, 1) whenever new
// records are announced; GetCount and GetRecordValue in between; Release.
//
// Incremental refreshes and their mark: the view keeps a mark, the largest first + count of the
// refreshes that stored data (0 for a new view and after Reset; 1 once the proxy emptied the
// kind). Refresh(x, 1) fetches the records from the mark through the newest one the proxy
// reports, or only the newest one when the mark is 0 or not below it; records between those held
// and the ones fetched read 0 until a later Refresh(x, 1) fetches them. So pass x = the number of
// the newest record the view holds (GetCount() before the call): every record then arrives, the
// newest at once and any skipped one on the next incremental refresh.
class INQTickData {
 public:
  virtual std::int32_t ReservedA() = 0;  // slot 0: always 0
  virtual void Release() = 0;            // slot 1: destroys the view (and its quote snapshot)
  virtual std::int32_t GetKind() = 0;    // slot 2: the tick kind number it was made for
  virtual std::int32_t ReservedB() = 0;  // slot 3: always 0
  // Slot 4: the current index the last refresh that stored data took from the proxy (the number
  // of its newest record of the kind), not the number of records held: indexes below it may read
  // NO_VALUE (a kind whose views do not extend to the newest record keeps only as many readable
  // records as its last incremental refresh fetched). 0 before the first refresh, after Reset and
  // ClearBuffer, once the proxy emptied the kind, and when the symbol does not list the tick kind.
  virtual std::int32_t GetCount() = 0;
  // Slot 5: field `field_id` (TickField) of record `index` + 1; NO_VALUE for an index outside the
  // records held (negative ones included), before the first refresh, for an id the kind's layout
  // does not carry and for a tick record kind without a layout.
  virtual std::int32_t GetRecordValue(std::int32_t index, std::int32_t field_id) = 0;
  virtual void ReservedC(std::int32_t a, std::int32_t b, std::int32_t c) = 0;  // slot 6: nothing
  // Slot 7: passes `mode` on to the proxy (NQSymbolUpdateData); its meaning is the proxy's. The
  // records held do not change.
  virtual void UpdateData(std::int32_t mode) = 0;
  // Slot 8: fetches records. `count` 1: incremental (see the class comment; `first` is the
  // number of the newest record held). Any other count: in full, records 1 through the proxy's
  // current index; `first` and `count` then only raise the mark to first + count (summed in 64
  // bits and held at INT32_MAX). Refresh(0, 0) is the full refresh that leaves the mark alone.
  // When the proxy answers a current index of 0 for the kind (a proxy that empties a tick kind at
  // a new day), the records go and GetCount is 0: nothing of before is read, or mixed with the
  // records fetched later. A current-index call that fails, a failed allocation or a failed
  // fetch changes nothing. Allocates only when the buffer must grow (by 1000-record blocks).
  virtual void Refresh(std::int32_t first, std::int32_t count) = 0;
  // Slot 9: drops the records and sets the mark to 0; answers 0.
  virtual std::int32_t Reset() = 0;
  // Slot 10: drops the records (the mark stays) and passes `mode` to the proxy
  // (NQSymbolClearBuffer); answers the proxy's result.
  virtual std::int32_t ClearBuffer(std::int32_t mode) = 0;

 protected:
  ~INQTickData() = default;
};

// History records of one period of one symbol: 40-byte tick records (NQHistTickRecord) for period
// 1, 64-byte bars (NQHistBarRecord) otherwise, oldest first, as the proxy keeps them. Dates are
// YYYYMMDD trade dates; prices are in display units.
//
// Needs: AddHistData(period) on the symbol.
// Calling order: CreateHistData(period); Fetch(date, 0, 0, 0, count); GetCount and GetBarRecord
// (or GetTickRecord for period 1); Fetch again for a later day; Release.
class INQHistData {
 public:
  virtual std::int32_t ReservedA() = 0;  // slot 0: always 0
  virtual void Release() = 0;            // slot 1: destroys the view
  // Slot 2: the proxy's acknowledged history date of the period (YYYYMMDD, NQGetSymbolHistAckDate:
  // the day up to which it says the history is complete), asked anew on every call.
  virtual std::int32_t GetAckDate() = 0;
  virtual std::int32_t ReservedB() = 0;     // slot 3: always 0
  virtual std::int32_t GetKind() = 0;       // slot 4: the period it was made for, as given
  virtual std::int32_t GetFirstDate() = 0;  // slot 5: date of the oldest record; 0 when empty
  // Slot 6: the last day the history covers: for period 1 the newest record's date; for periods
  // 14, 15 and 16 (quarter, half-year and year bars, dated past the days they hold) the
  // acknowledged date alone; for every other period the newest record's date or the acknowledged
  // date, whichever is later. 0 while the view holds no record.
  virtual std::int32_t GetLastDate() = 0;
  // Slot 7: the `date` of the last Fetch that took new records or found nothing new to fetch; 0
  // before. A Fetch that fails, or keeps the records it held, leaves it.
  virtual std::int32_t GetRequestDate() = 0;
  // Slot 8: records held: those the proxy delivered, whatever count it announced.
  virtual std::int32_t GetCount() = 0;
  // Slot 9: bar `index` (0 is the oldest) for periods other than 1; null for period 1 and for an
  // index outside 0 .. GetCount() - 1. Valid until the next Fetch or Release.
  virtual const NQHistBarRecord* GetBarRecord(std::int32_t index) = 0;
  // Slot 10: record `index` for period 1; null for other periods or out of range. Valid until
  // the next Fetch or Release.
  virtual const NQHistTickRecord* GetTickRecord(std::int32_t index) = 0;
  // Slot 11: loads the newest `count` records (all of them when `count` <= 0). `date` is the
  // trading day the host shows (YYYYMMDD; 0 when it does not matter). Never replaces what is held
  // with fewer records, unless `date` is later than GetLastDate(): the held records then count as
  // none and the records fetched replace them, but a fetch that fails or cannot be allocated
  // keeps them (only a proxy with no record of the period empties the view). Holds no more than
  // the records delivered. With `count` <= 0 over records already held, it asks the proxy only for
  // what is new: the records past the held ones and a few held ones before them, which must come
  // back unchanged but the newest (a bar the proxy rewrote in place); when they do not, or fewer
  // come than asked, it asks for everything. A history fetched every day so costs that day's
  // records. `a`, `b` and `c` are ignored. A period outside 1..16 is asked of the proxy as
  // period 0.
  virtual void Fetch(std::int32_t date, std::int32_t a, std::int32_t b, std::int32_t c,
                     std::int32_t count) = 0;

 protected:
  ~INQHistData() = default;
};

// The proxy's minute records of one tick kind of one symbol (CreateMinTick: the trades,
// TickKind::kTrades): NQMinTickRecords as the proxy builds them (the stand-in: one per minute in
// which trades arrived), numbered from 1, prices in price units.
//
// Needs: AddMinData on the symbol (which also subscribes the quote and the trades).
// Calling order: CreateMinTick; RefreshAll once; then Refresh(n, 1) whenever new ticks are
// announced, n the number of the newest tick; GetCount and GetRecord in between; Release. The
// mark of Refresh(x, 1) works as INQTickData's (the class comment there), over tick numbers;
// RefreshAll sets it just past the newest tick the quote reported, so the incremental refreshes
// after it miss no tick.
class INQMinTick {
 public:
  virtual std::int32_t ReservedA() = 0;  // slot 0: always 0
  virtual void Release() = 0;            // slot 1: destroys the view (and its quote snapshot)
  virtual std::int32_t GetCount() = 0;   // slot 2: readable records; 0 until a refresh succeeds
  // Slot 3: minute record `index` + 1, or null unless 0 <= index < GetCount(). Valid until the
  // next Refresh, RefreshAll, Reset or Release.
  virtual const NQMinTickRecord* GetRecord(std::int32_t index) = 0;
  // Slot 4: refreshes the minutes that the proxy names for a window of ticks (its update range):
  // with `count` 1, the ticks from the mark through the newest one; with any other count, ticks
  // `first` .. first + count - 1 as given. 1 on success; 0, with the view as it was, when the
  // symbol does not list the tick kind, the proxy refuses the range or names none ("0,0"), or
  // the records are not delivered. The view grows only for minutes the proxy delivers: a range it
  // names but does not deliver answers 0 and leaves the view as it was.
  virtual std::int32_t Refresh(std::int32_t first, std::int32_t count) = 0;
  // Slot 5: reloads every minute the proxy delivers (never more than its minute count); 1 on
  // success, 0 when the proxy has none or delivers none (the view then stays as it was).
  virtual std::int32_t RefreshAll() = 0;
  virtual void Reset() = 0;  // slot 6: drops every record; the mark goes back to 0

 protected:
  ~INQMinTick() = default;
};

// The raw tick records of one tick kind with the one-minute bars folded from them, and a dump of
// either to a log file in the folder "Log" under the current directory. Bars have the tick
// layout of the kind (read with the same field ids): each holds its minute's last tick with the
// volumes of the minute summed. Tick record kinds 13, 19, 25, 27, 35 to 38, 42 and 43 fold no
// bars: their raw records are read instead.
//
// Needs: AddTick(kind) on the symbol.
// Calling order: CreateTickBuffer(kind); Refresh(0, 0); then Refresh(x, 1) for new records;
// GetCount, GetRecordValue and Dump in between; Release.
class INQTickBuffer {
 public:
  virtual std::int32_t ReservedA() = 0;  // slot 0: always 0
  virtual void Release() = 0;            // slot 1: destroys the buffer (and its quote snapshot)
  // Slot 2: number of minute bars when the kind's first record carries a time (TickField::kTime),
  // else the current index of the raw records. 0 while nothing is held.
  virtual std::int32_t GetCount() = 0;
  // Slot 3: field `field_id` of bar `index` (kinds that fold bars) or of raw record `index`
  // (the others); NO_VALUE out of range or for an id the layout does not carry.
  virtual std::int32_t GetRecordValue(std::int32_t index, std::int32_t field_id) = 0;
  // Slot 4: Refresh(0, 0) fetches every record and folds them all into new bars; Refresh(x, 1)
  // fetches the records from where the last fold ended through the newest one and folds just
  // those (`x` is ignored); any other pair fetches everything and folds it again. 0 when it
  // could not start (no quote, tick kind not listed, a negative current index from the proxy),
  // else 1, also when an allocation or the fetch failed (the records and bars then stay). When
  // the proxy answers a current index of 0 for the kind (it emptied the kind), records and bars
  // go and the next Refresh(x, 1) fetches and folds from record 1; a current-index call that
  // fails changes nothing.
  virtual std::int32_t Refresh(std::int32_t first, std::int32_t count) = 0;
  virtual std::int32_t RefreshQuote() = 0;  // slot 5: refreshes its quote snapshot; 1 (0 without)
  virtual std::int32_t Reset() = 0;         // slot 6: drops records and bars; answers 0
  // Slot 7: Reset, then passes `mode` to the proxy (NQSymbolClearBuffer); answers its result.
  virtual std::int32_t ClearBuffer(std::int32_t mode) = 0;
  virtual void UpdateData(std::int32_t mode) = 0;  // slot 8: passes `mode` to the proxy
  // Slot 9: writes the bars (or, for records without a time, the raw records) as text lines to
  // <current directory>/Log/<local YYYYmmddHHMMSS>-<code>-<tick kind>.log ("/", "\" and control
  // characters of the code become "_"); a later dump of the same code and kind within the same
  // second writes a file of its own, "-2", "-3", ... after the tick kind. 1 when every line
  // reached the file (a kind that prints no lines makes the folder, no file, and answers 1); 0
  // when nothing is held, Log is not a folder (or a link to one) or the lines could not be
  // written. Writes on the calling thread, and may wait about two seconds for
  // another opener of the same file.
  virtual std::int32_t Dump() = 0;

 protected:
  ~INQTickBuffer() = default;
};

// One contiguous array of bars of one symbol and period: the history bars first, then the live
// bars of the current trading day. Bars are NQHistTickRecord (40 bytes) for period 1 and
// NQHistBarRecord (64 bytes) otherwise (BarRecordSize in nqservice/constants.h).
//
// Needs: Subscribe(kind, period) on the symbol: the quote, the history of the period, and the
// ticks of `kind` (period 1) or the minute data (every other period; a day-class series reads
// only the quote and the history, so AddQuote with AddHistData(period) is enough for it).
// Calling order: CreateBarSeries(kind, period); LoadHistory(date, 0, 0, 0, count) (or Rebuild);
// Update whenever data arrives; GetBars and GetCount to read; at a trading day's change
// ReloadMinutes (minute periods) and then LoadHistory with the new trading day's date; Release.
//
// Dates and times (nqservice/trading_day.h states the rule): every live bar is dated with the
// trade date of the quote's time stamp, and its time is on that trading day's clock, counted from
// the midnight before the day's first session starts and running past 24:00 after midnight (a
// minute bar at 01:00 after a 21:00 open is 250000). A trading day whose first session runs past
// midnight is dated the day that session ends (gold's 18:00-17:00 day that opens on Sunday evening
// is Monday's); any other, the day its first session starts; a moment between two trading days
// belongs to the nearer one. A symbol whose sessions all lie within one calendar day keeps the
// calendar date and the time of day. A host turns a bar's date D and time T into a moment with
// WallClockOf(ParseSessions(sessions), D, SecondsOfHHMMSS(T)): the local calendar date and time
// of day, in the exchange's time zone (the process's, as the library reads it).
//
// Prices are doubles in display units: the stored price as the formatter shows it (FormatPrice
// with the decimals of its tick size), read back. Volumes are doubles:
// - period 1: the tick's volume (TickField::kVolume), times its TickField::kVolumeFactor where
//   that is positive (no built-in tick layout carries one);
// - periods 2..7: the sum of the minute records' volumes in the bar's window;
// - periods 8..16: the quote's total volume (QuoteField::kTotalVolume), times the symbol's lot
//   multiplier when its symbol type is kSymbolTypeLots (7) (a merged bar adds today's to the
//   history bar's);
// - history bars: as the proxy's history holds them.
// So for a symbol of type 7 a live day bar counts units where its tick and minute bars count lots.
//
// Live bars, whatever the refresh cadence: after every Update, each live bar holds the trades
// that reached the views so far.
// - Period 1: one bar per tick; Update(n, 1) after ticks up to number n arrived, also when several
//   arrived since the last Update (the missing ones are fetched from where the live part ends).
//   Only ticks the view holds become bars. A tick whose time or volume reads NO_VALUE gives 0.
// - Periods 2..7: bars 1 .. f of the day, f the bar of the newest minute (SessionBarCount: a
//   minute before a session counts for that session's first bar, one on a window's first second
//   for the window it starts). Each Update writes the previously newest bar through f, so the
//   minutes that reached a bar since its last Update are never lost. A trade goes to the bar whose
//   window holds it; the day's first bar also takes earlier ones, the last bar those up to one bar
//   length after its window; trades in a break or later after the close go to no minute bar. A bar
//   without trades shows volume 0 and the open, high, low and close of the bar before it (the
//   first bar: of the newest history bar): a live day has a bar for every window up to f, traded
//   or not, where the proxy's history may hold only the windows that traded (the stand-in's does).
//   When the series' minute view holds nothing yet (a new series, or after ReloadMinutes),
//   Update(n, 1) loads every minute, then fills bars 1 .. f.
// - Periods 8..16: one bar from the quote (or today merged into the newest week, month, quarter,
//   half-year or year bar while its period lasts, IsMultiDayPeriod), written once the quote has a
//   tick and a positive total volume.
// No live bar is written while the history already reaches the trading day of the quote
// (GetLastDate of the history >= today's trade date).
class INQBarSeries {
 public:
  virtual std::int32_t ReservedA() = 0;        // slot 0: always 0
  virtual void Release() = 0;                  // slot 1: destroys the series and its views
  virtual std::int32_t GetKind() = 0;          // slot 2: the period 1..16
  virtual std::int32_t GetCount() = 0;         // slot 3: history bars + live bars
  virtual std::int32_t GetHistoryCount() = 0;  // slot 4: history bars (bars 0 .. this - 1)
  // Slot 5: the bar array (GetCount() bars of BarRecordSize(GetKind()) bytes), null when there is
  // none. The address and the bars hold until the next Update, LoadHistory, Rebuild,
  // ReloadMinutes or Release.
  virtual const void* GetBars() = 0;
  virtual const void* GetBarArray() = 0;  // slot 6: the same address
  // Slot 7: brings the live bars up to date.
  // - Period 1: `a` is the number of the newest tick (the tick view's current index the host was
  //   told of) and b = 1; Update(1, 0) refreshes the tick view in full and writes every live bar.
  //   Update(n, 1) with n not above the live bars held writes bar n - 1 again from tick n; with
  //   n < 1 (0, -1, INT32_MIN) it builds nothing. Any other pair refreshes the tick view in full
  //   and writes bar a - 1 (through bar a + b - 2 when b > 1) from tick a on, of the ticks the
  //   view holds.
  // - Periods 2..7: `a` and `b` are the minute view's Refresh arguments: Update(n, 1) after
  //   ticks up to number n. Update(1, 0) asks the proxy for the minutes of ticks 1 .. 0; when it
  //   names some, every live bar is written again, else nothing changes (the stand-in names none:
  //   use Rebuild to write every bar again).
  // - Periods 8..16: `a` and `b` are ignored.
  // Allocates nothing in the common case.
  virtual void Update(std::int32_t a, std::int32_t b) = 0;
  // Slot 8: loads the history (INQHistData::Fetch(date, a, b, c, count): `date` the trading day
  // shown, YYYYMMDD; `count` records, all when <= 0; `a`, `b`, `c` ignored) and lays the array
  // out again: the history bars, then the live bars. The live bars go when `date` is later than
  // the history's last date, or when the history already reaches their trading day (a tick
  // series' tick view then lets that day's ticks go too); while they stay, a multi-day period
  // merges today into its newest bar again (Update(1, 0)). At a day change only the history
  // records fetched anew are copied, in place when the array has room.
  virtual void LoadHistory(std::int32_t date, std::int32_t a, std::int32_t b, std::int32_t c,
                           std::int32_t count) = 0;
  // Slot 9: reloads every history record and writes every live bar again (minute periods:
  // from every minute the proxy delivers).
  virtual void Rebuild() = 0;
  // Slot 10: the first index whose bar's date >= `date` (YYYYMMDD) and whose bar's time >= `time`
  // (HHMMSS on the trading day's clock), each compared on its own (a bar of a later day at an
  // earlier time does not match); GetCount() when there is none.
  virtual std::int32_t FindBar(std::int32_t date, std::int32_t time) = 0;
  // Slot 11: minute periods: empties the minute view and drops the live bars (the next Update(n,
  // 1) loads every minute of the new day); other periods: nothing. Call it at a trading day's
  // change, before LoadHistory.
  virtual void ReloadMinutes() = 0;

 protected:
  ~INQBarSeries() = default;
};

}  // namespace NQService

#endif  // NQSERVICE_VIEWS_H_
