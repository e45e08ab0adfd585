// Text lines of tick records, written to a log file by the tick accessors that print.
#ifndef NQSERVICE_ACCESSOR_DUMP_LINES_H_
#define NQSERVICE_ACCESSOR_DUMP_LINES_H_

#include <cstdint>

namespace NQService {

class CLogFile;

// DumpRecords of tick record kind `kind` (see CTickAccessor::DumpRecords). Kinds that do not
// print answer 0 and write nothing.
int DumpTickRecords(std::int32_t kind, CLogFile* log, const void* records, std::int32_t count);

}  // namespace NQService

#endif  // NQSERVICE_ACCESSOR_DUMP_LINES_H_
