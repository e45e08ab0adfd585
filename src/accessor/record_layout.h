// Packed layouts of the proxy's quote records (kinds 1..22) and tick records (kinds 1..45).
//
// Each layout is written down once, as rows of (field id, offset, width) in record_layout.cpp, and
// compiled into a dense per-kind index by field id: a read is one array lookup and one unaligned
// little-endian load, with no search and no allocation. The accessors, the record writer, tests,
// tools and the proxy stand-in's feed users all go through this one description.
//
// Every field is signed: 8- and 16-bit fields are sign-extended to 32 bits. The tables are
// constant data; everything here is safe for concurrent use.
#ifndef NQSERVICE_ACCESSOR_RECORD_LAYOUT_H_
#define NQSERVICE_ACCESSOR_RECORD_LAYOUT_H_

#include <array>
#include <cstdint>

#include "common/coding.h"
#include "nqservice/constants.h"
#include "nqservice/types.h"

namespace NQService {

inline constexpr std::int32_t kQuoteKindCount = kQuoteRecordKinds;
inline constexpr std::int32_t kTickKindCount = kTickRecordKinds;
// Field ids of every layout lie in 0..kFieldIdLimit - 1.
inline constexpr std::int32_t kFieldIdLimit = 700;

// Where one field lies in a record. `width` is 1, 2 or 4 bytes; 0 means the kind has no such field.
struct FieldPlace {
  std::int32_t offset;
  std::int32_t width;
};

// The layout of one record kind as a dense index by field id. Built at compile time.
//
// A read of almost every field is one 32-bit load and one arithmetic shift, whatever its width:
// `window` names the four bytes that end where the field ends, and shifting the loaded word right
// by `shift` leaves the field, sign-extended. Such a read touches the field and the bytes just
// before it, never a byte after it. Fields that end before byte 4 have no such window; they and
// the ids a kind does not carry are marked in `shift` and read apart.
class CRecordLayout {
 public:
  // `shift` at or above this: not a window read. kAbsent, or kExact | width in bytes (1 or 2), for
  // a field read at its own offset, kept in `window`.
  static constexpr std::uint8_t kExact = 0x80;
  static constexpr std::uint8_t kAbsent = 0xFF;

  // Per field id: where the window starts (or the field, for kExact).
  std::array<std::uint16_t, kFieldIdLimit> window{};
  // Per field id: 32 - 8 x width for a window read (0, 16 or 24), else kExact | width or kAbsent.
  std::array<std::uint8_t, kFieldIdLimit> shift = AllAbsent();
  // Bytes from offset 0 a reader may touch: for quote kinds and tick kinds without minute bars the
  // end of the last field; for tick kinds with minute bars their fixed record size.
  std::int32_t covers = 0;

  // Value of field `id` of the record at `record` (at least `covers` bytes), or NO_VALUE.
  std::int32_t Read(const void* record, std::int32_t id) const {
    return InRange(id) ? ReadInRange(record, id) : NO_VALUE;
  }

  // Whether `id` may name a field of some kind; every other id reads as NO_VALUE.
  static bool InRange(std::int32_t id) {
    return static_cast<std::uint32_t>(id) < static_cast<std::uint32_t>(kFieldIdLimit);
  }
  // Read for an `id` that InRange accepts.
  std::int32_t ReadInRange(const void* record, std::int32_t id) const {
    const auto at = static_cast<std::uint32_t>(id);
    const std::uint32_t s = shift[at];
    if (s >= kExact) [[unlikely]]
      return ReadApart(record, at, s);
    const std::uint8_t* start = static_cast<const std::uint8_t*>(record) + window[at];
    return static_cast<std::int32_t>(LoadU32(start)) >> s;
  }

  // Where field `id` lies; width 0 when the kind does not carry it (also for ids out of range).
  FieldPlace Find(std::int32_t id) const {
    const auto at = static_cast<std::uint32_t>(id);
    if (at >= static_cast<std::uint32_t>(kFieldIdLimit)) return {0, 0};
    const std::uint32_t s = shift[at];
    if (s == kAbsent) return {0, 0};
    if (s >= kExact) return {window[at], static_cast<std::int32_t>(s & 3u)};
    const auto width = static_cast<std::int32_t>(4 - s / 8);
    return {window[at] + 4 - width, width};
  }

 private:
  std::int32_t ReadApart(const void* record, std::uint32_t at, std::uint32_t s) const {
    if (s == kAbsent) return NO_VALUE;
    const std::uint8_t* p = static_cast<const std::uint8_t*>(record) + window[at];
    return (s & 3u) == 1 ? LoadI8(p) : LoadI16(p);
  }
  static constexpr std::array<std::uint8_t, kFieldIdLimit> AllAbsent() {
    std::array<std::uint8_t, kFieldIdLimit> all{};
    all.fill(kAbsent);
    return all;
  }
};

// Position kind - 1 holds kind k.
extern const std::array<CRecordLayout, kQuoteKindCount> kQuoteLayouts;
extern const std::array<CRecordLayout, kTickKindCount> kTickLayouts;

// Layout of a quote (1..22) or tick (1..45) record kind; null for any other kind.
inline const CRecordLayout* QuoteLayout(std::int32_t kind) {
  return kind >= 1 && kind <= kQuoteKindCount ? &kQuoteLayouts[static_cast<std::size_t>(kind - 1)]
                                              : nullptr;
}
inline const CRecordLayout* TickLayout(std::int32_t kind) {
  return kind >= 1 && kind <= kTickKindCount ? &kTickLayouts[static_cast<std::size_t>(kind - 1)]
                                             : nullptr;
}

// Bytes a record of the kind must hold so that every read of its accessor stays inside it: the end
// of the last field (quote kinds, tick kinds without minute bars) or the fixed record size (tick
// kinds with minute bars). 0 for a kind without a layout, and for tick kind 25 (reads nothing).
std::int32_t QuoteLayoutCovers(std::int32_t kind);
std::int32_t TickLayoutCovers(std::int32_t kind);

// Fixed record size of a tick kind that keeps minute bars; 0 for the other kinds, whose record size
// comes from the symbol's base attributes alone.
std::int32_t FixedTickRecordSize(std::int32_t kind);

// 0 for the ten tick kinds whose raw records are kept without minute bars, 1 for every other kind.
constexpr int TickKindKeepsMinuteBars(std::int32_t kind) {
  switch (kind) {
    case 13:
    case 19:
    case 25:
    case 27:
    case 35:
    case 36:
    case 37:
    case 38:
    case 42:
    case 43:
      return 0;
    default:
      return 1;
  }
}

// Quote kind 4 answers its fields 47, 48 and 51 only while the byte at offset 4 is '4' or '5'.
constexpr bool IsQuoteKind4ConditionalField(std::int32_t id) {
  return id == 47 || id == 48 || id == 51;
}
inline bool QuoteKind4CarriesConditionalFields(const void* record) {
  const std::uint32_t marker = LoadU8(static_cast<const std::uint8_t*>(record) + 4);
  return marker == 52 || marker == 53;  // the character codes of '4' and '5'
}

}  // namespace NQService

#endif  // NQSERVICE_ACCESSOR_RECORD_LAYOUT_H_
