/*
 * Reads a market description from JSON into a MarketFile, answers from it whether an instrument
 * trades on a date, and loads it into the proxy's store. Parsing runs top down from
 * LoadMarketFile: the helpers take a JSON value with the path that leads to it and throw at the
 * first bad value, and the one catch in LoadMarketFile turns that into the caller's message.
 * Spread rules are read before instruments, because an instrument may only name a rule already
 * seen. Holiday lists leave the parser sorted, which the binary searches in TradesOn rely on.
 */
#include "toolkit/market_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string_view>

#include "nqservice/constants.h"
#include "nqservice/trading_day.h"

namespace nqtools {
namespace {

using nlohmann::json;

// A field error with the JSON path of the value, e.g. "instruments[2].tick_kinds[0].record_size".
class FieldError : public std::runtime_error {
 public:
  // An empty path drops the ": " as well, so an error about the file as a whole reads as a plain
  // sentence.
  FieldError(const std::string& path, const std::string& what)
      : std::runtime_error(path.empty() ? what : path + ": " + what) {}
};

// The path of `name` inside the object at `path` ("" is the file's top level).
std::string Member(const std::string& path, const char* name) {
  // No dot is written at the top level: Member("", "holidays") is "holidays", while
  // Member("instruments[0]", "code") is "instruments[0].code".
  return path.empty() ? std::string(name) : path + "." + name;
}

// The index counts from 0, so the third instrument is "instruments[2]".
std::string Item(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

// The keys each object of the format may hold; any other is an error (a misspelt key would
// otherwise be ignored and its value silently replaced by the default).
const std::initializer_list<const char*> kRootKeys = {
    "market", "time_zone", "up_color", "holidays", "spread_rules", "instruments", "comment"};
// Being listed only makes a key allowed. Whether it is required is decided where it is read: Field
// throws when it is absent, and optional keys are tested with contains() first.
const std::initializer_list<const char*> kRuleKeys = {"id", "decimals", "fixed_tick", "ranges",
                                                      "comment"};
const std::initializer_list<const char*> kRangeKeys = {"lower", "upper", "tick", "comment"};
// A key that ParseInstrument learns to read must be added here too, or CheckObject refuses the
// file before the key is reached.
const std::initializer_list<const char*> kInstrumentKeys = {"code",
                                                            "alt_code",
                                                            "type",
                                                            "market_kind",
                                                            "market_sub_kind",
                                                            "price_decimals",
                                                            "spread_rule_id",
                                                            "sessions",
                                                            "weekdays",
                                                            "holidays",
                                                            "lot_multiplier",
                                                            "lot_size",
                                                            "reference_price",
                                                            "quote_record",
                                                            "tick_kinds",
                                                            "comment"};
const std::initializer_list<const char*> kQuoteRecordKeys = {"kind", "size", "comment"};
const std::initializer_list<const char*> kTickKindKeys = {"tick_kind", "record_kind", "record_size",
                                                          "in_quote",  "extent",      "comment"};

// Runs before the fields of an object are read, so a misspelt key is reported by its own name and
// not as the missing field it was meant to be.
void CheckObject(const json& object, const std::string& path,
                 std::initializer_list<const char*> known) {
  // This test has to come before the loop, because it.key() throws for the elements of a JSON
  // array, and that message would carry no path.
  if (!object.is_object()) {
    throw FieldError(path, path.empty() ? "the file is not a JSON object" : "not an object");
  }
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    // `key` is a std::string, so == compares the characters and not the pointers.
    if (std::none_of(known.begin(), known.end(), [&key](const char* k) { return key == k; })) {
      std::string list;
      for (const char* k : known) list += (list.empty() ? "" : ", ") + std::string(k);
      throw FieldError(Member(path, key.c_str()), "unknown key (the keys here: " + list + ")");
    }
  }
}

// Returns a reference into the parsed document, so it is valid only while the root value in
// LoadMarketFile lives. A key whose value is null counts as present; ParseSpreadRule uses that for
// an open upper bound.
const json& Field(const json& object, const std::string& path, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) throw FieldError(Member(path, name), "missing");
  return *it;
}

// Both bounds are inclusive. A number written with a fraction or exponent, such as 5.0, is stored
// as floating point and refused as "not an integer", even when its value is whole.
std::int64_t Integer(const json& object, const std::string& path, const char* name,
                     std::int64_t lowest, std::int64_t highest) {
  const json& value = Field(object, path, name);
  if (!value.is_number_integer()) throw FieldError(Member(path, name), "not an integer");
  const auto v = value.get<std::int64_t>();
  if (v < lowest || v > highest) {
    throw FieldError(Member(path, name),
                     "out of range " + std::to_string(lowest) + ".." + std::to_string(highest));
  }
  return v;
}

// The default bounds are those of the 16-bit type, so the cast cannot change a value that passed.
// A caller that gives its own bounds must keep them inside that range.
std::int16_t Int16(const json& object, const std::string& path, const char* name,
                   std::int64_t lowest = std::numeric_limits<std::int16_t>::min(),
                   std::int64_t highest = std::numeric_limits<std::int16_t>::max()) {
  return static_cast<std::int16_t>(Integer(object, path, name, lowest, highest));
}

// The limit is inclusive and counts bytes, not characters: a character that takes three bytes in
// UTF-8 uses up three of it. Empty text passes, so a caller that needs some text checks for that
// itself.
std::string Text(const json& object, const std::string& path, const char* name,
                 std::size_t max_length) {
  const json& value = Field(object, path, name);
  if (!value.is_string()) throw FieldError(Member(path, name), "not a text");
  auto text = value.get<std::string>();
  if (text.size() > max_length) {
    throw FieldError(Member(path, name), "longer than " + std::to_string(max_length));
  }
  return text;
}

// Only the JSON literals true and false pass; 0, 1 and "true" are errors.
bool Flag(const json& object, const std::string& path, const char* name) {
  const json& value = Field(object, path, name);
  if (!value.is_boolean()) throw FieldError(Member(path, name), "not true or false");
  return value.get<bool>();
}

// The limit is inclusive and an empty list passes. Callers that need at least one entry, such as
// those for "weekdays" and "instruments", test for it afterwards.
const json& Array(const json& object, const std::string& path, const char* name,
                  std::size_t max_items) {
  const json& value = Field(object, path, name);
  if (!value.is_array()) throw FieldError(Member(path, name), "not a list");
  if (value.size() > max_items) {
    throw FieldError(Member(path, name), "more than " + std::to_string(max_items) + " entries");
  }
  return value;
}

// Plain comparisons work for every char value, including negative ones, for which std::isdigit
// would be undefined without a cast.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The caller must have checked that both characters exist and are digits. For "13:30" at 0 this is
// 1 * 10 + 3 = 13.
int TwoDigits(std::string_view text, std::size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// "HH:MM-HH:MM" to start*10000+end: exactly two digits for every hour and minute. A session
// starts at 00:00..23:59 and ends at 00:00..24:00 of the exchange's clock; an end at or before the
// start lies on the next day, so equal bounds make 24 hours ("17:00-17:00") and 24:00 is the end
// of the day ("00:00-24:00" is the whole calendar day). "00:00-00:00" would be the value 0, which
// ends the proxy's session list, and is refused as a session of no length, like "24:00-24:00" and
// any other start at 24:00.
std::int32_t ParseSession(const json& value, const std::string& path) {
  if (!value.is_string()) throw FieldError(path, "not a session text");
  const auto text = value.get<std::string>();
  const std::string_view t(text);
  // The length is compared first, and && stops there when it differs, so the indexing after it
  // never runs past the end of a shorter text.
  const bool form = t.size() == 11 && IsDigit(t[0]) && IsDigit(t[1]) && t[2] == ':' &&
                    IsDigit(t[3]) && IsDigit(t[4]) && t[5] == '-' && IsDigit(t[6]) &&
                    IsDigit(t[7]) && t[8] == ':' && IsDigit(t[9]) && IsDigit(t[10]);
  // TwoDigits is called only on text of the right form; otherwise the zeros are placeholders, and
  // !form below rejects the text before they are used.
  const int h1 = form ? TwoDigits(t, 0) : 0;
  const int m1 = form ? TwoDigits(t, 3) : 0;
  const int h2 = form ? TwoDigits(t, 6) : 0;
  const int m2 = form ? TwoDigits(t, 9) : 0;
  // Hour 24 is let through only with minute 00. A start at 24:00 also passes here, so that the
  // next test can refuse it with the more fitting message.
  if (!form || h1 > 24 || m1 > 59 || h2 > 24 || m2 > 59 || (h1 == 24 && m1 != 0) ||
      (h2 == 24 && m2 != 0)) {
    throw FieldError(path, "\"" + text + "\" is not HH:MM-HH:MM (00:00 to 24:00)");
  }
  if (h1 == 24 || (h1 == 0 && m1 == 0 && h2 == 0 && m2 == 0)) {
    throw FieldError(path, "\"" + text +
                               "\" is a session of no length (\"00:00-24:00\" is the whole day, "
                               "equal times such as \"17:00-17:00\" 24 hours)");
  }
  // "09:00-13:30" gives 900 * 10000 + 1330 = 9001330. The largest result, for "23:59-24:00", is
  // 23592400, well within 32 bits.
  return (h1 * 100 + m1) * 10000 + h2 * 100 + m2;
}

// `seconds` counts from midnight of the day on which the first session starts. 165600 is one day
// of 86400 and a rest of 79200, which prints as "22:00 the next day". Seconds within the minute
// are dropped.
std::string ClockText(std::int64_t seconds) {
  char text[40];
  const std::int64_t days = seconds / NQService::kSecondsPerDay;
  const std::int64_t rest = seconds % NQService::kSecondsPerDay;
  std::snprintf(text, sizeof text, "%02lld:%02lld%s", static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60),
                days == 0   ? ""
                : days == 1 ? " the next day"
                            : " two days later");
  return text;
}

// The sessions as one trading day: none may overlap the one before it, and all of them lie within
// 24 hours of the first start (the day's stretch of time is 24 hours long).
void CheckTradingDay(const std::vector<std::int32_t>& values, const std::string& path) {
  // The comparisons below need times on one running scale, where an hour after midnight is larger
  // than one before it. The raw HHMM values would not do: the end of "21:00-02:30" is smaller than
  // its start.
  const NQService::TradingSessions day = NQService::ParseSessions(values.data(), values.size());
  // Index i serves both `values` and `day.sessions`. ParseSession has already refused the value 0,
  // which ends a session list, so no entry is cut off and the two stay in step.
  for (std::int32_t i = 1; i < day.count; ++i) {
    // The comparison is strict, so a session may start at the very moment the one before it ends.
    if (day.sessions[i].start < day.sessions[i - 1].end) {
      throw FieldError(Item(path, static_cast<std::size_t>(i)),
                       "\"" + SessionText(values[i]) + "\" overlaps the session before it (\"" +
                           SessionText(values[i - 1]) + "\")");
    }
  }
  // An instrument without sessions is accepted; the test keeps the code below from reading session
  // -1.
  if (day.count > 0) {
    const std::int64_t first = day.sessions[0].start;
    const std::int64_t last = day.sessions[day.count - 1].end;
    // Exactly 24 hours is allowed, as "17:00-17:00" needs. From 21:00 (75600) to 22:00 the next
    // day (165600) is 90000 seconds, more than 86400, and is refused.
    if (last - first > NQService::kSecondsPerDay) {
      throw FieldError(path, "the sessions span more than 24 hours (from " + ClockText(first) +
                                 " to " + ClockText(last) + ")");
    }
  }
}

// A calendar date as "YYYY-MM-DD" or "YYYYMMDD" text; YYYYMMDD, or 0 when it is not one.
std::int32_t DateOfText(std::string_view text) {
  std::string digits;
  // The dashes are cut out by position, so "2024-06-10" and "20240610" both reach the checks below
  // as the same eight characters.
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    digits = std::string(text.substr(0, 4)) + std::string(text.substr(5, 2)) +
             std::string(text.substr(8, 2));
  } else if (text.size() == 8) {
    digits = std::string(text);
  } else {
    return 0;
  }
  // std::stoi alone would accept a leading space or sign and ignore trailing letters, so every
  // character is checked first. Eight digits are at most 99999999, which fits the result.
  if (!std::all_of(digits.begin(), digits.end(), IsDigit)) return 0;
  const std::int32_t value = std::stoi(digits);
  // AddDays answers 0 for a value that is not a calendar date of the years 1..9999.
  return NQService::AddDays(value, 0) == value && value >= 19000101 ? value : 0;
}

