// Placeholder until the dump lines land.
#include "accessor/dump_lines.h"

namespace NQService {

int DumpTickRecords(std::int32_t, CLogFile*, const void*, std::int32_t) { return 0; }

}  // namespace NQService
