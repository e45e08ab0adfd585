// What a read of a trades file found, row by row: the rows read, kept and skipped, the bad rows by
// kind, the trades outside the sessions by kind with the first of each, and how much of the file
// the reader held at once. Plain data, shared by the reader, the session and the outputs.
#ifndef NQSERVICE_TOOLS_REPLAY_INPUT_READ_STATS_H_
#define NQSERVICE_TOOLS_REPLAY_INPUT_READ_STATS_H_

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace replay {

// Why a row was skipped. Each kind has its own count; the first kMessagesPerKind rows of a kind
// are reported with their file and line, the rest counted ("... and N more like this").
enum class RowProblem : std::int32_t {
  kCells,     // not as many cells as the header
  kLongLine,  // longer than the reader takes
  kQuote,     // a quoted cell that does not close, or text after its closing quote
  kCode,      // a code that is not an instrument of the market
  kDate,      // the date cell
  kTime,      // the time cell
  kDatetime,  // the date-and-time cell
  kClockGap,  // a wall time that the clocks skip
  kPrice,
  kVolume,
  kBid,
  kAsk,
  kDayRange,  // a trading day past the year 9999
  kDayOver,   // its trading day had gone to the replay already: the file is not in time order
};
inline constexpr std::size_t kRowProblems = 14;
inline constexpr std::int64_t kMessagesPerKind = 20;

// "cell count", "bad price", "out of order", ...
const char* RowProblemName(RowProblem problem);

// Where a trade lies against its instrument's sessions, when not inside one. A trade is inside
// when a one-minute bar of its trading day takes it (include/nqservice/trading_day.h: a session's
// windows, and the minute after the day's last one, which the last bar takes).
enum class OffSession : std::int32_t {
  kBeforeOpen,  // before the day's first session: replayed, in the day's first bar
  kBreak,       // between two sessions: replayed, in no minute bar, in the day bar
  kAfterClose,  // after the day's last session: replayed, in no minute bar, in the day bar
  kNoSession,   // on a trade date the instrument does not trade (weekday, holiday): not replayed
};
inline constexpr std::size_t kOffSessionKinds = 4;

// "before the open", "in a break between sessions", "after the close",
// "on a day without a session".
const char* OffSessionName(OffSession kind);

// The trades of one kind outside the sessions: how many, and where the first one was.
struct OffSessionCount {
  std::int64_t count = 0;
  std::int32_t first_line = 0;          // line of the trades file (1 = header); 0 when count is 0
  std::int32_t first_instrument = -1;   // index into the market's instruments
  std::int32_t first_trading_date = 0;  // YYYYMMDD
  std::int32_t first_trading_seconds = 0;  // on that trading day's clock (may be >= 86400)
};

struct ReadStats {
  std::int64_t rows_read = 0;     // lines after the header that are not blank
  std::int64_t trades_kept = 0;   // trades for the replay (days without a session left out)
  std::int64_t rows_skipped = 0;  // bad rows, the sum of skipped_by_kind
  std::array<std::int64_t, kRowProblems> skipped_by_kind{};
  // Rows earlier than an earlier row of their instrument in the file, put in time order.
  std::int64_t rows_reordered = 0;
  std::array<OffSessionCount, kOffSessionKinds> off_session{};
  // Per instrument of the market (same index), the counts of off_session.
  std::vector<std::array<std::int64_t, kOffSessionKinds>> off_session_by_instrument;
  // Of a read that streams the file (or sorts it): trading days handed out so far, and the most
  // trades and trading days it held at once (the day it hands out included).
  std::int32_t days = 0;
  std::int64_t peak_trades_held = 0;
  std::int32_t peak_days_held = 0;
};

// Receives one line of text meant for stderr (no newline at its end).
using MessageSink = std::function<void(const std::string& line)>;

// Writes the line and a newline to stderr.
void PrintToStderr(const std::string& line);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_INPUT_READ_STATS_H_