// Serves both the file's top level, with path "", and a single instrument. The key is optional,
// and without it the list is empty.
std::vector<std::int32_t> ParseHolidays(const json& object, const std::string& path) {
  std::vector<std::int32_t> dates;
  if (!object.contains("holidays")) return dates;
  const std::string list_path = Member(path, "holidays");
  const json& list = Array(object, path, "holidays", 100000);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json& value = list[i];
    // 0 stands for "not a date": it remains when the value is neither text nor a number in range,
    // and DateOfText returns it for text it refuses. A negative number is not unsigned, so it ends
    // here too.
    std::int32_t date = 0;
    if (value.is_string()) {
      date = DateOfText(value.get<std::string>());
    } else if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 99991231) {
      date = DateOfText(std::to_string(value.get<std::uint64_t>()));
    }
    if (date == 0) {
      throw FieldError(Item(list_path, i),
                       (value.is_string() ? "\"" + value.get<std::string>() + "\"" : value.dump()) +
                           " is not a date (\"YYYY-MM-DD\", \"YYYYMMDD\" or YYYYMMDD, from 1900)");
    }
    dates.push_back(date);
  }
  // std::unique removes only neighbouring duplicates, so the sort must come first. A date listed
  // twice is merged quietly, unlike a repeated weekday, which is an error. TradesOn depends on the
  // ascending order.
  std::sort(dates.begin(), dates.end());
  dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
  return dates;
}

