// The reader of the Redis build of the data proxy: the one thread that fills the store from the
// Redis streams of the instruments the host subscribed, the instrument definitions and the history
// kept in Redis.
//
// Per instrument it holds a MarketFeed (the same code as the in-process market), which turns the
// stream's trades into the tick, quote and minute records and ends each day into the history, so
// the store holds exactly what an in-process replay of the same trades holds. Entry ids follow
// from the trading day and the sequence (stream_layout.h), so the reader knows when it missed one:
// a stream trimmed past its position, a day whose first entries are gone. It then says so, reloads
// the instrument's history from Redis and reads on after the newest day that history holds; from
// then on each of the instrument's day ends takes its history from Redis. Malformed entries are
// skipped, counted and the first few reported; a day that lost a trade that way also takes its
// history from Redis at its end.
//
// Threads and locks:
// - The reader thread owns every Instrument and MarketFeed and the connection; host threads never
//   touch them.
// - The store lock (riveder::Store::mu) guards the store. Each trade reaches the store under one
//   hold (MarketFeed's batch); a day's end with its history from Redis, a reload and the
//   definitions are each applied under one StoreHold, which the feed calls of the step join, so a
//   host sees all of such a step or none of it. The reader reads the subscription counts under the
//   same lock.
// - state_mu_ guards what host threads ask of the reader (start, stop, status texts, the message
//   sink); notify_mu_ guards the change serials and the idle count that NQFeedWait and
//   NQFeedWaitIdle wait on. Order: the store lock is never held while the reader takes state_mu_
//   or notify_mu_; state_mu_ may be held while the connection's socket lock is taken (Stop
//   interrupts a blocked read); notify_mu_ is taken alone. Host threads take the store lock only
//   inside proxy calls and the reader's locks only inside the feed API, never one inside the other.
// - BeforeLookup (called by NQGetSymbol and NQGetSpreadRule without the store lock) starts the
//   thread and waits for its first load.
#ifndef NQSERVICE_PLATFORM_RIVEDER_REDIS_STREAM_READER_H_
#define NQSERVICE_PLATFORM_RIVEDER_REDIS_STREAM_READER_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "riveder/riveder_store.h"
#include "riveder_redis/feed_address.h"
#include "riveder_redis/redis_connection.h"
#include "riveder_redis/redis_feed.h"
#include "riveder_redis/stream_layout.h"

namespace riveder {
class MarketFeed;
}

namespace riveder::redis {

// Timing of the reader, in milliseconds.
struct ReaderTiming {
  int connect_timeout = 2000;
  int block = 50;               // XREAD BLOCK: how long one read round waits for entries
  int reply_slack = 3000;       // a reply later than block + this counts as a lost connection
  int first_backoff = 50;       // reconnect waits: doubled after each failure up to last_backoff
  int last_backoff = 2000;
  int start_wait = 5000;        // the longest BeforeLookup waits for the first load
};

class StreamReader final : public StoreSource {
 public:
  StreamReader();
  ~StreamReader();  // stops the thread
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  // The process's reader, hooked into the store when the library is loaded.
  static StreamReader& Get();

  void BeforeLookup() override {
    if (!ready_.load(std::memory_order_acquire)) Start();
  }

  // Starts the thread once (the address from the environment) and waits for its first load; true
  // when connected with the definitions loaded.
  bool Start();
  void Stop();

  std::uint64_t Wait(std::uint64_t seen, int timeout_ms);
  // NQFeedSetLimit: `date` < 0 lifts the limit.
  void SetLimit(std::int32_t date, bool day_ends);
  int Changes(std::uint64_t seen, NQFeedChange* out, int capacity);
  bool WaitIdle(int timeout_ms);
  void GetStatus(NQFeedStatus* status);
  void SetMessageSink(void (*sink)(const char*, void*), void* context);

 private:
  struct Instrument;

  // How far the host lets the reader go (NQFeedSetLimit), as read at the start of a round.
  struct Limit {
    bool on = false;
    std::int32_t date = 0;
    bool day_ends = false;
    // Whether an entry of this id may be applied: every entry of a day before `date`; of `date`
    // its trades, and its day end too with `day_ends`; nothing later.
    bool Allows(StreamId id) const {
      if (!on || id.ms < static_cast<std::uint64_t>(date)) return true;
      if (id.ms > static_cast<std::uint64_t>(date)) return false;
      return day_ends || !id.IsDayEnd();
    }
  };
  Limit CurrentLimit() const;

