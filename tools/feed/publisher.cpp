/*
 * Publishes a replay session into Redis as streams, and packs and unpacks the text that carries
 * the out-of-session counts. Publish hands a prepared schedule to a Writer, which sends the
 * definitions, asks each stream for its newest id, then walks the events in order and sends those
 * whose ids the streams do not hold yet. Commands are pipelined on one connection and their
 * replies matched in order, so a direct question is put only when nothing is in flight. After a
 * lost connection the walk starts again from the first event, and the ids found in Redis make it
 * resume where the streams stopped.
 */
#include "feed/publisher.h"

#include <fmt/format.h>
#include <hiredis/hiredis.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <thread>

#include "riveder_redis/redis_connection.h"
#include "riveder_redis/stream_layout.h"

namespace nqfeed {
namespace {

using riveder::redis::Connection;
using riveder::redis::Reply;
using riveder::redis::StreamId;
namespace layout = riveder::redis;

constexpr int kConnectTimeoutMs = 2000;
constexpr int kReplyTimeoutMs = 10000;
// The longest sleep Pace makes before one trade, 3 s; a longer gap is cut down to it.
constexpr std::int64_t kLongestWaitNs = 3'000'000'000;

// Steady clock, so a change of the wall clock neither stretches a pause nor ends the retries
// early.
std::int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The newest id of a stream whose entries hold one trade, several, or a day end: how far the
// stream got, as the last trade (or day end) it holds.
std::uint64_t TradesIn(std::string_view text) {
  // Trades are joined by semicolons with none at the end, so the count is separators plus one:
  // "a;b;c" gives 3.
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), ';')) + 1;
}

// Keeps references to the session, schedule, options and message callback, which must outlive it.
// Its methods return false both for a lost connection and for a refused command; fatal_ tells the
// two apart.
class Writer {
 public:
  // instruments_ runs parallel to the market's instruments, so an event's instrument number
  // indexes both.
  Writer(const replay::Session& session, const Schedule& schedule, const PublishOptions& options,
         PublishStats* stats, const std::function<void(const std::string&)>& messages)
      : session_(session),
        schedule_(schedule),
        options_(options),
        stats_(stats),
        messages_(messages),
        instruments_(session.market.instruments.size()) {
    for (std::size_t i = 0; i < instruments_.size(); ++i) {
      const std::string& code = session.market.instruments[i].def.code;
      instruments_[i].trades_key = layout::TradesKey(code);
      instruments_[i].hist_key = layout::HistKey(code);
    }
  }

  // Only a connection that was once open is retried: a failure of the first Open or of the reset
  // ends the run. The reset stands outside the loop because a repeat after a reconnect would
  // delete what this run has already written.
  bool Run(std::string* error) {
    if (!connection_.Open(options_.address, kConnectTimeoutMs, kReplyTimeoutMs)) {
      *error = connection_.error();
      return false;
    }
    if (options_.reset && !Reset()) {
      *error = connection_.error();
      return false;
    }
    while (true) {
      const Outcome outcome = WriteAll();
      if (outcome == Outcome::kDone) return true;
      if (outcome == Outcome::kFailed) {
        *error = failure_;
        return false;
      }
      if (!Reconnect(error)) return false;
    }
  }

 private:
  // kLost leads to a reconnect and another walk; kFailed, a refusal by the server, ends the run
  // since the same command would be sent again.
  enum class Outcome { kDone, kLost, kFailed };

  // Trades gathered for one stream entry: one date, consecutive sequences starting at first. A
  // count of 0 means nothing is pending.
  struct Pending {
    std::int32_t date = 0;
    std::uint32_t first = 0;  // sequence of the first trade
    std::uint32_t count = 0;
    // The day the instrument ended before this one in the walk, 0 if none.
    std::int32_t prev = 0;
    std::string text;
  };
  struct InstrumentState {
    std::string trades_key;
    std::string hist_key;
    StreamId trades_present;  // the newest trade (or day end) the stream holds
    StreamId hist_present;
    std::int32_t ended = 0;  // the instrument's last day ended, in this walk
    Pending pending;
  };