// The position of a name is its bit number in the weekday set, so the order must stay the same as
// that of c_encoding. ParseWeekdays and WeekdayName both index by it.
constexpr const char* kWeekdayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

std::uint8_t ParseWeekdays(const json& item, const std::string& path) {
  const std::string list_path = Member(path, "weekdays");
  const json& list = Array(item, path, "weekdays", 7);
  // An empty set would make TradesOn false for every date, so leaving the key out is the only way
  // to ask for the default days.
  if (list.empty()) throw FieldError(list_path, "empty (an instrument trades on some weekday)");
  std::uint8_t days = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json& value = list[i];
    int found = -1;
    // The is_string() test in the loop condition keeps get<std::string>() from throwing its own
    // error, which would lack the JSON path. Names must match exactly, including case.
    for (int d = 0; d < 7 && value.is_string(); ++d) {
      if (value.get<std::string>() == kWeekdayNames[d]) found = d;
    }
    if (found < 0) {
      throw FieldError(Item(list_path, i),
                       value.dump() + " is not a weekday (Mon, Tue, Wed, Thu, Fri, Sat, Sun)");
    }
    // "Mon" is at index 1 and gives 0b10, "Sat" at index 6 gives 0b1000000; together they make
    // 0b1000010.
    const auto bit = static_cast<std::uint8_t>(1u << found);
    if ((days & bit) != 0) throw FieldError(Item(list_path, i), value.dump() + " listed twice");
    days = static_cast<std::uint8_t>(days | bit);
  }
  return days;
}

