#include "accessor/dump_lines.h"

#include <cstddef>
#include <cstdio>

#include "accessor/record_layout.h"
#include "common/coding.h"
#include "log/log_file.h"

namespace NQService {
namespace {

constexpr std::size_t kLineChars = 256;

struct Clock {
  std::int32_t hours;
  std::int32_t minutes;
  std::int32_t seconds;
};

// Seconds since midnight as hours, minutes and seconds, each quotient rounded toward zero.
Clock Split(std::int32_t t) { return {t / 3600, (t % 3600) / 60, t % 60}; }

void Line7(char* line, std::int32_t index, const std::uint8_t* r) {
  const Clock c = Split(LoadI32(r));
  // The in/out flag printed as text of its own, so that a 0 byte prints nothing instead of
  // ending the line early.
  const char in_out[2] = {static_cast<char>(LoadU8(r + 28)), '\0'};
  std::snprintf(line, kLineChars,
                "[%d] T:%02d%02d%02d, P:%d, V:%d, TV:%d, InOut:%s, Ask:%d, Bid:%d, Dif:%d", index,
                c.hours, c.minutes, c.seconds, LoadI32(r + 4), LoadI32(r + 8), LoadI32(r + 12),
                in_out, LoadI32(r + 20), LoadI32(r + 16), LoadI32(r + 24));
}

void Line9(char* line, std::int32_t index, const std::uint8_t* r) {
  const Clock c = Split(LoadI32(r));
  std::snprintf(line, kLineChars, "[%d] T:%02d%02d%02d, TAC:%d, TAS:%d, TBC:%d, TBS:%d", index,
                c.hours, c.minutes, c.seconds, LoadI32(r + 12), LoadI32(r + 16), LoadI32(r + 4),
                LoadI32(r + 8));
}

void Line12(char* line, std::int32_t index, const std::uint8_t* r) {
  const Clock c = Split(LoadI32(r));
  std::snprintf(line, kLineChars, "[%d] T:%02d%02d%02d, FiveAS:%d, FiveBS:%d", index, c.hours,
                c.minutes, c.seconds, LoadI32(r + 8), LoadI32(r + 4));
}

}  // namespace

int DumpTickRecords(std::int32_t kind, CLogFile* log, const void* records, std::int32_t count) {
  void (*format)(char*, std::int32_t, const std::uint8_t*) = nullptr;
  switch (kind) {
    case 7:
      format = Line7;
      break;
    case 9:
      format = Line9;
      break;
    case 12:
      format = Line12;
      break;
    default:
      return 0;
  }
  // Records lie back to back at the kind's record size.
  const auto size = static_cast<std::size_t>(FixedTickRecordSize(kind));
  if (log == nullptr) return 0;
  if (count <= 0) return 1;
  if (records == nullptr) return 0;
  const auto* first = static_cast<const std::uint8_t*>(records);
  char line[kLineChars];
  for (std::int32_t i = 0; i < count; ++i) {
    format(line, i, first + static_cast<std::size_t>(i) * size);
    log->AddLine("%s", line);
  }
  return 1;
}

}  // namespace NQService
