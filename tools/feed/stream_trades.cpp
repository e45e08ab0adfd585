/*
 * Pages through each instrument's Redis stream and turns its entries into replay::Trade records.
 * ReadOn moves a cursor per stream, so a later call fetches just what was added since. Every
 * decoded trade is stored twice: in its stream's list, which Day searches by date, and in new_,
 * which TakeNew hands over and empties.
 */
#include "feed/stream_trades.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <utility>

namespace nqfeed {
namespace {

namespace layout = riveder::redis;
using riveder::redis::Reply;
using riveder::redis::StreamId;

constexpr int kPage = 1000;  // entries per XRANGE

// Fields come as a flat array of name, value, name, value. A missing name gives an empty view, and
// a last name without a value is ignored.
std::string_view FieldOf(const redisReply* fields, std::string_view name) {
  if (fields == nullptr || fields->type != REDIS_REPLY_ARRAY) return {};
  for (std::size_t f = 0; f + 1 < fields->elements; f += 2) {
    if (layout::ReplyText(fields->element[f]) == name) {
      return layout::ReplyText(fields->element[f + 1]);
    }
  }
  return {};
}

}  // namespace

StreamTrades::StreamTrades(std::vector<std::string> codes) {
  for (const std::string& code : codes) streams_.push_back(Stream{layout::TradesKey(code), {}, {}});
}

bool StreamTrades::ReadOn(layout::Connection& connection, std::string* error) {
  const std::string count = std::to_string(kPage);
  std::vector<layout::EntryTrade> parsed;
  for (std::size_t i = 0; i < streams_.size(); ++i) {
    Stream& stream = streams_[i];
    while (true) {
      // The "(" makes the start exclusive; without it the last entry read would come back on the
      // next page and its trades be added twice.
      const std::string from = "(" + stream.next.Text();
      Reply reply = connection.Command({"XRANGE", stream.key, from, "+", "COUNT", count});
      if (!reply) {
        *error = connection.error();
        return false;
      }
      if (!reply.IsArray()) break;
      const redisReply* entries = reply.get();
      for (std::size_t e = 0; e < entries->elements; ++e) {
        const redisReply* entry = entries->element[e];
        if (entry->type != REDIS_REPLY_ARRAY || entry->elements != 2) continue;
        const std::optional<StreamId> id = StreamId::Parse(layout::ReplyText(entry->element[0]));
        if (!id) continue;
        // Moved on before the checks below, so day ends and entries that do not parse are not
        // fetched again.
        stream.next = *id;
        if (id->IsDayEnd()) continue;
        std::string why;
        // The id's millisecond part carries the trading date as YYYYMMDD; the upper bound also
        // keeps the cast to int32 below exact.
        if (id->ms == 0 || id->ms > 99991231 ||
            !layout::ParseTrades(FieldOf(entry->element[1], "tr"), &parsed, &why)) {
          ++skipped_;
          continue;
        }
        for (const layout::EntryTrade& t : parsed) {
          replay::Trade trade;
          trade.instrument = static_cast<std::int32_t>(i);
          trade.trading_date = static_cast<std::int32_t>(id->ms);
          trade.trading_seconds = t.seconds;
          trade.time_stamp = t.time_stamp;
          trade.price = t.price;
          trade.volume = t.volume;
          trade.bid = t.bid;
          trade.ask = t.ask;
          stream.trades.push_back(trade);
          new_.push_back(trade);
        }
      }
      // A short page means the end: 2500 entries take pages of 1000, 1000 and 500, while 2000 take
      // a third, empty one.
      if (entries->elements < static_cast<std::size_t>(kPage)) break;
    }
  }
  return true;
}

std::vector<replay::Trade> StreamTrades::Day(int instrument, std::int32_t day) const {
  std::vector<replay::Trade> out;
  if (instrument < 0 || static_cast<std::size_t>(instrument) >= streams_.size()) return out;
  const std::vector<replay::Trade>& trades = streams_[static_cast<std::size_t>(instrument)].trades;
  // The stream is in day order: the day's trades are one run.
  const auto first = std::partition_point(
      trades.begin(), trades.end(), [day](const replay::Trade& t) { return t.trading_date < day; });
  // Searching from first makes the equality test valid, since no earlier day is left there. A day
  // without trades gives two equal iterators and an empty result.
  const auto last = std::partition_point(
      first, trades.end(), [day](const replay::Trade& t) { return t.trading_date == day; });
  out.assign(first, last);
  return out;
}

std::vector<replay::Trade> StreamTrades::TakeNew() { return std::exchange(new_, {}); }

}  // namespace nqfeed