// Tick record kinds the library reads fields of: 1..kTickRecordKinds except 25, which has none.
bool TickKindHasLayout(std::int64_t kind) {
  // Takes the wide integer as read from the file, so a value too large for 16 bits is judged
  // before anything narrows it.
  return kind >= 1 && kind <= NQService::kTickRecordKinds && kind != 25;
}

Instrument ParseInstrument(const json& item, const std::string& path) {
  CheckObject(item, path, kInstrumentKeys);
  Instrument instrument;
  // `def` refers into `instrument`, so filling it fills the value returned at the end.
  riveder::SymbolDef& def = instrument.def;
  def.code = Text(item, path, "code", NQService::NQSymbolBaseAttr::kCodeSize - 1);
  // The code must not be empty, as it tells instruments apart in LoadMarketFile and names the
  // symbol in FeedMarket. The alternative code may be empty.
  if (def.code.empty()) throw FieldError(Member(path, "code"), "empty");
  def.alt_code = Text(item, path, "alt_code", NQService::NQSymbolBaseAttr::kAltCodeSize - 1);
  def.type = Int16(item, path, "type");
  def.market_kind = Int16(item, path, "market_kind");
  def.market_sub_kind = Int16(item, path, "market_sub_kind");
  def.price_decimals = Int16(item, path, "price_decimals", 0, 9);
  // Only the 16-bit range is checked here. Whether a rule with this id exists is checked in
  // LoadMarketFile, which holds the ids of the file.
  def.spread_rule_id = Int16(item, path, "spread_rule_id");
  const std::string sessions_path = Member(path, "sessions");
  const json& sessions = Array(item, path, "sessions", NQService::NQSymbolBaseAttr::kSessionCount);
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    def.sessions.push_back(ParseSession(sessions[i], Item(sessions_path, i)));
  }
  // Has to wait until the whole list is converted, since it compares neighbouring sessions and the
  // span of them all.
  CheckTradingDay(def.sessions, sessions_path);
  // The default depends on the sessions, so this must come after they are filled.
  instrument.weekdays =
      item.contains("weekdays") ? ParseWeekdays(item, path) : DefaultWeekdays(def.sessions);
  instrument.holidays = ParseHolidays(item, path);
  def.lot_multiplier = static_cast<std::int32_t>(
      Integer(item, path, "lot_multiplier", 0, std::numeric_limits<std::int32_t>::max()));
  instrument.lot_size = static_cast<std::int32_t>(
      Integer(item, path, "lot_size", 0, std::numeric_limits<std::int32_t>::max()));

  // Without the key the member keeps its initial NO_VALUE.
  if (item.contains("reference_price")) {
    instrument.reference_price = static_cast<std::int32_t>(
        Integer(item, path, "reference_price", std::numeric_limits<std::int32_t>::min() + 1,
                std::numeric_limits<std::int32_t>::max()));
  }

  const std::string quote_path = Member(path, "quote_record");
  const json& quote = Field(item, path, "quote_record");
  CheckObject(quote, quote_path, kQuoteRecordKeys);
  def.quote_record_kind = Int16(quote, quote_path, "kind", 1, NQService::kQuoteRecordKinds);
  def.quote_record_size = Int16(quote, quote_path, "size", 1);

  const std::string kinds_path = Member(path, "tick_kinds");
  const json& kinds = Array(item, path, "tick_kinds", NQService::kMaxTickKinds);
  // Tick kinds must be unique within one instrument; the set is new for each, so different
  // instruments may share them.
  std::set<std::int16_t> seen;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const std::string kind_path = Item(kinds_path, i);
    CheckObject(kinds[i], kind_path, kTickKindKeys);
    riveder::TickKindDef kind;
    kind.tick_kind = Int16(kinds[i], kind_path, "tick_kind", 1);
    if (!seen.insert(kind.tick_kind).second) {
      throw FieldError(Member(kind_path, "tick_kind"), "listed twice");
    }
    const json& record_kind = Field(kinds[i], kind_path, "record_kind");
    // An integer outside the known kinds is caught here to give the clearer message: 46 "has no
    // layout" instead of "out of range". A value that is not an integer falls through to Int16
    // below, which reports its type.
    if (record_kind.is_number_integer() && !TickKindHasLayout(record_kind.get<std::int64_t>())) {
      throw FieldError(Member(kind_path, "record_kind"),
                       record_kind.dump() + " has no layout in the library (tick record kinds 1.." +
                           std::to_string(NQService::kTickRecordKinds) + ", but not 25)");
    }
    kind.record_kind = Int16(kinds[i], kind_path, "record_kind", 1, NQService::kTickRecordKinds);
    kind.record_size = Int16(kinds[i], kind_path, "record_size", 1);
    kind.in_quote = Flag(kinds[i], kind_path, "in_quote");
    kind.extent = Flag(kinds[i], kind_path, "extent");
    def.tick_kinds.push_back(kind);
  }
  return instrument;
}

