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
#include "nqservice/types.h"

namespace NQService {

inline constexpr std::int32_t kQuoteKindCount = 22;
inline constexpr std::int32_t kTickKindCount = 45;
// Field ids of every layout lie in 0..kFieldIdLimit - 1.
inline constexpr std::int32_t kFieldIdLimit = 700;

// Where one field lies in a record. `width` is 1, 2 or 4 bytes; 0 means the kind has no such field.
struct FieldPlace {
  std::int32_t offset;
  std::int32_t width;
};

// The layout of one record kind as a dense index by field id. Built at compile time.
class CRecordLayout {
 public:
  // Slot encoding: offset << 2 | width code (0 none, 1 one byte, 2 two bytes, 3 four bytes).
  std::array<std::uint16_t, kFieldIdLimit> slot{};
  // Bytes from offset 0 a reader may touch: for quote kinds and tick kinds without minute bars the
  // end of the last field; for tick kinds with minute bars their fixed record size.
  std::int32_t covers = 0;

  // Value of field `id` of the record at `record` (at least `covers` bytes), or NO_VALUE.
  std::int32_t Read(const void* record, std::int32_t id) const {
    if (static_cast<std::uint32_t>(id) >= static_cast<std::uint32_t>(kFieldIdLimit)) {
      return NO_VALUE;
    }
    const std::uint32_t s = slot[static_cast<std::uint32_t>(id)];
    const std::uint8_t* p = static_cast<const std::uint8_t*>(record) + (s >> 2);
    switch (s & 3u) {
      case 1:
        return LoadI8(p);
      case 2:
        return LoadI16(p);
      case 3:
        return LoadI32(p);
      default:
        return NO_VALUE;
    }
  }

  // Where field `id` lies; width 0 when the kind does not carry it (also for ids out of range).
  FieldPlace Find(std::int32_t id) const {
    if (static_cast<std::uint32_t>(id) >= static_cast<std::uint32_t>(kFieldIdLimit)) return {0, 0};
    const std::uint32_t s = slot[static_cast<std::uint32_t>(id)];
    static constexpr std::int32_t kWidth[4] = {0, 1, 2, 4};
    return {static_cast<std::int32_t>(s >> 2), kWidth[s & 3u]};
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
