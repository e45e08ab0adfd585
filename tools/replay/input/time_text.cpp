/*
 * Reads dates, clock times, ISO texts and epoch counts by position and digit checks, reporting
 * each outcome as a TextError. ParseIsoText passes its date part to ParseDateText, and the parsers
 * share the small digit helpers for two-digit fields and fractions. Callers must look at the
 * result before using an output, since ParseIsoText fills its moment before the final range check.
 */
#include "replay/input/time_text.h"

#include <charconv>

#include "replay/input/calendar.h"

namespace replay {
namespace {

// 1900-01-01 00:00:00 and 9999-12-31 23:59:59 UTC, in seconds since 1970.
constexpr std::int64_t kFirstSecond = -2208988800;
constexpr std::int64_t kLastSecond = 253402300799;
// Times of a day run to 29:59:59.999: a recorder writes a night session's hours after midnight as
// 24..29 on the day it opened.
constexpr std::int64_t kMillisLimit = 30 * 3600 * 1000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int Digit(char c) { return c - '0'; }

bool AllDigits(std::string_view text) {
  // Callers rely on empty text failing here: it is what rejects "09:00:01." with nothing after the
  // point.
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// Two digits at `at`; -1 when they are not.
int Two(std::string_view text, std::size_t at) {
  // The length test comes first, so a caller may pass a position at or beyond the end and get -1
  // instead of reading outside the text.
  if (at + 2 > text.size() || !IsDigit(text[at]) || !IsDigit(text[at + 1])) return -1;
  return Digit(text[at]) * 10 + Digit(text[at + 1]);
}

// A fraction's first three digits as milliseconds; `digits` holds 1..9 digits.
std::int32_t FractionMillis(std::string_view digits) {
  // Missing digits count as zeros and later ones are dropped: "5" gives 500, "25" gives 250 and
  // "123456789" gives 123.
  std::int32_t millis = 0;
  for (std::size_t i = 0; i < 3; ++i)
    millis = millis * 10 + (i < digits.size() ? Digit(digits[i]) : 0);
  return millis;
}

// Digits at the front of `text`: how many.
std::size_t DigitRun(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && IsDigit(text[n])) ++n;
  return n;
}

}  // namespace

TextError ParseDateText(std::string_view text, std::int32_t* yyyymmdd, std::int64_t* days) {
  std::int32_t value = 0;
  if (text.size() == 8) {
    if (!AllDigits(text)) return TextError::kBadForm;
    for (char c : text) value = value * 10 + Digit(c);
  } else if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    const std::string_view year = text.substr(0, 4);
    if (!AllDigits(year) || Two(text, 5) < 0 || Two(text, 8) < 0) return TextError::kBadForm;
    for (char c : year) value = value * 10 + Digit(c);
    // For "2024-06-03" this is 2024 * 10000 + 6 * 100 + 3 = 20240603, the same value the
    // eight-digit form yields.
    value = value * 10000 + Two(text, 5) * 100 + Two(text, 8);
  } else {
    return TextError::kBadForm;
  }
  if (!DaysOfDate(value, days)) return TextError::kNotADate;
  *yyyymmdd = value;
  return TextError::kNone;
}

TextError ParseClockText(std::string_view text, std::int64_t* millis) {
  const std::size_t colon = text.find(':');
  // A text without a colon gives npos, which is refused here too, before colon enters any index
  // arithmetic.
  if (colon != 1 && colon != 2) return TextError::kBadForm;
  // The length test keeps text[colon + 3] and the later substr(colon + 6) inside the text; substr
  // throws when its start lies past the end.
  if (text.size() < colon + 6 || text[colon + 3] != ':') return TextError::kBadForm;
  const int h = colon == 1 ? (IsDigit(text[0]) ? Digit(text[0]) : -1) : Two(text, 0);
  const int m = Two(text, colon + 1);
  const int s = Two(text, colon + 4);
  if (h < 0 || m < 0 || s < 0) return TextError::kBadForm;
  std::int32_t fraction_millis = 0;
  const std::string_view rest = text.substr(colon + 6);
  if (!rest.empty()) {
    const std::string_view fraction = rest.substr(1);
    if (rest[0] != '.' || fraction.size() > 9 || !AllDigits(fraction)) return TextError::kBadForm;
    fraction_millis = FractionMillis(fraction);
  }
  // Minutes and seconds are judged before the hour, so "30:60:00" is kBadForm while "30:00:00" is
  // kOutside. The largest accepted text, "29:59:59.999", comes to 107999 * 1000 + 999 = 107999999.
  if (m > 59 || s > 59) return TextError::kBadForm;
  if (h > 29) return TextError::kOutside;
  *millis = ((h * 60 + m) * 60 + s) * std::int64_t{1000} + fraction_millis;
  return TextError::kNone;
}

TextError ParseMillisText(std::string_view text, std::int64_t* millis) {
  if (!AllDigits(text)) return TextError::kBadForm;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports a number too big for 64 bits through ec instead of wrapping, so a very long
  // digit string ends as kOutside. The limit itself, 108000000, is refused.
  if (ec != std::errc() || end != text.data() + text.size() || value >= kMillisLimit) {
    return TextError::kOutside;
  }
  *millis = value;
  return TextError::kNone;
}

