// The trades of a session one trading day at a time: the trades file read as it goes (one
// trading day ahead at most), or a session already loaded.
//
// Reading as it goes. Rows become trades as trades_reader.h describes, each placed on its
// instrument's trading day. Trading days of different instruments overlap in time (a night
// session dated by the day it ends opens the evening before another instrument's day), so the
// reader holds the days a row may still belong to: a day is complete, and handed out, once two
// rows of the file lie at least three hours past the day's end (the latest end, among the
// market's instruments, of that date's 24-hour stretch of time; the hours cover a clock change,
// and one stray row with a wrong time does not end a day), or at the end of the file. Rows of the
// days held may come in any order: a day's trades are put in replay order when it is handed out.
// A row whose trading day was complete already is out of order: reported and skipped (its
// trading day has gone to the replay). A file that is not in time order (one sorted by
// instrument, say) is read with Options::sort: then the whole file is read first, and every day
// handed out after it.
//
// Memory: a stream holds the days it has not handed out, about 48 bytes a trade (sizeof(Trade));
// for a file in time order that is the day being read and the part of the next one that the three
// hours and the overlap of the sessions reach; under sort, every trade of the file.
#ifndef NQSERVICE_TOOLS_REPLAY_INPUT_TRADE_STREAM_H_
#define NQSERVICE_TOOLS_REPLAY_INPUT_TRADE_STREAM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "replay/input/options.h"
#include "replay/input/read_stats.h"
#include "replay/input/session.h"
#include "toolkit/market_file.h"

namespace replay {

// One trading day of the session: its date and its trades in replay order (by time stamp, then
// millis, then file order; the trades of one instrument never go back in time).
struct TradingDayTrades {
  std::int32_t date = 0;
  std::vector<Trade> trades;
};

// The trades of a session, one trading day at a time, oldest first. Not thread-safe.
class TradeSource {
 public:
  virtual ~TradeSource() = default;
  virtual const nqtools::MarketFile& market() const = 0;
  // Fills `day` with the next trading day that holds trades; false when there is none left (or
  // the read stopped: error() says why, empty at a normal end). `day->trades` is replaced; its
  // old storage may be reused for a later day.
  virtual bool NextDay(TradingDayTrades* day) = 0;
  virtual const std::string& error() const = 0;
  virtual const ReadStats& stats() const = 0;  // rows read, kept, skipped, per-kind counts so far
};

// The file options.trades_path read as it goes, over the market of options.market_path, in the
// format of options.format, with options.strict and options.sort. Null with a message in `error`
// when the market file cannot be used, or the trades file cannot be opened or its header used.
// The bad rows (the first kMessagesPerKind of each kind), and at the end of the file the counts
// of the rest and a summary, go to `messages` (trades_reader.h says what they hold).
std::unique_ptr<TradeSource> OpenTradeStream(const Options& options, std::string* error,
                                             const MessageSink& messages = PrintToStderr);

// The same over a market already loaded (options.market_path is not read).
std::unique_ptr<TradeSource> OpenTradeStream(nqtools::MarketFile market, const Options& options,
                                             std::string* error,
                                             const MessageSink& messages = PrintToStderr);

// A source over a session already loaded (tests, the generator's output): its days in order, each
// with its trades in the session's order; stats() are the session's read statistics with the days
// handed out so far.
std::unique_ptr<TradeSource> SessionSource(Session session);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_INPUT_TRADE_STREAM_H_
