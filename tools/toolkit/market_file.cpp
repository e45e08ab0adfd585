#include "toolkit/market_file.h"

#include <cstdio>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

namespace nqtools {
namespace {

using nlohmann::json;

// A field error with the path of the field, e.g. "instruments[2].tick_kinds[0].record_size".
class FieldError : public std::runtime_error {
 public:
  FieldError(const std::string& path, const std::string& what)
      : std::runtime_error(path + ": " + what) {}
};

const json& Field(const json& object, const std::string& path, const char* name) {
  if (!object.is_object()) throw FieldError(path, "not an object");
  auto it = object.find(name);
  if (it == object.end()) throw FieldError(path + "." + name, "missing");
  return *it;
}

std::int64_t Integer(const json& object, const std::string& path, const char* name,
                     std::int64_t lowest, std::int64_t highest) {
  const json& value = Field(object, path, name);
  if (!value.is_number_integer()) throw FieldError(path + "." + name, "not an integer");
  const auto v = value.get<std::int64_t>();
  if (v < lowest || v > highest) {
    throw FieldError(path + "." + name,
                     "out of range " + std::to_string(lowest) + ".." + std::to_string(highest));
  }
  return v;
}

std::int16_t Int16(const json& object, const std::string& path, const char* name,
                   std::int64_t lowest = std::numeric_limits<std::int16_t>::min(),
                   std::int64_t highest = std::numeric_limits<std::int16_t>::max()) {
  return static_cast<std::int16_t>(Integer(object, path, name, lowest, highest));
}

std::string Text(const json& object, const std::string& path, const char* name,
                 std::size_t max_length) {
  const json& value = Field(object, path, name);
  if (!value.is_string()) throw FieldError(path + "." + name, "not a text");
  auto text = value.get<std::string>();
  if (text.size() > max_length) {
    throw FieldError(path + "." + name, "longer than " + std::to_string(max_length));
  }
  return text;
}

bool Flag(const json& object, const std::string& path, const char* name) {
  const json& value = Field(object, path, name);
  if (!value.is_boolean()) throw FieldError(path + "." + name, "not true or false");
  return value.get<bool>();
}

const json& Array(const json& object, const std::string& path, const char* name,
                  std::size_t max_items) {
  const json& value = Field(object, path, name);
  if (!value.is_array()) throw FieldError(path + "." + name, "not a list");
  if (value.size() > max_items) {
    throw FieldError(path + "." + name, "more than " + std::to_string(max_items) + " entries");
  }
  return value;
}

// "HH:MM-HH:MM" to start*10000+end. A session starts at 00:00..23:59 and ends at 00:00..24:00 of
// the exchange's clock; an end at or before the start lies on the next day, so equal bounds make
// 24 hours ("17:00-17:00") and 24:00 is the end of the day ("00:00-24:00" is the whole calendar
// day). "00:00-00:00" would be the value 0, which ends the proxy's session list, and is refused as
// a session of no length, like "24:00-24:00" and any other start at 24:00.
std::int32_t ParseSession(const json& value, const std::string& path) {
  if (!value.is_string()) throw FieldError(path, "not a session text");
  const auto text = value.get<std::string>();
  int h1, m1, h2, m2;
  char tail;
  if (std::sscanf(text.c_str(), "%2d:%2d-%2d:%2d%c", &h1, &m1, &h2, &m2, &tail) != 4 || h1 < 0 ||
      h1 > 24 || m1 < 0 || m1 > 59 || h2 < 0 || h2 > 24 || m2 < 0 || m2 > 59 ||
      (h1 == 24 && m1 != 0) || (h2 == 24 && m2 != 0)) {
    throw FieldError(path, "\"" + text + "\" is not HH:MM-HH:MM (00:00 to 24:00)");
  }
  if (h1 == 24 || (h1 == 0 && m1 == 0 && h2 == 0 && m2 == 0)) {
    throw FieldError(path, "\"" + text +
                               "\" is a session of no length (\"00:00-24:00\" is the whole day, "
                               "equal times such as \"17:00-17:00\" 24 hours)");
  }
  return (h1 * 100 + m1) * 10000 + h2 * 100 + m2;
}

Instrument ParseInstrument(const json& item, const std::string& path) {
  Instrument instrument;
  riveder::SymbolDef& def = instrument.def;
  def.code = Text(item, path, "code", NQService::NQSymbolBaseAttr::kCodeSize - 1);
  if (def.code.empty()) throw FieldError(path + ".code", "empty");
  def.alt_code = Text(item, path, "alt_code", NQService::NQSymbolBaseAttr::kAltCodeSize - 1);
  def.type = Int16(item, path, "type");
  def.market_kind = Int16(item, path, "market_kind");
  def.market_sub_kind = Int16(item, path, "market_sub_kind");
  def.price_decimals = Int16(item, path, "price_decimals", 0, 9);
  def.spread_rule_id = Int16(item, path, "spread_rule_id");
  const json& sessions = Array(item, path, "sessions", NQService::NQSymbolBaseAttr::kSessionCount);
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    def.sessions.push_back(
        ParseSession(sessions[i], path + ".sessions[" + std::to_string(i) + "]"));
  }
  def.lot_multiplier = static_cast<std::int32_t>(
      Integer(item, path, "lot_multiplier", 0, std::numeric_limits<std::int32_t>::max()));
  instrument.lot_size = static_cast<std::int32_t>(
      Integer(item, path, "lot_size", 0, std::numeric_limits<std::int32_t>::max()));