  bool Reset() {
    std::vector<std::string> keys = {layout::MarketKey(), layout::InstrumentsKey(),
                                     layout::SpreadKey(), layout::ControlKey()};
    for (const InstrumentState& in : instruments_) {
      keys.push_back(in.trades_key);
      keys.push_back(in.hist_key);
    }
    // The arguments are views into keys, so keys must be complete first: growing it could move the
    // strings they point to.
    std::vector<std::string_view> args = {"DEL"};
    for (const std::string& key : keys) args.push_back(key);
    Reply reply = connection_.Command(args);
    if (!reply) return false;
    messages_(fmt::format("nq_feed: deleted the market's keys at {}", options_.address.Display()));
    return true;
  }

  // Tries again after 50 ms, then 100, 200 and so on, doubling up to 2 s. The deadline is looked
  // at only after a failed attempt, so there is at least one attempt even with retry_seconds at 0,
  // and each loss gets a deadline of its own.
  bool Reconnect(std::string* error) {
    messages_(fmt::format("nq_feed: lost the connection ({}); reconnecting", connection_.error()));
    const std::int64_t give_up =
        SteadyNanos() + std::int64_t{options_.retry_seconds} * 1'000'000'000;
    int backoff = 50;
    while (true) {
      std::this_thread::sleep_for(std::chrono::milliseconds(backoff));
      if (connection_.Open(options_.address, kConnectTimeoutMs, kReplyTimeoutMs)) {
        ++stats_->reconnects;
        messages_(fmt::format("nq_feed: connected again to {}; resuming after the entries it holds",
                              options_.address.Display()));
        return true;
      }
      if (SteadyNanos() > give_up) {
        *error =
            fmt::format("{} (gave up after {} s)", connection_.error(), options_.retry_seconds);
        return false;
      }
      backoff = std::min(backoff * 2, 2000);
    }
  }

  // The market, the definitions, the spread rules and the control entry that announces them.
  bool WriteMarket() {
    const auto& market = session_.market;
    // The instruments in the market file's order, and the trades this session will hold, for a
    // front-end that shows them as the in-process replay does.
    std::string codes;
    for (const nqtools::Instrument& i : market.instruments) {
      if (!codes.empty()) codes += ',';
      codes += i.def.code;
    }
    const std::string trades = std::to_string(schedule_.trades);
    const std::string outside = EncodeOutside(options_.outside);
    if (!Send({"HSET", layout::MarketKey(), "zone", market.time_zone, "description",
               market.description, "up", market.up_color, "codes", codes, "trades", trades,
               "outside", outside})) {
      return false;
    }
    for (const nqtools::Instrument& i : market.instruments) {
      layout::InstrumentDef def{i.def, i.lot_size, i.reference_price};
      const std::string text = layout::EncodeInstrument(def);
      if (!Send({"HSET", layout::InstrumentsKey(), i.def.code, text})) return false;
    }
    // The rules go out as the raw bytes of the SpreadRule array, so a reader must use the same
    // struct layout and find the number of rules from the length.
    const std::string_view rules(reinterpret_cast<const char*>(market.spread_rules.data()),
                                 market.spread_rules.size() * sizeof(NQService::SpreadRule));
    if (!Send({"SET", layout::SpreadKey(), rules})) return false;
    // Sent on each walk without asking whether it is there. A control stream that already reached
    // this id refuses it, and Answered takes that as success.
    const std::string id = layout::DefinitionsControlId().Text();
    return Send({"XADD", layout::ControlKey(), id, "ev", "defs"});
  }

