#include "replay/input/trade_stream.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "nqservice/trading_day.h"
#include "replay/input/calendar.h"
#include "replay/input/csv_cells.h"
#include "replay/input/prices.h"
#include "replay/input/time_text.h"
#include "replay/input/zone_clock.h"

namespace replay {
namespace {

constexpr std::size_t kBlockSize = 1 << 20;
// A longer line is a bad row (and a longer header ends the run): no trade row comes near it.
constexpr std::size_t kMaxLine = 1 << 16;
// A trading day is complete once the file is this far past its end: more than any clock change
// moves a wall time, so that the approximate UTC end of the day is still behind every trade of it.
constexpr std::int64_t kDayEndMargin = 3 * 3600;
// The one-minute bars decide whether a trade lies inside the sessions.
constexpr std::int32_t kMinute = 60;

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
        const std::size_t length =
            static_cast<std::size_t>(static_cast<const char*>(newline) - begin);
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

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string SeparatorName(char separator) {
  return separator == '\t' ? std::string("tab") : fmt::format("'{}'", separator);
}

// Equal texts, compared in place a word at a time (the texts are short codes and dates: a call to
// memcmp costs more). Words may overlap: the first and the last eight bytes cover up to 16.
inline bool SameText(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  const auto word8 = [](const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  const auto word4 = [](const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (word8(x + i) != word8(y + i)) return false;
    }
    return word8(x + n - 8) == word8(y + n - 8);
  }
  if (n >= 4) return word4(x) == word4(y) && word4(x + n - 4) == word4(y + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

// The market's codes, searched by a view into the line: open addressing over a power-of-two
// table at most half full. Read-only once built.
class CodeTable {
 public:
  explicit CodeTable(const nqtools::MarketFile& market) {
    std::size_t size = 16;
    while (size < market.instruments.size() * 2) size *= 2;
    mask_ = size - 1;
    slots_.assign(size, -1);
    for (std::size_t i = 0; i < market.instruments.size(); ++i) {
      codes_.push_back(market.instruments[i].def.code);
      std::size_t at = Hash(codes_.back()) & mask_;
      while (slots_[at] >= 0) at = (at + 1) & mask_;
      slots_[at] = static_cast<std::int32_t>(i);
    }
  }

  // The instrument of `code`, or -1.
  std::int32_t Find(std::string_view code) const {
    for (std::size_t at = Hash(code) & mask_;; at = (at + 1) & mask_) {
      const std::int32_t index = slots_[at];
      if (index < 0 || SameText(codes_[static_cast<std::size_t>(index)], code)) return index;
    }
  }

 private:
  // The first and last eight bytes (or fewer) and the length, mixed by one multiplication: codes
  // are short, and a collision costs only a probe.
  static std::size_t Hash(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (n >= 8) {
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + n - 8, 8);
    } else if (n >= 4) {
      std::uint32_t x = 0;
      std::uint32_t y = 0;
      std::memcpy(&x, p, 4);
      std::memcpy(&y, p + n - 4, 4);
      a = x;
      b = y;
    } else if (n > 0) {
      a = static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) << 8 |
          static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
    }
    std::uint64_t hash = (a ^ (b << 29 | b >> 35) ^ n) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(hash ^ (hash >> 32));
  }

  std::vector<std::string> codes_;
  std::vector<std::int32_t> slots_;  // instrument index, -1 empty
  std::size_t mask_ = 0;
};

// Where each field of a row is: an index into the row's cells, or -1.
struct Layout {
  int code = -1;
  int date = -1;
  int time = -1;
  int datetime = -1;
  int price = -1;
  int volume = -1;
  int bid = -1;
  int ask = -1;
  std::size_t cells = 0;  // cells in the header
};

// The one-minute windows of an instrument's day, on its clock: session i's bars cover
// [start[i], stop[i]), and the last bar also takes the minute after the last window.
struct MinuteWindows {
  std::int32_t count = 0;
  std::int32_t start[NQService::TradingSessions::kMaxSessions] = {};
  std::int32_t stop[NQService::TradingSessions::kMaxSessions] = {};
  std::int32_t first_start = 0;
  std::int32_t last_stop = 0;  // end of the last window; 0 when no session has a bar
};

MinuteWindows WindowsOf(const NQService::TradingSessions& sessions) {
  MinuteWindows windows;
  windows.count = std::clamp(sessions.count, 0, NQService::TradingSessions::kMaxSessions);
  windows.first_start = sessions.first_start;
  for (std::int32_t i = 0; i < windows.count; ++i) {
    const NQService::SessionSpan& span = sessions.sessions[i];
    // ceil(length / 60) bars from the start; a session of no length has none.
    const std::int64_t length = std::int64_t{span.end} - span.start;
    const std::int64_t bars = length <= 0 ? 0 : (length + kMinute - 1) / kMinute;
    windows.start[i] = span.start;
    windows.stop[i] = static_cast<std::int32_t>(std::min<std::int64_t>(
        span.start + bars * kMinute, std::numeric_limits<std::int32_t>::max()));
    if (bars > 0) windows.last_stop = windows.stop[i];
  }
  return windows;
}

// Where a trade of a trading day lies against the day's sessions; nullopt inside them (in a
// one-minute bar: include/nqservice/trading_day.h, SessionBarOf).
std::optional<OffSession> PlaceAgainstWindows(const MinuteWindows& windows, std::int32_t seconds) {
  // No sessions (or none with a bar): every moment is the day's.
  if (windows.count == 0 || windows.last_stop == 0) return std::nullopt;
  if (seconds < windows.first_start) return OffSession::kBeforeOpen;
  bool later = false;
  for (std::int32_t i = 0; i < windows.count; ++i) {
    if (seconds >= windows.start[i] && seconds < windows.stop[i]) return std::nullopt;
    later = later || windows.start[i] > seconds;
  }
  if (later) return OffSession::kBreak;
  if (seconds >= windows.last_stop &&
      std::int64_t{seconds} < std::int64_t{windows.last_stop} + kMinute) {
    return std::nullopt;
  }
  return OffSession::kAfterClose;
}

struct InstrumentState {
  NQService::TradingSessions sessions;  // the instrument's trading day
  MinuteWindows windows;
  int decimals = 0;
  // The last trade date asked about, and whether the instrument trades on it.
  std::int32_t calendar_date = 0;
  bool trades_on = false;
  // UTC milliseconds of the latest trade kept, for counting rows out of time order.
  std::int64_t latest_millis = std::numeric_limits<std::int64_t>::min();
};

bool ReplayOrder(const Trade& a, const Trade& b) {
  if (a.time_stamp != b.time_stamp) return a.time_stamp < b.time_stamp;
  if (a.millis != b.millis) return a.millis < b.millis;
  return a.line < b.line;
}

// The rows of one trades file turned into trades, with the accounting of what was skipped.
// Not thread-safe.
class RowReader {
 public:
  RowReader(const nqtools::MarketFile& market, const Options& options, MessageSink messages,
            ReadStats* stats)
      : market_(market),
        path_(options.trades_path),
        format_(options.format),
        strict_(options.strict),
        messages_(std::move(messages)),
        stats_(stats),
        codes_(market) {}

