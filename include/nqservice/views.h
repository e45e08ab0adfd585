// Data views over a symbol, as the host calls them by slot.
//
// Every view is created by a symbol (INQSymbol::CreateTickData, CreateHistData, CreateMinTick,
// CreateTickBuffer, CreateBarSeries), belongs to the host, which destroys it with its own Release,
// and keeps a plain pointer to its symbol: release every view before its symbol. Views take no
// lock: one thread uses a view (and its symbol) at a time.
//
// Indexes given to views count from 0; the proxy's records are numbered from 1, so index i is
// record i + 1. The slot order below is part of the host interface; never reorder it.
#ifndef NQSERVICE_VIEWS_H_
#define NQSERVICE_VIEWS_H_

#include <cstdint>

#include "nqservice/records.h"
#include "nqservice/trading_day.h"

namespace NQService {

// Records of one tick kind of one symbol, copied from the proxy and brought up to date
// incrementally. Field values are read by field id through the kind's record layout.
class INQTickData {
 public:
  virtual std::int32_t ReservedA() = 0;  // slot 0: always 0
  virtual void Release() = 0;            // slot 1: destroys the view
  virtual std::int32_t GetKind() = 0;    // slot 2: the tick kind number
  virtual std::int32_t ReservedB() = 0;  // slot 3: always 0
  // Slot 4: the current index the last refresh that stored data took from the proxy (the number
  // of its newest record of the kind), not the number of records held: indexes below it may read
  // NO_VALUE (a kind whose views do not extend to the newest record keeps only as many readable
  // records as its last incremental refresh fetched). 0 before the first refresh, after Reset and
  // ClearBuffer, once the proxy emptied the kind, and when the symbol does not list the tick kind.
  virtual std::int32_t GetCount() = 0;
  // Slot 5: field `field_id` of record `index` + 1, or NO_VALUE.
  virtual std::int32_t GetRecordValue(std::int32_t index, std::int32_t field_id) = 0;
  virtual void ReservedC(std::int32_t a, std::int32_t b, std::int32_t c) = 0;  // slot 6: nothing
  // Slot 7: passes `mode` on to the proxy (NQSymbolUpdateData).
  virtual void UpdateData(std::int32_t mode) = 0;
  // Slot 8: fetches records. Refresh(x, 1) fetches only what is new since the last incremental
  // refresh (the records from there through the newest one); any other count refreshes in full.
  // When the proxy answers a current index of 0 for the kind (a proxy that empties a tick kind at
  // a new day), the records go and GetCount is 0: nothing of before is read, or mixed with the
  // records fetched later. A current-index call that fails, a failed allocation or a failed
  // fetch changes nothing.
  virtual void Refresh(std::int32_t first, std::int32_t count) = 0;
  // Slot 9: drops the records and forgets where the last incremental refresh ended; answers 0.
  virtual std::int32_t Reset() = 0;
  // Slot 10: drops the records and passes `mode` to the proxy (NQSymbolClearBuffer); answers the
  // proxy's result.
  virtual std::int32_t ClearBuffer(std::int32_t mode) = 0;

 protected:
  ~INQTickData() = default;
};

// History records of one period of one symbol: 40-byte tick records for period 1, 64-byte bars
// otherwise, oldest first.
class INQHistData {
 public:
  virtual std::int32_t ReservedA() = 0;     // slot 0: always 0
  virtual void Release() = 0;               // slot 1: destroys the view
  virtual std::int32_t GetAckDate() = 0;    // slot 2: the proxy's acknowledged history date
  virtual std::int32_t ReservedB() = 0;     // slot 3: always 0
  virtual std::int32_t GetKind() = 0;       // slot 4: the period
  virtual std::int32_t GetFirstDate() = 0;  // slot 5: date of the oldest record; 0 when empty
  // Slot 6: date of the newest record, or the acknowledged date where that is later (periods
  // 14 to 16: the acknowledged date alone); 0 when empty.
  virtual std::int32_t GetLastDate() = 0;
  virtual std::int32_t GetRequestDate() = 0;  // slot 7: the date of the last Fetch served
  // Slot 8: records held: those the proxy delivered, whatever count it announced.
  virtual std::int32_t GetCount() = 0;
  // Slot 9: bar `index` (0 is the oldest) for periods 2..16; null for period 1 or out of range.
  // Valid until the next Fetch or Release.
  virtual const NQHistBarRecord* GetBarRecord(std::int32_t index) = 0;
  // Slot 10: record `index` for period 1; null for other periods or out of range.
  virtual const NQHistTickRecord* GetTickRecord(std::int32_t index) = 0;
  // Slot 11: loads the newest `count` records (all of them when `count` <= 0). Never replaces
  // what is held with fewer records, unless `date` is later than GetLastDate(): the held records
  // then count as none and the records fetched replace them, but a fetch that fails or cannot be
  // allocated keeps them (only a proxy with no record of the period empties the view). Holds no
  // more than the records delivered. `a`, `b` and `c` are ignored.
  virtual void Fetch(std::int32_t date, std::int32_t a, std::int32_t b, std::int32_t c,
                     std::int32_t count) = 0;

