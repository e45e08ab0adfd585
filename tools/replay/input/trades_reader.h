// Reads a trades file (CSV with a header line) into a replay::Session: the whole file at once,
// over the stream of trade_stream.h that hands it out one trading day at a time.
//
// Columns are found by their header names (letter case and surrounding blanks ignored), as named
// by TradesFormat::columns. Required: code (unless TradesFormat::code), price, volume, and either
// a date-and-time column (Columns::datetime) or date (unless TradesFormat::date) and time; bid and
// ask are optional, and an empty cell means none. Cells are separated by TradesFormat::separator
// (by default the most frequent of , ; tab | in the header line) and may be quoted as
// csv_cells.h says; a byte order mark, CRLF line ends and blank lines are allowed.
//
// Moments. Dates are YYYYMMDD or YYYY-MM-DD; times HH:MM:SS with up to nine fraction digits (or
// milliseconds since midnight), and hours 24..29 are the next calendar day's 00..05 (the date and
// the seconds since its midnight make one local moment); a date-and-time cell is ISO 8601 (with
// Z, an offset, or no zone) or an epoch count (time_text.h). A wall time (a date and a time, or an
// ISO text without a zone) is read in the file's clock zone and becomes a UTC time stamp (a wall
// time that a clock change makes ambiguous is read as the earlier instant; one that it skips is a
// bad row); then the exchange's local date and time of day, then a place on the instrument's
// trading day by the library's rule (NQService::PlaceMoment of include/nqservice/trading_day.h):
// its trade date and its seconds on that day's clock. Milliseconds are kept.
//
// Values. Prices, bids and asks are exact decimals above 0 with at most the instrument's price
// decimals; volumes are whole numbers, 0 included (recorders keep prints of no size, and they set
// the bar's prices). Nothing is rounded or mended.
//
// Bad rows (a cell count unlike the header's, an unknown code, a field that does not parse or
// does not fit, a time outside 00:00-29:59 or skipped by a clock change, a trading day past the
// year 9999, a quote that does not close, a row whose trading day went to the replay already) are
// skipped and counted by kind (read_stats.h); the first kMessagesPerKind of each kind are reported
// as "<file>:<line>: <what, quoting the text>", and at the end "<file>: ... and N more like this
// (<kind>)" for the rest. A trade on a date its instrument does not trade (the market file's
// weekdays and holidays) is no trade of a trading day: counted, not replayed. Trades before the
// open, in a break and after the close are replayed (the library's bars place them) and counted.
// At the end of the file the reader sends a summary: "<file>: N rows read, N trades kept, N rows
// skipped", then, when there are any, the skipped rows by kind, the rows it put back in time
// order, and the trades outside the sessions by kind with the line of the first of each.
#ifndef NQSERVICE_TOOLS_REPLAY_INPUT_TRADES_READER_H_
#define NQSERVICE_TOOLS_REPLAY_INPUT_TRADES_READER_H_

#include <string>

#include "replay/input/options.h"
#include "replay/input/read_stats.h"
#include "replay/input/session.h"

namespace replay {

// Reads options.trades_path (in options.format, with options.strict and options.sort) for the
// market already in `session->market`, and fills `session->trades_path`, `session->trades`
// (replay order), `session->days` and `session->read_stats`. Messages go to `messages` as above.
// Returns false with a message naming the file (and line) in `error` when the run cannot go on:
// the file cannot be read, is empty, lacks a column, holds no rows or keeps no trade, a zone is
// unknown, `format` names a code that is not in the market, or `strict` and a row is bad (the
// message is then that row's and is not also sent to `messages`). `stats` may be null.
bool ReadTrades(const Options& options, Session* session, ReadStats* stats, std::string* error,
                const MessageSink& messages = PrintToStderr);

// The same for a file at `path` in `format`.
bool ReadTrades(const std::string& path, const TradesFormat& format, bool strict, Session* session,
                ReadStats* stats, std::string* error, const MessageSink& messages = PrintToStderr);

// Loads options.market_path into `session->market`, then reads options.trades_path as above.
bool LoadSession(const Options& options, Session* session, ReadStats* stats, std::string* error,
                 const MessageSink& messages = PrintToStderr);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_INPUT_TRADES_READER_H_