  // Opens the file and reads its header; false with the message in `error`.
  bool Open(std::string* error);

  enum class Next { kTrade, kEnd, kStop };
  // The next trade of the file for the replay; kEnd at the end of the file, kStop when the read
  // cannot go on (`error`).
  Next Read(Trade* trade, std::string* error);

  // A trade that the stream refuses after the reader kept it: counted as a bad row of `problem`.
  // False when that ends the run (strict).
  bool Refuse(const Trade& trade, RowProblem problem, std::string* error);
  // Counts a trade the stream keeps against its sessions.
  void CountKept(const Trade& trade);

  // At the end of the file: the counts of what was not shown, and the summary. False when the
  // read kept no trade (or read no row), with the message in `error`.
  bool Finish(std::string* error);

  const std::string& path() const { return path_; }
  const std::string& code(std::int32_t instrument) const {
    return market_.instruments[static_cast<std::size_t>(instrument)].def.code;
  }

 private:
  bool Prepare(std::string* error);
  bool ReadHeader(std::string_view header, std::string* error);
  // Parses the row in cells_; false with its problem (and its message, when it will be shown).
  bool ParseRow(std::int32_t line, Trade* trade, RowProblem* problem, std::string* what);
  bool Wanted(RowProblem problem) const {
    return strict_ || stats_->skipped_by_kind[static_cast<std::size_t>(problem)] < kMessagesPerKind;
  }
  // A bad row: counted, reported while its kind is under the cap; false when that ends the run.
  bool BadRow(std::int32_t line, RowProblem problem, const std::string& what, std::string* error);
  void CountOffSession(const Trade& trade, OffSession kind);

  const nqtools::MarketFile& market_;
  const std::string path_;
  const TradesFormat format_;
  const bool strict_;
  const MessageSink messages_;
  ReadStats* const stats_;

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, &std::fclose};
  std::optional<LineReader> lines_;
  std::int32_t line_ = 0;

