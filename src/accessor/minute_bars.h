// Folding of tick records into one-minute bars, shared by every aggregating tick accessor.
//
// A minute bar has the layout and size of the kind's tick records and holds the last tick of its
// minute, with the kind's volume field accumulated over the minute (from the rise of the total
// volume) and its summed fields added up. Bars follow the order of the records: a record whose
// minute differs from the open bar's opens the next bar, even when it is earlier.
//
// Stateless; the caller serialises access to one bar buffer and its record array.
#ifndef NQSERVICE_ACCESSOR_MINUTE_BARS_H_
#define NQSERVICE_ACCESSOR_MINUTE_BARS_H_

#include <cstddef>
#include <cstdint>

namespace NQService {

// BuildMinuteBars of tick record kind `kind` (see CTickAccessor::BuildMinuteBars).
//
// `records` holds records of the kind back to back at its record size; it must hold record 0 (an
// empty bar list starts with record 0's time, whatever `start` is) and records [start, start +
// count). `*bars` is the caller's bar buffer (null until the first call allocates 120 bars),
// `*bar_count` the bars in use (the last is the open bar), `*bar_capacity` the bars it can hold;
// one slot is always kept free, so `*bar_count` stays below `*bar_capacity`. The buffer grows by 60
// bars through GrowRecordBuffer and is freed by the caller with RecordFree.
//
// 1 on success (also with nothing to fold), 0 on a bad argument (null records or pointers, negative
// start, counters that break the invariant) or when the buffer could not grow; after a failed
// growth the buffer, count and capacity are the valid ones from before it, and the records folded
// before it stay folded. Kinds that build no bars answer 1 and touch nothing.
int FoldMinuteBars(std::int32_t kind, const void* records, std::int32_t start, std::int32_t count,
                   void** bars, std::int32_t* bar_count, std::int32_t* bar_capacity);

// Bar size in bytes of an aggregating tick record kind; 0 for kinds that build no bars.
int MinuteBarSize(std::int32_t kind);

// Replaces `old_buffer` (`old_size` bytes, may be null) by a zero-filled block of `new_size` bytes
// holding a copy of the old bytes, stored through `out`; the old block is freed. 0 and nothing
// changed when `new_size` is not larger than `old_size` or the allocation fails; 1 otherwise.
int GrowRecordBuffer(void** out, std::size_t new_size, void* old_buffer, std::size_t old_size);

}  // namespace NQService

#endif  // NQSERVICE_ACCESSOR_MINUTE_BARS_H_