NQService::SpreadRule ParseSpreadRule(const json& item, const std::string& path) {
  CheckObject(item, path, kRuleKeys);
  // The braces value-initialise the rule, so range slots that the file does not fill hold no
  // leftover memory.
  NQService::SpreadRule rule{};
  rule.id = Int16(item, path, "id");
  rule.decimals = Int16(item, path, "decimals", 0, 9);
  rule.fixed_tick = Int16(item, path, "fixed_tick");
  const std::string ranges_path = Member(path, "ranges");
  // The limit is taken from the fixed array itself, so rule.ranges[k] stays within bounds even if
  // the array's size changes.
  const json& ranges = Array(item, path, "ranges", std::size(rule.ranges));
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    const std::string range_path = Item(ranges_path, k);
    CheckObject(ranges[k], range_path, kRangeKeys);
    NQService::SpreadRule::Range& range = rule.ranges[k];
    range.lower = static_cast<std::int32_t>(Integer(ranges[k], range_path, "lower",
                                                    std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max()));
    // The key must be present even for an open range: null is an explicit choice, while a
    // forgotten "upper" is an error.
    const json& upper = Field(ranges[k], range_path, "upper");
    // The proxy marks the open-ended last range with -1.
    range.upper =
        upper.is_null()
            ? -1
            : static_cast<std::int32_t>(Integer(ranges[k], range_path, "upper",
                                                std::numeric_limits<std::int32_t>::min(),
                                                std::numeric_limits<std::int32_t>::max()));
    range.tick = Int16(ranges[k], range_path, "tick");
  }
  return rule;
}

}  // namespace