  std::optional<ZoneClock> clock_;     // the file's clock
  std::optional<ZoneClock> exchange_;  // the exchange's
  CodeTable codes_;
  std::vector<InstrumentState> instruments_;
  std::int32_t fixed_instrument_ = -1;  // format_.code's instrument
  std::int64_t fixed_days_ = 0;         // format_.date's day number
  Layout layout_;
  char separator_ = ',';
  std::vector<std::string_view> cells_;
  std::string scratch_;

  // Last lookups, which most rows repeat.
  std::string last_date_text_;
  std::int32_t last_date_ = 0;
  std::int64_t last_days_ = 0;
  std::int64_t last_local_days_ = std::numeric_limits<std::int64_t>::min();
  std::int32_t last_local_date_ = 0;
};

bool RowReader::Prepare(std::string* error) {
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
    InstrumentState state;
    state.sessions = NQService::ParseSessions(def.sessions.data(), def.sessions.size());
    state.windows = WindowsOf(state.sessions);
    state.decimals = def.price_decimals;
    instruments_.push_back(state);
  }
  stats_->off_session_by_instrument.assign(market_.instruments.size(), {});
  if (!format_.code.empty()) {
    fixed_instrument_ = codes_.Find(format_.code);
    if (fixed_instrument_ < 0) {
      *error = fmt::format("the code '{}' for every row is not an instrument of the market",
                           format_.code);
      return false;
    }
  }
  if (format_.date != 0 && !DaysOfDate(format_.date, &fixed_days_)) {
    *error = fmt::format("the date {} for every row is not a YYYYMMDD date", format_.date);
    return false;
  }
  if (format_.date != 0 && !format_.columns.datetime.empty()) {
    *error =
        "a date for every row (--date) is for a file without a date column; the datetime "
        "column (--col-datetime) gives each row's date";
    return false;
  }
  return true;
}

bool RowReader::Open(std::string* error) {
  if (!Prepare(error)) return false;
  file_.reset(std::fopen(path_.c_str(), "rb"));
  if (!file_) {
    *error = fmt::format("{}: cannot open: {}", path_, std::strerror(errno));
    return false;
  }
  lines_.emplace(file_.get());
  // The header: the first line that is not blank.
  std::string_view text;
  bool too_long = false;
  while (lines_->Next(&text, &too_long)) {
    ++line_;
    if (too_long) {
      *error = fmt::format("{}:{}: header line longer than {} bytes", path_, line_, kMaxLine);
      return false;
    }
    if (TrimBlanks(text).empty()) continue;
    if (!ReadHeader(text, error)) return false;
    return true;
  }
  if (lines_->failed()) {
    *error = fmt::format("{}: read error: {}", path_, std::strerror(errno));
    return false;
  }
  *error = fmt::format("{}: empty file (no header line)", path_);
  return false;
}

bool RowReader::ReadHeader(std::string_view header, std::string* error) {
  // A byte order mark is not part of the first name.
  if (header.substr(0, 3) == "\xEF\xBB\xBF") header.remove_prefix(3);
  separator_ = format_.separator != 0 ? format_.separator : DetectSeparator(header);
  std::vector<std::string_view> names;
  std::size_t count = 0;
  std::string scratch;
  if (SplitCells(header, separator_, std::numeric_limits<std::size_t>::max(), &names, &count,
                 &scratch) != CellsResult::kOk) {
    *error = fmt::format("{}:{}: the header's quotes do not close", path_, line_);
    return false;
  }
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
        *error = fmt::format("{}:{}: the header names the column '{}' twice", path_, line_, name);
        return false;
      }
      *index = static_cast<int>(i);
    }
    return true;
  };
  const auto require = [&](const std::string& name, const char* option, int* index) {
    if (!find(name, index)) return false;
    if (*index < 0) {
      const std::string separated =
          layout_.cells == 1 && format_.separator == 0
              ? "; no separator found: --separator names it"
          : layout_.cells == 1 ? fmt::format("; cells separated by {}", SeparatorName(separator_))
                               : std::string();
      *error = fmt::format("{}:{}: no '{}' column (the header is '{}'; {} names another{})", path_,
                           line_, name, header_text(), option, separated);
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
                           line_, name, option);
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
  if (!columns.datetime.empty()) {
    if (!require(columns.datetime, "--col-datetime", &layout_.datetime)) return false;
  } else {
    if (format_.date == 0) {
      if (!require(columns.date, "--col-date", &layout_.date)) return false;
    } else if (!refuse(columns.date, "--date")) {
      return false;
    }
    if (!require(columns.time, "--col-time", &layout_.time)) return false;
  }
  return require(columns.price, "--col-price", &layout_.price) &&
         require(columns.volume, "--col-volume", &layout_.volume) &&
         find(columns.bid, &layout_.bid) && find(columns.ask, &layout_.ask);
}