  // How far each stream got.
  bool ReadPresence() {
    for (InstrumentState& in : instruments_) {
      Reply last = connection_.Command({"XREVRANGE", in.trades_key, "+", "-", "COUNT", "1"});
      if (!last) return false;
      in.trades_present = {};
      // An entry's id names its first trade, so the trades after it are added: an entry with
      // sequence 5 and three trades puts the newest at 7. A day end holds no trades and its id
      // stands as it is.
      if (last.IsArray() && last.get()->elements == 1) {
        const redisReply* entry = last.get()->element[0];
        const std::optional<StreamId> id = StreamId::Parse(layout::ReplyText(entry->element[0]));
        if (id) {
          in.trades_present = *id;
          if (!id->IsDayEnd()) {
            const redisReply* fields = entry->element[1];
            // Redis returns an entry's fields as a flat list of name, value, name, value, hence
            // the step of 2.
            for (std::size_t f = 0; f + 1 < fields->elements; f += 2) {
              if (layout::ReplyText(fields->element[f]) == "tr") {
                in.trades_present.seq += TradesIn(layout::ReplyText(fields->element[f + 1])) - 1;
              }
            }
          }
        }
      } else {
        // An empty stream that held entries once (trimmed away): its newest id still counts.
        Reply info = connection_.Command({"XINFO", "STREAM", in.trades_key});
        if (!info) return false;
        // For a stream that never existed Redis answers with an error, not an array, and the
        // default id stays.
        if (info.IsArray()) {
          const redisReply* r = info.get();
          for (std::size_t f = 0; f + 1 < r->elements; f += 2) {
            if (layout::ReplyText(r->element[f]) == "last-generated-id") {
              if (auto id = StreamId::Parse(layout::ReplyText(r->element[f + 1]))) {
                in.trades_present = *id;
              }
            }
          }
        }
      }
      if (!NewestId(in.hist_key, &in.hist_present)) return false;
    }
    return NewestId(layout::ControlKey(), &control_present_);
  }

  // Leaves the default id when the stream has no entries. It needs no look at the last generated
  // id, as ReadPresence does, because the schedule trims only the trades streams.
  bool NewestId(const std::string& key, StreamId* out) {
    Reply last = connection_.Command({"XREVRANGE", key, "+", "-", "COUNT", "1"});
    if (!last) return false;
    *out = {};
    if (last.IsArray() && last.get()->elements == 1) {
      if (auto id = StreamId::Parse(layout::ReplyText(last.get()->element[0]->element[0]))) {
        *out = *id;
      }
    }
    return true;
  }

  // Queues one command; past the window, waits for the oldest replies.
  bool Send(std::initializer_list<std::string_view> args, std::uint32_t trades = 0) {
    return Send(std::span<const std::string_view>(args.begin(), args.size()), trades);
  }
  // `trades` is how many trades the command carries, credited to the statistics when its reply
  // comes; 0 for commands that carry none.
  bool Send(std::span<const std::string_view> args, std::uint32_t trades = 0) {
    if (!started_) {
      started_ = true;
      start_ns_ = SteadyNanos();
    }
    if (!connection_.Append(args)) return false;
    in_flight_.push_back(trades);
    // A paced run writes each command at once and takes the replies that have already come without
    // waiting for more. Poll gives nothing both when no reply is ready and when the connection is
    // gone, so connected() decides.
    if (options_.speed > 0) {
      if (!connection_.Flush()) return false;
      while (!in_flight_.empty()) {
        Reply reply = connection_.Poll();
        if (!reply) break;
        if (!Answered(reply)) return false;
      }
      if (!connection_.connected()) return false;
    }
    // Emptying half the window at a time lets the next commands go out as a batch: with a window
    // of 1000, sending stops at 1000 unanswered and goes on at 500. A window of 1 waits for each
    // reply.
    if (in_flight_.size() >= static_cast<std::size_t>(options_.window)) {
      return Drain(static_cast<std::size_t>(options_.window) / 2);
    }
    return true;
  }

  // Waits until at most `keep` commands are unanswered. The flush comes first, since a reply
  // cannot arrive for a command still sitting in the output buffer.
  bool Drain(std::size_t keep) {
    if (!connection_.Flush()) return false;
    while (in_flight_.size() > keep) {
      Reply reply = connection_.Next();
      if (!reply) return false;
      if (!Answered(reply)) return false;
    }
    return true;
  }

