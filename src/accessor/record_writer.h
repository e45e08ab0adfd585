// Builds packed quote and tick records field by field from the one layout description.
//
// For tests, benchmarks, tools and the proxy stand-in's feed users, so that nobody packs record
// bytes by hand. Stateless; safe for concurrent use on distinct buffers.
#ifndef NQSERVICE_ACCESSOR_RECORD_WRITER_H_
#define NQSERVICE_ACCESSOR_RECORD_WRITER_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "accessor/record_layout.h"  // QuoteLayoutCovers, TickLayoutCovers, FixedTickRecordSize
#include "common/coding.h"

namespace NQService {

// Stores `value` as field `id` of the record of `kind` at `record` (`size` bytes), truncated to
// the field's width, little-endian. False and nothing written when the kind has no layout, does not
// carry the id, `record` is null or the field does not fit in `size` bytes. Quote kind 4's fields
// 47, 48 and 51 are written like any other; they read back only while field 5 holds '4' or '5'.
bool SetQuoteField(std::int32_t kind, void* record, std::size_t size, std::int32_t id,
                   std::int32_t value);
bool SetTickField(std::int32_t kind, void* record, std::size_t size, std::int32_t id,
                  std::int32_t value);

// A fixed list of N field ids of one layout, placed once for records of one size: for a writer
// that fills the same fields of many records (a feed writing one tick record per trade), so that a
// record costs N stores and no lookup. Write stores exactly what the Set*Field calls, one per id in
// the list's order, would store: ids the kind does not carry (or a null layout) and fields that do
// not fit in the size are left out, every other byte is untouched. A plain value: copyable, and
// safe for concurrent use on distinct buffers.
template <std::size_t N>
class CFieldPlan {
 public:
  CFieldPlan() = default;  // writes nothing
  CFieldPlan(const CRecordLayout* layout, std::size_t size,
             const std::array<std::int32_t, N>& ids) {
    if (layout == nullptr) return;
    for (std::size_t i = 0; i < N; ++i) {
      const FieldPlace place = layout->Find(ids[i]);
      if (place.width == 0) continue;
      if (static_cast<std::size_t>(place.offset) + static_cast<std::size_t>(place.width) > size) {
        continue;
      }
      fields_[count_++] = {static_cast<std::uint16_t>(place.offset),
                           static_cast<std::uint8_t>(place.width), static_cast<std::uint8_t>(i)};
    }
  }

  // Stores values[i] as the field of ids[i] into `record`, which holds at least the planned size.
  void Write(void* record, const std::array<std::int32_t, N>& values) const {
    for (std::size_t i = 0; i < count_; ++i) {
      const Field& f = fields_[i];
      std::uint8_t* p = At(record, f.offset);
      const std::int32_t v = values[f.value];
      if (f.width == 4) {
        StoreI32(p, v);
      } else if (f.width == 2) {
        StoreI16(p, v);
      } else {
        StoreI8(p, v);
      }
    }
  }

 private:
  static_assert(N < 256, "value positions are kept in one byte");
  struct Field {
    std::uint16_t offset;  // layouts end below 65536 bytes
    std::uint8_t width;    // 1, 2 or 4
    std::uint8_t value;    // position in the id list
  };
  std::array<Field, N> fields_{};
  std::size_t count_ = 0;
};

}  // namespace NQService

#endif  // NQSERVICE_ACCESSOR_RECORD_WRITER_H_
