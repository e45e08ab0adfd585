/*
 * Converts packed bar records to plain values and back, and turns those values into CSV files. The
 * period number picks the record layout, the columns and the file name, so one series must carry
 * the same period through decoding, formatting and writing. File names have to be settled for all
 * instruments together, since a clash shows only when codes are compared; the path helpers take
 * the result as it is. Nothing here keeps state between calls except BarClock, whose zone
 * remembers its last lookup, which is why formatting takes the clock by mutable pointer.
 */
#include "replay/output/bars_csv.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <set>
#include <utility>

#include "nqservice/constants.h"
#include "nqservice/records.h"
#include "replay/input/calendar.h"
#include "replay/input/period_names.h"
#include "replay/output/output_file.h"

namespace replay {
namespace {

using NQService::NQHistBarRecord;
using NQService::NQHistTickRecord;

// Copies bytes instead of casting the pointer, because a field may lie at an address not aligned
// for T. T must have the field's own width; nothing checks it.
template <typename T>
T Load(const std::uint8_t* record, int offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

template <typename T>
void Store(std::uint8_t* record, int offset, T value) {
  std::memcpy(record + offset, &value, sizeof value);
}

// Shortest text that reads back as the same double ("586", "585.5", "0.1").
std::string NumberText(double value) { return fmt::format("{}", value); }

}  // namespace

int BarRecordSize(int period) {
  return period == NQService::Period::kTicks ? NQHistTickRecord::kSize : NQHistBarRecord::kSize;
}

Bar DecodeBar(int period, const std::uint8_t* record) {
  Bar bar;
  if (period == NQService::Period::kTicks) {
    bar.date = Load<std::int32_t>(record, NQHistTickRecord::kDate);
    bar.time = Load<std::int32_t>(record, NQHistTickRecord::kTime);
    bar.volume = Load<double>(record, NQHistTickRecord::kVolume);
    bar.close = Load<double>(record, NQHistTickRecord::kPrice);
    bar.open = bar.high = bar.low = bar.close;
    return bar;
  }
  bar.date = Load<std::int32_t>(record, NQHistBarRecord::kDate);
  bar.time = Load<std::int32_t>(record, NQHistBarRecord::kTime);
  bar.volume = Load<double>(record, NQHistBarRecord::kVolume);
  bar.close = Load<double>(record, NQHistBarRecord::kClose);
  bar.open = Load<double>(record, NQHistBarRecord::kOpen);
  bar.high = Load<double>(record, NQHistBarRecord::kHigh);
  bar.low = Load<double>(record, NQHistBarRecord::kLow);
  return bar;
}

void EncodeBar(int period, const Bar& bar, std::uint8_t* record) {
  // Zeroing has to come first, as the stores below fill only the named fields. The length follows
  // from the period: a buffer sized for a 40-byte tick record is too short for the 64 bytes of
  // other periods.
  std::memset(record, 0, static_cast<std::size_t>(BarRecordSize(period)));
  if (period == NQService::Period::kTicks) {
    Store(record, NQHistTickRecord::kDate, bar.date);
    Store(record, NQHistTickRecord::kTime, bar.time);
    Store(record, NQHistTickRecord::kVolume, bar.volume);
    Store(record, NQHistTickRecord::kPrice, bar.close);
    return;
  }
  Store(record, NQHistBarRecord::kDate, bar.date);
  Store(record, NQHistBarRecord::kTime, bar.time);
  Store(record, NQHistBarRecord::kVolume, bar.volume);
  Store(record, NQHistBarRecord::kClose, bar.close);
  Store(record, NQHistBarRecord::kOpen, bar.open);
  Store(record, NQHistBarRecord::kHigh, bar.high);
  Store(record, NQHistBarRecord::kLow, bar.low);
}

std::vector<Bar> DecodeBars(int period, const void* array, int count) {
  std::vector<Bar> bars;
  if (array == nullptr || count <= 0) return bars;
  const auto* bytes = static_cast<const std::uint8_t*>(array);
  const auto size = static_cast<std::size_t>(BarRecordSize(period));
  bars.reserve(static_cast<std::size_t>(count));
  // Counted in size_t so that the byte offset i * size is not computed in int, which a large array
  // could overflow.
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
    bars.push_back(DecodeBar(period, bytes + i * size));
  }
  return bars;
}

// The hours are not wrapped at 24: 250000 gives "25:00:00".
std::string TimeText(std::int32_t hhmmss) {
  return fmt::format("{:02}:{:02}:{:02}", hhmmss / 10000, hhmmss / 100 % 100, hhmmss % 100);
}

std::string GroupedCount(std::int64_t count) {
  // Magnitude in unsigned arithmetic, so the most negative count has one too.
  const std::uint64_t magnitude = count < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(count)
                                            : static_cast<std::uint64_t>(count);
  const std::string digits = std::to_string(magnitude);
  std::string text = count < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A space goes in wherever a multiple of three digits remains, but not at the front: "1234567"
    // has 6 left at i = 1 and 3 left at i = 4, giving "1 234 567".
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ' ';
    text += digits[i];
  }
  return text;
}