bool RowReader::ParseRow(std::int32_t line, Trade* trade, RowProblem* problem, std::string* what) {
  const std::vector<std::string_view>& cells = cells_;
  const auto fail = [&](RowProblem kind, auto&& describe) {
    *problem = kind;
    if (Wanted(kind)) *what = describe();
    return false;
  };

  std::int32_t instrument = fixed_instrument_;
  if (layout_.code >= 0) {
    const std::string_view code = cells[static_cast<std::size_t>(layout_.code)];
    instrument = codes_.Find(code);
    if (instrument < 0) {
      return fail(RowProblem::kCode, [&] { return fmt::format("unknown code '{}'", code); });
    }
  }
  InstrumentState& state = instruments_[static_cast<std::size_t>(instrument)];

  // The moment: UTC seconds and milliseconds.
  std::int64_t utc = 0;
  std::int32_t millis = 0;
  if (layout_.datetime >= 0) {
    const std::string_view text = cells[static_cast<std::size_t>(layout_.datetime)];
    Moment moment;
    const DatetimeFormat form = format_.datetime_format;
    const TextError e =
        form == DatetimeFormat::kIso
            ? ParseIsoText(text, &moment)
            : ParseEpochText(text,
                             form == DatetimeFormat::kEpochSeconds  ? EpochUnit::kSeconds
                             : form == DatetimeFormat::kEpochMillis ? EpochUnit::kMillis
                             : form == DatetimeFormat::kEpochMicros ? EpochUnit::kMicros
                                                                    : EpochUnit::kNanos,
                             &moment);
    if (e != TextError::kNone) {
      return fail(RowProblem::kDatetime, [&] {
        if (form == DatetimeFormat::kIso) {
          return e == TextError::kNotADate
                     ? fmt::format("datetime '{}' is not a calendar date of 1900 to 9999", text)
                 : e == TextError::kOutside
                     ? fmt::format("datetime '{}' lies outside the years 1900 to 9999", text)
                     : fmt::format(
                           "datetime '{}' is not ISO 8601 (YYYY-MM-DDTHH:MM:SS[.fff] with Z, an "
                           "offset such as +08:00, or no zone)",
                           text);
        }
        return e == TextError::kOutside
                   ? fmt::format("datetime '{}' lies outside the years 1900 to 9999", text)
                   : fmt::format("datetime '{}' is not {}", text, DatetimeFormatName(form));
      });
    }
    millis = moment.millis;
    if (moment.utc) {
      utc = moment.seconds;
    } else if (clock_->ToUtc(moment.seconds, &utc) == ZoneClock::Local::kNonexistent) {
      return fail(RowProblem::kClockGap, [&] {
        return fmt::format("datetime '{}' does not exist in {} (the clocks skip it)", text,
                           clock_->name());
      });
    }
  } else {
    std::int32_t date = format_.date;
    std::int64_t days = fixed_days_;
    if (layout_.date >= 0) {
      const std::string_view text = cells[static_cast<std::size_t>(layout_.date)];
      if (SameText(text, last_date_text_) && !text.empty()) {
        date = last_date_;
        days = last_days_;
      } else {
        const TextError e = ParseDateText(text, &date, &days);
        if (e != TextError::kNone) {
          return fail(RowProblem::kDate, [&] {
            return e == TextError::kBadForm
                       ? fmt::format("date '{}' is not YYYYMMDD or YYYY-MM-DD", text)
                       : fmt::format("date '{}' is not a calendar date", text);
          });
        }
        last_date_text_.assign(text);
        last_date_ = date;
        last_days_ = days;
      }
    }
    const std::string_view time_text = cells[static_cast<std::size_t>(layout_.time)];
    std::int64_t time_millis = 0;
    const TextError e = format_.time_ms ? ParseMillisText(time_text, &time_millis)
                        : ParseClockTextFast(time_text, &time_millis)
                            ? TextError::kNone
                            : ParseClockText(time_text, &time_millis);
    if (e != TextError::kNone) {
      return fail(RowProblem::kTime, [&] {
        if (e == TextError::kOutside) {
          return fmt::format("time '{}' is outside 00:00-29:59", time_text);
        }
        return format_.time_ms
                   ? fmt::format("time '{}' is not milliseconds since midnight", time_text)
                   : fmt::format("time '{}' is not HH:MM:SS", time_text);
      });
    }
    const std::int64_t wall = days * kSecondsPerDay + time_millis / 1000;
    if (clock_->ToUtc(wall, &utc) == ZoneClock::Local::kNonexistent) {
      return fail(RowProblem::kClockGap, [&] {
        return fmt::format("time '{}' of {} does not exist in {} (the clocks skip it)", time_text,
                           date, clock_->name());
      });
    }
    millis = static_cast<std::int32_t>(time_millis % 1000);
  }

  // Prices in the instrument's units; volumes whole.
  // The full parser (and its message) only where the inline one does not take the text.
  const auto price_field = [&](RowProblem kind, const char* name, std::string_view text,
                               std::int32_t* value) {
    const NumberError e = ParseDecimal(text, state.decimals, value);
    if (e == NumberError::kNone) return true;
    return fail(kind, [&] {
      return fmt::format("{} '{}' {}", name, text, NumberErrorText(e, state.decimals));
    });
  };
  const std::string_view price_text = cells[static_cast<std::size_t>(layout_.price)];
  std::int32_t price = 0;
  if (!ParseDecimalFast(price_text, state.decimals, &price) &&
      !price_field(RowProblem::kPrice, "price", price_text, &price)) {
    return false;
  }
  // Recordings hold prints without size; they carry a price, so they are trades too.
  std::int32_t volume = 0;
  const std::string_view volume_text = cells[static_cast<std::size_t>(layout_.volume)];
  if (!ParseDecimalFast(volume_text, 0, &volume, /*allow_zero=*/true)) {
    const NumberError e = ParseDecimal(volume_text, 0, &volume, /*allow_zero=*/true);
    if (e != NumberError::kNone) {
      return fail(RowProblem::kVolume, [&] {
        return fmt::format("volume '{}' {}", volume_text, NumberErrorText(e, 0));
      });
    }
  }
  // Bid and ask: an empty cell is none.
  std::int32_t bid = NQService::NO_VALUE;
  if (layout_.bid >= 0) {
    const std::string_view text = cells[static_cast<std::size_t>(layout_.bid)];
    if (!text.empty() && !ParseDecimalFast(text, state.decimals, &bid) &&
        !price_field(RowProblem::kBid, "bid", text, &bid)) {
      return false;
    }
  }
  std::int32_t ask = NQService::NO_VALUE;
  if (layout_.ask >= 0) {
    const std::string_view text = cells[static_cast<std::size_t>(layout_.ask)];
    if (!text.empty() && !ParseDecimalFast(text, state.decimals, &ask) &&
        !price_field(RowProblem::kAsk, "ask", text, &ask)) {
      return false;
    }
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
    return fail(RowProblem::kDayRange, [&] {
      return fmt::format("its moment ({} UTC) lies on a trading day past the year 9999", utc);
    });
  }

  trade->instrument = instrument;
  trade->trading_date = place.date;
  trade->trading_seconds = place.seconds;
  trade->time_stamp = utc;
  trade->millis = millis;
  trade->price = price;
  trade->volume = volume;
  trade->bid = bid;
  trade->ask = ask;
  trade->line = line;
  return true;
}

