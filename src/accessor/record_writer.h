// Builds packed quote and tick records field by field from the one layout description.
//
// For tests, benchmarks, tools and the proxy stand-in's feed users, so that nobody packs record
// bytes by hand. Stateless; safe for concurrent use on distinct buffers.
#ifndef NQSERVICE_ACCESSOR_RECORD_WRITER_H_
#define NQSERVICE_ACCESSOR_RECORD_WRITER_H_

#include <cstddef>
#include <cstdint>

#include "accessor/record_layout.h"  // QuoteLayoutCovers, TickLayoutCovers, FixedTickRecordSize

namespace NQService {

// Stores `value` as field `id` of the record of `kind` at `record` (`size` bytes), truncated to
// the field's width, little-endian. False and nothing written when the kind has no layout, does not
// carry the id, `record` is null or the field does not fit in `size` bytes. Quote kind 4's fields
// 47, 48 and 51 are written like any other; they read back only while field 5 holds '4' or '5'.
bool SetQuoteField(std::int32_t kind, void* record, std::size_t size, std::int32_t id,
                   std::int32_t value);
bool SetTickField(std::int32_t kind, void* record, std::size_t size, std::int32_t id,
                  std::int32_t value);

}  // namespace NQService

#endif  // NQSERVICE_ACCESSOR_RECORD_WRITER_H_