 protected:
  ~INQHistData() = default;
};

// The proxy's minute records of one tick kind of one symbol (CreateMinTick: tick kind 1).
class INQMinTick {
 public:
  virtual std::int32_t ReservedA() = 0;  // slot 0: always 0
  virtual void Release() = 0;            // slot 1: destroys the view
  virtual std::int32_t GetCount() = 0;   // slot 2: readable records
  // Slot 3: minute record `index` + 1, or null unless 0 <= index < GetCount(). Valid until the
  // next Refresh, RefreshAll, Reset or Release.
  virtual const NQMinTickRecord* GetRecord(std::int32_t index) = 0;
  // Slot 4: refreshes the minutes that the ticks since the last Refresh(x, 1) touched (count 1),
  // or the minutes of ticks first .. first + count - 1 (any other count). 1 on success. The view
  // grows only for minutes the proxy delivers: a range it names but does not deliver answers 0
  // and leaves the view as it was.
  virtual std::int32_t Refresh(std::int32_t first, std::int32_t count) = 0;
  // Slot 5: reloads every minute the proxy delivers (never more than its minute count); 1 on
  // success.
  virtual std::int32_t RefreshAll() = 0;
  virtual void Reset() = 0;  // slot 6: drops every record

 protected:
  ~INQMinTick() = default;
};

// The raw tick records of one tick kind with the one-minute bars folded from them, and a dump of
// either to a log file in the folder "Log" under the current directory.
class INQTickBuffer {
 public:
  virtual std::int32_t ReservedA() = 0;  // slot 0: always 0
  virtual void Release() = 0;            // slot 1: destroys the buffer
  // Slot 2: number of minute bars when the kind's records carry a time, else of raw records.
  virtual std::int32_t GetCount() = 0;
  // Slot 3: field `field_id` of bar `index` (kinds with minute bars) or of raw record `index`.
  virtual std::int32_t GetRecordValue(std::int32_t index, std::int32_t field_id) = 0;
  // Slot 4: fetches raw records (Refresh(0, 0): all; Refresh(x, 1): what is new) and folds them
  // into bars; 0 when it could not start (no quote, tick kind not listed), else 1. When the proxy
  // answers a current index of 0 for the kind (it emptied the kind), records and bars go and the
  // next Refresh(x, 1) fetches and folds from record 1; a current-index call that fails changes
  // nothing.
  virtual std::int32_t Refresh(std::int32_t first, std::int32_t count) = 0;
  virtual std::int32_t RefreshQuote() = 0;                  // slot 5: 1 when refreshed
  virtual std::int32_t Reset() = 0;                         // slot 6: drops records and bars; 0
  virtual std::int32_t ClearBuffer(std::int32_t mode) = 0;  // slot 7: Reset, then the proxy's
  virtual void UpdateData(std::int32_t mode) = 0;           // slot 8: passes `mode` to the proxy
  // Slot 9: writes the bars or raw records to a new log file; 1 when the lines reached it.
  virtual std::int32_t Dump() = 0;

 protected:
  ~INQTickBuffer() = default;
};

// One contiguous array of bars of one symbol and period: the history bars first, then the live
// bars of the current trading day. Bars are NQHistTickRecord for period 1 and NQHistBarRecord
// otherwise.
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
//   first bar: of the newest history bar). When the series' minute view holds nothing yet (a new
//   series, or after ReloadMinutes), Update loads every minute, then fills bars 1 .. f.
// - Periods 8..16: one bar from the quote (or today merged into the newest week, month, quarter,
//   half-year or year bar while its period lasts).
class INQBarSeries {
 public:
  virtual std::int32_t ReservedA() = 0;        // slot 0: always 0
  virtual void Release() = 0;                  // slot 1: destroys the series and its views
  virtual std::int32_t GetKind() = 0;          // slot 2: the period 1..16
  virtual std::int32_t GetCount() = 0;         // slot 3: history bars + live bars
  virtual std::int32_t GetHistoryCount() = 0;  // slot 4: history bars
  // Slot 5: the bar array (GetCount() bars), null when there is none. The address holds until
  // the next Update, LoadHistory, Rebuild, ReloadMinutes or Release.
  virtual const void* GetBars() = 0;
  virtual const void* GetBarArray() = 0;  // slot 6: the same address
  // Slot 7: brings the live bars up to date. Period 1: Update(newest tick number, 1) after new
  // ticks; minute periods: the minute view's refresh arguments; Update(1, 0) rebuilds them all.
  virtual void Update(std::int32_t a, std::int32_t b) = 0;
  // Slot 8: loads the history (Fetch of INQHistData) and lays the array out again.
  virtual void LoadHistory(std::int32_t date, std::int32_t a, std::int32_t b, std::int32_t c,
                           std::int32_t count) = 0;
  virtual void Rebuild() = 0;  // slot 9: reloads the history and every live bar
  // Slot 10: the first index whose bar's date >= `date` and whose bar's time >= `time` (each
  // compared on its own); GetCount() when there is none.
  virtual std::int32_t FindBar(std::int32_t date, std::int32_t time) = 0;
  virtual void ReloadMinutes() = 0;  // slot 11: minute periods: drops and reloads the minutes

 protected:
  ~INQBarSeries() = default;
};

}  // namespace NQService

#endif  // NQSERVICE_VIEWS_H_
