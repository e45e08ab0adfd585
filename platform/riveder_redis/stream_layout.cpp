/*
 * Converts trades, instrument definitions, day histories and entry ids between structs and the
 * strings kept in Redis, and builds the key names; it talks to no server and keeps no state
 * between calls. Each encoder has a decoder that looks for the same field names or field order, so
 * a change to one side needs the same change on the other. Ids, trades and histories read their
 * numbers through one strict parser, while definitions go through JSON helpers that throw, with
 * DecodeInstrument turning the exception into a false result and a reason. The definition and
 * history decoders fill a local object and hand it over only on success; the trade parser fills
 * the caller's vector as it goes.
 */
#include "riveder_redis/stream_layout.h"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

namespace riveder::redis {
namespace {

using nlohmann::json;

// Accepts the text only if from_chars consumes all of it, so "12x", " 12" and "+12" fail, as does
// a number too large for T. With an unsigned T a minus sign fails too. The value is parsed into a
// local, which leaves *out as it was on failure; DecodeHistory and ParseTrades rely on that for
// their defaults.
template <typename T>
bool ParseNumber(std::string_view text, T* out) {
  if (text.empty()) return false;
  T v{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  *out = v;
  return true;
}

// TradesKey and HistKey must put the same text between the braces: code AB gives nq:{AB}:trades
// and nq:{AB}:hist, which a cluster places by AB alone.
std::string Key(std::string_view code, std::string_view what) {
  std::string key = "nq:{";
  key += code;
  key += "}:";
  key += what;
  return key;
}

// A JSON integer field within [lowest, highest]; throws a message naming the field otherwise.
std::int64_t Integer(const json& object, const char* name, std::int64_t lowest,
                     std::int64_t highest) {
  const auto it = object.find(name);
  if (it == object.end()) throw std::runtime_error(std::string(name) + " is missing");
  // The check is on the JSON type, not the value: 5 passes, while 5.0 and "5" are refused.
  if (!it->is_number_integer()) throw std::runtime_error(std::string(name) + " is not an integer");
  const auto v = it->get<std::int64_t>();
  if (v < lowest || v > highest) throw std::runtime_error(std::string(name) + " is out of range");
  return v;
}

// The bounds handed to Integer are the target type's own, so the cast keeps the value it returns.
std::int16_t Int16(const json& object, const char* name) {
  return static_cast<std::int16_t>(Integer(object, name, std::numeric_limits<std::int16_t>::min(),
                                           std::numeric_limits<std::int16_t>::max()));
}

std::int32_t Int32(const json& object, const char* name) {
  return static_cast<std::int32_t>(Integer(object, name, std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max()));
}

// The length is counted in bytes, not characters, so text outside ASCII reaches max_length sooner.
std::string Text(const json& object, const char* name, std::size_t max_length) {
  const auto it = object.find(name);
  if (it == object.end()) throw std::runtime_error(std::string(name) + " is missing");
  if (!it->is_string()) throw std::runtime_error(std::string(name) + " is not a text");
  auto text = it->get<std::string>();
  if (text.size() > max_length) throw std::runtime_error(std::string(name) + " is too long");
  return text;
}

// There is no default: a missing flag is refused with the same message as one of another type,
// such as 0 or 1.
bool Flag(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_boolean()) {
    throw std::runtime_error(std::string(name) + " is not true or false");
  }
  return it->get<bool>();
}

// Returns a reference into `object`, which must outlive its use. max_items is only an upper limit;
// a shorter or empty list passes.
const json& List(const json& object, const char* name, std::size_t max_items) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_array()) {
    throw std::runtime_error(std::string(name) + " is not a list");
  }
  if (it->size() > max_items) throw std::runtime_error(std::string(name) + " has too many items");
  return *it;
}

}  // namespace

std::string StreamId::Text() const { return std::to_string(ms) + "-" + std::to_string(seq); }