std::string IsoDate(std::int32_t yyyymmdd) {
  std::int64_t days = 0;
  // The day number is not used; the call serves as the check that the date exists.
  if (!DaysOfDate(yyyymmdd, &days)) return std::string();
  return fmt::format("{:04}-{:02}-{:02}", yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
}

BarClock::BarClock(const std::vector<std::int32_t>& sessions, std::optional<ZoneClock> zone)
    : sessions_(NQService::ParseSessions(sessions.data(), sessions.size())),
      zone_(std::move(zone)) {}

std::string BarClock::Stamp(std::int32_t date, std::int32_t time) {
  // Bar times count on the trading day's clock, so the calendar date of the moment can differ from
  // the trade date. Everything below uses the wall date and seconds, not the arguments.
  const NQService::TradingMoment wall =
      NQService::WallClockOf(sessions_, date, NQService::SecondsOfHHMMSS(time));
  std::int64_t days = 0;
  if (!DaysOfDate(wall.date, &days)) return std::string();
  const std::int64_t local = days * kSecondsPerDay + wall.seconds;
  // A skipped wall time has no instant: the offset of the last moment before the change, found
  // stepping back a quarter of an hour at a time (no zone skips more than a day).
  std::int64_t offset = 0;
  // An ordinary wall time succeeds at back = 0. New York's skipped 2013-03-10 02:30 fails at
  // 02:30, 02:15 and 02:00 and succeeds at 01:45, so it is printed as 02:30 with -05:00. Without a
  // zone the loop never runs and the offset stays 0.
  for (std::int64_t back = 0; zone_ && back <= kSecondsPerDay; back += 900) {
    std::int64_t utc = 0;
    if (zone_->ToUtc(local - back, &utc) != ZoneClock::Local::kNonexistent) {
      // The instant found belongs to the stepped-back time, so `back` must come off the wall time
      // here too, or it would end up in the offset.
      offset = local - back - utc;
      break;
    }
  }
  // The sign is printed separately, so hours and minutes are taken from the magnitude: -12600
  // becomes "-03:30".
  const std::int64_t size = offset < 0 ? -offset : offset;
  std::string text = fmt::format("{}T{}{}{:02}:{:02}", IsoDate(wall.date),
                                 TimeText(NQService::HHMMSSOfSeconds(wall.seconds)),
                                 offset < 0 ? '-' : '+', size / 3600, size / 60 % 60);
  if (size % 60 != 0) text += fmt::format(":{:02}", size % 60);  // an old local mean time
  return text;
}

std::string SanitizeFileName(std::string_view code) {
  std::string name(code);
  for (char& c : name) {
    // Works byte by byte, so the length never changes and a multi-byte UTF-8 character becomes
    // several underscores.
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    if (!keep) c = '_';
  }
  return name;
}

std::vector<std::string> UniqueFileNames(const std::vector<std::string>& codes) {
  const auto folded = [](std::string name) {
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
  };
  std::vector<std::string> names(codes.size());
  std::set<std::string> taken;  // folded
  // Two rounds: the codes that are safe as they are first, so they keep their names.
  for (const bool safe_round : {true, false}) {
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const std::string safe = SanitizeFileName(codes[i]);
      // Each code passes this test in exactly one of the two rounds.
      if ((safe == codes[i]) != safe_round) continue;
      std::string name = safe;
      // With "23/30", "23_30" and "23:30", the second code takes "23_30" in the first round, then
      // the others get "23_30~2" and "23_30~3". Safe codes that differ only in case also meet
      // here: "GC" then "gc" gives "GC" and "gc~2".
      for (int n = 2; taken.count(folded(name)) != 0; ++n) name = fmt::format("{}~{}", safe, n);
      taken.insert(folded(name));
      // Stored by index, so the result follows the order of `codes` although the rounds visit them
      // out of order.
      names[i] = std::move(name);
    }
  }
  return names;
}

