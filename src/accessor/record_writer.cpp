/*
 * Stores one value in a packed record at the place its layout names: both public functions look up
 * the kind's layout and leave the checks and the choice of store width to SetField.
 */
#include "accessor/record_writer.h"

#include "common/coding.h"

namespace NQService {
namespace {

bool SetField(const CRecordLayout* layout, void* record, std::size_t size, std::int32_t id,
              std::int32_t value) {
  if (layout == nullptr || record == nullptr) return false;
  const FieldPlace place = layout->Find(id);
  if (place.width == 0) return false;
  // Compares with the caller's size, not the layout's `covers`, so a shorter buffer still takes
  // the fields that fit.
  if (static_cast<std::size_t>(place.offset) + static_cast<std::size_t>(place.width) > size) {
    return false;
  }
  std::uint8_t* p = At(record, place.offset);
  switch (place.width) {
    case 1:
      StoreI8(p, value);
      break;
    case 2:
      StoreI16(p, value);
      break;
    default:
      StoreI32(p, value);
      break;
  }
  return true;
}

}  // namespace

bool SetQuoteField(std::int32_t kind, void* record, std::size_t size, std::int32_t id,
                   std::int32_t value) {
  return SetField(QuoteLayout(kind), record, size, id, value);
}

bool SetTickField(std::int32_t kind, void* record, std::size_t size, std::int32_t id,
                  std::int32_t value) {
  return SetField(TickLayout(kind), record, size, id, value);
}

}  // namespace NQService