// Splits at the first dash and parses both halves as unsigned. "20240105-7" gives ms 20240105 and
// seq 7; "5-1-2" fails because "1-2" is not consumed whole, and "-5-1" because its first half is
// empty.
std::optional<StreamId> StreamId::Parse(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  StreamId id;
  if (!ParseNumber(text.substr(0, dash), &id.ms) || !ParseNumber(text.substr(dash + 1), &id.seq)) {
    return std::nullopt;
  }
  return id;
}

std::string MarketKey() { return "nq:market"; }
std::string InstrumentsKey() { return "nq:instruments"; }
std::string SpreadKey() { return "nq:spread"; }
std::string ControlKey() { return "nq:control"; }
std::string TradesKey(std::string_view code) { return Key(code, "trades"); }
std::string HistKey(std::string_view code) { return Key(code, "hist"); }

bool ParseInt32(std::string_view text, std::int32_t* out) { return ParseNumber(text, out); }
bool ParseInt64(std::string_view text, std::int64_t* out) { return ParseNumber(text, out); }

void AppendTradeText(const EntryTrade& t, std::string* out) {
  const auto put = [out](auto v) {
    // The longest value put here, a negative 64-bit time stamp, takes 20 characters, so to_chars
    // always has room and its error code need not be looked at.
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    out->append(digits, r.ptr);
  };
  put(t.seconds);
  out->push_back(',');
  put(t.time_stamp);
  out->push_back(',');
  put(t.price);
  out->push_back(',');
  put(t.volume);
  out->push_back(',');
  // A price not given leaves its cell empty but keeps the comma, since ParseTrades insists on six
  // cells. Without a bid a trade reads "32400,1700000000,500,2,,501".
  if (t.bid != NQService::NO_VALUE) put(t.bid);
  out->push_back(',');
  if (t.ask != NQService::NO_VALUE) put(t.ask);
}

// On failure `out` may still hold the trades parsed before the bad one, so a caller must look at
// the result before using it.
bool ParseTrades(std::string_view text, std::vector<EntryTrade>* out, std::string* why) {
  out->clear();
  if (text.empty()) {
    *why = "no trade";
    return false;
  }
  std::size_t pos = 0;
  // The bound is <= so that a ';' at the very end yields one more, empty trade. That one has a
  // single cell and is refused, so separators may stand only between trades.
  while (pos <= text.size()) {
    std::size_t stop = text.find(';', pos);
    if (stop == std::string_view::npos) stop = text.size();
    const std::string_view one = text.substr(pos, stop - pos);
    std::string_view cells[6];
    std::size_t n = 0;
    std::size_t at = 0;
    while (true) {
      const std::size_t comma = one.find(',', at);
      const std::string_view cell =
          one.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
      if (n == 6) {
        // A seventh cell has no place in `cells`; 7 only marks that there are too many. A trailing
        // comma after the sixth field is enough to get here.
        n = 7;
        break;
      }
      cells[n++] = cell;
      if (comma == std::string_view::npos) break;
      at = comma + 1;
    }
    if (n != 6) {
      *why = "trade '" + std::string(one) + "' has " + (n > 6 ? "more" : "fewer") +
             " than 6 fields";
      return false;
    }
    EntryTrade t;
    // Returns false so that a failed field can report and leave in one statement. The index counts
    // from 0, the message from 1. A number that does not fit its type gets this message too.
    const auto bad = [&](int field) {
      *why = "field " + std::to_string(field + 1) + " '" + std::string(cells[field]) +
             "' of trade '" + std::string(one) + "' is not a number";
      return false;
    };
    if (!ParseNumber(cells[0], &t.seconds)) return bad(0);
    if (!ParseNumber(cells[1], &t.time_stamp)) return bad(1);
    if (!ParseNumber(cells[2], &t.price)) return bad(2);
    if (!ParseNumber(cells[3], &t.volume)) return bad(3);
    // An empty cell skips the parse and leaves NO_VALUE from the struct's default, the counterpart
    // of the empty cell AppendTradeText writes.
    if (!cells[4].empty() && !ParseNumber(cells[4], &t.bid)) return bad(4);
    if (!cells[5].empty() && !ParseNumber(cells[5], &t.ask)) return bad(5);
    out->push_back(t);
    pos = stop + 1;
    if (stop == text.size()) break;
  }
  return true;
}

