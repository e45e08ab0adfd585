#include "replay/engine/exchange_zone.h"

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "replay/input/zone_clock.h"

namespace replay {
namespace {

// Zones whose wall clock is UTC itself.
bool IsUtcName(const std::string& name) {
  static constexpr std::array<const char*, 10> kNames = {
      "UTC",      "Etc/UTC",   "GMT",           "Etc/GMT", "Zulu",
      "Etc/Zulu", "Universal", "Etc/Universal", "UCT",     "Etc/UCT"};
  return std::any_of(kNames.begin(), kNames.end(),
                     [&name](const char* utc) { return name == utc; });
}

}  // namespace

bool UseExchangeTimeZone(const nqtools::MarketFile& market, const TradesFormat& format,
                         std::string* note, std::string* error) {
  if (note != nullptr) note->clear();
  std::string zone = market.time_zone;
  if (zone.empty()) {
    if (!format.clock_zone.empty() && !IsUtcName(format.clock_zone)) {
      *error = fmt::format(
          "the market names no time zone, so its sessions are read in UTC, but the trades file's "
          "clock is {}: name the exchange's zone in the market file (\"time_zone\")",
          format.clock_zone);
      return false;
    }
    zone = "UTC";
    if (note != nullptr) {
      *note = "the market names no time zone: its dates and sessions are taken as UTC";
    }
  } else {
    // The C library silently falls back to UTC for a zone it does not find; the reader's zone
    // database is the same system database, so a zone it knows is one the C library knows.
    std::string zone_error;
    if (!ZoneClock::Find(zone, &zone_error)) {
      *error = "the market's time zone: " + zone_error;
      return false;
    }
  }
  if (::setenv("TZ", zone.c_str(), 1) != 0) {
    *error = fmt::format("cannot set the time zone {}: {}", zone, std::strerror(errno));
    return false;
  }
  ::tzset();
  return true;
}

}  // namespace replay