TextError ParseIsoText(std::string_view text, Moment* moment) {
  // The date, extended or basic.
  const std::size_t date_size = text.size() > 4 && text[4] == '-' ? 10 : 8;
  // One character past the date must exist, because the separator is read next. This also turns
  // away a bare date.
  if (text.size() < date_size + 1) return TextError::kBadForm;
  const char t = text[date_size];
  if (t != 'T' && t != 't' && t != ' ') return TextError::kBadForm;
  std::int32_t date = 0;
  std::int64_t days = 0;
  if (const TextError e = ParseDateText(text.substr(0, date_size), &date, &days);
      e != TextError::kNone) {
    return e;
  }
  std::string_view rest = text.substr(date_size + 1);

  // The time: HH:MM[:SS] or HHMM[SS], then a fraction.
  const int h = Two(rest, 0);
  if (h < 0) return TextError::kBadForm;
  const bool extended = rest.size() > 2 && rest[2] == ':';
  // Distance from one field to the next: "22:00" has its minutes at index 3, "2200" at index 2.
  const std::size_t step = extended ? 3 : 2;
  const int m = Two(rest, step);
  if (m < 0) return TextError::kBadForm;
  std::size_t at = step + 2;
  int s = 0;
  // Seconds are optional. In the extended form a colon announces them, in the basic form another
  // digit does; otherwise s stays 0 and the text goes on to the fraction or zone.
  if (at < rest.size() && (extended ? rest[at] == ':' : IsDigit(rest[at]))) {
    s = Two(rest, extended ? at + 1 : at);
    if (s < 0) return TextError::kBadForm;
    at += extended ? 3 : 2;
  }
  std::int32_t millis = 0;
  if (at < rest.size() && (rest[at] == '.' || rest[at] == ',')) {
    const std::size_t digits = DigitRun(rest.substr(at + 1));
    if (digits == 0 || digits > 9) return TextError::kBadForm;
    millis = FractionMillis(rest.substr(at + 1, digits));
    at += 1 + digits;
  }
  // Hours end at 23 here, unlike the 29 of ParseClockText.
  if (h > 23 || m > 59 || s > 59) return TextError::kBadForm;
  rest.remove_prefix(at);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);

  // The zone.
  std::int64_t offset = 0;
  bool utc = false;
  if (!rest.empty()) {
    if (rest == "Z" || rest == "z") {
      utc = true;
    } else if (rest[0] == '+' || rest[0] == '-') {
      const int oh = Two(rest, 1);
      int om = 0;
      // The length separates the offset forms: six characters with a colon, five without, three
      // for hours alone. Anything else, such as "+4", is refused.
      if (rest.size() == 6 && rest[3] == ':') {
        om = Two(rest, 4);
      } else if (rest.size() == 5) {
        om = Two(rest, 3);
      } else if (rest.size() != 3) {
        return TextError::kBadForm;
      }
      if (oh < 0 || om < 0 || oh > 23 || om > 59) return TextError::kBadForm;
      // The sign covers hours and minutes together, so "-04:00" gives -14400.
      offset = (rest[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
      utc = true;
    } else {
      return TextError::kBadForm;
    }
  }
  const std::int64_t local = days * kSecondsPerDay + h * 3600 + m * 60 + s;
  moment->utc = utc;
  // Local time is UTC plus the offset, so the offset is subtracted: 18:00 at -04:00 is 64800 +
  // 14400 = 79200, which is 22:00 UTC.
  moment->seconds = local - offset;
  moment->millis = millis;
  // The date already passed its own check, but an offset can still push the instant over an edge:
  // 1900-01-01T00:30:00+01:00 falls in 1899.
  if (utc && (moment->seconds < kFirstSecond || moment->seconds > kLastSecond)) {
    return TextError::kOutside;
  }
  return TextError::kNone;
}

TextError ParseEpochText(std::string_view text, EpochUnit unit, Moment* moment) {
  bool negative = false;
  // The sign is taken off by hand because from_chars accepts no plus, and because "-0.5" would
  // lose its sign in a whole part of 0.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const std::size_t digits = DigitRun(text);
  if (digits == 0) return TextError::kBadForm;
  std::int32_t fraction_millis = 0;
  if (digits < text.size()) {
    const std::string_view fraction = text.substr(digits + 1);
    // Only a count of seconds may have a fraction; for the finer units any character after the
    // digits is an error.
    if (unit != EpochUnit::kSeconds || text[digits] != '.' || fraction.empty() ||
        fraction.size() > 9 || !AllDigits(fraction)) {
      return TextError::kBadForm;
    }
    fraction_millis = FractionMillis(fraction);
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + digits, value);
  if (ec != std::errc() || end != text.data() + digits) return TextError::kOutside;

  std::int64_t per_second = 1;
  switch (unit) {
    case EpochUnit::kSeconds:
      break;
    case EpochUnit::kMillis:
      per_second = 1000;
      break;
    case EpochUnit::kMicros:
      per_second = 1000000;
      break;
    case EpochUnit::kNanos:
      per_second = 1000000000;
      break;
  }
  // Whole seconds and milliseconds of the magnitude, then the sign (floor for times before 1970).
  std::int64_t seconds = value / per_second;
  // per_second / 1000 is the number of units in a millisecond: 1381183200123456 microseconds leave
  // 123456, and 123456 / 1000 = 123. Seconds must take the other branch, since 1 / 1000 is 0 and
  // would be a division by zero.
  std::int64_t millis =
      unit == EpochUnit::kSeconds ? fraction_millis : value % per_second / (per_second / 1000);
  // Milliseconds stay within 0..999 and count forward from the second below. "-1.5" starts as 1 s
  // and 500 ms and ends as -2 s and 500 ms; "-1" in milliseconds ends as -1 s and 999 ms.
  if (negative && (seconds != 0 || millis != 0)) {
    seconds = -seconds;
    if (millis != 0) {
      seconds -= 1;
      millis = 1000 - millis;
    }
  }
  if (seconds < kFirstSecond || seconds > kLastSecond) return TextError::kOutside;
  moment->utc = true;
  moment->seconds = seconds;
  moment->millis = static_cast<std::int32_t>(millis);
  return TextError::kNone;
}

}  // namespace replay