bool RowReader::BadRow(std::int32_t line, RowProblem problem, const std::string& what,
                       std::string* error) {
  ++stats_->rows_skipped;
  std::int64_t& count = stats_->skipped_by_kind[static_cast<std::size_t>(problem)];
  ++count;
  if (strict_) {
    *error = fmt::format("{}:{}: {}", path_, line, what);
    return false;
  }
  if (count <= kMessagesPerKind) messages_(fmt::format("{}:{}: {}", path_, line, what));
  return true;
}

void RowReader::CountOffSession(const Trade& trade, OffSession kind) {
  const auto k = static_cast<std::size_t>(kind);
  OffSessionCount& count = stats_->off_session[k];
  if (count.count++ == 0) {
    count.first_line = trade.line;
    count.first_instrument = trade.instrument;
    count.first_trading_date = trade.trading_date;
    count.first_trading_seconds = trade.trading_seconds;
  }
  ++stats_->off_session_by_instrument[static_cast<std::size_t>(trade.instrument)][k];
}

RowReader::Next RowReader::Read(Trade* trade, std::string* error) {
  std::string_view text;
  bool too_long = false;
  std::string what;
  while (lines_->Next(&text, &too_long)) {
    if (line_ == std::numeric_limits<std::int32_t>::max()) {
      *error = fmt::format("{}: more than {} lines", path_, line_);
      return Next::kStop;
    }
    ++line_;
    if (too_long) {
      ++stats_->rows_read;
      if (!BadRow(line_, RowProblem::kLongLine, fmt::format("line longer than {} bytes", kMaxLine),
                  error)) {
        return Next::kStop;
      }
      continue;
    }
    if ((text.empty() || text.front() == ' ' || text.front() == '\t') && TrimBlanks(text).empty()) {
      continue;
    }
    ++stats_->rows_read;
    std::size_t count = 0;
    const CellsResult split =
        SplitCells(text, separator_, layout_.cells, &cells_, &count, &scratch_);
    if (split != CellsResult::kOk) {
      if (!BadRow(line_, RowProblem::kQuote,
                  split == CellsResult::kOpenQuote ? "a quoted cell does not close"
                                                   : "text after a quoted cell's closing quote",
                  error)) {
        return Next::kStop;
      }
      continue;
    }
    if (count != layout_.cells) {
      if (!BadRow(line_, RowProblem::kCells,
                  Wanted(RowProblem::kCells)
                      ? fmt::format("{} cells, the header has {}", count, layout_.cells)
                      : std::string(),
                  error)) {
        return Next::kStop;
      }
      continue;
    }
    RowProblem problem = RowProblem::kCells;
    what.clear();
    if (!ParseRow(line_, trade, &problem, &what)) {
      if (!BadRow(line_, problem, what, error)) return Next::kStop;
      continue;
    }
    // A day the instrument does not trade on is no trading day: counted, not replayed.
    InstrumentState& state = instruments_[static_cast<std::size_t>(trade->instrument)];
    if (trade->trading_date != state.calendar_date) {
      state.calendar_date = trade->trading_date;
      state.trades_on = nqtools::TradesOn(
          market_, market_.instruments[static_cast<std::size_t>(trade->instrument)],
          trade->trading_date);
    }
    if (!state.trades_on) {
      CountOffSession(*trade, OffSession::kNoSession);
      continue;
    }
    return Next::kTrade;
  }
  if (lines_->failed()) {
    *error = fmt::format("{}: read error: {}", path_, std::strerror(errno));
    return Next::kStop;
  }
  return Next::kEnd;
}

