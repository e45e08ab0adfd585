// The numbers a host passes to the library and reads back from it, by name: periods with their
// class and bar length, the tick kind that minute data are built from, the field ids of quote and
// tick records, the formatter's date and time styles and its other fixed values, and the byte
// layout of the UI event records that wzNQServiceFireUIEvent reads. The event types themselves
// are the NotifyType enumerators of nqservice/types.h.
//
// Constants and constexpr functions only: no allocation, no state, safe from any thread. Usable
// from C++17.
#ifndef NQSERVICE_CONSTANTS_H_
#define NQSERVICE_CONSTANTS_H_

#include <cstdint>

#include "nqservice/records.h"

namespace NQService {

// ---- Periods -----------------------------------------------------------------------------------
//
// A period names what one bar of a history view (INQHistData) or a bar series (INQBarSeries)
// spans. The symbol's subscription slots, CreateHistData, CreateBarSeries and GetLotSize take one.
// The library gives the periods 1..16 this meaning; the history a proxy keeps for each is the
// proxy's. 11, 12 and 13 are a second day, week and month period: the library treats 11 exactly
// as 8, 12 as 9 and 13 as 10 (same class, bar length, merging of today into the newest bar, and
// history dates); whatever tells them apart (a second history of its own, say) lies in the proxy.
// Where the library's handling of the day-class periods differs at all: which of them merge today
// into their newest history bar (IsMultiDayPeriod), and the last date of their history
// (INQHistData::GetLastDate: for 14, 15 and 16 the proxy's acknowledged date alone, whose bars
// may be dated at their period's end; for 8..13 the later of that and the newest bar's date).
namespace Period {
inline constexpr std::int32_t kTicks = 1;      // one bar per tick
inline constexpr std::int32_t kMinute1 = 2;    // 60-second bars over the trading sessions
inline constexpr std::int32_t kMinute5 = 3;    // 300 s
inline constexpr std::int32_t kMinute10 = 4;   // 600 s
inline constexpr std::int32_t kMinute15 = 5;   // 900 s
inline constexpr std::int32_t kMinute30 = 6;   // 1800 s
inline constexpr std::int32_t kMinute60 = 7;   // 3600 s
inline constexpr std::int32_t kDay = 8;        // one bar per trading day
inline constexpr std::int32_t kWeek = 9;       // a week's bar
inline constexpr std::int32_t kMonth = 10;     // a month's bar
inline constexpr std::int32_t kDayAlt = 11;    // as kDay
inline constexpr std::int32_t kWeekAlt = 12;   // as kWeek
inline constexpr std::int32_t kMonthAlt = 13;  // as kMonth
inline constexpr std::int32_t kQuarter = 14;   // a quarter's bar
inline constexpr std::int32_t kHalfYear = 15;  // a half year's bar
inline constexpr std::int32_t kYear = 16;      // a year's bar

inline constexpr std::int32_t kFirst = kTicks;
inline constexpr std::int32_t kLast = kYear;
}  // namespace Period

// What kind of bars a period has, and what a bar series builds its live bars from.
enum class PeriodClass : std::int32_t {
  kTick = 1,    // period 1: one NQHistTickRecord per tick, from a tick data view
  kMinute = 2,  // periods 2..7: NQHistBarRecords of a fixed length, from the minute records
  kDay = 3,     // periods 8..16 (and any other number): one NQHistBarRecord, from the quote
};

// Whether `period` is one of 1..16. The symbol's history subscriptions and CreateBarSeries refuse
// every other number; CreateHistData makes a view for it that the proxy is asked about as period 0.
constexpr bool IsPeriod(std::int32_t period) {
  return period >= Period::kFirst && period <= Period::kLast;
}

// The class of a period: kTick for 1, kMinute for 2..7, kDay for every other number.
constexpr PeriodClass ClassOfPeriod(std::int32_t period) {
  if (period == Period::kTicks) return PeriodClass::kTick;
  if (period >= Period::kMinute1 && period <= Period::kMinute60) return PeriodClass::kMinute;
  return PeriodClass::kDay;
}

// Bar length in seconds: 0 for the tick period, 60 / 300 / 600 / 900 / 1800 / 3600 for periods
// 2..7, 86400 for 8..16 (a day's bar; longer periods count their bars by the day too), 0 for
// every other number.
constexpr std::int32_t PeriodSeconds(std::int32_t period) {
  switch (period) {
    case Period::kMinute1:
      return 60;
    case Period::kMinute5:
      return 300;
    case Period::kMinute10:
      return 600;
    case Period::kMinute15:
      return 900;
    case Period::kMinute30:
      return 1800;
    case Period::kMinute60:
      return 3600;
    default:
      return period >= Period::kDay && period <= Period::kLast ? 86400 : 0;
  }
}

// Bytes of one bar of a bar series (and of one record of a history view) of `period`: 40, an
// NQHistTickRecord, for the tick period; 64, an NQHistBarRecord, for every other number.
constexpr std::int32_t BarRecordSize(std::int32_t period) {
  return ClassOfPeriod(period) == PeriodClass::kTick ? NQHistTickRecord::kSize
                                                     : NQHistBarRecord::kSize;
}

// Periods whose bars span several trading days: 9, 10 and 12..16. While the newest history bar's
// period lasts, a bar series merges today into that bar instead of adding a bar after it: for 9
// and 12 while today is at most five days after the bar's date (in its month or the next), for 10
// and 13 in the bar's month, for 14 and 15 in the bar's year and no later than its month, for 16
// in its year. 8 and 11 are one-day periods.
constexpr bool IsMultiDayPeriod(std::int32_t period) {
  return period == Period::kWeek || period == Period::kMonth ||
         (period >= Period::kWeekAlt && period <= Period::kLast);
}

// ---- Tick kinds and record kinds ---------------------------------------------------------------
//
// A tick kind number names one kind of ticks of a symbol for the host and the proxy; the symbol's
// base attributes list the kinds it has (at most 22), each with the record kind of its layout. The
// numbering is the proxy's, except for the numbers below, which the library itself uses.
namespace TickKind {
// The trades: the tick kind that the proxy's minute data are built from. CreateMinTick makes its
// view for it and AddMinData subscribes it. A bar series of periods 2..7 reads the minute records
// of the tick kind it is made for: make it for this one.
inline constexpr std::int32_t kTrades = 1;
// Two tick kinds whose count is the proxy's fetch result: when a refresh of a tick data view or a
// raw tick buffer of one of them grows its buffer, GetCount becomes the number the proxy's tick
// fetch answered (when not 0), not the current index the proxy reported.
inline constexpr std::int32_t kCountedByFetchA = 30;
inline constexpr std::int32_t kCountedByFetchB = 31;
// CreateTickBuffer answers null for this tick kind number and every higher one.
inline constexpr std::int32_t kTickBufferLimit = 54;
// Tick kinds of one symbol, at most (tick-kind indexes 0..21).
inline constexpr std::int32_t kMaxPerSymbol = 22;
}  // namespace TickKind

// Record layouts the library reads: quote record kinds 1..22 and tick record kinds 1..45. A tick
// record kind above 45 (and tick record kind 25) has no field: its records read NO_VALUE.
inline constexpr std::int32_t kQuoteRecordKinds = 22;
inline constexpr std::int32_t kTickRecordKinds = 45;

// The symbol type (NQSymbolInfo::kType) whose quote volumes count lots: the day-class bars of a
// bar series multiply the quote's total volume by the symbol's lot multiplier (a base attribute
// the proxy holds; it is not in the attribute block).
inline constexpr std::int32_t kSymbolTypeLots = 7;

// ---- Field ids ---------------------------------------------------------------------------------
//
// A field id names one value of a quote or tick record; the same id means the same value in every
// record kind that carries it, and an id a kind does not carry reads NO_VALUE. Values are signed
// 32-bit (16- and 8-bit fields sign-extended). Prices are integers in the symbol's price units:
// its price decimals (NQSymbolInfo::kPriceDecimals) are implied, and FormatPrice shows them. Ids
// not named here are passed on as the proxy gives them.

// Quote fields, read with INQQuote::GetValue. The snapshot reads the quote record first, then the
// newest record of each tick kind the quote carries, so the tick fields below answer there too
// when the quote record kind does not carry them.
namespace QuoteField {
inline constexpr std::int32_t kTimeStamp = 3;  // seconds since 1970-01-01 00:00:00 UTC
// An 8-bit character code. Quote record kind 4 answers kTime, kLast and kVolume only while it
// is '4' or '5'.
inline constexpr std::int32_t kMarker = 5;
// The reference price the day's change is measured from (the previous close, as the stand-in
// proxy and nq_replay's board use it). The library does not read it.
inline constexpr std::int32_t kReference = 6;
inline constexpr std::int32_t kOpen = 7;          // the trading day's first price
inline constexpr std::int32_t kHigh = 8;          // the trading day's highest price
inline constexpr std::int32_t kLow = 9;           // the trading day's lowest price
inline constexpr std::int32_t kTime = 47;         // time of day, seconds since midnight
inline constexpr std::int32_t kLast = 48;         // last price
inline constexpr std::int32_t kBid = 49;          // best bid price
inline constexpr std::int32_t kAsk = 50;          // best ask price
inline constexpr std::int32_t kVolume = 51;       // volume of the last trade
inline constexpr std::int32_t kTotalVolume = 52;  // the trading day's volume so far
}  // namespace QuoteField

// Tick fields, read with INQTickData::GetRecordValue and INQTickBuffer::GetRecordValue (whose
// minute bars have their kind's tick layout and are read with the same ids).
namespace TickField {
// Time of day, seconds since midnight of the calendar day (0 .. 86399). A record whose time is 0
// is left out of a tick buffer's minute bars.
inline constexpr std::int32_t kTime = 47;
inline constexpr std::int32_t kPrice = 48;
inline constexpr std::int32_t kBid = 49;
inline constexpr std::int32_t kAsk = 50;
inline constexpr std::int32_t kVolume = 51;       // this tick's volume; summed in minute bars
inline constexpr std::int32_t kTotalVolume = 52;  // the day's volume up to this tick
// A character code: the side of the trade (the stand-in writes 'B' for a trade at the ask, 'S'
// at the bid, 0 otherwise).
inline constexpr std::int32_t kInOut = 53;
// A factor the tick period's bars multiply each tick's volume by when it is positive. No built-in
// tick layout carries it (a tick bar's volume is then the tick's own); quote record kinds 2, 3,
// 15, 21 and 22 carry a quote field of this id, which the library does not read.
inline constexpr std::int32_t kVolumeFactor = 128;
// Values of some tick layouts that the library names only by the labels its dump lines print
// before them; 72 and 74 are summed in minute bars. Their meaning is the proxy's.
inline constexpr std::int32_t kTBC = 40;
inline constexpr std::int32_t kTBS = 41;
inline constexpr std::int32_t kTAC = 42;
inline constexpr std::int32_t kTAS = 43;
inline constexpr std::int32_t kDif = 66;
inline constexpr std::int32_t kFiveBS = 72;
inline constexpr std::int32_t kFiveAS = 74;
}  // namespace TickField

// ---- Formatter ---------------------------------------------------------------------------------

// The style argument of FormatDate, FormatDateFromTime and FormatTime: one numbering for all
// three. A style an operation does not take gives "--".
namespace DateTimeStyle {
inline constexpr std::int32_t kYearMonthDay = 1;      // "2024/03/15"  date operations
inline constexpr std::int32_t kYearMonth = 2;         // "2024/03"     date operations
inline constexpr std::int32_t kYear = 3;              // "2024"        FormatDate only
inline constexpr std::int32_t kMonthDay = 4;          // "03/15"       date operations
inline constexpr std::int32_t kHourMinute = 5;        // "09:30"       FormatTime only
inline constexpr std::int32_t kHourMinuteSecond = 6;  // "09:30:15"    FormatTime only
}  // namespace DateTimeStyle

// The base every caller passes to FormatPrice and PriceTextValue (the library's own calls too).
inline constexpr std::int32_t kPriceBase = 10;
// The time stamp (seconds since 1970-01-01 UTC) that FormatDateFromTime shows as "--".
inline constexpr std::int32_t kNoTimeStamp = 57599;

// ---- UI event records --------------------------------------------------------------------------
//
// The bytes of a host's event record that wzNQServiceFireUIEvent reads, by NotifyType (offsets
// from the record's start, little-endian); every other byte passes through unread. Bytes 0..19
// are the host's own.
namespace NotifyRecord {
// NOTIFY_ITEM_TABLE (4) and NOTIFY_ITEM_TABLE_ALT (5): a table of up to kMaxItems items.
// int32. 0, or more than kMaxItems, calls nobody; a negative count reaches the observers with
// an all-zero table.
inline constexpr int kItemCount = 20;
inline constexpr int kItemKeys = 24;    // kMaxItems x int16
inline constexpr int kItemValues = 68;  // kMaxItems x int32
inline constexpr int kMaxItems = 22;
// NOTIFY_SINGLE_ITEM (6): one item.
inline constexpr int kItemKey = 20;    // int16
inline constexpr int kItemValue = 24;  // int32
inline constexpr int kItemFlag = 28;   // int32
// NOTIFY_PERIOD_VALUES (10): a period and six values.
inline constexpr int kPeriod = 20;  // int16, 1..16; any other period calls nobody
inline constexpr int kValues = 24;  // 6 x int32, passed on in order
inline constexpr int kFlag = 48;    // int32, nonzero passed on as true
// Smallest record that holds every field read for each type.
inline constexpr int kItemTableSize = kItemValues + 4 * kMaxItems;  // 156
inline constexpr int kSingleItemSize = kItemFlag + 4;               // 32
inline constexpr int kPeriodValuesSize = kFlag + 4;                 // 52
}  // namespace NotifyRecord

}  // namespace NQService

#endif  // NQSERVICE_CONSTANTS_H_
