// Reads a trades file (CSV with a header line) into a replay::Session.
//
// Columns are found by their header names (letter case and surrounding blanks ignored), as named by
// TradesFormat::columns. Required: code (unless TradesFormat::code), date (unless
// TradesFormat::date), time, price, volume; bid and ask are optional, and an empty cell means
// none. Each row's date and time are a wall time of the file's clock zone (HH:MM:SS with up to
// nine fraction digits, of which milliseconds are kept; or milliseconds since midnight); hours
// 24..29 are the next calendar day's 00..05 (the date and the seconds since its midnight make one
// local moment). The wall time becomes a UTC time stamp (a wall time that a clock change makes
// ambiguous is read as the earlier instant; one that it skips is a bad row), then the exchange's
// local date and time of day, then a place on the instrument's trading day by the library's rule
// (NQService::PlaceMoment of include/nqservice/trading_day.h): its trade date and its seconds on
// that day's clock. Prices, bids
// and asks are exact decimals above 0 with at most the instrument's price decimals; volumes are
// whole numbers, 0 included (recorders keep prints of no size, and they set the bar's prices).
//
// A bad row (cell count, unknown code, a field that does not parse or does not fit, a time outside
// 00:00-29:59 or skipped by a clock change, a time earlier than the previous row of the same
// instrument, a moment whose trading day lies past the year 9999) is reported as "<file>:<line>:
// <what, quoting the text>" and skipped; nothing is rounded or mended. Reading is streaming: the
// file is read in blocks, rows are split and parsed in place.
#ifndef NQSERVICE_TOOLS_REPLAY_INPUT_TRADES_READER_H_
#define NQSERVICE_TOOLS_REPLAY_INPUT_TRADES_READER_H_

#include <cstdint>
#include <functional>
#include <string>

#include "replay/input/options.h"
#include "replay/input/session.h"

namespace replay {

struct ReadStats {
  std::int64_t rows_read = 0;  // lines after the header that are not blank
  std::int64_t trades_kept = 0;
  std::int64_t rows_skipped = 0;  // bad rows
};

// Receives one line of text meant for stderr (no newline at its end).
using MessageSink = std::function<void(const std::string& line)>;

// Writes the line and a newline to stderr.
void PrintToStderr(const std::string& line);

// Reads the trades file at `path` for the market already in `session->market`, and fills
// `session->trades_path`, `session->trades` (replay order) and `session->days`. Each bad row goes
// to `messages`, and at the end a summary line ("<file>: N rows read, N trades kept, N rows
// skipped"). Returns false with a message naming the file (and line) in `error` when the run cannot
// go on: the file cannot be read, is empty, lacks a column, holds no rows or keeps no trade, a zone
// is unknown, `format` names a code that is not in the market, or `strict` and a row is bad (the
// message is then that row's and is not also sent to `messages`). `stats` may be null.
bool ReadTrades(const std::string& path, const TradesFormat& format, bool strict, Session* session,
                ReadStats* stats, std::string* error, const MessageSink& messages = PrintToStderr);

// Loads options.market_path into `session->market`, then reads options.trades_path as above.
bool LoadSession(const Options& options, Session* session, ReadStats* stats, std::string* error,
                 const MessageSink& messages = PrintToStderr);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_INPUT_TRADES_READER_H_
