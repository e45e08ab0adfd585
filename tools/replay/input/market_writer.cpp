/*
 * Turns a market held in memory into indented JSON text. MarketFileText builds one root object,
 * passing each spread rule through RuleJson and each instrument through InstrumentJson; DatesJson
 * serves the holidays of both the market and an instrument. The JSON type keeps keys in the order
 * they are assigned, so the order of the statements is the order in the text. The lists of rules
 * and instruments are written even when empty, while some optional values get no key when they are
 * empty or unset.
 */
#include "replay/input/market_writer.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace replay {
namespace {

using Json = nlohmann::ordered_json;

Json RuleJson(const NQService::SpreadRule& rule) {
  Json ranges = Json::array();
  // One past the last slot with a non-zero field. With slots 0 and 2 filled and slot 1 all zero it
  // ends at 3, so slot 1 is written too and the later range keeps its position.
  std::size_t used = 0;
  for (std::size_t k = 0; k < std::size(rule.ranges); ++k) {
    const NQService::SpreadRule::Range& range = rule.ranges[k];
    if (range.lower != 0 || range.upper != 0 || range.tick != 0) used = k + 1;
  }
  for (std::size_t k = 0; k < used; ++k) {
    const NQService::SpreadRule::Range& range = rule.ranges[k];
    Json item;
    item["lower"] = range.lower;
    item["upper"] = range.upper == -1 ? Json(nullptr) : Json(range.upper);
    item["tick"] = range.tick;
    ranges.push_back(std::move(item));
  }
  Json item;
  item["id"] = rule.id;
  item["decimals"] = rule.decimals;
  item["fixed_tick"] = rule.fixed_tick;
  item["ranges"] = std::move(ranges);
  return item;
}

// Dates as "YYYY-MM-DD" texts.
Json DatesJson(const std::vector<std::int32_t>& dates) {
  // Made an array explicitly: a default-constructed Json is null, so an empty list would come out
  // as null instead of [].
  Json list = Json::array();
  for (std::int32_t date : dates) {
    char text[16];
    // 20240603 splits into 2024, 6 and 3, giving "2024-06-03".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date / 10000, date / 100 % 100, date % 100);
    list.push_back(text);
  }
  return list;
}

Json InstrumentJson(const nqtools::Instrument& instrument) {
  const riveder::SymbolDef& def = instrument.def;
  Json item;
  item["code"] = def.code;
  item["alt_code"] = def.alt_code;
  item["type"] = def.type;
  item["market_kind"] = def.market_kind;
  item["market_sub_kind"] = def.market_sub_kind;
  item["price_decimals"] = def.price_decimals;
  item["spread_rule_id"] = def.spread_rule_id;
  Json sessions = Json::array();
  for (std::int32_t session : def.sessions) sessions.push_back(nqtools::SessionText(session));
  item["sessions"] = std::move(sessions);
  // Written only when the mask differs from what the sessions imply. A differing mask of 0 gives
  // an empty list, which is not the same as no key.
  if (instrument.weekdays != nqtools::DefaultWeekdays(def.sessions)) {
    Json weekdays = Json::array();
    // Bit d of the mask stands for day d, with 0 listed last: mask 62 (bits 1 to 5) gives the
    // names of days 1 to 5.
    for (int day : {1, 2, 3, 4, 5, 6, 0}) {
      if ((instrument.weekdays & (1u << day)) != 0) weekdays.push_back(nqtools::WeekdayName(day));
    }
    item["weekdays"] = std::move(weekdays);
  }
  if (!instrument.holidays.empty()) item["holidays"] = DatesJson(instrument.holidays);
  item["lot_multiplier"] = def.lot_multiplier;
  item["lot_size"] = instrument.lot_size;
  // The marker for "no price" must not reach the text as if it were a price.
  if (instrument.reference_price != NQService::NO_VALUE) {
    item["reference_price"] = instrument.reference_price;
  }
  item["quote_record"] = Json{{"kind", def.quote_record_kind}, {"size", def.quote_record_size}};
  Json kinds = Json::array();
  for (const riveder::TickKindDef& kind : def.tick_kinds) {
    kinds.push_back(Json{{"tick_kind", kind.tick_kind},
                         {"record_kind", kind.record_kind},
                         {"record_size", kind.record_size},
                         {"in_quote", kind.in_quote},
                         {"extent", kind.extent}});
  }
  item["tick_kinds"] = std::move(kinds);
  return item;
}

}  // namespace

std::string MarketFileText(const nqtools::MarketFile& market) {
  Json root;
  if (!market.description.empty()) root["market"] = market.description;
  if (!market.time_zone.empty()) root["time_zone"] = market.time_zone;
  if (!market.up_color.empty()) root["up_color"] = market.up_color;
  if (!market.holidays.empty()) root["holidays"] = DatesJson(market.holidays);
  Json rules = Json::array();
  for (const NQService::SpreadRule& rule : market.spread_rules) rules.push_back(RuleJson(rule));
  root["spread_rules"] = std::move(rules);
  Json instruments = Json::array();
  for (const nqtools::Instrument& instrument : market.instruments) {
    instruments.push_back(InstrumentJson(instrument));
  }
  root["instruments"] = std::move(instruments);
  // dump throws if a string in the market is not valid UTF-8.
  return root.dump(2) + "\n";
}

}  // namespace replay