// 2400 is what ParseSession gives for "00:00-24:00": start 0, end 2400. "17:00-17:00" also lasts
// 24 hours, but its value is 17001700, so it gets Monday to Friday.
std::uint8_t DefaultWeekdays(const std::vector<std::int32_t>& sessions) {
  return sessions.size() == 1 && sessions[0] == 2400 ? kEveryDay : kMondayToFriday;
}

// `market` and `error` must both point to objects. On failure `*market` keeps its old content, and
// on success `*error` is left as it was.
bool LoadMarketFile(const std::string& path, MarketFile* market, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  try {
    // Malformed JSON throws an exception derived from std::exception, so syntax errors reach the
    // caller by the same catch as field errors.
    const json root = json::parse(in);
    CheckObject(root, "", kRootKeys);
    // Everything is gathered in a local value and moved out only at the end, so an error halfway
    // never leaves the caller with part of a file.
    MarketFile result;
    if (root.contains("market")) result.description = Text(root, "", "market", 10000);
    if (root.contains("time_zone")) result.time_zone = Text(root, "", "time_zone", 200);
    if (root.contains("up_color")) {
      result.up_color = Text(root, "", "up_color", 10);
      if (result.up_color != "red" && result.up_color != "green") {
        throw FieldError("up_color", "\"" + result.up_color + "\" is not \"red\" or \"green\"");
      }
    }
    result.holidays = ParseHolidays(root, "");
    // The key is required, but its list may be empty when every instrument uses rule 0.
    const json& rules = Array(root, "", "spread_rules", 1000);
    std::set<std::int16_t> rule_ids;
    for (std::size_t i = 0; i < rules.size(); ++i) {
      const std::string rule_path = Item("spread_rules", i);
      result.spread_rules.push_back(ParseSpreadRule(rules[i], rule_path));
      // insert() reports false in `second` when the id is already there. The rule has been
      // appended by then, which does no harm, as the throw discards `result`.
      if (!rule_ids.insert(result.spread_rules.back().id).second) {
        throw FieldError(Member(rule_path, "id"),
                         std::to_string(result.spread_rules.back().id) + " listed twice");
      }
    }
    const json& instruments = Array(root, "", "instruments", 100000);
    if (instruments.empty()) throw FieldError("instruments", "empty");
    std::set<std::string> codes;
    for (std::size_t i = 0; i < instruments.size(); ++i) {
      const std::string item_path = Item("instruments", i);
      Instrument instrument = ParseInstrument(instruments[i], item_path);
      if (!codes.insert(instrument.def.code).second) {
        throw FieldError(Member(item_path, "code"), "\"" + instrument.def.code + "\" listed twice");
      }
      // 0 is no rule: prices then step by one unit.
      const std::int16_t rule_id = instrument.def.spread_rule_id;
      if (rule_id != 0 && rule_ids.count(rule_id) == 0) {
        std::string ids;
        // A std::set iterates in ascending order, so the message lists the ids sorted, whatever
        // their order in the file.
        for (std::int16_t id : rule_ids) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
        throw FieldError(Member(item_path, "spread_rule_id"),
                         std::to_string(rule_id) + " is not the id of a spread rule of the file (" +
                             (ids.empty() ? std::string("it has none") : "its ids: " + ids) +
                             "; 0 for none)");
      }
      result.instruments.push_back(std::move(instrument));
    }
    *market = std::move(result);
    return true;
  } catch (const std::exception& e) {
    *error = path + ": " + e.what();
    return false;
  }
}

