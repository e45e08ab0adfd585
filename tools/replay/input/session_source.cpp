// SessionSource: the trade source over a session already in memory.
#include <utility>

#include "replay/input/session_days.h"
#include "replay/input/trade_stream.h"

namespace replay {
namespace {

// Hands out one trading day per NextDay call, copying its trades through index lists built once at
// construction. Both the session and the lists are const, so they cannot drift apart.
class InMemorySource final : public TradeSource {
 public:
  // by_day_ is built from session_, because the parameter has been moved from by then. Members
  // initialise in declaration order, so session_ must stay declared before by_day_.
  explicit InMemorySource(Session session)
      : session_(std::move(session)), by_day_(TradesByDay(session_)) {
    stats_.rows_read = static_cast<std::int64_t>(session_.trades.size());
    stats_.trades_kept = stats_.rows_read;
  }

  const nqtools::MarketFile& market() const override { return session_.market; }

  bool NextDay(TradingDayTrades* day) override {
    // Once the days run out, further calls keep returning false and leave *day untouched. A day
    // without trades still returns true, with an empty list.
    if (next_ >= by_day_.size()) return false;
    const std::vector<std::size_t>& indexes = by_day_[next_];
    day->date = session_.days[next_];
    day->trades.clear();
    day->trades.reserve(indexes.size());
    for (const std::size_t index : indexes) day->trades.push_back(session_.trades[index]);
    ++next_;
    return true;
  }

  const std::string& error() const override { return error_; }
  const ReadStats& stats() const override { return stats_; }

 private:
  const Session session_;
  const std::vector<std::vector<std::size_t>> by_day_;  // per entry of session_.days
  std::size_t next_ = 0;
  const std::string error_;
  ReadStats stats_;
};

}  // namespace

std::unique_ptr<TradeSource> SessionSource(Session session) {
  return std::make_unique<InMemorySource>(std::move(session));
}

}  // namespace replay
