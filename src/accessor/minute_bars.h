// Folding of tick records into one-minute bars, shared by every aggregating tick accessor.
#ifndef NQSERVICE_ACCESSOR_MINUTE_BARS_H_
#define NQSERVICE_ACCESSOR_MINUTE_BARS_H_

#include <cstdint>

namespace NQService {

// BuildMinuteBars of tick record kind `kind` (see CTickAccessor::BuildMinuteBars). Kinds that
// build no bars answer 1 and touch nothing.
int FoldMinuteBars(std::int32_t kind, const void* records, std::int32_t start, std::int32_t count,
                   void** bars, std::int32_t* bar_count, std::int32_t* bar_capacity);

}  // namespace NQService

#endif  // NQSERVICE_ACCESSOR_MINUTE_BARS_H_
