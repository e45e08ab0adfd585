// Bars as plain values, decoded from (and encoded to) the packed records of a bar series' bar
// array, and written as one CSV file per instrument and period in the forms other tools read as
// they are: ISO 8601 times with the exchange's offset, file names that say the period.
#ifndef NQSERVICE_TOOLS_REPLAY_OUTPUT_BARS_CSV_H_
#define NQSERVICE_TOOLS_REPLAY_OUTPUT_BARS_CSV_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nqservice/trading_day.h"
#include "replay/input/zone_clock.h"

namespace replay {

// One bar. Prices are in display units (the price as the formatter shows it, read back). A bar of
// the tick period has one price: open, high, low and close all hold it.
struct Bar {
  std::int32_t date = 0;  // YYYYMMDD
  std::int32_t time = 0;  // HHMMSS; the hours pass 23 for a session that runs past midnight
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;
  double volume = 0.0;

  friend bool operator==(const Bar&, const Bar&) = default;
};

// Periods 1..16; 1 is the tick period. Bytes of one bar in a bar series of `period`: 40 for the
// tick period (the tick history record), 64 otherwise (the history bar record).
int BarRecordSize(int period);

// Reads the bar at `record`, which must hold BarRecordSize(period) bytes. Unaligned is fine.
Bar DecodeBar(int period, const std::uint8_t* record);
// Writes `bar` into `record` (BarRecordSize(period) bytes); bytes the layout does not name are
// zero. The tick layout keeps only the close as its price.
void EncodeBar(int period, const Bar& bar, std::uint8_t* record);

// The `count` bars of a bar array as a series of `period` lays them out. `array` must hold
// count * BarRecordSize(period) bytes; null or a count <= 0 gives no bars.
std::vector<Bar> DecodeBars(int period, const void* array, int count);

// "HH:MM:SS" of an HHMMSS value (the hours may pass 23).
std::string TimeText(std::int32_t hhmmss);

// A count with its thousands set apart by spaces: "100 000".
std::string GroupedCount(std::int64_t count);

// A price as it is shown for one instrument, with its display decimals.
using PriceText = std::function<std::string(double price)>;

// "2024-06-03" of a YYYYMMDD date; empty when it is not a calendar date.
std::string IsoDate(std::int32_t yyyymmdd);

// Where one instrument's bars lie in time: its sessions give the trading day's clock that bar
// times count on (nqservice/trading_day.h), the exchange's zone the offset of each moment. A plain
// value; not thread-safe (the zone caches its last lookup).
class BarClock {
 public:
  // `sessions`: the instrument's session values (start * 10000 + end, HHMM each). Without a zone
  // (its database could not be read) every offset is +00:00.
  BarClock(const std::vector<std::int32_t>& sessions, std::optional<ZoneClock> zone);

  // The start of a bar dated `date` (the trade date) at `time` (HHMMSS on the trading day's
  // clock, past 24:00 after midnight) as ISO 8601 local time with the zone's offset at that
  // moment: "2013-10-07T16:59:00-04:00". A wall time that the clocks skip takes the offset in
  // force before the change; one they pass twice, the earlier. Empty when the date is not a
  // calendar date.
  std::string Stamp(std::int32_t date, std::int32_t time);

  const NQService::TradingSessions& sessions() const { return sessions_; }

 private:
  NQService::TradingSessions sessions_;
  std::optional<ZoneClock> zone_;
};

// `code` made safe as part of a file name: [A-Za-z0-9._-] kept, every other byte becomes '_'.
std::string SanitizeFileName(std::string_view code);

// The name every file of an instrument starts with, for each of `codes` in order: the code made
// safe, and no two alike, also when letter case is ignored (so that the files stay apart on a
// file system that ignores it). Codes that are safe as they are keep their name; of the others,
// in order, one whose safe name is taken gets "~2", "~3", ... the first that is free ("23/30"
// beside "23_30" becomes "23_30~2"). '~' never appears in a safe name, so a suffixed name cannot
// meet another code's.
std::vector<std::string> UniqueFileNames(const std::vector<std::string>& codes);

// "<name>-<period name>.csv" ("GC-1m.csv", "GC-ticks.csv"; input/period_names.h).
std::string BarsCsvName(std::string_view name, int period);
// "<out_dir>/bars/" followed by BarsCsvName.
std::string BarsCsvPath(const std::string& out_dir, std::string_view name, int period);

// The file's text. Tick period: "time,trade_date,price,volume"; minute periods:
// "time,trade_date,open,high,low,close,volume", with `time` the bar's start through
// `clock->Stamp` and the trade date as YYYY-MM-DD; day-class periods:
// "date,open,high,low,close,volume" with the bar's date as YYYY-MM-DD (for a multi-day period
// the date the series gives the bar). Prices go through `price_text`; volumes print as integers
// when they are whole numbers.
std::string BarsCsvText(int period, std::span<const Bar> bars, BarClock* clock,
                        const PriceText& price_text);

// The live minute bars of a day (of `length` seconds, in the series' order) that some trade of
// the day reached: a live series also shows the windows between trades (volume 0, the prices of
// the bar before), which are left out here, so that a live day lists the same windows as the
// history of a day does. `tick_times` are the day's ticks' times of day (seconds since midnight,
// as tick records carry them); each is placed on the trading day's clock and in its bar by the
// rule of nqservice/trading_day.h. A bar whose time is not a window's start is kept.
std::vector<Bar> TradedMinuteBars(const NQService::TradingSessions& sessions, std::int32_t length,
                                  std::span<const Bar> live,
                                  std::span<const std::int32_t> tick_times);

// Writes BarsCsvText at `out_dir`/bars/BarsCsvName whole or not at all, the folder "bars" not
// followed through a link (output_file.h). On failure returns false with a message naming the
// file in `error`.
bool WriteBarsCsv(const std::string& out_dir, std::string_view name, int period,
                  std::span<const Bar> bars, BarClock* clock, const PriceText& price_text,
                  std::string* error);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_OUTPUT_BARS_CSV_H_
