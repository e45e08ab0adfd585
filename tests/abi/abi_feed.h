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

// Empties the store and defines the two symbols above.
void DefineSymbols();

// Quote subscriptions the stand-in counts for a code, and its open symbol handles.
int QuoteSubscriptions(const char* code);
int OpenHandles();

}  // namespace abi_feed

#endif  // NQSERVICE_TESTS_ABI_ABI_FEED_H_