  // The thread.
  void Run();
  bool Connect();
  bool LoadDefinitions();
  void PollSubscriptions();
  bool ReadRound();
  bool CheckTrimmed(Instrument& in);
  // Applies one entry; false when the instrument must stop reading this reply (it was reloaded).
  bool ApplyEntry(Instrument& in, const redisReply* entry, std::vector<Instrument*>* changed);
  // The id of an entry not read yet that the limit holds back; nullopt for one to apply (or to
  // skip: read already, or malformed, which ApplyEntry reports).
  static std::optional<StreamId> HeldBack(const redisReply* entry, const Instrument& in,
                                          const Limit& limit);
  bool ApplyTrades(Instrument& in, StreamId id, const std::vector<std::string_view>& fields);
  bool ApplyDayEnd(Instrument& in, StreamId id, const std::vector<std::string_view>& fields);
  void ApplyControl(const redisReply* entry);
  // Reloads the instrument from the history in Redis (its stream lost entries not yet read) and
  // reads on after the newest day that history holds, or after `skip_through` when that is later.
  // False when the connection failed (nothing changed then).
  bool Reload(Instrument& in, const std::string& why, StreamId skip_through);
  bool ReadHistory(const Instrument& in, StreamId from, StreamId to, std::vector<DayHistory>* out);
  bool NewFeed(Instrument& in, std::int32_t reference);
  void Message(const std::string& line);
  // Reports one of the first few faults of the data (then only counts them); `count` adds it to
  // the malformed count (a trade the market feed refused is counted as refused instead).
  void Malformed(const std::string& line, bool count = true);
  void SetError(const std::string& error);
  void Publish(const std::vector<Instrument*>& changed);
  void SleepInterruptible(int ms);

  ReaderTiming timing_;

  // Owned by the reader thread.
  Connection connection_;
  FeedAddress address_;
  std::map<std::string, std::unique_ptr<Instrument>> instruments_;  // by code
  std::unordered_map<std::string, Instrument*> by_key_;             // by trades key
  std::map<std::string, std::string> rejected_;  // code -> definition text refused, reported once
  StreamId control_last_;
  bool session_end_seen_ = false;
  bool ever_connected_ = false;
  std::string shown_error_;  // the connection error last reported, not repeated

  // Guarded by state_mu_.
  std::mutex state_mu_;
  std::condition_variable state_cv_;
  std::thread thread_;
  bool started_ = false;
  bool first_load_done_ = false;
  std::atomic<bool> stop_{false};  // written under state_mu_, read anywhere
  std::string address_text_;
  std::string last_error_;
  std::string time_zone_;
  void (*sink_)(const char*, void*) = nullptr;
  void* sink_context_ = nullptr;
  int messages_shown_ = 0;

  // Guarded by notify_mu_.
  std::mutex notify_mu_;
  std::condition_variable notify_cv_;
  std::uint64_t serial_ = 0;
  std::uint64_t rounds_started_ = 0;
  std::uint64_t idle_through_ = 0;  // the newest round, by start number, that found nothing new
  struct ChangeInfo {
    std::uint64_t serial = 0;
    std::uint64_t reload_serial = 0;
    std::int32_t open_date = 0;
    std::int32_t day_trades = 0;
    std::int32_t ended_date = 0;
    std::int64_t trades = 0;
    StreamId waiting;  // the first entry the limit holds back; 0-0 when none
  };
  std::map<std::string, ChangeInfo> changes_;

  // Set once the first load is done (or cannot be): later lookups need not wait.
  std::atomic<bool> ready_{false};

  // The host's limit (NQFeedSetLimit): 2 x date + 1 when the date's day ends may be applied, -1
  // without a limit. Written by host threads, read by the reader at each round.
  std::atomic<std::int64_t> limit_{-1};
  // From the control stream: the newest day every instrument ended at the publisher, and the day
  // the session ended after (0 while it goes on).
  std::atomic<std::int32_t> closed_date_{0};
  std::atomic<std::int32_t> end_date_{0};

  // Counters, written by the reader thread, read by GetStatus.
  std::atomic<bool> connected_{false};
  std::atomic<bool> definitions_loaded_{false};
  std::atomic<bool> session_ended_{false};
  std::atomic<int> instrument_count_{0};
  std::atomic<int> subscribed_count_{0};
  std::atomic<std::int64_t> entries_{0};
  std::atomic<std::int64_t> trades_{0};
  std::atomic<std::int64_t> malformed_{0};
  std::atomic<std::int64_t> refused_{0};
  std::atomic<std::int64_t> reloads_{0};
  std::atomic<std::int64_t> reconnects_{0};
};

}  // namespace riveder::redis

#endif  // NQSERVICE_PLATFORM_RIVEDER_REDIS_STREAM_READER_H_
