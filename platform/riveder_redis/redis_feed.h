// The feed side of the Redis build of the data proxy: how a host learns that data arrived, and
// what the reader is doing.
//
// The 27 proxy functions deliver no notification; a front-end over this proxy waits here instead
// and refreshes what changed. Every change the reader makes to the store (a batch of trades of one
// instrument, a day's end, a reload) takes the next number of one change serial. A front-end keeps
// the serial it last saw, waits for a newer one (NQFeedWait), asks which instruments changed since
// (NQFeedChanges) and refreshes each of them once, however many trades arrived: notifications
// coalesce. An instrument whose `reload_serial` is newer than the front-end's view of it was not
// changed incrementally (its day ended, or its data was reloaded from Redis after the stream lost
// entries it had not read): the front-end reloads its views of it as it does at a day change.
//
// A front-end that builds each trading day's views as an in-process replay does (every
// instrument's last trade of a day seen before any instrument's day ends, no trade of the next
// day before that) sets a limit (NQFeedSetLimit): the reader applies each stream's entries up to
// it and holds the rest back, saying for each instrument which entry waits (NQFeedChange's
// `waiting_date`), and the front-end moves the limit on as it finishes each step of a day.
//
// Plain C functions with C structs, so that a front-end that loads the service with dlopen can
// find them in the proxy it loaded (dlsym on the service's handle searches its dependencies) and
// run without them over the in-memory stand-in. Safe to call from any thread.
#ifndef NQSERVICE_PLATFORM_RIVEDER_REDIS_REDIS_FEED_H_
#define NQSERVICE_PLATFORM_RIVEDER_REDIS_REDIS_FEED_H_

#include <cstdint>

#if defined(RIVEDER_BUILDING)
#define NQ_FEED_API __attribute__((visibility("default")))
#else
#define NQ_FEED_API
#endif

extern "C" {

// One instrument's changes (NQFeedChanges).
struct NQFeedChange {
  char code[20];               // zero-terminated
  std::uint64_t serial;        // the newest change of this instrument
  std::uint64_t reload_serial; // the newest change that was not incremental; 0 before any
  std::int32_t open_date;      // trading day being read, 0 between days
  std::int32_t day_trades;     // trades of the open day in the store: the newest tick's number,
                               // the n of a tick view's Refresh(n, 1)
  std::int32_t ended_date;     // the last trading day ended, 0 before the first
  std::int64_t trades;         // trades applied to the store since the reader started
  std::int32_t waiting_date;   // the trading day of the first entry the limit holds back, 0
                               // when the stream is not held back
  std::int32_t waiting_day_end;  // 1 when that entry is the day's end, 0 when it is a trade
};

// What the reader is doing (NQFeedGetStatus).
struct NQFeedStatus {
  std::int32_t connected;           // 1 while connected to the server
  std::int32_t definitions_loaded;  // 1 once the instrument definitions were read
  std::int32_t session_ended;       // 1 once the publisher marked the session's end and every
                                    // subscribed stream was read through
  std::int32_t instruments;         // instruments defined
  std::int32_t subscribed;          // instruments whose streams are read (the host subscribed)
  std::uint64_t serial;             // the change serial
  std::int64_t entries;             // stream entries read
  std::int64_t trades;              // trades applied
  std::int64_t malformed;           // entries and definitions skipped as malformed
  std::int64_t refused;             // trades the market feed refused
  std::int64_t reloads;             // instruments reloaded because their stream lost entries
  std::int64_t reconnects;          // connections made after the first
  char address[160];                // the server, without the password
  char last_error[256];             // the newest error, empty when none
  char time_zone[64];               // the exchange's IANA time zone, empty until known
  std::int32_t closed_date;         // the newest trading day the publisher ended for every
                                    // instrument (the control stream's day entries), 0 before
  std::int32_t end_date;            // the day the publisher ended the session after, 0 while it
                                    // goes on
};

// Starts the reader if it is not running and waits for its first connection attempt (at most a
// few seconds). 1 when connected with the definitions loaded; 0 otherwise (the status says why;
// the reader keeps trying with back-off). The first NQGetSymbol or NQGetSpreadRule does the same.
NQ_FEED_API std::int32_t NQFeedStart(void);

// Waits until the change serial exceeds `seen` or `timeout_ms` passed (negative: no limit) and
// answers the serial then (`seen` or less on a time-out).
NQ_FEED_API std::uint64_t NQFeedWait(std::uint64_t seen, std::int32_t timeout_ms);

// Fills `out` (room for `capacity` items) with the instruments that changed after `seen`, in code
// order, and answers how many changed (which may exceed `capacity`; then only the first
// `capacity` are written).
NQ_FEED_API std::int32_t NQFeedChanges(std::uint64_t seen, NQFeedChange* out,
                                       std::int32_t capacity);

// Waits until the reader has read every stream the host subscribed to through to its end as the
// server held it when the call began, or up to the entry the limit holds back (1), or `timeout_ms`
// passed or the reader is not connected (0).
NQ_FEED_API std::int32_t NQFeedWaitIdle(std::int32_t timeout_ms);

// How far the reader may go: of every stream, the entries of trading days before `date`; of
// `date`, its trades, and its day end too when `day_ends` is 1; nothing of a later day. `date` 0
// holds every entry back; `date` < 0 lifts the limit (the default: everything is applied as it
// arrives). A stream held back is read on within one read round of a change that lets its next
// entry pass. Set it before the first subscription for it to hold from the first entry on.
NQ_FEED_API void NQFeedSetLimit(std::int32_t date, std::int32_t day_ends);

NQ_FEED_API void NQFeedGetStatus(NQFeedStatus* status);

// Where the reader's messages go (one line each, no newline; never a password): `sink(line,
// context)` on the reader's thread; null restores the default, stderr.
NQ_FEED_API void NQFeedSetMessageSink(void (*sink)(const char* line, void* context),
                                      void* context);

}  // extern "C"

#endif  // NQSERVICE_PLATFORM_RIVEDER_REDIS_REDIS_FEED_H_