bool RowReader::Refuse(const Trade& trade, RowProblem problem, std::string* error) {
  std::string what;
  if (Wanted(problem)) {
    what = fmt::format(
        "trading day {} of {} went to the replay before this row (the file is not in time "
        "order; --sort reads it)",
        trade.trading_date, code(trade.instrument));
  }
  return BadRow(trade.line, problem, what, error);
}

void RowReader::CountKept(const Trade& trade) {
  ++stats_->trades_kept;
  InstrumentState& state = instruments_[static_cast<std::size_t>(trade.instrument)];
  const std::int64_t millis = trade.time_stamp * 1000 + trade.millis;
  if (millis < state.latest_millis) {
    ++stats_->rows_reordered;
  } else {
    state.latest_millis = millis;
  }
  if (const std::optional<OffSession> kind =
          PlaceAgainstWindows(state.windows, trade.trading_seconds)) {
    CountOffSession(trade, *kind);
  }
}

bool RowReader::Finish(std::string* error) {
  const ReadStats& s = *stats_;
  for (std::size_t k = 0; k < kRowProblems; ++k) {
    if (s.skipped_by_kind[k] > kMessagesPerKind) {
      messages_(fmt::format("{}: ... and {} more like this ({})", path_,
                            s.skipped_by_kind[k] - kMessagesPerKind,
                            RowProblemName(static_cast<RowProblem>(k))));
    }
  }
  messages_(fmt::format("{}: {} rows read, {} trades kept, {} rows skipped", path_, s.rows_read,
                        s.trades_kept, s.rows_skipped));
  if (s.rows_skipped > 0) {
    std::vector<std::string> kinds;
    for (std::size_t k = 0; k < kRowProblems; ++k) {
      if (s.skipped_by_kind[k] > 0) {
        kinds.push_back(
            fmt::format("{} {}", s.skipped_by_kind[k], RowProblemName(static_cast<RowProblem>(k))));
      }
    }
    messages_(fmt::format("{}: skipped: {}", path_, fmt::join(kinds, ", ")));
  }
  if (s.rows_reordered > 0) {
    messages_(
        fmt::format("{}: {} rows came after a later row of their instrument and were put "
                    "in time order",
                    path_, s.rows_reordered));
  }
  std::vector<std::string> places;
  for (std::size_t k = 0; k < kOffSessionKinds; ++k) {
    const OffSessionCount& c = s.off_session[k];
    if (c.count == 0) continue;
    places.push_back(
        fmt::format("{} {}{} (first: line {}, {} of trade date {})", c.count,
                    OffSessionName(static_cast<OffSession>(k)),
                    static_cast<OffSession>(k) == OffSession::kNoSession ? ", not replayed" : "",
                    c.first_line, code(c.first_instrument), c.first_trading_date));
  }
  if (!places.empty()) {
    messages_(fmt::format("{}: outside the sessions: {}", path_, fmt::join(places, "; ")));
  }
  if (s.rows_read == 0) {
    *error = fmt::format("{}: no rows after the header", path_);
    return false;
  }
  if (s.trades_kept == 0) {
    const std::int64_t off_days =
        s.off_session[static_cast<std::size_t>(OffSession::kNoSession)].count;
    *error = off_days == 0
                 ? fmt::format("{}: no trade kept ({} rows skipped)", path_, s.rows_skipped)
                 : fmt::format(
                       "{}: no trade kept ({} rows skipped, {} trades on days "
                       "without a session)",
                       path_, s.rows_skipped, off_days);
    return false;
  }
  return true;
}

