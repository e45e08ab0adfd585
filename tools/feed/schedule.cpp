/*
 * Runs a session's trades through a MarketFeed once and records the outcome as a flat list of
 * events. BuildSchedule adds the instruments, then goes day by day: accepted trades become
 * numbered events, after which each instrument with an open day is ended and its history compared
 * with the copy held from its previous day end, so that just the part from the first changed
 * record on is stored. Events refer to session.trades and schedule->histories by index, so the
 * session must stay unchanged while the schedule is in use. The feed's store is reset on entry and
 * loses whatever it held.
 */
#include "feed/schedule.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "market/market_feed.h"
#include "proxy/riveder.h"
#include "replay/engine/engine.h"
#include "replay/input/session_days.h"
#include "riveder/riveder_feed.h"

namespace nqfeed {
namespace {

using riveder::redis::DayHistory;
using riveder::redis::HistoryRecordSize;
using riveder::redis::kPeriods;

// Refusals past this number still count in schedule->refused but get no message of their own.
constexpr int kRefusalsShown = 10;

// What the history of one instrument held at the previous day end, per period, to find the
// records a day end wrote.
struct HeldHistory {
  // Slot p - 1 holds the raw records of period p back to back, empty until the instrument's first
  // day end.
  std::array<std::vector<std::uint8_t>, kPeriods> periods;
};

}  // namespace

riveder::redis::EntryTrade ToEntryTrade(const replay::Trade& trade) {
  riveder::redis::EntryTrade t;
  t.seconds = trade.trading_seconds;
  t.time_stamp = trade.time_stamp;
  t.price = trade.price;
  t.volume = trade.volume;
  t.bid = trade.bid;
  t.ask = trade.ask;
  return t;
}

bool BuildSchedule(const replay::Session& session, const ScheduleOptions& options,
                   Schedule* schedule, std::string* error, const replay::MessageSink& messages) {
  *schedule = Schedule{};
  const auto& instruments = session.market.instruments;
  riveder::Reset();
  riveder::EnableJournal(false);
  riveder::SetSpreadRules(session.market.spread_rules);
  riveder::MarketFeed feed;
  // Indexed like the market's instruments, as are handles, held, seq and close. A negative number
  // marks an instrument the feed did not take, whose trades and day ends are passed over.
  std::vector<int> numbers(instruments.size(), -1);
  std::vector<std::int32_t> handles(instruments.size(), 0);
  schedule->instruments.assign(instruments.size(), 0);
  for (std::size_t i = 0; i < instruments.size(); ++i) {
    numbers[i] = feed.AddInstrument(instruments[i].def, instruments[i].lot_size,
                                    instruments[i].reference_price);
    if (numbers[i] < 0) {
      messages(
          fmt::format("nq_feed: warning: {}: the market feed does not take this instrument; "
                      "its trades are not published",
                      instruments[i].def.code));
      continue;
    }
    schedule->instruments[i] = 1;
    handles[i] = NQGetSymbol(instruments[i].def.code.c_str());
  }

  const std::vector<std::vector<std::size_t>> by_day = replay::TradesByDay(session);
  std::vector<HeldHistory> held(instruments.size());
  std::vector<std::uint32_t> seq(instruments.size(), 0);
  // The last accepted price. Unlike seq it is not cleared when a new day starts, and it stays
  // NO_VALUE until the first accepted trade.
  std::vector<std::int32_t> close(instruments.size(), NQService::NO_VALUE);
  std::vector<std::int32_t> published_days;
  for (std::size_t d = 0; d < by_day.size(); ++d) {
    const std::int32_t date = session.days[d];
    // Stopping at the first later day relies on session.days being in ascending order.
    if (options.last_day != 0 && date > options.last_day) break;
    published_days.push_back(date);
    std::fill(seq.begin(), seq.end(), 0);
    for (std::size_t index : by_day[d]) {
      const replay::Trade& trade = session.trades[index];
      const auto i = static_cast<std::size_t>(trade.instrument);
      if (numbers[i] < 0) continue;
      if (!feed.Trade(numbers[i], replay::ToFeedTrade(trade))) {
        if (schedule->refused < kRefusalsShown) {
          messages(fmt::format("{}:{}: the market feed refused this trade of {}; not published",
                               session.trades_path, trade.line, instruments[i].def.code));
        }
        ++schedule->refused;
        continue;
      }
      ++schedule->trades;
      close[i] = trade.price;
      // seq grows on acceptance only, so a day's numbers have no gaps: if the second of three
      // trades is refused, the others get 1 and 2, and the day end carries 2.
      schedule->events.push_back(Event{EventKind::kTrade, trade.instrument, date, ++seq[i],
                                       static_cast<std::uint32_t>(index)});
    }
    const bool last =
        d + 1 == by_day.size() || (options.last_day != 0 && session.days[d + 1] > options.last_day);
    // Leaves before any day-end work, so the last day gets its trades but no history, trim or
    // control event.
    if (last && options.leave_open) break;

    // The day's end, instrument by instrument: what it wrote to each period's history.
    for (std::size_t i = 0; i < instruments.size(); ++i) {
      if (numbers[i] < 0 || feed.OpenDate(numbers[i]) == 0) continue;
      feed.EndDay(numbers[i]);
      DayHistory day;
      day.date = date;
      day.close = close[i];
      for (int p = 1; p <= kPeriods; ++p) {
        std::vector<std::uint8_t>& before = held[i].periods[static_cast<std::size_t>(p - 1)];
        std::vector<std::uint8_t> after = feed.History(numbers[i], p);
        const std::size_t size = HistoryRecordSize(p);
        // Finds the first record that differs from the previous day end. With 5 records before and
        // 6 after, the fifth rewritten, common is 5 and first ends at 4, so part.first becomes 5
        // (counted from 1) and records 5 and 6 are stored. If the old 5 are unchanged, the single
        // memcmp settles it and just record 6 is stored.
        const std::size_t common = std::min(before.size(), after.size()) / size;
        std::size_t first = 0;
        if (common > 0 && std::memcmp(before.data(), after.data(), common * size) == 0) {
          first = common;
        } else {
          while (first < common && std::memcmp(before.data() + first * size,
                                               after.data() + first * size, size) == 0) {
            ++first;
          }
        }
        riveder::redis::HistoryPart& part = day.periods[static_cast<std::size_t>(p - 1)];
        part.first = static_cast<std::int32_t>(first + 1);
        part.records.assign(reinterpret_cast<const char*>(after.data()) + first * size,
                            after.size() - first * size);
        part.ack_date = NQGetSymbolHistAckDate(handles[i], p);
        before = std::move(after);
      }
      // The quote record as the day's end left it, for a subscriber that reloads from here.
      NQService::NQQuoteLayout layout{};
      const std::int16_t quote_size = instruments[i].def.quote_record_size;
      std::memcpy(layout.bytes + NQService::NQQuoteLayout::kQuoteRecordSize, &quote_size, 2);
      day.quote.assign(static_cast<std::size_t>(std::max<std::int16_t>(quote_size, 0)), '\0');
      NQService::NQCurrentIndex index{};
      NQGetSymbolQuote(handles[i], day.quote.data(), &layout, &index, "nq_feed");
      const auto instrument = static_cast<std::int32_t>(i);
      // The index is taken before the push_back below, so it names the slot this history is about
      // to fill.
      schedule->events.push_back(Event{EventKind::kHistory, instrument, date, 0,
                                       static_cast<std::uint32_t>(schedule->histories.size())});
      schedule->histories.push_back(std::move(day));
      schedule->events.push_back(Event{EventKind::kDayEnd, instrument, date, 0, seq[i]});
      if (options.keep_days > 0) {
        const std::size_t keep = static_cast<std::size_t>(options.keep_days);
        // The oldest day to keep. After three published days, keep_days 2 gives the second day;
        // keep_days 5 is capped at 3 and gives the first.
        const std::int32_t from =
            published_days[published_days.size() - std::min(keep, published_days.size())];
        schedule->events.push_back(Event{EventKind::kTrim, instrument, from, 0, 0});
      }
    }
    schedule->events.push_back(Event{EventKind::kControlDay, -1, date, 0, 0});
    if (last) schedule->events.push_back(Event{EventKind::kControlEnd, -1, date, 0, 0});
  }
  for (std::int32_t h : handles) NQReleaseSymbol(h);
  schedule->days = published_days;
  if (schedule->trades == 0) {
    *error = session.trades_path + ": no trade to publish" +
             (options.last_day != 0 ? fmt::format(" up to {}", options.last_day) : "");
    return false;
  }
  return true;
}

}  // namespace nqfeed