  // One reply for the oldest command in flight. False on a refusal other than "already there".
  bool Answered(const Reply& reply) {
    // Redis answers in the order of the commands, so this reply belongs to the front of the queue.
    const std::uint32_t trades = in_flight_.front();
    in_flight_.pop_front();
    if (!reply.IsError()) {
      stats_->trades_sent += trades;
      // Counts each accepted command, those for definitions and trims included.
      ++stats_->entries_sent;
      return true;
    }
    const std::string_view text = reply.Text();
    // Redis refuses an XADD whose id is not above the stream's newest. Here that means the entry
    // is already held, so the walk goes on, and its trades are not counted as sent.
    if (text.find("equal or smaller than the target stream top item") != std::string_view::npos) {
      ++stats_->entries_present;
      return true;
    }
    failure_ =
        fmt::format("{}: the server refused a command: {}", options_.address.Display(), text);
    fatal_ = true;
    return false;
  }

  // Turns a false from any step into an outcome: without a recorded refusal, the connection was
  // lost.
  Outcome Fail() { return fatal_ ? Outcome::kFailed : Outcome::kLost; }

  // Writes the pending trades as one entry under the id date-first, for example 20240105-5 for
  // trades 5 to 7. Does nothing when none are pending.
  bool FlushPending(InstrumentState& in) {
    Pending& p = in.pending;
    if (p.count == 0) return true;
    const std::string id = StreamId{static_cast<std::uint64_t>(p.date), p.first}.Text();
    bool ok;
    // Only the entry that opens a day, with sequence 1, carries the previous day.
    if (p.first == 1) {
      const std::string prev = std::to_string(p.prev);
      ok = Send({"XADD", in.trades_key, id, "tr", p.text, "prev", prev}, p.count);
    } else {
      ok = Send({"XADD", in.trades_key, id, "tr", p.text}, p.count);
    }
    p.count = 0;
    p.text.clear();
    return ok;
  }

  bool FlushAllPending() {
    for (InstrumentState& in : instruments_) {
      if (!FlushPending(in)) return false;
    }
    return true;
  }

  // Waits until the trade is due at the chosen speed, sending what is queued first.
  bool Pace(const replay::Trade& trade, bool first_of_day) {
    // Trade time in milliseconds: whole seconds times 1000 plus the millisecond part.
    const std::int64_t market_ms = trade.time_stamp * 1000 + trade.millis;
    const std::int64_t now = SteadyNanos();
    // Each day starts a new anchor, so the night between two days is not waited for.
    if (first_of_day || !paced_) {
      paced_ = true;
      anchor_market_ms_ = market_ms;
      anchor_ns_ = now;
      return true;
    }
    // Due times are measured from the anchor, not from the trade before, so small delays do not
    // add up. At speed 10 a trade 5000 ms after the anchor is due 0.5 s after it; if 0.2 s have
    // passed, the wait is 0.3 s.
    const double gap_ns = static_cast<double>(market_ms - anchor_market_ms_) * 1e6 / options_.speed;
    const double wait = static_cast<double>(anchor_ns_ - now) + gap_ns;
    if (!(wait > 0)) return true;
    if (!FlushAllPending() || !connection_.Flush()) return false;
    // A long gap, such as a midday break, becomes one 3 s sleep. Moving the anchor to this trade
    // keeps the spacing of those that follow; with the old anchor they would wait for the rest of
    // the gap.
    if (wait > static_cast<double>(kLongestWaitNs)) {
      std::this_thread::sleep_for(std::chrono::nanoseconds(kLongestWaitNs));
      anchor_market_ms_ = market_ms;
      anchor_ns_ = SteadyNanos();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::nanoseconds(static_cast<std::int64_t>(wait)));
    return true;
  }

  // Rewrites one line at most four times a second, except for the last call, which always prints
  // and ends the line. `done` also counts trades skipped as already present.
  void ShowProgress(std::int64_t done, bool last) {
    if (!options_.progress) return;
    const std::int64_t now = SteadyNanos();
    if (!last && now - progress_ns_ < 250'000'000) return;
    progress_ns_ = now;
    std::fprintf(stderr, "\rpublished %lld of %lld trades%s", static_cast<long long>(done),
                 static_cast<long long>(schedule_.trades), last ? "\n" : "");
    std::fflush(stderr);
  }