// The file read as it goes: the trading days a row may still belong to, each handed out once
// the file is past it.
class FileStream final : public TradeSource {
 public:
  FileStream(nqtools::MarketFile market, const Options& options, const MessageSink& messages)
      : market_(std::move(market)),
        sort_(options.sort),
        rows_(market_, options, messages, &stats_) {}

  bool Open(std::string* error);

  const nqtools::MarketFile& market() const override { return market_; }
  bool NextDay(TradingDayTrades* day) override;
  const std::string& error() const override { return error_; }
  const ReadStats& stats() const override { return stats_; }

 private:
  struct OpenDay {
    std::int32_t date = 0;
    std::int64_t end = 0;  // UTC seconds: complete once two rows lie at or past it
    std::vector<Trade> trades;
  };

  // Reads one trade into its day; false at the end of the file or when the read stopped.
  bool ReadOne();
  // The UTC second from which no trade of trading day `date` can be.
  std::int64_t DayEnd(std::int32_t date);
  bool Ready(const OpenDay& day) const { return end_of_file_ || (!sort_ && day.end <= second_); }

  const nqtools::MarketFile market_;
  const bool sort_;
  ReadStats stats_;
  RowReader rows_;
  std::string error_;
  bool end_of_file_ = false;
  bool stopped_ = false;

  std::optional<ZoneClock> exchange_;  // for the days' ends (its own lookup cache)
  // The latest end, among the instruments, of a date's trading day, in local seconds from that
  // date's midnight (86400 when none runs past midnight).
  std::int64_t stretch_end_ = kSecondsPerDay;
  std::vector<OpenDay> days_;              // by date
  std::size_t last_day_ = 0;               // index of the day the last trade went to
  std::vector<std::vector<Trade>> spare_;  // storage of days handed out, for new days
  std::int64_t held_ = 0;                  // trades in days_
  std::size_t largest_day_ = 0;            // trades of the largest day handed out
  // The largest and the second largest UTC second of the rows read.
  std::int64_t first_ = std::numeric_limits<std::int64_t>::min();
  std::int64_t second_ = std::numeric_limits<std::int64_t>::min();
};

bool FileStream::Open(std::string* error) {
  if (!rows_.Open(error)) return false;
  std::string zone_error;
  exchange_ = ZoneClock::Find(market_.time_zone.empty() ? "UTC" : market_.time_zone, &zone_error);
  if (!exchange_) {
    *error = "the market's time zone: " + zone_error;
    return false;
  }
  for (const nqtools::Instrument& instrument : market_.instruments) {
    const NQService::TradingSessions sessions =
        NQService::ParseSessions(instrument.def.sessions.data(), instrument.def.sessions.size());
    const std::int64_t end =
        std::int64_t{sessions.day_end} - (sessions.dated_by_end ? kSecondsPerDay : 0);
    stretch_end_ = std::max(stretch_end_, end);
  }
  return true;
}

std::int64_t FileStream::DayEnd(std::int32_t date) {
  std::int64_t days = 0;
  DaysOfDate(date, &days);
  const std::int64_t local = days * kSecondsPerDay + stretch_end_;
  // The offset at about that time; a clock change near it moves the end by less than the margin.
  const std::int64_t offset = exchange_->ToLocal(local) - local;
  return local - offset + kDayEndMargin;
}

