// Test data for the ABI host, put into the proxy stand-in's store.
//
// The ABI host is compiled against the public headers only, so it cannot include the stand-in's
// feed header (which pulls in the library's private proxy seam). These few plain functions are
// compiled separately against the feed API and linked into the host together with the stand-in's
// shared library, which the service loads too: both sides see one store. Not thread-safe.
#ifndef NQSERVICE_TESTS_ABI_ABI_FEED_H_
#define NQSERVICE_TESTS_ABI_ABI_FEED_H_

#include <cstdint>

namespace abi_feed {

// The symbols the ABI host opens, with their values as the host should read them back.
inline constexpr const char* kStockCode = "2330";  // no second code
inline constexpr std::int16_t kStockType = 1;
inline constexpr std::int16_t kStockMarketKind = 1;
inline constexpr std::int16_t kStockSubKind = 3;
inline constexpr std::int16_t kStockDecimals = 2;
inline constexpr std::int16_t kStockSpreadRule = 1;
inline constexpr std::int32_t kStockLotSize = 1000;     // period 0 (any period)
inline constexpr std::int32_t kStockDayLotSize = 2000;  // period 8

inline constexpr const char* kFutureCode = "TXF06";
inline constexpr const char* kFutureAltCode = "TXFF4.TW";
inline constexpr std::int16_t kFutureType = 7;
inline constexpr std::int16_t kFutureMarketKind = -3;  // exercises sign extension
inline constexpr std::int16_t kFutureSubKind = 12;
inline constexpr std::int16_t kFutureDecimals = 0;
inline constexpr std::int16_t kFutureSpreadRule = 0;

// Tick kind 1 of the future (record kind 10, 33 bytes, views extend to the newest record):
// record n (from 1) has time 32400 + n, price 17000 + 3n and volume n.
inline constexpr std::int32_t kFutureTicks = 5;
inline std::int32_t TickTime(std::int32_t n) { return 32400 + n; }
inline std::int32_t TickPrice(std::int32_t n) { return 17000 + 3 * n; }
inline std::int32_t TickVolume(std::int32_t n) { return n; }
// Appends the future's tick records from..to (inclusive).
void AppendFutureTicks(std::int32_t from, std::int32_t to);

// Minutes of the stock's tick kind 1: minute n (from 1) starts at 32400 + 60(n - 1) and has
// open 5800 + n, high 5805 + n, low 5795 + n, close 5802 + n and volume 10n.
inline constexpr std::int32_t kStockMinutes = 4;
// The text the stock's update-range query answers (by default the stand-in echoes its window).
void SetStockMinuteRange(const char* text);

// History of the stock: kStockBars day bars (period 8), bar i (from 0) dated 20240101 + i with
// close 58.5 + i; kStockHistTicks period-1 records dated 20240105 with price 58.25 + i; the
// acknowledged date of period 8.
inline constexpr std::int32_t kStockBars = 3;
inline constexpr std::int32_t kStockHistTicks = 2;
inline constexpr std::int32_t kStockAckDate = 20240108;

// The stock's quote record (kind 2: time stamp, open, high, low, total volume) and one more tick of
// its tick kind 1 at `last`, which the quote carries as its last price.
void SetStockQuote(std::int32_t time_stamp, std::int32_t open, std::int32_t high, std::int32_t low,
                   std::int32_t last, std::int32_t total_volume);

// Empties the store and defines the two symbols above with their data.
void DefineSymbols();

// Calls of a proxy function ("NQSymbolUpdateData", ...) since DefineSymbols.
int ProxyCalls(const char* function_name);

// Subscriptions the stand-in counts for a code (quote, tick kind, history period, minute data),
// and its open symbol handles.
int QuoteSubscriptions(const char* code);
int TickSubscriptions(const char* code, std::int32_t tick_kind);
int HistSubscriptions(const char* code, std::int32_t period);
int MinSubscriptions(const char* code);
int OpenHandles();

}  // namespace abi_feed

#endif  // NQSERVICE_TESTS_ABI_ABI_FEED_H_
