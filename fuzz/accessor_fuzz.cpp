// Random kind, field id and record bytes against the accessors; the record is allocated exactly as
// long as the kind covers, so any read outside it trips AddressSanitizer. Every answer must agree
// with a plain byte-by-byte reader here, and a field written through the record writer must read
// back as its truncated, sign-extended value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "accessor/accessor_registry.h"
#include "accessor/record_layout.h"
#include "accessor/record_writer.h"

namespace {

using NQService::CAccessorRegistry;
using NQService::FieldPlace;
using NQService::NO_VALUE;

std::int32_t ReferenceRead(const std::uint8_t* rec, std::int32_t size, FieldPlace f) {
  if (f.width == 0) return NO_VALUE;
  if (f.offset < 0 || f.offset + f.width > size) std::abort();  // a table row past its kind's end
  std::uint32_t u = 0;
  for (int i = f.width - 1; i >= 0; --i) u = (u << 8) | rec[f.offset + i];
  if (f.width < 4 && (u >> (8 * f.width - 1)) != 0) u |= ~0u << (8 * f.width);
  return static_cast<std::int32_t>(u);
}

std::uint32_t Take(const std::uint8_t*& data, std::size_t& size, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes && size > 0; ++i, ++data, --size) v |= std::uint32_t{*data} << (8 * i);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const CAccessorRegistry registry;

  const std::uint32_t selector = Take(data, size, 1);
  const bool quote = (selector & 1u) != 0;
  // Kinds slightly beyond both ranges, zero included, to reach the null lookups.
  const std::int32_t kind = static_cast<std::int32_t>(selector >> 1) % 50 - 1;
  std::int32_t id = static_cast<std::int32_t>(Take(data, size, 4));
  if ((id & 0x40000000) == 0) id = static_cast<std::int32_t>(static_cast<std::uint32_t>(id) % 720u);
  const std::int32_t value = static_cast<std::int32_t>(Take(data, size, 4));

  const NQService::CRecordLayout* layout =
      quote ? NQService::QuoteLayout(kind) : NQService::TickLayout(kind);
  const void* accessor = quote ? static_cast<const void*>(registry.GetQuoteAccessor(kind - 1))
                               : static_cast<const void*>(registry.GetTickAccessor(kind - 1));
  if ((layout == nullptr) != (accessor == nullptr)) std::abort();
  if (layout == nullptr) return 0;

  const std::int32_t covers =
      quote ? NQService::QuoteLayoutCovers(kind) : NQService::TickLayoutCovers(kind);
  // Exactly `covers` bytes, nothing to spare.
  const auto bytes = static_cast<std::size_t>(covers);
  std::unique_ptr<std::uint8_t[]> rec(new std::uint8_t[bytes]);
  std::memset(rec.get(), 0, bytes);
  std::memcpy(rec.get(), data, size < bytes ? size : bytes);

  auto read = [&](std::int32_t field) {
    return quote ? registry.GetQuoteAccessor(kind - 1)->GetValue(rec.get(), field)
                 : registry.GetTickAccessor(kind - 1)->GetValue(rec.get(), field);
  };
  auto reference = [&](std::int32_t field) {
    std::int32_t want = ReferenceRead(rec.get(), covers, layout->Find(field));
    if (quote && kind == 4 && (field == 47 || field == 48 || field == 51) && rec[4] != 52 &&
        rec[4] != 53) {
      want = NO_VALUE;
    }
    if (!quote && kind == 25) want = NO_VALUE;
    return want;
  };

  if (read(id) != reference(id)) std::abort();

  // Write the value through the record writer and read it back.
  const bool written = quote ? NQService::SetQuoteField(kind, rec.get(), bytes, id, value)
                             : NQService::SetTickField(kind, rec.get(), bytes, id, value);
  const FieldPlace place = layout->Find(id);
  if (written != (place.width != 0)) std::abort();
  if (written) {
    const int shift = 32 - 8 * place.width;
    const auto truncated = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << shift);
    const std::int32_t want = shift == 0 ? value : truncated >> shift;
    if (ReferenceRead(rec.get(), covers, place) != want) std::abort();
    if (read(id) != reference(id)) std::abort();
  }
  return 0;
}