bool FileStream::ReadOne() {
  Trade trade;
  switch (rows_.Read(&trade, &error_)) {
    case RowReader::Next::kTrade:
      break;
    case RowReader::Next::kEnd:
      end_of_file_ = true;
      if (!rows_.Finish(&error_)) stopped_ = true;
      return false;
    case RowReader::Next::kStop:
      stopped_ = true;
      return false;
  }
  if (trade.time_stamp > first_) {
    second_ = first_;
    first_ = trade.time_stamp;
  } else if (trade.time_stamp > second_) {
    second_ = trade.time_stamp;
  }
  // Its day: most rows go where the one before went.
  std::size_t at = last_day_;
  if (at >= days_.size() || days_[at].date != trade.trading_date) {
    const auto it =
        std::lower_bound(days_.begin(), days_.end(), trade.trading_date,
                         [](const OpenDay& day, std::int32_t date) { return day.date < date; });
    at = static_cast<std::size_t>(it - days_.begin());
    if (it == days_.end() || it->date != trade.trading_date) {
      OpenDay day;
      day.date = trade.trading_date;
      day.end = DayEnd(trade.trading_date);
      if (!sort_ && day.end <= second_) {
        if (!rows_.Refuse(trade, RowProblem::kDayOver, &error_)) stopped_ = true;
        return !stopped_;
      }
      if (!spare_.empty()) {
        day.trades = std::move(spare_.back());
        spare_.pop_back();
      }
      // Room for a day as large as the largest so far: no growth by copies in the common case.
      if (day.trades.capacity() < largest_day_) day.trades.reserve(largest_day_);
      days_.insert(it, std::move(day));
      stats_.peak_days_held =
          std::max(stats_.peak_days_held, static_cast<std::int32_t>(days_.size()));
    }
    last_day_ = at;
  }
  OpenDay& day = days_[at];
  if (!sort_ && day.end <= second_) {
    if (!rows_.Refuse(trade, RowProblem::kDayOver, &error_)) stopped_ = true;
    return !stopped_;
  }
  day.trades.push_back(trade);
  rows_.CountKept(trade);
  stats_.peak_trades_held = std::max(stats_.peak_trades_held, ++held_);
  return true;
}

bool FileStream::NextDay(TradingDayTrades* day) {
  try {
    while (!stopped_ && !end_of_file_ && (days_.empty() || !Ready(days_.front()))) {
      if (!ReadOne()) break;
    }
  } catch (const std::bad_alloc&) {
    error_ = fmt::format("{}: out of memory", rows_.path());
    stopped_ = true;
  }
  if (stopped_ || days_.empty()) return false;
  OpenDay& front = days_.front();
  std::vector<Trade>& trades = front.trades;
  if (!std::is_sorted(trades.begin(), trades.end(), ReplayOrder)) {
    std::sort(trades.begin(), trades.end(), ReplayOrder);  // lines are unique: a stable order
  }
  held_ -= static_cast<std::int64_t>(trades.size());
  largest_day_ = std::max(largest_day_, trades.size());
  day->date = front.date;
  day->trades.clear();
  std::swap(day->trades, trades);
  if (trades.capacity() > 0) spare_.push_back(std::move(trades));
  days_.erase(days_.begin());
  last_day_ = days_.size();
  ++stats_.days;
  return true;
}

// A session already loaded, one day at a time.
class LoadedSource final : public TradeSource {
 public:
  explicit LoadedSource(Session session) : market_(std::move(session.market)) {
    stats_ = std::move(session.read_stats);
    stats_.days = 0;
    days_.resize(session.days.size());
    for (std::size_t i = 0; i < session.days.size(); ++i) days_[i].date = session.days[i];
    for (const Trade& trade : session.trades) {
      const auto it = std::lower_bound(
          days_.begin(), days_.end(), trade.trading_date,
          [](const TradingDayTrades& day, std::int32_t date) { return day.date < date; });
      if (it != days_.end() && it->date == trade.trading_date) it->trades.push_back(trade);
    }
    days_.erase(std::remove_if(days_.begin(), days_.end(),
                               [](const TradingDayTrades& day) { return day.trades.empty(); }),
                days_.end());
  }

  const nqtools::MarketFile& market() const override { return market_; }
  bool NextDay(TradingDayTrades* day) override {
    if (next_ >= days_.size()) return false;
    *day = std::move(days_[next_++]);
    ++stats_.days;
    return true;
  }
  const std::string& error() const override { return error_; }
  const ReadStats& stats() const override { return stats_; }

 private:
  const nqtools::MarketFile market_;
  std::vector<TradingDayTrades> days_;
  std::size_t next_ = 0;
  ReadStats stats_;
  std::string error_;
};

}  // namespace

std::unique_ptr<TradeSource> OpenTradeStream(nqtools::MarketFile market, const Options& options,
                                             std::string* error, const MessageSink& messages) {
  auto stream = std::make_unique<FileStream>(std::move(market), options, messages);
  if (!stream->Open(error)) return nullptr;
  return stream;
}

std::unique_ptr<TradeSource> OpenTradeStream(const Options& options, std::string* error,
                                             const MessageSink& messages) {
  nqtools::MarketFile market;
  if (!nqtools::LoadMarketFile(options.market_path, &market, error)) return nullptr;
  return OpenTradeStream(std::move(market), options, error, messages);
}

std::unique_ptr<TradeSource> SessionSource(Session session) {
  return std::make_unique<LoadedSource>(std::move(session));
}

}  // namespace replay
