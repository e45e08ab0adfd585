#include "replay/input/trades_reader.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "nqservice/trading_day.h"
#include "replay/input/calendar.h"
#include "replay/input/prices.h"
#include "replay/input/zone_clock.h"

namespace replay {
namespace {

constexpr std::size_t kBlockSize = 1 << 20;
// A longer line is a bad row (and a longer header ends the run): no trade row comes near it.
constexpr std::size_t kMaxLine = 1 << 16;
// Times run to 29:59:59.999: a recorder writes a night session's hours after midnight as 24..29.
constexpr std::int64_t kMillisLimit = 30 * 3600 * 1000;

// Lines of a file, read in blocks; each line is handed out as a view into the block, without its
// "\n" or "\r\n". Not thread-safe.
class LineReader {
 public:
  explicit LineReader(std::FILE* file) : file_(file), block_(kMaxLine + kBlockSize) {}

  // The next line, or false at the end of the file or on a read error (see failed()). A line
  // longer than kMaxLine comes back empty with `*too_long` set; the rest of it is skipped.
  bool Next(std::string_view* line, bool* too_long) {
    *too_long = false;
    for (;;) {
      const char* begin = block_.data() + begin_;
      const void* newline = std::memchr(begin, '\n', end_ - begin_);
      if (newline != nullptr) {
        const std::size_t length = static_cast<const char*>(newline) - begin;
        begin_ += length + 1;
        *too_long = skipping_ || length > kMaxLine;
        skipping_ = false;
        *line = *too_long ? std::string_view() : Trim(std::string_view(begin, length));
        return true;
      }
      if (eof_) {
        if (begin_ == end_ && !skipping_) return false;
        const std::size_t length = end_ - begin_;
        begin_ = end_;
        *too_long = skipping_ || length > kMaxLine;
        skipping_ = false;
        *line = *too_long ? std::string_view() : Trim(std::string_view(begin, length));
        return true;
      }
      if (end_ - begin_ > kMaxLine) {
        skipping_ = true;
        begin_ = end_;
      }
      // Keep the started line at the front, then fill the block after it.
      std::memmove(block_.data(), block_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
      const std::size_t got = std::fread(block_.data() + end_, 1, block_.size() - end_, file_);
      end_ += got;
      if (got == 0) {
        eof_ = true;
        failed_ = std::ferror(file_) != 0;
        if (failed_) return false;
      }
    }
  }

  bool failed() const { return failed_; }

 private:
  static std::string_view Trim(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  std::FILE* file_;
  std::vector<char> block_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool failed_ = false;
  bool skipping_ = false;  // inside a line longer than kMaxLine
};

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Splits a line at every comma into blank-trimmed cells (reusing `cells`' storage).
void SplitCells(std::string_view line, std::vector<std::string_view>* cells) {
  cells->clear();
  for (;;) {
    const std::size_t comma = line.find(',');
    cells->push_back(TrimBlanks(line.substr(0, comma)));
    if (comma == std::string_view::npos) return;
    line.remove_prefix(comma + 1);
  }
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int Digit(char c) { return c - '0'; }

enum class TimeError { kNone, kBadForm, kOutside };

// "H:MM:SS" or "HH:MM:SS", then optionally "." and 1..9 digits; milliseconds since midnight.
TimeError ParseClockTime(std::string_view text, std::int64_t* millis) {
  const std::size_t colon = text.find(':');
  if (colon != 1 && colon != 2) return TimeError::kBadForm;
  if (text.size() < colon + 6 || text[colon + 3] != ':') return TimeError::kBadForm;
  const std::string_view hours = text.substr(0, colon);
  const std::string_view minutes = text.substr(colon + 1, 2);
  const std::string_view seconds = text.substr(colon + 4, 2);
  if (!IsDigits(hours) || !IsDigits(minutes) || !IsDigits(seconds)) return TimeError::kBadForm;
  std::int64_t fraction_millis = 0;
  const std::string_view rest = text.substr(colon + 6);
  if (!rest.empty()) {
    const std::string_view fraction = rest.substr(1);
    if (rest[0] != '.' || fraction.size() > 9 || !IsDigits(fraction)) return TimeError::kBadForm;
    for (std::size_t i = 0; i < 3; ++i) {
      fraction_millis = fraction_millis * 10 + (i < fraction.size() ? Digit(fraction[i]) : 0);
    }
  }
  const int h = hours.size() == 1 ? Digit(hours[0]) : Digit(hours[0]) * 10 + Digit(hours[1]);
  const int m = Digit(minutes[0]) * 10 + Digit(minutes[1]);
  const int s = Digit(seconds[0]) * 10 + Digit(seconds[1]);
  if (m > 59 || s > 59) return TimeError::kBadForm;
  if (h > 29) return TimeError::kOutside;
  *millis = ((h * 60 + m) * 60 + s) * std::int64_t{1000} + fraction_millis;
  return TimeError::kNone;
}

TimeError ParseMillisTime(std::string_view text, std::int64_t* millis) {
  if (!IsDigits(text)) return TimeError::kBadForm;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value >= kMillisLimit) {
    return TimeError::kOutside;
  }
  *millis = value;
  return TimeError::kNone;
}

enum class DateError { kNone, kBadForm, kNotADate };

DateError ParseDate(std::string_view text, std::int32_t* yyyymmdd, std::int64_t* days) {
  if (text.size() != 8 || !IsDigits(text)) return DateError::kBadForm;
  std::int32_t value = 0;
  for (char c : text) value = value * 10 + Digit(c);
  if (!DaysOfDate(value, days)) return DateError::kNotADate;
  *yyyymmdd = value;
  return DateError::kNone;
}

// Lets the code table be searched by a view into the line.
struct CodeHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view code) const {
    return std::hash<std::string_view>{}(code);
  }
};

// Where each field of a row is: an index into the row's cells, or -1.
struct Layout {
  int code = -1;
  int date = -1;
  int time = -1;
  int price = -1;
  int volume = -1;
  int bid = -1;
  int ask = -1;
  std::size_t cells = 0;  // cells in the header
};

struct InstrumentState {
  NQService::TradingSessions sessions;  // the instrument's trading day
  int decimals = 0;
  std::int64_t last_millis = std::numeric_limits<std::int64_t>::min();  // UTC, of the last trade
  std::int32_t last_line = 0;
};

// One read of one file. Not thread-safe.
class Reader {
 public:
  Reader(const std::string& path, const TradesFormat& format, bool strict,
         const nqtools::MarketFile& market, const MessageSink& messages)
      : path_(path), format_(format), strict_(strict), market_(market), messages_(messages) {}

