// The seam to the data proxy RIVeder: the 27 functions the service calls and the records it
// exchanges with them. Nothing else of the proxy is used; any library that provides these
// functions with this behaviour can be linked in place of our stand-in.
//
// Handles are 32-bit (0 = none); integers are 32-bit; `id` is the client identity text. Records are
// packed little-endian byte blocks, described by the offsets below. Blocks the proxy hands over (the
// spread rule table, minute record blocks) are allocated with malloc and freed by the receiver with
// free. Every function may be called from any thread.
#ifndef NQSERVICE_PROXY_RIVEDER_H_
#define NQSERVICE_PROXY_RIVEDER_H_

#include <cstdint>

#include "nqservice/constants.h"
#include "nqservice/records.h"
#include "nqservice/types.h"

#if defined(RIVEDER_BUILDING)
#define RIVEDER_API __attribute__((visibility("default")))
#else
#define RIVEDER_API
#endif

namespace NQService {

inline constexpr int kMaxTickKinds = TickKind::kMaxPerSymbol;  // tick-kind indexes 0..21

// Base attributes of a symbol (960 bytes), filled by NQGetSymbolBaseAttr.
struct NQSymbolBaseAttr {
  static constexpr int kType = 0;            // int16
  static constexpr int kCode = 2;            // char[20]
  static constexpr int kAltCode = 22;        // char[70], ends before 92
  static constexpr int kAltCodeSize = 70;
  static constexpr int kCodeSize = 20;
  static constexpr int kMarketKind = 92;     // int16
  static constexpr int kMarketSubKind = 94;  // int16
  static constexpr int kPriceDecimals = 96;  // int16
  static constexpr int kSpreadRuleId = 98;   // int16
  static constexpr int kSessions = 100;      // 4 x int32, start*10000+end in HHMM; ends at first <= 0
  static constexpr int kSessionCount = 4;
  static constexpr int kLotMultiplier = 216;    // int32
  static constexpr int kQuoteRecordKind = 508;  // int16, 1..22
  static constexpr int kQuoteRecordSize = 510;  // int16, bytes
  static constexpr int kTickKindCount = 512;    // int16, 0..22
  static constexpr int kTickRecordKind = 514;   // 22 x int16
  static constexpr int kTickKind = 558;         // 22 x int16, tick kind numbers
  static constexpr int kTickRecordSize = 602;   // 22 x int16, bytes
  static constexpr int kInQuote = 648;          // 22 x int32, nonzero: carried in the quote
  static constexpr int kExtent = 824;           // 22 x int32
  static constexpr int kSize = 960;

  std::uint8_t bytes[kSize];
};

// What NQGetSymbolQuote delivers (96 bytes).
struct NQQuoteLayout {
  static constexpr int kCarriedCount = 0;     // int32
  static constexpr int kQuoteRecordSize = 4;  // int16
  static constexpr int kTickKinds = 6;        // 22 x int16
  static constexpr int kTickSizes = 50;       // 22 x int16
  static constexpr int kSize = 96;

  std::uint8_t bytes[kSize];
};

// Current index (number of the newest record) per tick-kind index (92 bytes).
struct NQCurrentIndex {
  static constexpr int kIndexes = 4;  // 22 x int32 at 4 + 4i
  static constexpr int kSize = 92;

  std::uint8_t bytes[kSize];
};

// Request of a tick fetch (16 bytes).
struct NQTickRequest {
  static constexpr int kTickKind = 0;     // int16
  static constexpr int kStart = 4;        // int32, first record number (from 1)
  static constexpr int kCount = 8;        // int32
  static constexpr int kRecordSize = 12;  // int16
  static constexpr int kSize = 16;

  std::uint8_t bytes[kSize];
};

static_assert(sizeof(NQSymbolBaseAttr) == 960 && sizeof(NQQuoteLayout) == 96 &&
              sizeof(NQCurrentIndex) == 92 && sizeof(NQTickRequest) == 16);

}  // namespace NQService

