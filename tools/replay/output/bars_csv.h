// Bars as plain values, decoded from (and encoded to) the packed records of a bar series' bar
// array, and written as one CSV file per instrument and period.
#ifndef NQSERVICE_TOOLS_REPLAY_OUTPUT_BARS_CSV_H_
#define NQSERVICE_TOOLS_REPLAY_OUTPUT_BARS_CSV_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// `code` made safe as part of a file name: [A-Za-z0-9._-] kept, every other byte becomes '_'.
std::string SanitizeFileName(std::string_view code);

// "<out_dir>/bars/<code>-p<period>.csv", the code sanitized.
std::string BarsCsvPath(const std::string& out_dir, std::string_view code, int period);

// The file's text: the header "date,time,open,high,low,close,volume", then one row per bar with
// the date as YYYYMMDD, the time as HH:MM:SS, prices through `price_text` and the volume as an
// integer when it is a whole number.
std::string BarsCsvText(std::span<const Bar> bars, const PriceText& price_text);

// Writes the file at BarsCsvPath whole or not at all. On failure returns false with a message
// naming the file in `error`.
bool WriteBarsCsv(const std::string& out_dir, std::string_view code, int period,
                  std::span<const Bar> bars, const PriceText& price_text, std::string* error);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_OUTPUT_BARS_CSV_H_
