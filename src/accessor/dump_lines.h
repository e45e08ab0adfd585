// Text lines of tick records, written to a log file by the tick accessors that print.
#ifndef NQSERVICE_ACCESSOR_DUMP_LINES_H_
#define NQSERVICE_ACCESSOR_DUMP_LINES_H_

#include <cstdint>

namespace NQService {

class CLogFile;

// DumpRecords of tick record kind `kind` (see CTickAccessor::DumpRecords). Kinds 7, 9 and 12 add
// one line per record of `records` (back to back at the kind's record size) to `log`, in record
// order, each line numbered by its index in this call, and answer 1 (also for a count of 0 or
// less). Other kinds, a null log file, or null records with a positive count: 0 and nothing
// written. A kind 7 record whose in/out byte is 0 prints an empty InOut and the rest of its line.
int DumpTickRecords(std::int32_t kind, CLogFile* log, const void* records, std::int32_t count);

}  // namespace NQService

#endif  // NQSERVICE_ACCESSOR_DUMP_LINES_H_