extern "C" {

RIVEDER_API std::int32_t NQGetSymbol(const char* code);
RIVEDER_API std::int32_t NQGetSymbolBaseAttr(std::int32_t h, NQService::NQSymbolBaseAttr* attr);
RIVEDER_API std::int32_t NQReleaseSymbol(std::int32_t h);
RIVEDER_API std::int32_t NQSymbolAddQuote(std::int32_t h, std::int32_t flag);
RIVEDER_API std::int32_t NQSymbolRemoveQuote(std::int32_t h, std::int32_t flag);
RIVEDER_API std::int32_t NQSymbolAddTick(std::int32_t h, std::int32_t tick_kind, std::int32_t flag);
RIVEDER_API std::int32_t NQSymbolRemoveTick(std::int32_t h, std::int32_t tick_kind,
                                            std::int32_t flag);
RIVEDER_API std::int32_t NQSymbolAddHistData(std::int32_t h, std::int32_t period);
RIVEDER_API std::int32_t NQSymbolRemoveHistData(std::int32_t h, std::int32_t period);
RIVEDER_API std::int32_t NQSymbolAddMinData(std::int32_t h, std::int32_t flag);
RIVEDER_API std::int32_t NQSymbolRemoveMinData(std::int32_t h, std::int32_t flag);
RIVEDER_API std::int32_t NQGetSymbolLotSize(std::int32_t h, std::int32_t period);
// Fills `buffer` with the quote record, then the newest record of each tick kind the layout
// lists, in order; `buffer` holds at least the layout's total size.
RIVEDER_API std::int32_t NQGetSymbolQuote(std::int32_t h, void* buffer,
                                          const NQService::NQQuoteLayout* layout,
                                          NQService::NQCurrentIndex* index, const char* id);
RIVEDER_API std::int32_t NQGetSymbolCurrentIndex(std::int32_t h, NQService::NQCurrentIndex* index);
// Copies the request's window of records (count x record size bytes) into `destination`.
RIVEDER_API std::int32_t NQGetSymbolTick(std::int32_t h, void* destination,
                                         const NQService::NQTickRequest* request, const char* id);
RIVEDER_API std::int32_t NQGetSymbolHistDataCount(std::int32_t h, std::int32_t period,
                                                  const char* id);
// Copies the newest `count` records of the period, oldest first, into `buffer` (`bytes` long).
// The system passes -1 and 0 for `a` and `b`, and 0 and 1 for `c` and `d`.
RIVEDER_API std::int32_t NQGetSymbolHistDataBefore2(std::int32_t h, std::int32_t period,
                                                    void* buffer, std::int32_t bytes,
                                                    std::int32_t a, std::int32_t b,
                                                    std::int32_t count, const char* id,
                                                    std::int32_t c, std::int32_t d);
RIVEDER_API std::int32_t NQGetSymbolHistAckDate(std::int32_t h, std::int32_t period);
// Writes the range "first,count" of changed minute records into `text` (260 bytes).
RIVEDER_API std::int32_t NQSymbolGetMinDataUpdateRange(std::int32_t h, std::int32_t tick_kind,
                                                       std::int32_t start, std::int32_t count,
                                                       char* text);
RIVEDER_API std::int32_t NQSymbolGetMinTickCount(std::int32_t h, std::int32_t tick_kind);
// Hands over a malloc'd block of minute records from record `first` (from 1); `count` <= 0 means
// every record from `first` on. Returns the number of records in the block.
RIVEDER_API std::int32_t NQSymbolGetMinTick(std::int32_t h, std::int32_t tick_kind,
                                            std::int32_t first, std::int32_t count, void** block);
RIVEDER_API std::int32_t NQSymbolClearBuffer(std::int32_t h, std::int32_t mode, const char* text);
RIVEDER_API std::int32_t NQSymbolUpdateData(std::int32_t h, std::int32_t mode, const char* text);
RIVEDER_API std::int32_t NQAddQuote(const char* codes, std::int32_t a, std::int32_t b);
RIVEDER_API std::int32_t NQUpdateQuote(std::int32_t registration, const char* codes,
                                       std::int32_t a, std::int32_t b);
RIVEDER_API std::int32_t NQRemoveQuote(std::int32_t registration, std::int32_t a, std::int32_t b);
// Hands over a malloc'd table of spread rules and its row count.
RIVEDER_API std::int32_t NQGetSpreadRule(NQService::SpreadRule** rows, std::int32_t* count);

}  // extern "C"

#endif  // NQSERVICE_PROXY_RIVEDER_H_