bool TradesOn(const MarketFile& market, const Instrument& instrument, std::int32_t yyyymmdd) {
  // The date must be checked before the conversion below, which would turn 20240631 into 1 July, a
  // Monday, and answer for that day instead.
  if (yyyymmdd <= 0 || NQService::AddDays(yyyymmdd, 0) != yyyymmdd) return false;
  const std::chrono::year_month_day ymd{
      std::chrono::year{yyyymmdd / 10000},
      std::chrono::month{static_cast<unsigned>(yyyymmdd / 100 % 100)},
      std::chrono::day{static_cast<unsigned>(yyyymmdd % 100)}};
  // 20240610 is split into 2024, 6 and 10, a Monday, so `weekday` is 1 and bit 0b10 is tested.
  const unsigned weekday = std::chrono::weekday(std::chrono::sys_days(ymd)).c_encoding();
  if ((instrument.weekdays & (1u << weekday)) == 0) return false;
  // A date in either list is enough to rule out trading. A MarketFile built by hand must keep both
  // lists ascending, or the binary search can miss a date.
  return !std::binary_search(market.holidays.begin(), market.holidays.end(), yyyymmdd) &&
         !std::binary_search(instrument.holidays.begin(), instrument.holidays.end(), yyyymmdd);
}

void FeedMarket(const MarketFile& market) {
  // Emptying the store first means a second call replaces the earlier market and does not add to
  // it.
  riveder::Reset();
  riveder::SetSpreadRules(market.spread_rules);
  for (const Instrument& instrument : market.instruments) {
    riveder::DefineSymbol(instrument.def);
    // The lot size is not part of the symbol definition, so it is set in a call of its own, by
    // code, once the symbol is defined.
    riveder::SetLotSize(instrument.def.code, 0, instrument.lot_size);
  }
}

// Undoes ParseSession: 9001330 splits into 900 and 1330, and the zero padding restores
// "09:00-13:30". 2400 has start 0 and prints as "00:00-24:00".
std::string SessionText(std::int32_t session) {
  const std::int32_t start = session / 10000;
  const std::int32_t end = session % 10000;
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d-%02d:%02d", start / 100, start % 100, end / 100,
                end % 100);
  return text;
}

// A number outside 0..6 gives "?" instead of reading past the table. The text is a constant, so
// the caller must not free it.
const char* WeekdayName(int weekday) {
  return weekday >= 0 && weekday < 7 ? kWeekdayNames[weekday] : "?";
}

}  // namespace nqtools
