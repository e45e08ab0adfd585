#include "replay/output/bars_csv.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <iterator>

#include "nqservice/records.h"
#include "replay/output/output_file.h"

namespace replay {
namespace {

using NQService::NQHistBarRecord;
using NQService::NQHistTickRecord;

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
  return period == 1 ? NQHistTickRecord::kSize : NQHistBarRecord::kSize;
}

Bar DecodeBar(int period, const std::uint8_t* record) {
  Bar bar;
  if (period == 1) {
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
  std::memset(record, 0, static_cast<std::size_t>(BarRecordSize(period)));
  if (period == 1) {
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
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
    bars.push_back(DecodeBar(period, bytes + i * size));
  }
  return bars;
}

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
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ' ';
    text += digits[i];
  }
  return text;
}

std::string SanitizeFileName(std::string_view code) {
  std::string name(code);
  for (char& c : name) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    if (!keep) c = '_';
  }
  return name;
}

std::string BarsCsvPath(const std::string& out_dir, std::string_view code, int period) {
  return fmt::format("{}/bars/{}-p{}.csv", out_dir, SanitizeFileName(code), period);
}

std::string BarsCsvText(std::span<const Bar> bars, const PriceText& price_text) {
  std::string text = "date,time,open,high,low,close,volume\n";
  auto out = std::back_inserter(text);
  for (const Bar& bar : bars) {
    // Whole volumes up to 2^53 are exact in a double and print without a fraction.
    const bool whole = std::floor(bar.volume) == bar.volume && std::fabs(bar.volume) < 9.0e15;
    const std::string volume = whole ? fmt::format("{:.0f}", bar.volume) : NumberText(bar.volume);
    fmt::format_to(out, "{},{},{},{},{},{},{}\n", bar.date, TimeText(bar.time),
                   price_text(bar.open), price_text(bar.high), price_text(bar.low),
                   price_text(bar.close), volume);
  }
  return text;
}

bool WriteBarsCsv(const std::string& out_dir, std::string_view code, int period,
                  std::span<const Bar> bars, const PriceText& price_text, std::string* error) {
  return WriteFileWhole(BarsCsvPath(out_dir, code, period), BarsCsvText(bars, price_text), error);
}

}  // namespace replay
