/*
 * Drains a stream of trading days into one vector in replay order and hands it to the session.
 * LoadSession fills the market first, because the stream is opened against it; both ReadTrades
 * overloads expect it to be there. Trades and days collect in locals and move into the session
 * only after the stream ends without an error, so a failed read leaves the session's earlier
 * trades in place.
 */
#include "replay/input/trades_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <utility>

#include "replay/input/trade_stream.h"

namespace replay {
namespace {

bool ReplayOrder(const Trade& a, const Trade& b) {
  if (a.time_stamp != b.time_stamp) return a.time_stamp < b.time_stamp;
  if (a.millis != b.millis) return a.millis < b.millis;
  // The line number settles equal moments, so trades of the same millisecond replay in file order.
  return a.line < b.line;
}

}  // namespace

bool ReadTrades(const Options& options, Session* session, ReadStats* stats, std::string* error,
                const MessageSink& messages) {
  std::unique_ptr<TradeSource> stream = OpenTradeStream(session->market, options, error, messages);
  if (!stream) return false;
  std::vector<Trade> trades;
  std::vector<std::int32_t> days;
  TradingDayTrades day;
  try {
    // About 40 bytes a row: room for most files without growing by copies (which would hold the
    // trades twice for a moment).
    std::error_code ec;
    // With an error code a failed size query does not throw; it only skips the reservation.
    const std::uintmax_t bytes = std::filesystem::file_size(options.trades_path, ec);
    if (!ec) {
      constexpr std::uintmax_t kMostReserved = std::uintmax_t{1} << 24;
      trades.reserve(static_cast<std::size_t>(std::min(bytes / 40 + 1, kMostReserved)));
    }
    while (stream->NextDay(&day)) {
      // Days of different instruments overlap in time: the new day's trades merge into the tail
      // of the ones before, which are in replay order already.
      if (day.trades.empty()) continue;
      // Kept as an index because the insert may reallocate and invalidate iterators.
      const std::size_t old_size = trades.size();
      trades.insert(trades.end(), day.trades.begin(), day.trades.end());
      // Only old trades ordered after the new day's first one need merging: with old stamps 10,
      // 20, 30 and new 25, 40, the tail starts at 30.
      const auto tail =
          std::upper_bound(trades.begin(), trades.begin() + static_cast<std::ptrdiff_t>(old_size),
                           trades[old_size], ReplayOrder);
      std::inplace_merge(tail, trades.begin() + static_cast<std::ptrdiff_t>(old_size), trades.end(),
                         ReplayOrder);
      days.push_back(day.date);
    }
  } catch (const std::bad_alloc&) {
    *error = fmt::format("{}: out of memory", options.trades_path);
    return false;
  }
  // Copied before the error check, so the caller gets the counts of a failed read too.
  if (stats != nullptr) *stats = stream->stats();
  if (!stream->error().empty()) {
    *error = stream->error();
    return false;
  }
  session->trades_path = options.trades_path;
  session->trades = std::move(trades);
  session->days = std::move(days);
  session->read_stats = stream->stats();
  return true;
}

bool ReadTrades(const std::string& path, const TradesFormat& format, bool strict, Session* session,
                ReadStats* stats, std::string* error, const MessageSink& messages) {
  Options options;
  options.trades_path = path;
  options.format = format;
  options.strict = strict;
  return ReadTrades(options, session, stats, error, messages);
}

bool LoadSession(const Options& options, Session* session, ReadStats* stats, std::string* error,
                 const MessageSink& messages) {
  if (!nqtools::LoadMarketFile(options.market_path, &session->market, error)) return false;
  return ReadTrades(options, session, stats, error, messages);
}

}  // namespace replay