  if (item.contains("reference_price")) {
    instrument.reference_price = static_cast<std::int32_t>(
        Integer(item, path, "reference_price", std::numeric_limits<std::int32_t>::min() + 1,
                std::numeric_limits<std::int32_t>::max()));
  }

  const json& quote = Field(item, path, "quote_record");
  const std::string quote_path = path + ".quote_record";
  def.quote_record_kind = Int16(quote, quote_path, "kind", 1, 22);
  def.quote_record_size = Int16(quote, quote_path, "size", 1);

  const json& kinds = Array(item, path, "tick_kinds", NQService::kMaxTickKinds);
  std::set<std::int16_t> seen;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const std::string kind_path = path + ".tick_kinds[" + std::to_string(i) + "]";
    riveder::TickKindDef kind;
    kind.tick_kind = Int16(kinds[i], kind_path, "tick_kind", 1);
    if (!seen.insert(kind.tick_kind).second) {
      throw FieldError(kind_path + ".tick_kind", "listed twice");
    }
    kind.record_kind = Int16(kinds[i], kind_path, "record_kind", 1, 52);
    kind.record_size = Int16(kinds[i], kind_path, "record_size", 1);
    kind.in_quote = Flag(kinds[i], kind_path, "in_quote");
    kind.extent = Flag(kinds[i], kind_path, "extent");
    def.tick_kinds.push_back(kind);
  }
  return instrument;
}

NQService::SpreadRule ParseSpreadRule(const json& item, const std::string& path) {
  NQService::SpreadRule rule{};
  rule.id = Int16(item, path, "id");
  rule.decimals = Int16(item, path, "decimals", 0, 9);
  rule.fixed_tick = Int16(item, path, "fixed_tick");
  const json& ranges = Array(item, path, "ranges", 16);
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    const std::string range_path = path + ".ranges[" + std::to_string(k) + "]";
    NQService::SpreadRule::Range& range = rule.ranges[k];
    range.lower = static_cast<std::int32_t>(Integer(ranges[k], range_path, "lower",
                                                    std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max()));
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

bool LoadMarketFile(const std::string& path, MarketFile* market, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  try {
    const json root = json::parse(in);
    MarketFile result;
    if (auto it = root.find("market"); it != root.end() && it->is_string()) {
      result.description = it->get<std::string>();
    }
    if (root.contains("time_zone")) result.time_zone = Text(root, "market file", "time_zone", 200);
    if (root.contains("up_color")) {
      result.up_color = Text(root, "market file", "up_color", 20);
      if (result.up_color != "red" && result.up_color != "green") {
        throw FieldError("up_color", "\"" + result.up_color + "\" is not \"red\" or \"green\"");
      }
    }
    const json& rules = Array(root, "market file", "spread_rules", 1000);
    for (std::size_t i = 0; i < rules.size(); ++i) {
      result.spread_rules.push_back(
          ParseSpreadRule(rules[i], "spread_rules[" + std::to_string(i) + "]"));
    }
    const json& instruments = Array(root, "market file", "instruments", 100000);
    if (instruments.empty()) throw FieldError("instruments", "empty");
    std::set<std::string> codes;
    for (std::size_t i = 0; i < instruments.size(); ++i) {
      const std::string item_path = "instruments[" + std::to_string(i) + "]";
      Instrument instrument = ParseInstrument(instruments[i], item_path);
      if (!codes.insert(instrument.def.code).second) {
        throw FieldError(item_path + ".code", "\"" + instrument.def.code + "\" listed twice");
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

void FeedMarket(const MarketFile& market) {
  riveder::Reset();
  riveder::SetSpreadRules(market.spread_rules);
  for (const Instrument& instrument : market.instruments) {
    riveder::DefineSymbol(instrument.def);
    riveder::SetLotSize(instrument.def.code, 0, instrument.lot_size);
  }
}

std::string SessionText(std::int32_t session) {
  const std::int32_t start = session / 10000;
  const std::int32_t end = session % 10000;
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d-%02d:%02d", start / 100, start % 100, end / 100,
                end % 100);
  return text;
}

}  // namespace nqtools
