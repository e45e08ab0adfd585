/*
 * Works out which records an incremental fetch requests and moves the mark that the next such
 * request starts from.
 */
#include "view/fetch_range.h"

#include <algorithm>
#include <cstdint>

namespace NQService {

void MergeFetchRange(std::int32_t high_water, std::int32_t latest, std::int32_t extra,
                     std::int32_t* start, std::int32_t* count) {
  if (latest > high_water) {
    // With mark 10, latest 12 and extra 1, n is 3: records 10 to 12.
    const std::int64_t n = std::int64_t{latest} - high_water + extra;
    if (high_water > 0 && n > 0 && n <= INT32_MAX) {
      *start = high_water;
      *count = static_cast<std::int32_t>(n);
      return;
    }
  }
  *start = latest;
  *count = extra;
}

void RaiseMark(std::int32_t* mark, std::int32_t first, std::int32_t count) {
  const std::int64_t end =
      std::clamp<std::int64_t>(std::int64_t{first} + count, INT32_MIN, INT32_MAX);
  // The mark never moves back; first 10 and count 3 raise it to 13.
  if (end > *mark) *mark = static_cast<std::int32_t>(end);
}

}  // namespace NQService