std::string BarsCsvName(std::string_view name, int period) {
  return fmt::format("{}-{}.csv", name, PeriodShortName(period));
}

std::string BarsCsvPath(const std::string& out_dir, std::string_view name, int period) {
  return fmt::format("{}/bars/{}", out_dir, BarsCsvName(name, period));
}

std::string BarsCsvText(int period, std::span<const Bar> bars, BarClock* clock,
                        const PriceText& price_text) {
  // The same class selects the header and the row format below, so a changed column must be
  // changed in both. Fields are written unquoted, hence `price_text` must not return a comma.
  const NQService::PeriodClass kind = NQService::ClassOfPeriod(period);
  std::string text = kind == NQService::PeriodClass::kTick ? "time,trade_date,price,volume\n"
                     : kind == NQService::PeriodClass::kDay
                         ? "date,open,high,low,close,volume\n"
                         : "time,trade_date,open,high,low,close,volume\n";
  auto out = std::back_inserter(text);
  for (const Bar& bar : bars) {
    // Whole volumes up to 2^53 are exact in a double and print without a fraction.
    const bool whole = std::floor(bar.volume) == bar.volume && std::fabs(bar.volume) < 9.0e15;
    const std::string volume = whole ? fmt::format("{:.0f}", bar.volume) : NumberText(bar.volume);
    switch (kind) {
      case NQService::PeriodClass::kTick:
        fmt::format_to(out, "{},{},{},{}\n", clock->Stamp(bar.date, bar.time), IsoDate(bar.date),
                       price_text(bar.close), volume);
        break;
      case NQService::PeriodClass::kMinute:
        fmt::format_to(out, "{},{},{},{},{},{},{}\n", clock->Stamp(bar.date, bar.time),
                       IsoDate(bar.date), price_text(bar.open), price_text(bar.high),
                       price_text(bar.low), price_text(bar.close), volume);
        break;
      case NQService::PeriodClass::kDay:
        // Day bars carry no time of day, so the clock is not touched and the date is printed
        // without any shift.
        fmt::format_to(out, "{},{},{},{},{},{}\n", IsoDate(bar.date), price_text(bar.open),
                       price_text(bar.high), price_text(bar.low), price_text(bar.close), volume);
        break;
    }
  }
  return text;
}

std::vector<Bar> TradedMinuteBars(const NQService::TradingSessions& sessions, std::int32_t length,
                                  std::span<const Bar> live,
                                  std::span<const std::int32_t> tick_times) {
  const std::int32_t windows = NQService::SessionBarsPerDay(sessions, length);
  // Windows are numbered from 1, so the extra slot lets the window number index directly; slot 0
  // stays unused.
  std::vector<bool> traded(static_cast<std::size_t>(std::max(windows, 0)) + 1, false);
  for (const std::int32_t time : tick_times) {
    // Ticks carry plain time of day and must first be moved to the trading day's clock. Bar times
    // below are on that clock already and need only the change to seconds.
    const std::int32_t clock = NQService::ClockSecondsOfTime(sessions, time);
    const std::int32_t n = NQService::SessionBarOf(sessions, length, clock);
    if (n >= 1 && n <= windows) traded[static_cast<std::size_t>(n)] = true;
  }
  std::vector<Bar> kept;
  for (const Bar& bar : live) {
    const std::int32_t start = NQService::SecondsOfHHMMSS(bar.time);
    const std::int32_t n = NQService::SessionBarOf(sessions, length, start);
    std::int32_t window_start = 0;
    std::int32_t window_end = 0;
    // The range test comes first, and the start is compared only after SessionBarWindow has
    // succeeded in filling it in.
    const bool at_window =
        n >= 1 && n <= windows &&
        NQService::SessionBarWindow(sessions, length, n, &window_start, &window_end) &&
        window_start == start;
    // The order matters: a bar with `n` out of range is kept by the first test, so `traded` is
    // never indexed outside its bounds. The bar's volume plays no part; only the ticks decide.
    if (!at_window || traded[static_cast<std::size_t>(n)]) kept.push_back(bar);
  }
  return kept;
}

bool WriteBarsCsv(const std::string& out_dir, std::string_view name, int period,
                  std::span<const Bar> bars, BarClock* clock, const PriceText& price_text,
                  std::string* error) {
  // The relative part must stay in step with BarsCsvPath, which builds the same location as one
  // string.
  return WriteFileUnder(out_dir, "bars/" + BarsCsvName(name, period),
                        BarsCsvText(period, bars, clock, price_text), error);
}

}  // namespace replay