  bool Run(std::vector<Trade>* trades, std::set<std::int32_t>* days, ReadStats* stats,
           std::string* error);

 private:
  bool Prepare(std::string* error);
  bool ReadHeader(std::string_view header, std::int32_t line, std::string* error);
  // Parses one row; on a bad row returns false with what was wrong in `what`.
  bool ParseRow(const std::vector<std::string_view>& cells, std::int32_t line, Trade* trade,
                std::string* what);
  bool FindInstrument(std::string_view code, std::int32_t* index);
  // A bad row: reported and counted, or (strict) the end of the run.
  bool BadRow(std::int32_t line, const std::string& what, std::string* error);

  const std::string& path_;
  const TradesFormat& format_;
  const bool strict_;
  const nqtools::MarketFile& market_;
  const MessageSink& messages_;

  std::optional<ZoneClock> clock_;     // the file's clock
  std::optional<ZoneClock> exchange_;  // the exchange's
  std::unordered_map<std::string, std::int32_t, CodeHash, std::equal_to<>> codes_;
  std::vector<InstrumentState> instruments_;
  std::int32_t fixed_instrument_ = -1;  // format_.code's instrument
  std::int64_t fixed_days_ = 0;         // format_.date's day number
  Layout layout_;
  ReadStats stats_;

