/*
 * Feeds a store of market data from Redis streams, one trade stream per instrument plus a control
 * stream. A single background thread connects, loads the definitions, looks up what the host
 * subscribes to, and then reads in rounds. Entries pass through ApplyEntry into each instrument's
 * own feed, and Publish stamps every change with a rising serial. Host threads use the C functions
 * at the end to wait for that serial and to collect the changes. When the entries read do not join
 * up, the instrument is rebuilt from the history kept in Redis. The instruments belong to the
 * reader thread; the rest is shared through atomics, state_mu_ and notify_mu_.
 */
#include "riveder_redis/stream_reader.h"

#include <hiredis/hiredis.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "market/market_feed.h"
#include "riveder/riveder_feed.h"

namespace riveder::redis {
namespace {

constexpr int kMessagesShown = 8;  // malformed entries reported one by one, then only counted
constexpr const char* kReadCount = "500";      // entries per stream and read round
constexpr std::size_t kHistoryPage = 64;       // history entries per XRANGE
constexpr std::size_t kEntriesPerNotice = 32;  // entries of a reply applied between notices

// The fields of an entry's field list (names and values alternating); empty for a nil list.
std::vector<std::string_view> Fields(const redisReply* list) {
  // The views own no text, so they may be used only while the reply they came from is alive.
  std::vector<std::string_view> out;
  if (list == nullptr || list->type != REDIS_REPLY_ARRAY) return out;
  out.reserve(list->elements);
  for (std::size_t i = 0; i < list->elements; ++i) out.push_back(ReplyText(list->element[i]));
  return out;
}

// Looks at names only, at even positions, and takes the first match. A last name without a value
// is never matched, because i + 1 must still be inside the list. The found flag tells a missing
// field from one that is present but empty.
std::string_view Field(const std::vector<std::string_view>& fields, std::string_view name,
                       bool* found = nullptr) {
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    if (fields[i] == name) {
      if (found != nullptr) *found = true;
      return fields[i + 1];
    }
  }
  if (found != nullptr) *found = false;
  return {};
}

// A key left in one of the maps with a count of zero is no subscription, so the counts are tested
// and not the size of the maps.
bool Subscribed(const Symbol& sym) {
  if (sym.quote_subs > 0 || sym.min_subs > 0) return true;
  for (const auto& [kind, n] : sym.tick_subs) {
    if (n > 0) return true;
  }
  for (const auto& [period, n] : sym.hist_subs) {
    if (n > 0) return true;
  }
  return false;
}

// Cuts the text to fit and always ends it with a zero byte: with a size of 16, a text of 20
// characters keeps its first 15. The size must be at least 1, since size - 1 would wrap around at
// 0.
void CopyText(char* out, std::size_t size, const std::string& text) {
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// A borrowed view: the string must outlive the span and stay unchanged meanwhile.
std::span<const std::uint8_t> AsBytes(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Replaces each period's records from the day's first on and sets its acknowledged date.
void ApplyHistory(FeedBatch& batch, const DayHistory& day) {
  // Periods are numbered from 1 and the array from 0. Several days must be applied oldest first,
  // because each one replaces everything from its own first record on.
  for (int p = 1; p <= kPeriods; ++p) {
    const HistoryPart& part = day.periods[static_cast<std::size_t>(p - 1)];
    batch.PutHistRecords(p, part.first, AsBytes(part.records));
    batch.SetHistAckDate(p, part.ack_date);
  }
}

// Hooks the process's reader into the store when the library is loaded. The store's journal of
// calls is the stand-in's aid to tests; a front-end on the feed runs for days and makes millions
// of calls, which the journal would keep (growing without bound, and pausing the host's calls
// each time it grows): it is off here.
struct Hook {
  Hook() {
    riveder::EnableJournal(false);
    // Only the pointer is handed over here. The reading thread is created by the first call of
    // Start, not by loading the library.
    Store::Get().source.store(&StreamReader::Get());
  }
} hook;

}  // namespace

// One instrument as the reader holds it. Owned and used by the reader thread alone.
struct StreamReader::Instrument {
  // Set when defined.
  std::string code;
  std::string trades_key;
  std::string hist_key;
  InstrumentDef def;
  std::string def_text;              // as Redis holds it; a different text redefines the instrument
  std::unique_ptr<MarketFeed> feed;  // instrument 0 of its own feed; rebuilt by a reload

  bool subscribed = false;  // the host holds a subscription: the stream is read
  bool check_trim = false;  // before the next read: did the stream lose entries not yet read?

  // Where the reading stands.
  StreamId last;                    // the newest entry applied or skipped
  std::int32_t open_day = 0;        // the day whose trades are being read; 0 between days
  std::int32_t ended_day = 0;       // the newest day ended (or reloaded from the history)
  std::uint64_t next_seq = 1;       // the sequence the open day's next entry must have
  bool day_incomplete = false;      // the open day lost trades: its end takes Redis's history
  bool loose_sequence = false;      // after a lost entry of the open day: any later entry follows
  bool history_from_redis = false;  // the feed's own history is not the whole history any more
  bool accept_any_start = false;    // after a reload: the next day may start past its first entry
  StreamId waiting;                 // the first entry the host's limit holds back; 0-0: none
  bool reload_pending = false;      // a change that was not incremental, not yet published
  // Trades the feed accepted. The count is kept through reloads and redefinitions, so trades read
  // a second time after a reload are counted a second time.
  std::int64_t trades = 0;
};

StreamReader::StreamReader() = default;

// The store's pointer is cleared only if it still names this reader, so a source set by someone
// else stays in place. Stop then joins the thread before the members it uses are destroyed.
StreamReader::~StreamReader() {
  StoreSource* self = this;
  Store::Get().source.compare_exchange_strong(self, nullptr);
  Stop();
}

StreamReader& StreamReader::Get() {
  static StreamReader reader;
  return reader;
}

// The first call reads the address and starts the thread. Each call then waits, up to the start
// time-out, until the first attempt to connect and load is over or a stop is asked for. True means
// connected with at least one usable definition; after false the thread may still get there later
// by itself.
bool StreamReader::Start() {
  std::string bad_address;
  {
    std::unique_lock<std::mutex> lock(state_mu_);
    if (!started_) {
      started_ = true;
      std::string error;
      const std::optional<FeedAddress> address = FeedAddressFromEnvironment(&error);
      if (!address) {
        // No thread: the store stays empty, so every symbol is unknown.
        last_error_ = error;
        first_load_done_ = true;
        bad_address = error;
      } else {
        address_ = *address;
        address_text_ = address->Display();
        thread_ = std::thread(&StreamReader::Run, this);
      }
    }
    if (bad_address.empty()) {
      // The wait releases state_mu_, which Run needs to set first_load_done_.
      state_cv_.wait_for(lock, std::chrono::milliseconds(timing_.start_wait),
                         [this] { return first_load_done_ || stop_.load(); });
    }
    if (first_load_done_) ready_.store(true, std::memory_order_release);
  }
  // Message takes state_mu_ itself, so the text is carried out of the locked block and reported
  // here.
  if (!bad_address.empty()) Message(bad_address);
  return connected_.load() && definitions_loaded_.load();
}

void StreamReader::Stop() {
  {
    std::lock_guard<std::mutex> lock(state_mu_);
    // Set under the mutex although it is atomic: a waiter that has just tested its condition but
    // is not asleep yet would otherwise miss the wake-up below.
    stop_ = true;
    connection_.Interrupt();
  }
  state_cv_.notify_all();
  { std::lock_guard<std::mutex> lock(notify_mu_); }
  // Taking and releasing notify_mu_ just before serves the same end for Wait and WaitIdle: a
  // thread between its test of stop_ and its sleep holds that mutex, so this notice comes after it
  // sleeps.
  notify_cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Returns early when a stop is asked for, so a long back-off does not delay the join in Stop.
void StreamReader::SleepInterruptible(int ms) {
  std::unique_lock<std::mutex> lock(state_mu_);
  state_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
}

// The sink is copied under the lock but called without it, so it may call functions here that lock
// state_mu_. For the same reason no caller may hold state_mu_. Without a sink the line goes to
// stderr.
void StreamReader::Message(const std::string& line) {
  void (*sink)(const char*, void*) = nullptr;
  void* context = nullptr;
  {
    std::lock_guard<std::mutex> lock(state_mu_);
    sink = sink_;
    context = sink_context_;
  }
  if (sink != nullptr) {
    sink(line.c_str(), context);
  } else {
    std::fprintf(stderr, "riveder-redis: %s\n", line.c_str());
  }
}

void StreamReader::Malformed(const std::string& line, bool count) {
  // ApplyTrades passes false for a trade the feed refused, which it has already counted in
  // refused_.
  if (count) malformed_.fetch_add(1);
  int shown = 0;
  {
    std::lock_guard<std::mutex> lock(state_mu_);
    shown = messages_shown_ < kMessagesShown + 1 ? ++messages_shown_ : messages_shown_;
  }
  if (shown <= kMessagesShown) {
    Message(line);
  } else if (shown == kMessagesShown + 1) {
    Message("more malformed entries are skipped without a word; the feed status counts them");
  }
}

void StreamReader::SetError(const std::string& error) {
  std::lock_guard<std::mutex> lock(state_mu_);
  last_error_ = error;
}

void StreamReader::SetMessageSink(void (*sink)(const char*, void*), void* context) {
  // Both values change under one lock, so Message never pairs a new sink with an old context.
  std::lock_guard<std::mutex> lock(state_mu_);
  sink_ = sink;
  sink_context_ = context;
}

// The thread's body: connect with back-off, then alternate between looking up the subscriptions
// and one read round. A failed round leads back to connecting; the instruments keep their
// positions, so reading goes on from there.
void StreamReader::Run() {
  // A write to a connection the server or a stop closed must fail with EPIPE on this thread, not
  // end the host's process: SIGPIPE is blocked here (it is raised on the writing thread).
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  int backoff = 0;
  while (!stop_.load()) {
    if (!connection_.connected()) {
      connected_.store(false);
      if (!Connect()) {
        {
          std::lock_guard<std::mutex> lock(state_mu_);
          // Set after a failed attempt too, or Start would sit out its whole wait while Redis
          // cannot be reached.
          first_load_done_ = true;
        }
        state_cv_.notify_all();
        // Doubles from the first value up to the last: with 100 and 1000 the waits would be 100,
        // 200, 400, 800, 1000, 1000. A successful connection starts the row again.
        backoff =
            backoff == 0 ? timing_.first_backoff : std::min(backoff * 2, timing_.last_backoff);
        SleepInterruptible(backoff);
        continue;
      }
      backoff = 0;
      {
        std::lock_guard<std::mutex> lock(state_mu_);
        first_load_done_ = true;
      }
      state_cv_.notify_all();
    }
    // Looked up before each read, so a new subscription is taken up at the latest once the current
    // blocking read returns.
    PollSubscriptions();
    if (!ReadRound() || !connection_.connected()) {
      connected_.store(false);
      const std::string error = connection_.error();
      // A stop interrupts the connection on purpose; leaving here keeps that from being reported
      // as a loss.
      if (stop_.load()) break;
      SetError(error);
      Message("lost the connection (" + error + "); reconnecting");
      // Remembered so that Connect stays silent if its first new attempt fails with the same text.
      shown_error_ = error;
    }
  }
  connection_.Close();
  connected_.store(false);
}

bool StreamReader::Connect() {
  // A read may rightly stay unanswered for the whole block time, so the time allowed for a reply
  // is the block time plus some slack. Without the slack a quiet market would look like a dead
  // connection.
  if (!connection_.Open(address_, timing_.connect_timeout, timing_.block + timing_.reply_slack)) {
    const std::string error = connection_.error();
    SetError(error);
    // The same error in a row of attempts is reported once; a different one is reported again.
    if (error != shown_error_) {
      Message(error + (ever_connected_ ? "; trying again" : "; trying again with back-off"));
      shown_error_ = error;
    }
    return false;
  }
  if (ever_connected_) {
    reconnects_.fetch_add(1);
    Message("connected again to " + address_.Display() +
            "; reading on after the last entries read");
  }
  ever_connected_ = true;
  shown_error_.clear();
  SetError("");
  // Definitions come before connected_ is set, so Start does not return true on a connection whose
  // definitions have not been fetched.
  if (!LoadDefinitions()) return false;
  connected_.store(true);
  // Entries may have been removed while the connection was down, so each stream being read is
  // checked before reading on.
  for (auto& [code, in] : instruments_) {
    if (in->subscribed) in->check_trim = true;
  }
  return true;
}

bool StreamReader::NewFeed(Instrument& in, std::int32_t reference) {
  in.feed = std::make_unique<MarketFeed>();
  // The new feed holds this one instrument, so its index must come back as 0, the index Trade and
  // TradesToday are later called with. Any other result means the feed did not take it.
  return in.feed->AddInstrument(in.def.def, in.def.lot_size, reference) == 0;
}

// Runs at every connect and at each "defs" control entry. All three replies are fetched before
// anything is changed, so a connection lost midway leaves the instruments as they were. False
// means just that loss; bad definitions are skipped and the rest still load. An instrument that is
// gone from Redis is kept.
bool StreamReader::LoadDefinitions() {
  Reply market = connection_.Command({"HGETALL", MarketKey()});
  if (!market) return false;
  Reply defs = connection_.Command({"HGETALL", InstrumentsKey()});
  if (!defs) return false;
  Reply spread = connection_.Command({"GET", SpreadKey()});
  if (!spread) return false;

  std::string zone;
  if (market.IsArray()) {
    const std::vector<std::string_view> fields = Fields(market.get());
    zone = std::string(Field(fields, "zone"));
  }
  struct Decoded {
    std::string code;
    std::string text;
    InstrumentDef def;
  };
  std::vector<Decoded> decoded;
  if (defs.IsArray()) {
    const std::vector<std::string_view> fields = Fields(defs.get());
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
      Decoded d;
      d.code = std::string(fields[i]);
      d.text = std::string(fields[i + 1]);
      std::string why;
      // The text last turned down is kept per code, so an unchanged bad definition is not reported
      // again at the next load, while a changed one is judged and reported anew.
      const bool known_bad = rejected_[d.code] == d.text;
      if (!DecodeInstrument(d.text, &d.def, &why)) {
        rejected_[d.code] = d.text;
        if (known_bad) continue;
        Malformed("the definition of '" + d.code + "' in " + InstrumentsKey() +
                  " is skipped: " + why);
        continue;
      }
      // The stream and history keys are built from the hash's field name, so a definition that
      // names another instrument would tie one instrument's trades to another's terms.
      if (d.def.def.code != d.code) {
        rejected_[d.code] = d.text;
        if (known_bad) continue;
        Malformed("the definition under '" + d.code + "' in " + InstrumentsKey() +
                  " is of instrument '" + d.def.def.code + "'; skipped");
        continue;
      }
      decoded.push_back(std::move(d));
    }
  }
  std::vector<NQService::SpreadRule> rules;
  bool rules_given = false;
  const std::string_view spread_bytes = spread.Text();
  // A missing key or an error reply leaves the present rules alone. A value that is there but
  // empty counts as given and sets an empty list.
  if (!spread.IsNil() && !spread.IsError()) {
    // The value is a plain run of SpreadRule structs copied byte for byte, so its writer must use
    // the same layout. If a row took 24 bytes, a value of 50 would leave 2 over and be turned
    // down.
    if (spread_bytes.size() % sizeof(NQService::SpreadRule) != 0) {
      Malformed(SpreadKey() + " holds " + std::to_string(spread_bytes.size()) +
                " bytes, not whole spread rule rows; the spread rules are left as they were");
    } else {
      rules.resize(spread_bytes.size() / sizeof(NQService::SpreadRule));
      if (!rules.empty()) std::memcpy(rules.data(), spread_bytes.data(), spread_bytes.size());
      rules_given = true;
    }
  }

  std::vector<Instrument*> changed;
  std::vector<std::string> not_taken;  // reported once the store is let go
  {
    // One step for the host: every definition and the spread rules, or none yet.
    const StoreHold hold;
    if (rules_given) SetSpreadRules(rules);
    for (Decoded& d : decoded) {
      auto it = instruments_.find(d.code);
      // An unchanged text keeps the feed and the reading position. Without this test each
      // reconnect would read every stream again from its start.
      if (it != instruments_.end() && it->second->def_text == d.text) continue;
      const bool redefined = it != instruments_.end();
      if (!redefined) {
        auto made = std::make_unique<Instrument>();
        made->code = d.code;
        made->trades_key = TradesKey(d.code);
        made->hist_key = HistKey(d.code);
        // A plain pointer to an object the other map owns. It stays valid because a redefinition
        // assigns into the same object and never replaces it.
        by_key_[made->trades_key] = made.get();
        it = instruments_.emplace(d.code, std::move(made)).first;
      }
      // A new or changed definition starts the instrument afresh, from its stream's first entry.
      Instrument& in = *it->second;
      // Built apart and moved over the old one, so whatever is not copied here, such as the
      // position, the open day or a waiting entry, falls back to its default.
      Instrument fresh;
      fresh.code = in.code;
      fresh.trades_key = in.trades_key;
      fresh.hist_key = in.hist_key;
      fresh.def = std::move(d.def);
      fresh.def_text = std::move(d.text);
      fresh.subscribed = in.subscribed;
      fresh.check_trim = in.subscribed;
      fresh.trades = in.trades;
      in = std::move(fresh);
      if (!NewFeed(in, in.def.reference_price)) {
        // A null feed marks an instrument that is not read; the loops over the instruments test
        // for it. Its def_text stays, so the same refused text is not tried again at the next
        // load.
        in.feed.reset();
        not_taken.push_back(in.code);
        continue;
      }
      in.reload_pending = true;
      changed.push_back(&in);
    }
  }
  for (const std::string& code : not_taken) {
    Malformed("the market feed does not take instrument '" + code + "'; its stream is not read");
  }
  int count = 0;
  for (const auto& [code, in] : instruments_) count += in->feed ? 1 : 0;
  // Counts only instruments with a feed, so refused ones do not show in the status.
  instrument_count_.store(count);
  if (count > 0) definitions_loaded_.store(true);
  {
    std::lock_guard<std::mutex> lock(state_mu_);
    if (!zone.empty()) time_zone_ = zone;
  }
  if (!changed.empty()) Publish(changed);
  return true;
}

// Copies the host's subscriptions from the store into the instruments. One that loses its last
// subscription keeps its position and feed, and goes on from there when it is subscribed again.
void StreamReader::PollSubscriptions() {
  Store& store = Store::Get();
  int subscribed = 0;
  // Held over the whole loop, so the symbols found and their counts do not change while they are
  // looked at.
  const StoreHold hold;
  for (auto& [code, in] : instruments_) {
    if (!in->feed) continue;
    const Symbol* sym = store.FindCode(code);
    const bool active = sym != nullptr && Subscribed(*sym);
    if (active && !in->subscribed) {
      // Nobody read the stream while it was unsubscribed, so entries past the old position may
      // have gone.
      in->check_trim = true;
      // A stream newly read is not read through yet.
      session_ended_.store(false);
    }
    in->subscribed = active;
    subscribed += active ? 1 : 0;
  }
  subscribed_count_.store(subscribed);
}

// Compares the newest id deleted from the stream with the last one read. If the reader stands at
// D-900 and D-950 has been deleted, something vanished unread and the instrument is reloaded; a
// deletion at or before D-900 concerns entries already dealt with. False means the connection
// failed.
bool StreamReader::CheckTrimmed(Instrument& in) {
  in.check_trim = false;
  Reply info = connection_.Command({"XINFO", "STREAM", in.trades_key});
  if (!info) return false;
  if (!info.IsArray()) return true;  // no such stream yet: nothing was published
  const std::vector<std::string_view> fields = Fields(info.get());
  const std::optional<StreamId> deleted = StreamId::Parse(Field(fields, "max-deleted-entry-id"));
  if (deleted && *deleted > in.last) {
    std::vector<Instrument*> changed{&in};
    if (!Reload(in,
                "entries up to " + deleted->Text() + " were removed from " + in.trades_key +
                    " before this reader read them",
                StreamId{})) {
      return false;
    }
    Publish(changed);
  }
  return true;
}

// One round: check streams for lost entries, let go of those the limit now allows, send one
// blocking read for the control stream and every stream not held back, then apply the reply. False
// sends Run back to its connection test; an error answer from the server is waited out and returns
// true.
bool StreamReader::ReadRound() {
  for (auto& [code, in] : instruments_) {
    if (in->feed && in->subscribed && in->check_trim && !CheckTrimmed(*in)) return false;
  }
  // A stream held back by the limit is left out of the read until the limit lets its next entry
  // pass; then it is read again from that entry.
  const Limit limit = CurrentLimit();
  std::vector<Instrument*> released;
  for (auto& [code, in] : instruments_) {
    if (in->waiting != StreamId{} && limit.Allows(in->waiting)) {
      in->waiting = StreamId{};
      released.push_back(in.get());
    }
  }
  // Sent now because the read below may block, and Changes would go on showing these instruments
  // as waiting.
  Publish(released);
  bool holding = false;
  std::uint64_t round = 0;
  {
    std::lock_guard<std::mutex> lock(notify_mu_);
    // Numbered before the read is sent, so WaitIdle can tell a read begun after its call from one
    // already under way.
    round = ++rounds_started_;
  }
  const std::string block = std::to_string(timing_.block);
  const std::string control_key = ControlKey();
  std::vector<std::string> ids;
  std::vector<std::string_view> args = {"XREAD", "COUNT",   kReadCount, "BLOCK",
                                        block,   "STREAMS", control_key};
  std::vector<const Instrument*> reading;
  for (const auto& [code, in] : instruments_) {
    if (!in->feed || !in->subscribed) continue;
    if (in->waiting != StreamId{}) {
      holding = true;
      continue;
    }
    reading.push_back(in.get());
  }
  ids.reserve(reading.size() + 1);
  ids.push_back(control_last_.Text());
  for (const Instrument* in : reading) {
    args.push_back(in->trades_key);
    ids.push_back(in->last.Text());
  }
  // XREAD takes all the keys first and then one id per key in the same order. The list of
  // arguments holds views only, so the ids are complete before they are viewed: a vector that grew
  // later could move its strings and leave the views dangling.
  for (const std::string& id : ids) args.push_back(id);

  Reply reply = connection_.Command(args);
  if (!reply) return false;
  if (reply.IsError()) {
    const std::string why(reply.Text());
    SetError(address_.Display() + ": " + why);
    Message("reading the streams failed: " + why);
    // The connection still works after an error answer, so without this pause the loop would
    // repeat the failing read at full speed.
    SleepInterruptible(timing_.last_backoff);
    return true;
  }
  if (!reply.IsArray()) {
    // Nothing new within the block time: every stream read is read through, and every other one
    // is held back by the limit.
    {
      std::lock_guard<std::mutex> lock(notify_mu_);
      idle_through_ = round;
      // The end entry alone is not enough. The session counts as ended once the end was seen, a
      // read found nothing more, and no stream is still held back.
      if (session_end_seen_ && !holding) session_ended_.store(true);
    }
    notify_cv_.notify_all();
    return true;
  }
  std::vector<Instrument*> changed;
  const redisReply* streams = reply.get();
  for (std::size_t s = 0; s < streams->elements; ++s) {
    const redisReply* stream = streams->element[s];
    // Each element of the reply is a pair: the stream's key and the list of its entries.
    if (stream->type != REDIS_REPLY_ARRAY || stream->elements != 2) continue;
    const std::string key(ReplyText(stream->element[0]));
    const redisReply* entries = stream->element[1];
    if (entries->type != REDIS_REPLY_ARRAY) continue;
    if (key == control_key) {
      for (std::size_t e = 0; e < entries->elements; ++e) ApplyControl(entries->element[e]);
      // ApplyControl does not report whether loading the definitions worked, so a lost connection
      // is noticed here.
      if (!connection_.connected()) return false;
      continue;
    }
    const auto it = by_key_.find(key);
    if (it == by_key_.end() || !it->second->feed) continue;
    Instrument& in = *it->second;
    for (std::size_t e = 0; e < entries->elements; ++e) {
      const redisReply* entry = entries->element[e];
      if (const std::optional<StreamId> held = HeldBack(entry, in, limit)) {
        // This entry and the rest of the reply wait for the host; they are read again later.
        in.waiting = *held;
        if (std::find(changed.begin(), changed.end(), &in) == changed.end()) changed.push_back(&in);
        break;
      }
      entries_.fetch_add(1);
      // False means the instrument was reloaded or the connection failed. The rest of this reply
      // was fetched for the old position, so it is dropped and read again from the new one.
      if (!ApplyEntry(in, entry, &changed)) break;
      // A long reply is made known as it is applied, not only at its end.
      if ((e + 1) % kEntriesPerNotice == 0) {
        // A full reply of 500 entries gives notices after entries 32, 64 and so on up to 480; the
        // remaining 20 go out with a later one.
        Publish(changed);
        changed.clear();
      }
    }
    if (!connection_.connected()) {
      // What was applied before the connection broke is in the store already, so the host is told
      // of it.
      Publish(changed);
      return false;
    }
  }
  Publish(changed);
  return true;
}

StreamReader::Limit StreamReader::CurrentLimit() const {
  const std::int64_t packed = limit_.load();
  Limit limit;
  if (packed >= 0) {
    limit.on = true;
    limit.date = static_cast<std::int32_t>(packed / 2);
    limit.day_ends = packed % 2 == 1;
  }
  return limit;
}

// Date and flag share one number, so the reader can never see a new date with an old flag. Date
// 150 with day ends is stored as 301, and 301 / 2 gives 150 with remainder 1; any negative date
// turns the limit off. The reader is not woken: the new limit counts from its next round.
void StreamReader::SetLimit(std::int32_t date, bool day_ends) {
  limit_.store(date < 0 ? -1 : std::int64_t{date} * 2 + (day_ends ? 1 : 0));
}

void StreamReader::ApplyControl(const redisReply* entry) {
  if (entry->type != REDIS_REPLY_ARRAY || entry->elements != 2) return;
  const std::optional<StreamId> id = StreamId::Parse(ReplyText(entry->element[0]));
  if (!id) return;
  // Moved on before the entry is acted on. If loading the definitions then fails with the
  // connection, nothing is missed, as Connect loads them again.
  control_last_ = *id;
  const std::vector<std::string_view> fields = Fields(entry->element[1]);
  const std::string_view ev = Field(fields, "ev");
  // A control entry carries its trading day in the first part of its id. A larger number, such as
  // an id Redis made from the clock, gives 0, which changes nothing in the "day" branch.
  const auto date = id->ms <= 99991231 ? static_cast<std::int32_t>(id->ms) : 0;
  if (ev == "defs") {
    LoadDefinitions();
  } else if (ev == "end") {
    // Only noted here: the trade streams may still hold unread entries, so ReadRound decides when
    // the session has ended.
    session_end_seen_ = true;
    end_date_.store(date);
  } else if (ev == "day") {
    // The larger date wins, so an older day entry cannot move the closed date back.
    closed_date_.store(std::max(closed_date_.load(), date));
    if (date > end_date_.load()) {
      // A day after the session's end: the publisher went on.
      session_end_seen_ = false;
      session_ended_.store(false);
      end_date_.store(0);
    }
  }
}

std::optional<StreamId> StreamReader::HeldBack(const redisReply* entry, const Instrument& in,
                                               const Limit& limit) {
  if (!limit.on || entry->type != REDIS_REPLY_ARRAY || entry->elements != 2) return std::nullopt;
  const std::optional<StreamId> id = StreamId::Parse(ReplyText(entry->element[0]));
  // Entries already read or not dated by a trading day are let through, so that ApplyEntry can
  // drop or report them. Holding one back would block its stream over an entry that will not be
  // applied.
  if (!id || *id <= in.last || id->ms == 0 || id->ms > 99991231 || limit.Allows(*id)) {
    return std::nullopt;
  }
  return id;
}

// Checks the id, then hands the entry on by its kind. True means go on with the next entry of the
// reply, also after a skipped one; false means the rest of the reply must be dropped.
bool StreamReader::ApplyEntry(Instrument& in, const redisReply* entry,
                              std::vector<Instrument*>* changed) {
  const auto mark = [&] {
    if (std::find(changed->begin(), changed->end(), &in) == changed->end()) {
      changed->push_back(&in);
    }
  };
  if (entry->type != REDIS_REPLY_ARRAY || entry->elements != 2) {
    Malformed(in.trades_key + ": an entry that is not an id with fields; skipped");
    return true;
  }
  const std::string_view id_text = ReplyText(entry->element[0]);
  const std::optional<StreamId> id = StreamId::Parse(id_text);
  if (!id) {
    Malformed(in.trades_key + ": entry id '" + std::string(id_text) + "' is not ms-seq; skipped");
    return true;
  }
  // An entry at or before the position was applied or covered by a reload; applying it again would
  // count its trades twice.
  if (*id <= in.last) return true;
  if (id->ms == 0 || id->ms > 99991231) {
    Malformed(in.trades_key + ": entry " + id->Text() + " is not dated by a trading day; skipped");
    // The position moves past the bad entry, or every later read would return it again.
    in.last = *id;
    return true;
  }
  const std::vector<std::string_view> fields = Fields(entry->element[1]);
  const bool go_on = id->IsDayEnd() ? ApplyDayEnd(in, *id, fields) : ApplyTrades(in, *id, fields);
  // Marked even when the result is false, because a reload has changed the instrument as well.
  mark();
  return go_on;
}

// The sequence in an entry's id is the number of its first trade within the day. After D-1 with 3
// trades the next entry must be D-4; D-6 would mean that trades 4 and 5 are missing, which calls
// for a reload unless the sequence is loose.
bool StreamReader::ApplyTrades(Instrument& in, StreamId id,
                               const std::vector<std::string_view>& fields) {
  const auto date = static_cast<std::int32_t>(id.ms);
  bool has_prev = false;
  const std::string_view prev_text = Field(fields, "prev", &has_prev);
  // No day ended has this number, so a first entry without the field prev cannot pass as the
  // follower of the previous day.
  std::int32_t prev = -1;
  if (has_prev) ParseInt32(prev_text, &prev);

  bool partial = false;
  if (in.open_day == date &&
      (id.seq == in.next_seq || (in.loose_sequence && id.seq > in.next_seq))) {
    // The open day goes on.
  } else if (in.open_day == 0 && date > in.ended_day && id.seq == 1 && prev == in.ended_day) {
    // A new day, right after the previous one.
  } else if (in.open_day == 0 && date > in.ended_day && in.accept_any_start) {
    // Even after a reload the day is complete if it starts with trade 1 and names the day last
    // ended as the one before it.
    partial = id.seq != 1 || prev != in.ended_day;
  } else {
    const std::string after = in.last == StreamId{} ? "the stream's start" : in.last.Text();
    Reload(in,
           "entry " + id.Text() + " does not follow " + after + ": entries of " + in.trades_key +
               " were removed before this reader read them",
           StreamId{});
    // The entry itself was not applied. It is met again if the reload leaves the position before
    // it.
    return false;
  }
  in.accept_any_start = false;
  if (partial) {
    Message(in.code + ": day " + std::to_string(date) + " starts at entry " + id.Text() +
            "; its earlier entries were removed before this reader read them, so the day's ticks "
            "and minutes lack them; its history comes from Redis at its end");
    in.day_incomplete = true;
    in.loose_sequence = true;
  }
  in.open_day = date;
  // Moved on before the trades are parsed, so an unreadable entry is reported once and not fetched
  // again.
  in.last = id;

  bool has_trades = false;
  const std::string_view text = Field(fields, "tr", &has_trades);
  static thread_local std::vector<EntryTrade> trades;
  std::string why = "no field tr";
  if (!has_trades || !ParseTrades(text, &trades, &why)) {
    Malformed(in.code + ": entry " + id.Text() + " of " + in.trades_key + " is skipped: " + why);
    in.day_incomplete = true;
    in.loose_sequence = true;
    // How many trades the entry held is unknown, so this is the lowest number that can follow;
    // loose_sequence accepts any higher one.
    in.next_seq = id.seq + 1;
    return true;
  }
  std::int64_t applied = 0;
  for (std::size_t k = 0; k < trades.size(); ++k) {
    const EntryTrade& t = trades[k];
    FeedTrade ft;
    ft.trading_date = date;
    ft.trading_seconds = t.seconds;
    ft.time_stamp = t.time_stamp;
    ft.price = t.price;
    ft.volume = t.volume;
    ft.bid = t.bid;
    ft.ask = t.ask;
    if (in.feed->Trade(0, ft)) {
      ++applied;
      continue;
    }
    refused_.fetch_add(1);
    in.day_incomplete = true;
    Malformed(in.code + ": the market feed refused trade " + std::to_string(k + 1) + " of entry " +
                  id.Text() + " (" + std::string(text.substr(0, 80)) + ")",
              false);
  }
  in.trades += applied;
  trades_.fetch_add(applied);
  // Counts every trade in the entry, refused ones included, since the numbering comes from the
  // publisher. Entry D-10 with 5 trades of which 1 is refused gives 15 here, while only 4 are
  // added to the totals.
  in.next_seq = id.seq + trades.size();
  return true;
}

// Closes the open day, either from what the feed built itself or from the history in Redis. False
// leaves the rest of the reply unread, after a reload or a failed history read.
bool StreamReader::ApplyDayEnd(Instrument& in, StreamId id,
                               const std::vector<std::string_view>& fields) {
  const auto date = static_cast<std::int32_t>(id.ms);
  if (in.open_day != date) {
    // None of the day's trades were read, or the previous day's end is gone: the history knows.
    Reload(in,
           "day " + std::to_string(date) + " ended in " + in.trades_key +
               (in.open_day == 0 ? " but none of its trades were read"
                                 : " while day " + std::to_string(in.open_day) + " had not ended"),
           id);
    return false;
  }
  bool has_count = false;
  std::int64_t count = -1;
  const std::string_view count_text = Field(fields, "end", &has_count);
  if (!has_count || !ParseInt64(count_text, &count)) {
    Malformed(in.code + ": the day end " + id.Text() + " carries no trade count");
  } else if (!in.day_incomplete && static_cast<std::uint64_t>(count) != in.next_seq - 1) {
    Message(in.code + ": day " + std::to_string(date) + " ended with " + std::to_string(count) +
            " trades where this reader read " + std::to_string(in.next_seq - 1) +
            "; its history comes from Redis");
    in.day_incomplete = true;
  }

  // Once an instrument's history has come from Redis, the feed knows only the days since, so each
  // later day end takes this second path too.
  if (!in.history_from_redis && !in.day_incomplete) {
    in.feed->EndDay();
  } else {
    std::vector<DayHistory> days;
    // A history entry has the day as its id with sequence 0, so the range covers one entry. If the
    // read fails, nothing of the day has been closed and the position has not moved: the day end
    // is read again after reconnecting.
    if (!ReadHistory(in, {id.ms, 0}, {id.ms, 0}, &days)) return false;
    if (days.empty()) {
      Message(in.code + ": Redis holds no history entry for day " + std::to_string(date) +
              "; that day's history holds what this reader read");
      in.feed->EndDay();
    } else {
      const DayHistory& day = days.back();
      // The day's end and its history from Redis as one step: the history the store held before
      // (Redis's, through the previous day) stays, and the day's records replace what this feed
      // wrote for it.
      const StoreHold hold;
      // Copied before EndDay, which writes the day's records from the feed's own shorter history.
      std::array<std::vector<std::uint8_t>, kPeriods> before;
      for (int p = 1; p <= kPeriods; ++p)
        before[static_cast<std::size_t>(p - 1)] = HistRecords(in.code, p);
      in.feed->EndDay();
      FeedBatch batch(FeedSymbol(in.code));
      for (int p = 1; p <= kPeriods; ++p) {
        // Starting at record 1 puts the whole earlier history back; ApplyHistory then lays the
        // day's records over it, so the order of the two matters.
        batch.PutHistRecords(p, 1, before[static_cast<std::size_t>(p - 1)]);
      }
      ApplyHistory(batch, day);
      batch.SetQuoteRecord(AsBytes(day.quote));
      in.history_from_redis = true;
    }
  }
  in.ended_day = date;
  in.open_day = 0;
  in.next_seq = 1;
  in.day_incomplete = false;
  in.loose_sequence = false;
  in.last = id;
  // The records of the day were closed or replaced, so the host is told to load afresh rather than
  // to add to what it has.
  in.reload_pending = true;
  return true;
}

// Fetches the range page by page and fills out with the days, oldest first. False means a lost
// connection. A malformed entry ends the reading with true, and out then holds the days before it,
// so no later day is placed after a missing one.
bool StreamReader::ReadHistory(const Instrument& in, StreamId from, StreamId to,
                               std::vector<DayHistory>* out) {
  out->clear();
  std::string start = from.Text();
  const std::string end = to.Text();
  const std::string count = std::to_string(kHistoryPage);
  while (true) {
    Reply reply = connection_.Command({"XRANGE", in.hist_key, start, end, "COUNT", count});
    if (!reply) return false;
    if (!reply.IsArray()) return true;
    const redisReply* entries = reply.get();
    for (std::size_t e = 0; e < entries->elements; ++e) {
      const redisReply* entry = entries->element[e];
      if (entry->type != REDIS_REPLY_ARRAY || entry->elements != 2) continue;
      const std::string_view id_text = ReplyText(entry->element[0]);
      const std::optional<StreamId> id = StreamId::Parse(id_text);
      if (!id || id->ms == 0 || id->ms > 99991231) {
        Malformed(in.hist_key + ": history entry '" + std::string(id_text) +
                  "' is not dated by a trading day; the history stops before it");
        return true;
      }
      DayHistory day;
      std::string why;
      if (!DecodeHistory(static_cast<std::int32_t>(id->ms), Fields(entry->element[1]), &day,
                         &why)) {
        Malformed(in.hist_key + ": history entry " + id->Text() + " is malformed (" + why +
                  "); the history stops before it");
        return true;
      }
      out->push_back(std::move(day));
      // The bracket leaves this id out of the next range, so the next page begins just after the
      // last entry decoded.
      start = "(" + id->Text();
    }
    // A page that is not full is the last. If the history ends exactly on a page of 64, one more
    // call returns an empty page.
    if (entries->elements < kHistoryPage) return true;
  }
}

// Rebuilds the instrument from the history in Redis and chooses where in the stream to go on.
// Everything is read before anything is changed, so false leaves the instrument as it was. A
// skip_through other than 0-0 names a day end that the new position must not fall before.
bool StreamReader::Reload(Instrument& in, const std::string& why, StreamId skip_through) {
  Message(in.code + ": " + why + "; reloading its history from Redis");
  std::vector<DayHistory> days;
  if (!ReadHistory(in, {0, 1}, {99991231, kDayEndSequence}, &days)) return false;
  // Where to read on: when the stream still holds a whole day from its first entry, the history of
  // the days before it and that day's trades (so the day's records are built again, trade by
  // trade); otherwise all the history Redis holds, and on after it.
  std::size_t through = days.size();
  bool whole_day = false;
  if (skip_through == StreamId{}) {
    Reply first = connection_.Command({"XRANGE", in.trades_key, "-", "+", "COUNT", "1"});
    if (!first) return false;
    if (first.IsArray() && first.get()->elements == 1 &&
        first.get()->element[0]->type == REDIS_REPLY_ARRAY &&
        first.get()->element[0]->elements == 2) {
      const redisReply* entry = first.get()->element[0];
      const std::optional<StreamId> id = StreamId::Parse(ReplyText(entry->element[0]));
      const std::vector<std::string_view> fields = Fields(entry->element[1]);
      std::int32_t prev = -1;
      bool has_prev = false;
      const std::string_view prev_text = Field(fields, "prev", &has_prev);
      if (id && id->seq == 1 && has_prev && ParseInt32(prev_text, &prev)) {
        std::size_t n = 0;
        while (n < days.size() && days[n].date <= prev) ++n;
        // Suppose the history holds days 1 to 5 and the stream starts with the first trade of day
        // 5, whose prev is 4. Then n is 4: days 1 to 4 are kept and day 5 is built again from its
        // trades. If day 4 were not in the history there would be a gap, so this path is not
        // taken. A prev of 0 means no day came before.
        if (prev == 0 || (n > 0 && days[n - 1].date == prev)) {
          through = n;
          whole_day = true;
        }
      }
    }
  }
  days.resize(through);
  const std::int32_t newest = days.empty() ? 0 : days.back().date;
  // The new feed starts from the close of the last day kept, or from the definition's price when
  // no day is kept.
  const std::int32_t reference = days.empty() ? in.def.reference_price : days.back().close;
  bool taken = false;
  {
    // Held from the new feed to the last record, so the host does not see the instrument with its
    // history half filled.
    const StoreHold hold;
    taken = NewFeed(in, reference);
    if (taken) {
      FeedBatch batch(FeedSymbol(in.code));
      for (const DayHistory& day : days) ApplyHistory(batch, day);
      // The quote record is not built up day by day; the newest day's is enough.
      if (!days.empty()) batch.SetQuoteRecord(AsBytes(days.back().quote));
    }
  }
  if (!taken) Malformed("the market feed does not take instrument '" + in.code + "' again");
  // A day's end sorts after all of its trades, so reading goes on with the next day. With history
  // through day 4 and a skip through the end of day 5, the position and ended_day both stand at
  // day 5, and day 6 with prev 5 follows on.
  in.last = std::max(newest == 0 ? StreamId{} : StreamId::DayEnd(newest), skip_through);
  in.ended_day = newest;
  if (skip_through.IsDayEnd()) {
    in.ended_day = std::max(in.ended_day, static_cast<std::int32_t>(skip_through.ms));
  }
  in.open_day = 0;
  in.next_seq = 1;
  in.day_incomplete = false;
  in.loose_sequence = false;
  in.history_from_redis = true;
  // Without this a stream whose early entries are gone would fail the sequence test again right
  // after the reload, and be reloaded over and over.
  in.accept_any_start = !whole_day;
  // A held entry that lies past the new position is found and held again by the next read.
  in.waiting = StreamId{};
  in.reload_pending = true;
  reloads_.fetch_add(1);
  Message(in.code + ": reloaded " + std::to_string(days.size()) + " days of history" +
          (newest != 0 ? " through " + std::to_string(newest) : std::string()) +
          "; reading on after entry " + in.last.Text());
  return true;
}

// Records each instrument's latest state under one new serial and wakes the waiting host threads.
// Copying it into changes_ lets them look without touching the reader's own objects. An empty list
// wakes nobody.
void StreamReader::Publish(const std::vector<Instrument*>& changed) {
  if (changed.empty()) return;
  {
    std::lock_guard<std::mutex> lock(notify_mu_);
    ++serial_;
    for (Instrument* in : changed) {
      // Overwritten by each notice: a host that looks seldom gets the newest state, not every step
      // on the way.
      ChangeInfo& c = changes_[in->code];
      c.serial = serial_;
      if (in->reload_pending) {
        // Kept apart from the serial, so a reload stays visible to a host that looks only after
        // later, ordinary changes.
        c.reload_serial = serial_;
        in->reload_pending = false;
      }
      c.open_date = in->open_day;
      c.day_trades = in->feed ? in->feed->TradesToday(0) : 0;
      c.ended_date = in->ended_day;
      c.trades = in->trades;
      c.waiting = in->waiting;
    }
  }
  notify_cv_.notify_all();
}

// Blocks until something newer than seen is published, and returns the current serial to pass in
// next time; a result equal to seen means a time-out or a stop. A negative time-out waits without
// limit. Start may wait for the first load, which is not part of timeout_ms.
std::uint64_t StreamReader::Wait(std::uint64_t seen, int timeout_ms) {
  Start();
  std::unique_lock<std::mutex> lock(notify_mu_);
  const auto ready = [&] { return serial_ > seen || stop_.load(); };
  if (timeout_ms < 0) {
    notify_cv_.wait(lock, ready);
  } else {
    notify_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
  }
  return serial_;
}

// Returns how many instruments changed after seen, even when fewer fit. With seen at 5 and serials
// 4, 6 and 7 the result is 2, though a capacity of 1 fills one item. A result above the capacity
// tells the caller to ask again with more room; a null out just counts.
int StreamReader::Changes(std::uint64_t seen, NQFeedChange* out, int capacity) {
  std::lock_guard<std::mutex> lock(notify_mu_);
  int n = 0;
  for (const auto& [code, c] : changes_) {
    if (c.serial <= seen) continue;
    if (out != nullptr && n < capacity) {
      NQFeedChange& item = out[n];
      // Clears the waiting fields as well, which stay 0 when no entry is held back.
      std::memset(&item, 0, sizeof item);
      CopyText(item.code, sizeof item.code, code);
      item.serial = c.serial;
      item.reload_serial = c.reload_serial;
      item.open_date = c.open_date;
      item.day_trades = c.day_trades;
      item.ended_date = c.ended_date;
      item.trades = c.trades;
      if (c.waiting != StreamId{}) {
        item.waiting_date = static_cast<std::int32_t>(c.waiting.ms);
        item.waiting_day_end = c.waiting.IsDayEnd() ? 1 : 0;
      }
    }
    ++n;
  }
  return n;
}

// True once a read that began after this call found nothing new in any stream it read. Streams
// held back by the limit do not prevent that.
bool StreamReader::WaitIdle(int timeout_ms) {
  Start();
  std::unique_lock<std::mutex> lock(notify_mu_);
  // With round 7 running the target is 8: round 7 may have been sent before the entries the caller
  // has in mind were published, so its empty reply proves nothing. A negative time-out counts as 0
  // here.
  const std::uint64_t target = rounds_started_ + 1;
  notify_cv_.wait_for(lock, std::chrono::milliseconds(std::max(timeout_ms, 0)),
                      [&] { return idle_through_ >= target || stop_.load(); });
  return idle_through_ >= target;
}

// The values are read one after another, not as one snapshot, so trades may already include
// entries that the serial does not cover yet. The two mutexes are taken in turn and never
// together.
void StreamReader::GetStatus(NQFeedStatus* status) {
  std::memset(status, 0, sizeof *status);
  status->connected = connected_.load() ? 1 : 0;
  status->definitions_loaded = definitions_loaded_.load() ? 1 : 0;
  status->session_ended = session_ended_.load() ? 1 : 0;
  status->instruments = instrument_count_.load();
  status->subscribed = subscribed_count_.load();
  status->entries = entries_.load();
  status->trades = trades_.load();
  status->malformed = malformed_.load();
  status->refused = refused_.load();
  status->reloads = reloads_.load();
  status->reconnects = reconnects_.load();
  status->closed_date = closed_date_.load();
  status->end_date = end_date_.load();
  {
    std::lock_guard<std::mutex> lock(notify_mu_);
    status->serial = serial_;
  }
  std::lock_guard<std::mutex> lock(state_mu_);
  CopyText(status->address, sizeof status->address, address_text_);
  CopyText(status->last_error, sizeof status->last_error, last_error_);
  CopyText(status->time_zone, sizeof status->time_zone, time_zone_);
}

}  // namespace riveder::redis

extern "C" {

// Returns 1 when connected with definitions loaded, else 0. Calling it is optional before waiting,
// as the two wait functions start the reader themselves.
std::int32_t NQFeedStart(void) { return riveder::redis::StreamReader::Get().Start() ? 1 : 0; }

// Pass 0 at first and the returned serial afterwards. Give NQFeedChanges the seen value from
// before the wait, or the changes just announced are left out.
std::uint64_t NQFeedWait(std::uint64_t seen, std::int32_t timeout_ms) {
  return riveder::redis::StreamReader::Get().Wait(seen, timeout_ms);
}

std::int32_t NQFeedChanges(std::uint64_t seen, NQFeedChange* out, std::int32_t capacity) {
  return riveder::redis::StreamReader::Get().Changes(seen, out, capacity);
}

// Any day_ends other than 0 counts as set; a negative date removes the limit.
void NQFeedSetLimit(std::int32_t date, std::int32_t day_ends) {
  riveder::redis::StreamReader::Get().SetLimit(date, day_ends != 0);
}

std::int32_t NQFeedWaitIdle(std::int32_t timeout_ms) {
  return riveder::redis::StreamReader::Get().WaitIdle(timeout_ms) ? 1 : 0;
}

void NQFeedGetStatus(NQFeedStatus* status) {
  if (status != nullptr) riveder::redis::StreamReader::Get().GetStatus(status);
}

// The sink is mostly called on the reader thread, so it must cope with that. A call already under
// way may still use the old pair after this returns, so the old context must stay valid that long.
// A null sink brings back the output to stderr.
void NQFeedSetMessageSink(void (*sink)(const char* line, void* context), void* context) {
  riveder::redis::StreamReader::Get().SetMessageSink(sink, context);
}

}  // extern "C"
