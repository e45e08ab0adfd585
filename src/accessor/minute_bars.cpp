// Placeholder until the minute folding lands.
#include "accessor/minute_bars.h"

namespace NQService {

int FoldMinuteBars(std::int32_t, const void*, std::int32_t, std::int32_t, void**, std::int32_t*,
                   std::int32_t*) {
  return 1;
}

}  // namespace NQService