  // Last lookups, which most rows repeat.
  std::string last_code_;
  std::int32_t last_instrument_ = -1;
  std::string last_date_text_;
  std::int32_t last_date_ = 0;
  std::int64_t last_days_ = 0;
  std::int64_t last_local_days_ = std::numeric_limits<std::int64_t>::min();
  std::int32_t last_local_date_ = 0;
};

bool Reader::Prepare(std::string* error) {
  const std::string exchange_zone = market_.time_zone.empty() ? "UTC" : market_.time_zone;
  std::string zone_error;
  exchange_ = ZoneClock::Find(exchange_zone, &zone_error);
  if (!exchange_) {
    *error = "the market's time zone: " + zone_error;
    return false;
  }
  clock_ =
      format_.clock_zone.empty() ? exchange_ : ZoneClock::Find(format_.clock_zone, &zone_error);
  if (!clock_) {
    *error = "the trades file's clock: " + zone_error;
    return false;
  }
  for (std::size_t i = 0; i < market_.instruments.size(); ++i) {
    const riveder::SymbolDef& def = market_.instruments[i].def;
    codes_.emplace(def.code, static_cast<std::int32_t>(i));
    InstrumentState state;
    state.sessions = NQService::ParseSessions(def.sessions.data(), def.sessions.size());
    state.decimals = def.price_decimals;
    instruments_.push_back(state);
  }
  if (!format_.code.empty()) {
    auto it = codes_.find(format_.code);
    if (it == codes_.end()) {
      *error = fmt::format("the code '{}' for every row is not an instrument of the market",
                           format_.code);
      return false;
    }
    fixed_instrument_ = it->second;
  }
  if (format_.date != 0 && !DaysOfDate(format_.date, &fixed_days_)) {
    *error = fmt::format("the date {} for every row is not a YYYYMMDD date", format_.date);
    return false;
  }
  return true;
}

bool Reader::ReadHeader(std::string_view header, std::int32_t line, std::string* error) {
  // A byte order mark is not part of the first name.
  if (header.substr(0, 3) == "\xEF\xBB\xBF") header.remove_prefix(3);
  std::vector<std::string_view> names;
  SplitCells(header, &names);
  layout_.cells = names.size();
  std::vector<std::string> lower;
  for (std::string_view name : names) lower.push_back(Lower(name));

  const auto header_text = [&] { return fmt::format("{}", fmt::join(names, ",")); };
  // The column named `name`, -1 when there is none; false (with the error) when there are two.
  const auto find = [&](const std::string& name, int* index) {
    const std::string wanted = Lower(TrimBlanks(name));
    *index = -1;
    if (wanted.empty()) return true;
    for (std::size_t i = 0; i < lower.size(); ++i) {
      if (lower[i] != wanted) continue;
      if (*index >= 0) {
        *error = fmt::format("{}:{}: the header names the column '{}' twice", path_, line, name);
        return false;
      }
      *index = static_cast<int>(i);
    }
    return true;
  };
  const auto require = [&](const std::string& name, const char* option, int* index) {
    if (!find(name, index)) return false;
    if (*index < 0) {
      *error = fmt::format("{}:{}: no '{}' column (the header is '{}'; {} names another)", path_,
                           line, name, header_text(), option);
      return false;
    }
    return true;
  };
  // A column that a fixed value replaces must not be there too: which one would hold?
  const auto refuse = [&](const std::string& name, const char* option) {
    int index = -1;
    if (!find(name, &index)) return false;
    if (index >= 0) {
      *error = fmt::format("{}:{}: the file has a '{}' column; {} is for a file without one", path_,
                           line, name, option);
      return false;
    }
    return true;
  };

  const Columns& columns = format_.columns;
  if (format_.code.empty()) {
    if (!require(columns.code, "--col-code", &layout_.code)) return false;
  } else if (!refuse(columns.code, "--code")) {
    return false;
  }
  if (format_.date == 0) {
    if (!require(columns.date, "--col-date", &layout_.date)) return false;
  } else if (!refuse(columns.date, "--date")) {
    return false;
  }
  return require(columns.time, "--col-time", &layout_.time) &&
         require(columns.price, "--col-price", &layout_.price) &&
         require(columns.volume, "--col-volume", &layout_.volume) &&
         find(columns.bid, &layout_.bid) && find(columns.ask, &layout_.ask);
}

bool Reader::FindInstrument(std::string_view code, std::int32_t* index) {
  if (last_instrument_ >= 0 && code == last_code_) {
    *index = last_instrument_;
    return true;
  }
  auto it = codes_.find(code);
  if (it == codes_.end()) return false;
  last_code_.assign(code);
  last_instrument_ = it->second;
  *index = it->second;
  return true;
}

bool Reader::ParseRow(const std::vector<std::string_view>& cells, std::int32_t line, Trade* trade,
                      std::string* what) {
  if (cells.size() != layout_.cells) {
    *what = fmt::format("{} cells, the header has {}", cells.size(), layout_.cells);
    return false;
  }

  std::int32_t instrument = fixed_instrument_;
  if (layout_.code >= 0 && !FindInstrument(cells[layout_.code], &instrument)) {
    *what = fmt::format("unknown code '{}'", cells[layout_.code]);
    return false;
  }
  InstrumentState& state = instruments_[instrument];

  std::int32_t date = format_.date;
  std::int64_t days = fixed_days_;
  if (layout_.date >= 0) {
    const std::string_view text = cells[layout_.date];
    if (text == last_date_text_ && !text.empty()) {
      date = last_date_;
      days = last_days_;
    } else {
      switch (ParseDate(text, &date, &days)) {
        case DateError::kNone:
          last_date_text_.assign(text);
          last_date_ = date;
          last_days_ = days;
          break;
        case DateError::kBadForm:
          *what = fmt::format("date '{}' is not YYYYMMDD", text);
          return false;
        case DateError::kNotADate:
          *what = fmt::format("date '{}' is not a calendar date", text);
          return false;
      }
    }
  }

  const std::string_view time_text = cells[layout_.time];
  std::int64_t millis = 0;
  switch (format_.time_ms ? ParseMillisTime(time_text, &millis)
                          : ParseClockTime(time_text, &millis)) {
    case TimeError::kNone:
      break;
    case TimeError::kBadForm:
      *what = format_.time_ms
                  ? fmt::format("time '{}' is not milliseconds since midnight", time_text)
                  : fmt::format("time '{}' is not HH:MM:SS", time_text);
      return false;
    case TimeError::kOutside:
      *what = fmt::format("time '{}' is outside 00:00-29:59", time_text);
      return false;
  }

  // A price-like field; false (with the message) when it is bad.
  const auto price_field = [&](const char* name, std::string_view text, std::int32_t* value) {
    const NumberError e = ParseDecimal(text, state.decimals, value);
    if (e == NumberError::kNone) return true;
    *what = fmt::format("{} '{}' {}", name, text, NumberErrorText(e, state.decimals));
    return false;
  };
  std::int32_t price = 0;
  if (!price_field("price", cells[layout_.price], &price)) return false;
  // Recordings hold prints without size; they carry a price, so they are trades too.
  std::int32_t volume = 0;
  if (const NumberError e = ParseDecimal(cells[layout_.volume], 0, &volume, /*allow_zero=*/true);
      e != NumberError::kNone) {
    *what = fmt::format("volume '{}' {}", cells[layout_.volume], NumberErrorText(e, 0));
    return false;
  }
  std::int32_t bid = NQService::NO_VALUE;
  if (layout_.bid >= 0 && !cells[layout_.bid].empty() &&
      !price_field("bid", cells[layout_.bid], &bid)) {
    return false;
  }
  std::int32_t ask = NQService::NO_VALUE;
  if (layout_.ask >= 0 && !cells[layout_.ask].empty() &&
      !price_field("ask", cells[layout_.ask], &ask)) {
    return false;
  }

  const std::int64_t wall = days * kSecondsPerDay + millis / 1000;
  std::int64_t utc = 0;
  if (clock_->ToUtc(wall, &utc) == ZoneClock::Local::kNonexistent) {
    *what = fmt::format("time '{}' of {} does not exist in {} (the clocks skip it)", time_text,
                        date, clock_->name());
    return false;
  }
  const std::int64_t utc_millis = utc * 1000 + millis % 1000;
  if (utc_millis < state.last_millis) {
    *what = fmt::format("time '{}' is earlier than the previous row of {} (line {})", time_text,
                        market_.instruments[instrument].def.code, state.last_line);
    return false;
  }

  // The exchange's local date and time of day, then the trading day that holds that moment.
  const std::int64_t local = exchange_->ToLocal(utc);
  const std::int64_t local_days = FloorDiv(local, kSecondsPerDay);
  if (local_days != last_local_days_) {
    last_local_days_ = local_days;
    last_local_date_ = DateOfDays(local_days);
  }
  const auto time_of_day = static_cast<std::int32_t>(local - local_days * kSecondsPerDay);
  const NQService::TradingMoment place =
      NQService::PlaceMoment(state.sessions, last_local_date_, time_of_day);
  if (place.date <= 0 || place.date > 99991231) {
    *what =
        fmt::format("time '{}' of {} lies on a trading day past the year 9999", time_text, date);
    return false;
  }
  state.last_millis = utc_millis;
  state.last_line = line;

  trade->instrument = instrument;
  trade->trading_date = place.date;
  trade->trading_seconds = place.seconds;
  trade->time_stamp = utc;
  trade->millis = static_cast<std::int32_t>(millis % 1000);
  trade->price = price;
  trade->volume = volume;
  trade->bid = bid;
  trade->ask = ask;
  trade->line = line;
  return true;
}

bool Reader::BadRow(std::int32_t line, const std::string& what, std::string* error) {
  ++stats_.rows_skipped;
  const std::string message = fmt::format("{}:{}: {}", path_, line, what);
  if (strict_) {
    *error = message;
    return false;
  }
  messages_(message);
  return true;
}

bool Reader::Run(std::vector<Trade>* trades, std::set<std::int32_t>* days, ReadStats* stats,
                 std::string* error) {
  if (!Prepare(error)) return false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path_.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) {
    *error = fmt::format("{}: cannot open: {}", path_, std::strerror(errno));
    return false;
  }
  // About 40 bytes a row: room for most files without a second allocation.
  struct stat info;
  if (::fstat(::fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    constexpr std::size_t kMostReserved = std::size_t{1} << 24;
    trades->reserve(std::min(static_cast<std::size_t>(info.st_size / 40 + 1), kMostReserved));
  }

  LineReader lines(file.get());
  std::string_view text;
  bool too_long = false;
  std::int32_t line = 0;
  bool have_header = false;
  std::vector<std::string_view> cells;
  std::string what;
  std::int32_t last_day = 0;
  while (lines.Next(&text, &too_long)) {
    if (line == std::numeric_limits<std::int32_t>::max()) {
      *error = fmt::format("{}: more than {} lines", path_, line);
      return false;
    }
    ++line;
    if (!have_header) {
      if (too_long) {
        *error = fmt::format("{}:{}: header line longer than {} bytes", path_, line, kMaxLine);
        return false;
      }
      if (TrimBlanks(text).empty()) continue;
      if (!ReadHeader(text, line, error)) return false;
      have_header = true;
      continue;
    }
    if (too_long) {
      ++stats_.rows_read;
      if (!BadRow(line, fmt::format("line longer than {} bytes", kMaxLine), error)) return false;
      continue;
    }
    if (TrimBlanks(text).empty()) continue;
    ++stats_.rows_read;
    SplitCells(text, &cells);
    Trade trade;
    if (!ParseRow(cells, line, &trade, &what)) {
      if (!BadRow(line, what, error)) return false;
      continue;
    }
    trades->push_back(trade);
    if (trade.trading_date != last_day) {
      last_day = trade.trading_date;
      days->insert(last_day);
    }
  }
  if (lines.failed()) {
    *error = fmt::format("{}: read error: {}", path_, std::strerror(errno));
    return false;
  }
  if (!have_header) {
    *error = fmt::format("{}: empty file (no header line)", path_);
    return false;
  }
  if (stats_.rows_read == 0) {
    *error = fmt::format("{}: no rows after the header", path_);
    return false;
  }
  stats_.trades_kept = static_cast<std::int64_t>(trades->size());
  messages_(fmt::format("{}: {} rows read, {} trades kept, {} rows skipped", path_,
                        stats_.rows_read, stats_.trades_kept, stats_.rows_skipped));
  if (stats) *stats = stats_;
  if (trades->empty()) {
    *error = fmt::format("{}: no trade kept ({} rows skipped)", path_, stats_.rows_skipped);
    return false;
  }
  return true;
}

bool ReplayOrder(const Trade& a, const Trade& b) {
  return a.time_stamp != b.time_stamp ? a.time_stamp < b.time_stamp : a.millis < b.millis;
}

}  // namespace

void PrintToStderr(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

bool ReadTrades(const std::string& path, const TradesFormat& format, bool strict, Session* session,
                ReadStats* stats, std::string* error, const MessageSink& messages) {
  std::vector<Trade> trades;
  std::set<std::int32_t> days;
  Reader reader(path, format, strict, session->market, messages);
  try {
    if (!reader.Run(&trades, &days, stats, error)) return false;
  } catch (const std::bad_alloc&) {
    *error = fmt::format("{}: out of memory", path);
    return false;
  }
  // Rows of different instruments may interleave out of order in the file; each instrument's
  // own rows are in order already.
  if (!std::is_sorted(trades.begin(), trades.end(), ReplayOrder)) {
    std::stable_sort(trades.begin(), trades.end(), ReplayOrder);
  }
  session->trades_path = path;
  session->trades = std::move(trades);
  session->days.assign(days.begin(), days.end());
  return true;
}

bool LoadSession(const Options& options, Session* session, ReadStats* stats, std::string* error,
                 const MessageSink& messages) {
  if (!nqtools::LoadMarketFile(options.market_path, &session->market, error)) return false;
  return ReadTrades(options.trades_path, options.format, options.strict, session, stats, error,
                    messages);
}

}  // namespace replay