  Outcome WriteAll() {
    // Commands unanswered on a lost connection will get no reply on the new one; ReadPresence
    // finds out which of them arrived.
    in_flight_.clear();
    // The definitions are answered before the streams are asked how far they got (one command
    // after queued ones would read a queued one's reply).
    if (!WriteMarket() || !Drain(0) || !ReadPresence()) return Fail();
    // Back at 0 for each walk, so the first trade sent after a reconnect counts as the first of
    // its day and sets a new anchor in Pace.
    std::int32_t day = 0;
    std::int64_t done = 0;
    for (InstrumentState& in : instruments_) {
      in.ended = 0;
      in.pending = Pending{};
    }
    for (const Event& e : schedule_.events) {
      InstrumentState* in =
          e.instrument >= 0 ? &instruments_[static_cast<std::size_t>(e.instrument)] : nullptr;
      switch (e.kind) {
        case EventKind::kTrade: {
          ++done;
          const StreamId id{static_cast<std::uint64_t>(e.date), e.seq};
          // Already held: with the newest trade at 7, trade 7 is skipped and 8 is the first one
          // sent.
          if (id <= in->trades_present) break;
          const replay::Trade& trade = session_.trades[e.index];
          // Comes before the pending entry is looked at, because Pace may write it out and leave
          // it empty.
          if (options_.speed > 0 && !Pace(trade, e.date != day)) return Fail();
          day = e.date;
          Pending& p = in->pending;
          // An entry stores only its first sequence, so its trades must follow without a gap:
          // after first 5 and count 3 only 8 of the same date can join. Anything else starts a new
          // entry.
          if (p.count > 0 && (p.date != e.date || p.first + p.count != e.seq)) {
            if (!FlushPending(*in)) return Fail();
          }
          if (p.count == 0) {
            p.date = e.date;
            p.first = e.seq;
            p.prev = in->ended;
          } else {
            p.text.push_back(';');
          }
          layout::AppendTradeText(ToEntryTrade(trade), &p.text);
          ++p.count;
          // Paced, an entry gathers only the trades due at one moment: Pace writes whatever is
          // pending before it waits for a later trade.
          if (p.count >= static_cast<std::uint32_t>(options_.batch)) {
            if (!FlushPending(*in)) return Fail();
          }
          ShowProgress(done, false);
          break;
        }
        case EventKind::kHistory: {
          if (!FlushPending(*in)) return Fail();
          // One history entry per date, with sequence 0.
          const StreamId id{static_cast<std::uint64_t>(e.date), 0};
          if (id <= in->hist_present) break;
          const auto fields = layout::EncodeHistory(schedule_.histories[e.index]);
          const std::string text = id.Text();
          // The arguments are views into text and fields, which therefore have to live until Send
          // returns.
          std::vector<std::string_view> args = {"XADD", in->hist_key, text};
          for (const auto& [name, value] : fields) {
            args.push_back(name);
            args.push_back(value);
          }
          if (!Send(args)) return Fail();
          break;
        }
        case EventKind::kDayEnd: {
          if (!FlushPending(*in)) return Fail();
          // Set before the check below, so that a day whose end is already in Redis still counts
          // as the previous day of the next one.
          in->ended = e.date;
          const StreamId id = StreamId::DayEnd(e.date);
          if (id <= in->trades_present) break;
          const std::string text = id.Text();
          // For a day end, index is not a position but the number written beside "end".
          const std::string count = std::to_string(e.index);
          if (!Send({"XADD", in->trades_key, text, "end", count})) return Fail();
          break;
        }
        case EventKind::kTrim: {
          // Drops the entries of earlier dates and keeps this date's. It is sent again on each
          // walk, which is harmless: a second trim to the same id finds nothing to remove.
          const std::string min_id = StreamId{static_cast<std::uint64_t>(e.date), 0}.Text();
          if (!Send({"XTRIM", in->trades_key, "MINID", min_id})) return Fail();
          break;
        }
        case EventKind::kControlDay:
        case EventKind::kControlEnd: {
          // The trades of all instruments go out before the control entry. Redis runs one
          // connection's commands in order, so a reader that sees the day or session announced
          // finds its trades in the streams.
          if (!FlushAllPending()) return Fail();
          const StreamId id = e.kind == EventKind::kControlDay ? layout::DayControlId(e.date)
                                                               : layout::EndControlId(e.date);
          if (id <= control_present_) break;
          const std::string text = id.Text();
          const std::string date = std::to_string(e.date);
          if (!Send({"XADD", layout::ControlKey(), text, "ev",
                     e.kind == EventKind::kControlDay ? "day" : "end", "date", date})) {
            return Fail();
          }
          break;
        }
      }
    }
    // Done only when the last command is answered; a refusal or a loss may still show up here.
    if (!FlushAllPending() || !Drain(0)) return Fail();
    ShowProgress(done, true);
    // Runs from the first command of the whole run, so reconnects and the pauses of a paced run
    // are included.
    if (started_) stats_->write_seconds = static_cast<double>(SteadyNanos() - start_ns_) / 1e9;
    // Every trade is in Redis now: what this run did not write was there before.
    stats_->trades_present = schedule_.trades - stats_->trades_sent;
    return Outcome::kDone;
  }