// Checks no limits itself: a code or list longer than DecodeInstrument allows is encoded here and
// refused there. dump() throws if a text is not valid UTF-8.
std::string EncodeInstrument(const InstrumentDef& instrument) {
  const SymbolDef& d = instrument.def;
  // Starting from an array makes an instrument without tick kinds encode as []. A default json
  // value would be written as null, which List refuses.
  json kinds = json::array();
  for (const TickKindDef& k : d.tick_kinds) {
    kinds.push_back({{"tick_kind", k.tick_kind},
                     {"record_kind", k.record_kind},
                     {"record_size", k.record_size},
                     {"in_quote", k.in_quote},
                     {"extent", k.extent}});
  }
  const json j = {{"code", d.code},
                  {"alt_code", d.alt_code},
                  {"type", d.type},
                  {"market_kind", d.market_kind},
                  {"market_sub_kind", d.market_sub_kind},
                  {"price_decimals", d.price_decimals},
                  {"spread_rule_id", d.spread_rule_id},
                  {"sessions", d.sessions},
                  {"lot_multiplier", d.lot_multiplier},
                  {"quote_record_kind", d.quote_record_kind},
                  {"quote_record_size", d.quote_record_size},
                  {"tick_kinds", kinds},
                  {"lot_size", instrument.lot_size},
                  {"reference_price", instrument.reference_price}};
  return j.dump();
}

bool DecodeInstrument(std::string_view text, InstrumentDef* instrument, std::string* why) {
  // With the last argument false, a syntax error gives a discarded value instead of an exception,
  // so it can be handled before the try block.
  const json j = json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    *why = "not a JSON object";
    return false;
  }
  try {
    InstrumentDef out;
    SymbolDef& d = out.def;
    // The limit is one less than the size constant, which leaves room for a terminating zero in a
    // field of that size.
    d.code = Text(j, "code", NQService::NQSymbolBaseAttr::kCodeSize - 1);
    if (d.code.empty()) throw std::runtime_error("code is empty");
    d.alt_code = Text(j, "alt_code", NQService::NQSymbolBaseAttr::kAltCodeSize - 1);
    d.type = Int16(j, "type");
    d.market_kind = Int16(j, "market_kind");
    d.market_sub_kind = Int16(j, "market_sub_kind");
    d.price_decimals = Int16(j, "price_decimals");
    d.spread_rule_id = Int16(j, "spread_rule_id");
    const json& sessions = List(j, "sessions", NQService::NQSymbolBaseAttr::kSessionCount);
    for (const json& s : sessions) {
      // The elements have no names, so Integer, which looks a field up by name, cannot be used and
      // its checks are made here.
      if (!s.is_number_integer()) throw std::runtime_error("sessions holds a non-integer");
      const auto v = s.get<std::int64_t>();
      if (v < std::numeric_limits<std::int32_t>::min() ||
          v > std::numeric_limits<std::int32_t>::max()) {
        throw std::runtime_error("sessions holds a value out of range");
      }
      d.sessions.push_back(static_cast<std::int32_t>(v));
    }
    d.lot_multiplier = Int32(j, "lot_multiplier");
    d.quote_record_kind = Int16(j, "quote_record_kind");
    d.quote_record_size = Int16(j, "quote_record_size");
    const json& kinds = List(j, "tick_kinds", NQService::kMaxTickKinds);
    for (const json& k : kinds) {
      if (!k.is_object()) throw std::runtime_error("tick_kinds holds a non-object");
      TickKindDef t;
      t.tick_kind = Int16(k, "tick_kind");
      t.record_kind = Int16(k, "record_kind");
      t.record_size = Int16(k, "record_size");
      t.in_quote = Flag(k, "in_quote");
      t.extent = Flag(k, "extent");
      d.tick_kinds.push_back(t);
    }
    out.lot_size = Int32(j, "lot_size");
    out.reference_price = Int32(j, "reference_price");
    *instrument = std::move(out);
  } catch (const std::exception& e) {
    *why = e.what();
    return false;
  }
  return true;
}

