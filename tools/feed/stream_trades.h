// The trades the publisher wrote, read again from the instruments' streams over a connection of
// the front-end's own: what the front-end must know apart from the proxy it checks, namely the
// trades its independent fold takes and the prices whose decimals the written files show.
//
// Each stream is read on from where the last read stopped to its end at the time (XRANGE, in
// pages); day ends and entries that do not parse are passed over (the proxy reports those). Not
// thread-safe; one thread uses it, with the connection it is given.
#ifndef NQSERVICE_TOOLS_FEED_STREAM_TRADES_H_
#define NQSERVICE_TOOLS_FEED_STREAM_TRADES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "replay/input/session.h"
#include "riveder_redis/redis_connection.h"
#include "riveder_redis/stream_layout.h"

namespace nqfeed {

class StreamTrades {
 public:
  // `codes`: the instruments, numbered by their place (replay::Trade::instrument).
  explicit StreamTrades(std::vector<std::string> codes);

  // Reads every stream on to its end now. False with a message in `error` when the connection
  // failed (what was read stays).
  bool ReadOn(riveder::redis::Connection& connection, std::string* error);

  // The trades of instrument `instrument` on trading day `day` read so far, in stream order
  // (trading date, trading seconds, time stamp in seconds, price, volume, bid and ask as written;
  // no millisecond and no file line).
  std::vector<replay::Trade> Day(int instrument, std::int32_t day) const;
  // The trades read since the last call, of every instrument.
  std::vector<replay::Trade> TakeNew();

  std::int64_t skipped() const { return skipped_; }  // entries that did not parse

 private:
  struct Stream {
    std::string key;
    riveder::redis::StreamId next;  // read after this id
    std::vector<replay::Trade> trades;
  };

  std::vector<Stream> streams_;
  std::vector<replay::Trade> new_;
  std::int64_t skipped_ = 0;
};

}  // namespace nqfeed

#endif  // NQSERVICE_TOOLS_FEED_STREAM_TRADES_H_
