// The window rule of every incremental fetch of the data views, and the high-water mark that
// feeds it.
//
// Pure functions over 32-bit record numbers (records are numbered from 1); safe for concurrent use.
#ifndef NQSERVICE_VIEW_FETCH_RANGE_H_
#define NQSERVICE_VIEW_FETCH_RANGE_H_

#include <cstdint>

namespace NQService {

// The records an incremental fetch asks for, given the high-water mark `high_water` (where the
// last incremental refresh ended) and the number of the newest record `latest`: the records from
// the mark through the newest one plus `extra` (start = high_water, count = latest - high_water +
// extra) when the newest record lies above the mark and that start and count are both positive;
// otherwise only the newest ones (start = latest, count = extra). Every caller passes extra = 1.
//
// A count that does not fit 32 bits counts as not positive (the arithmetic is done in 64 bits).
void MergeFetchRange(std::int32_t high_water, std::int32_t latest, std::int32_t extra,
                     std::int32_t* start, std::int32_t* count);

// Raises `*mark` to first + count when that is larger. The sum is taken in 64 bits and limited to
// the 32-bit range, so a host's huge first or count raises the mark to its limit instead of
// wrapping to a negative number that would leave it where it was.
void RaiseMark(std::int32_t* mark, std::int32_t first, std::int32_t count);

}  // namespace NQService

#endif  // NQSERVICE_VIEW_FETCH_RANGE_H_
