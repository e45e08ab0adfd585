// What the publisher writes, in order: the session's trades passed through the market feed as the
// in-process replay passes them (day by day, every instrument's day ended together), each accepted
// trade with its entry id, and at each day's end every instrument's history entry, its day-end
// entry, the trim of its stream and the day's control entry.
//
// Built once before anything is written: the publisher walks it, and after a lost connection walks
// it again from the start, skipping what Redis already holds (every entry's id is fixed here).
#ifndef NQSERVICE_TOOLS_FEED_SCHEDULE_H_
#define NQSERVICE_TOOLS_FEED_SCHEDULE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "replay/input/session.h"
#include "replay/input/trades_reader.h"
#include "riveder_redis/stream_layout.h"

namespace nqfeed {

enum class EventKind : std::uint8_t {
  kTrade,       // one trade: `index` into Session::trades, `seq` its number in the day
  kHistory,     // the instrument's history entry of `date`: `index` into Schedule::histories
  kDayEnd,      // the instrument's day end: `index` = the day's trade count
  kTrim,        // trim the instrument's stream to entries of `date` and later
  kControlDay,  // every instrument's day `date` ended
  kControlEnd,  // the session ends after `date`
};

struct Event {
  EventKind kind = EventKind::kTrade;
  std::int32_t instrument = -1;  // index into the market's instruments; -1 for control events
  std::int32_t date = 0;
  std::uint32_t seq = 0;
  std::uint32_t index = 0;
};

struct ScheduleOptions {
  std::int32_t last_day = 0;  // publish the days up to this one (YYYYMMDD); 0: every day
  bool leave_open = false;    // the last day published is not ended and the session not marked
  std::int32_t keep_days = 0; // after each day end keep the streams' last N days; 0: keep all
};

struct Schedule {
  std::vector<Event> events;
  std::vector<riveder::redis::DayHistory> histories;
  std::vector<std::int32_t> days;          // the days published
  std::vector<std::int32_t> instruments;   // per market instrument: 1 when the feed took it
  std::int64_t trades = 0;                 // trades accepted
  std::int64_t refused = 0;                // trades the market feed refused (not published)
};

// Passes the session through a MarketFeed over the in-memory stand-in's store (which it resets).
// Refused trades go to `messages` (the first few with their file line) and are left out. False with
// a message in `error` when no trade remains.
bool BuildSchedule(const replay::Session& session, const ScheduleOptions& options,
                   Schedule* schedule, std::string* error, const replay::MessageSink& messages);

// The stream entry of one published trade.
riveder::redis::EntryTrade ToEntryTrade(const replay::Trade& trade);

}  // namespace nqfeed

#endif  // NQSERVICE_TOOLS_FEED_SCHEDULE_H_