// Writes 50 pairs: close, q and three for each of the 16 periods. A period without records still
// gets all three, because DecodeHistory requires them.
std::vector<std::pair<std::string, std::string>> EncodeHistory(const DayHistory& day) {
  std::vector<std::pair<std::string, std::string>> fields;
  fields.reserve(1 + 3 * kPeriods);
  fields.emplace_back("close", std::to_string(day.close));
  fields.emplace_back("q", day.quote);
  for (int p = 1; p <= kPeriods; ++p) {
    const HistoryPart& part = day.periods[static_cast<std::size_t>(p - 1)];
    const std::string n = std::to_string(p);
    fields.emplace_back("f" + n, std::to_string(part.first));
    fields.emplace_back("h" + n, part.records);
    fields.emplace_back("a" + n, std::to_string(part.ack_date));
  }
  return fields;
}

// The fields may come in any order, and a repeated name takes its last value. Unknown names are
// passed over, and so is a last name without a value. `day` is written only when the entry is
// complete.
bool DecodeHistory(std::int32_t date, const std::vector<std::string_view>& fields, DayHistory* day,
                   std::string* why) {
  DayHistory out;
  out.date = date;
  bool close = false;
  bool quote = false;
  std::array<int, kPeriods> seen{};  // bit 1 f, 2 h, 4 a
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    const std::string_view name = fields[i];
    const std::string_view value = fields[i + 1];
    if (name == "close") {
      if (!ParseNumber(value, &out.close)) {
        *why = "close '" + std::string(value) + "' is not a number";
        return false;
      }
      close = true;
      continue;
    }
    if (name == "q") {
      out.quote.assign(value.data(), value.size());
      quote = true;
      continue;
    }
    if (name.size() < 2) continue;
    std::int32_t p = 0;
    // Period numbers outside 1 to 16, such as in "f17", are skipped rather than refused; the check
    // also keeps the index p - 1 inside both arrays.
    if (!ParseNumber(name.substr(1), &p) || p < 1 || p > kPeriods) continue;
    HistoryPart& part = out.periods[static_cast<std::size_t>(p - 1)];
    int& bits = seen[static_cast<std::size_t>(p - 1)];
    switch (name[0]) {
      case 'f':
        if (!ParseNumber(value, &part.first) || part.first < 1) {
          *why = std::string(name) + " '" + std::string(value) + "' is not a record number";
          return false;
        }
        bits |= 1;
        break;
      case 'h':
        // For period 1, 80 bytes are two records and pass, while 100 leave 20 over and fail. An
        // empty value passes as no records.
        if (value.size() % HistoryRecordSize(p) != 0) {
          *why = std::string(name) + " holds " + std::to_string(value.size()) +
                 " bytes, not whole records";
          return false;
        }
        part.records.assign(value.data(), value.size());
        bits |= 2;
        break;
      case 'a':
        if (!ParseNumber(value, &part.ack_date)) {
          *why = std::string(name) + " '" + std::string(value) + "' is not a date";
          return false;
        }
        bits |= 4;
        break;
      default:
        break;
    }
  }
  if (!close || !quote) {
    *why = !close ? "close is missing" : "q is missing";
    return false;
  }
  for (int p = 1; p <= kPeriods; ++p) {
    // 7 is 1 + 2 + 4, so f, h and a were all seen. A period with only f and h stands at 3 and
    // fails the whole entry.
    if (seen[static_cast<std::size_t>(p - 1)] != 7) {
      *why = "the fields of period " + std::to_string(p) + " are incomplete";
      return false;
    }
  }
  *day = std::move(out);
  return true;
}

}  // namespace riveder::redis
