/*
 * Fallback answers of the two accessor bases, none of which looks at its arguments, so even a null
 * record is accepted.
 */
#include "accessor/accessor.h"

namespace NQService {

CQuoteAccessor::~CQuoteAccessor() = default;

std::int32_t CQuoteAccessor::GetValue(const void*, std::int32_t) const { return NO_VALUE; }

CTickAccessor::~CTickAccessor() = default;

std::int32_t CTickAccessor::GetValue(const void*, std::int32_t) const { return NO_VALUE; }

int CTickAccessor::BuildMinuteBars(const void*, std::int32_t, std::int32_t, void**, std::int32_t*,
                                   std::int32_t*) const {
  return 1;
}

int CTickAccessor::DumpRecords(CLogFile*, const void*, std::int32_t) const { return 0; }

// A kind that holds only raw records must override this.
int CTickAccessor::HasMinuteBars() const { return 1; }

}  // namespace NQService
