// Dates, times and time stamps as trades files write them: dates YYYYMMDD or YYYY-MM-DD, times of
// day HH:MM:SS[.fff] or milliseconds since midnight, ISO 8601 date-and-time texts with Z, an
// offset or no zone, and epoch counts in seconds, milliseconds, microseconds or nanoseconds.
//
// Pure functions of their text: no allocation, no state, no time zone (a wall time without a zone
// is handed back as one, for the caller's zone). Milliseconds are kept, finer digits dropped
// (never rounded up into the next millisecond).
#ifndef NQSERVICE_TOOLS_REPLAY_INPUT_TIME_TEXT_H_
#define NQSERVICE_TOOLS_REPLAY_INPUT_TIME_TEXT_H_

#include <cstdint>
#include <string_view>

namespace replay {

enum class TextError {
  kNone,
  kBadForm,   // not the form
  kNotADate,  // the form, but no calendar date of the years 1900..9999
  kOutside,   // the form, but a value out of range (a time past 29:59:59, an epoch past 9999)
};

// A date "YYYYMMDD" or "YYYY-MM-DD" of the years 1900..9999: its YYYYMMDD value and its day number
// (days since 1970-01-01).
TextError ParseDateText(std::string_view text, std::int32_t* yyyymmdd, std::int64_t* days);

// A time of day "H:MM:SS" or "HH:MM:SS", optionally with "." and 1..9 digits, as milliseconds
// since midnight. Hours run to 29 (a night session's hours after midnight, written on the day it
// opened); a later hour is kOutside.
TextError ParseClockText(std::string_view text, std::int64_t* millis);

// The common forms of ParseClockText, inline for the reader's loop: exactly "HH:MM:SS" or
// "HH:MM:SS.mmm". True with `*millis` set as ParseClockText sets it; false for anything else,
// which ParseClockText then reads.
inline bool ParseClockTextFast(std::string_view text, std::int64_t* millis) {
  if (text.size() != 8 && text.size() != 12) return false;
  const auto d = [&text](std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(text[i]) - '0');
  };
  if (text[2] != ':' || text[5] != ':' || d(0) > 9 || d(1) > 9 || d(3) > 5 || d(4) > 9 ||
      d(6) > 5 || d(7) > 9) {
    return false;
  }
  const unsigned h = d(0) * 10 + d(1);
  if (h > 29) return false;
  unsigned fraction = 0;
  if (text.size() == 12) {
    if (text[8] != '.' || d(9) > 9 || d(10) > 9 || d(11) > 9) return false;
    fraction = d(9) * 100 + d(10) * 10 + d(11);
  }
  *millis = ((h * 60 + d(3) * 10 + d(4)) * 60 + d(6) * 10 + d(7)) * std::int64_t{1000} + fraction;
  return true;
}

// Milliseconds since midnight, digits only, below 30 hours.
TextError ParseMillisText(std::string_view text, std::int64_t* millis);

// A moment of a date-and-time cell: an instant (UTC known) or a wall time of the file's clock.
struct Moment {
  bool utc = false;          // true: `seconds` count UTC; false: the wall clock's local seconds
  std::int64_t seconds = 0;  // since 1970-01-01 00:00 (of UTC, or of the local calendar)
  std::int32_t millis = 0;   // 0..999
};

// ISO 8601 in its extended or basic date form: "YYYY-MM-DD" or "YYYYMMDD", then "T" (or "t" or
// one blank), then "HH:MM" with optional ":SS" and a fraction of 1..9 digits after "." or ",",
// then optionally "Z" (or "z"), or an offset "+HH:MM", "+HHMM" or "+HH" (or "-"), blanks allowed
// before the zone. With a zone the moment is UTC; without one it is a wall time. Hours 00..23.
TextError ParseIsoText(std::string_view text, Moment* moment);

enum class EpochUnit { kSeconds, kMillis, kMicros, kNanos };

// A count of units since 1970-01-01 00:00 UTC, optionally signed; seconds may carry a fraction
// of 1..9 digits. kOutside before 1900 or after 9999.
TextError ParseEpochText(std::string_view text, EpochUnit unit, Moment* moment);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_INPUT_TIME_TEXT_H_
