// Accessor interfaces: read fields of the proxy's packed quote and tick records by field id.
//
// Accessors are stateless; one object per record kind serves every symbol and every thread.
#ifndef NQSERVICE_ACCESSOR_ACCESSOR_H_
#define NQSERVICE_ACCESSOR_ACCESSOR_H_

#include <cstdint>

#include "nqservice/types.h"

namespace NQService {

class CLogFile;

// Base of all quote accessors. The base GetValue answers NO_VALUE for every id.
class CQuoteAccessor {
 public:
  virtual ~CQuoteAccessor();
  // Value of field `field_id` of the packed record at `record`, or NO_VALUE.
  virtual std::int32_t GetValue(const void* record, std::int32_t field_id) const;
};

// Base of all tick accessors.
class CTickAccessor {
 public:
  virtual ~CTickAccessor();
  virtual std::int32_t GetValue(const void* record, std::int32_t field_id) const;
  // Folds records [start, start + count) of `records` into one-minute bars held in the caller's
  // buffer (`*bars`, `*bar_count` bars in use, room for `*bar_capacity`). 1 on success, 0 when
  // the buffer could not grow. The base version returns 1 and touches nothing.
  virtual int BuildMinuteBars(const void* records, std::int32_t start, std::int32_t count,
                              void** bars, std::int32_t* bar_count,
                              std::int32_t* bar_capacity) const;
  // Writes `count` records as text lines to `log`; the base version returns 0 and writes nothing.
  virtual int DumpRecords(CLogFile* log, const void* records, std::int32_t count) const;
  // 1 when the kind keeps minute bars, 0 when only raw records.
  virtual int HasMinuteBars() const;
};

}  // namespace NQService

#endif  // NQSERVICE_ACCESSOR_ACCESSOR_H_
