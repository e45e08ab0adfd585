// nq_feed publish: writes a market and its schedule (schedule.h) into Redis, pipelined, as fast as
// it can or at a pace, and resumes after a lost connection.
//
// Writes, in order: the market (zone, description, the report's up colour, the instruments' order,
// the session's size and its trades outside the sessions), every instrument's definition, the spread
// rules and the control entry that says they are there; then the schedule's entries. Every entry
// has a fixed id, and Redis refuses an id that is not past a stream's newest: entries it already
// holds (from an earlier run, or sent again after a reconnect) are skipped or refused and counted as
// already there, never added twice. After a lost connection the publisher connects again with
// back-off, asks each stream how far it got and walks the schedule again from there.
//
// Not thread-safe: one publisher per thread.
#ifndef NQSERVICE_TOOLS_FEED_PUBLISHER_H_
#define NQSERVICE_TOOLS_FEED_PUBLISHER_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feed/schedule.h"
#include "replay/input/session.h"
#include "replay/output/report_html.h"
#include "riveder_redis/feed_address.h"

namespace nqfeed {

struct PublishOptions {
  riveder::redis::FeedAddress address;
  double speed = 0;              // times real time; 0: as fast as possible
  std::int32_t batch = 1;        // trades of one instrument per stream entry, at most
  std::int32_t window = 4096;    // commands sent and not yet answered, at most
  std::int32_t retry_seconds = 30;  // how long a lost connection is retried before giving up
  bool reset = false;            // delete the market's keys first (a new session on the same db)
  bool progress = false;         // a progress line on stderr
  // The trades the reader found outside the sessions, by kind (replay::OutOfSessionCounts), for
  // the front-ends' reports; written with the market.
  std::vector<replay::OutOfSessionCount> outside;
};

struct PublishStats {
  std::int64_t trades_sent = 0;       // trades written in this run
  std::int64_t trades_present = 0;    // trades Redis held already
  std::int64_t entries_sent = 0;      // stream entries written (trades, history, day ends, control)
  std::int64_t entries_present = 0;   // entries Redis held already
  std::int64_t reconnects = 0;
  double write_seconds = 0;           // from the first write to the last reply
};

// Publishes. Messages (errors, reconnects, progress) go to `messages`. False with a message in
// `error` (naming the server without its password) when the server cannot be reached or refuses
// the login at the start, refuses a command, or stays unreachable longer than retry_seconds.
bool Publish(const replay::Session& session, const Schedule& schedule,
             const PublishOptions& options, PublishStats* stats, std::string* error,
             const std::function<void(const std::string&)>& messages);

// The market's "outside" field: one line per kind, in the kinds' order, "<trades>\t<first>". The
// kinds' names are the reader's (replay::OffSessionName); a text that does not hold one line per
// kind decodes to nullopt.
std::string EncodeOutside(const std::vector<replay::OutOfSessionCount>& counts);
std::optional<std::vector<replay::OutOfSessionCount>> DecodeOutside(std::string_view text);

}  // namespace nqfeed

#endif  // NQSERVICE_TOOLS_FEED_PUBLISHER_H_