  const replay::Session& session_;
  const Schedule& schedule_;
  const PublishOptions& options_;
  PublishStats* stats_;
  const std::function<void(const std::string&)>& messages_;

  Connection connection_;
  std::vector<InstrumentState> instruments_;
  // Newest id of the control stream, read at the start of each walk.
  StreamId control_present_;
  std::deque<std::uint32_t> in_flight_;  // per command sent and not answered: its trades
  bool fatal_ = false;
  std::string failure_;
  bool started_ = false;
  std::int64_t start_ns_ = 0;
  bool paced_ = false;
  // The anchor of Pace: a market time and the steady-clock moment it was matched to.
  std::int64_t anchor_market_ms_ = 0;
  std::int64_t anchor_ns_ = 0;
  std::int64_t progress_ns_ = 0;
};

}  // namespace

// Writes one line per kind, the count, a tab and the text of `first`, such as "12\tabc\n". The
// kind itself is not written: its position stands for it, so the counts must come in the order of
// OffSession.
std::string EncodeOutside(const std::vector<replay::OutOfSessionCount>& counts) {
  std::string text;
  for (const replay::OutOfSessionCount& count : counts) {
    text += fmt::format("{}\t{}\n", count.trades, count.first);
  }
  return text;
}

// Reverses EncodeOutside and gives each line the kind of its position. Returns nothing unless
// there is exactly one well-formed line per kind, so an empty text is refused as well.
std::optional<std::vector<replay::OutOfSessionCount>> DecodeOutside(std::string_view text) {
  std::vector<replay::OutOfSessionCount> counts;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t tab = text.find('\t');
    // A first tab beyond the line's end belongs to a later line, so this one has none. The size is
    // checked here, before it is cast to a kind below.
    if (end == std::string_view::npos || tab == std::string_view::npos || tab > end ||
        counts.size() >= replay::kOffSessionKinds) {
      return std::nullopt;
    }
    replay::OutOfSessionCount count;
    count.kind = replay::OffSessionName(static_cast<replay::OffSession>(counts.size()));
    if (!layout::ParseInt64(text.substr(0, tab), &count.trades) || count.trades < 0) {
      return std::nullopt;
    }
    count.first = std::string(text.substr(tab + 1, end - tab - 1));
    counts.push_back(std::move(count));
    text.remove_prefix(end + 1);
  }
  if (counts.size() != replay::kOffSessionKinds) return std::nullopt;
  return counts;
}

// Blocks until the schedule is written or the run gives up. The statistics start from zero; after
// a failure they hold only what was counted so far, as the time and the trades already present are
// set at the end of a full walk.
bool Publish(const replay::Session& session, const Schedule& schedule,
             const PublishOptions& options, PublishStats* stats, std::string* error,
             const std::function<void(const std::string&)>& messages) {
  *stats = PublishStats{};
  Writer writer(session, schedule, options, stats, messages);
  return writer.Run(error);
}

}  // namespace nqfeed
