#include "replay/input/zone_clock.h"

#include <date/tz.h>

#include <chrono>
#include <exception>

namespace replay {
namespace {

// No zone changes its offset by more than a day at once, so a wall time this far inside the
// wall-clock span of an offset period cannot also belong to a neighbouring period.
constexpr std::int64_t kUniqueMargin = 2 * 86400;

std::int64_t Seconds(date::sys_seconds t) { return t.time_since_epoch().count(); }

}  // namespace

std::optional<ZoneClock> ZoneClock::Find(std::string_view name, std::string* error) {
  try {
    return ZoneClock(date::locate_zone(name), std::string(name));
  } catch (const std::exception& e) {
    *error = "unknown time zone '" + std::string(name) + "' (" + e.what() + ")";
    return std::nullopt;
  }
}

ZoneClock::Local ZoneClock::ToUtc(std::int64_t local, std::int64_t* utc) {
  if (local >= local_begin_ && local < local_end_) {
    *utc = local - local_offset_;
    return Local::kUnique;
  }
  const date::local_info info = zone_->get_info(date::local_seconds(std::chrono::seconds(local)));
  const std::int64_t offset = info.first.offset.count();
  switch (info.result) {
    case date::local_info::unique:
      local_begin_ = Seconds(info.first.begin) + offset + kUniqueMargin;
      local_end_ = Seconds(info.first.end) + offset - kUniqueMargin;
      local_offset_ = offset;
      *utc = local - offset;
      return Local::kUnique;
    case date::local_info::ambiguous:
      // `first` is the period that ends at the change: its reading is the earlier instant.
      *utc = local - offset;
      return Local::kAmbiguous;
    default:
      return Local::kNonexistent;
  }
}

std::int64_t ZoneClock::ToLocal(std::int64_t utc) {
  if (utc < utc_begin_ || utc >= utc_end_) {
    const date::sys_info info = zone_->get_info(date::sys_seconds(std::chrono::seconds(utc)));
    utc_begin_ = Seconds(info.begin);
    utc_end_ = Seconds(info.end);
    utc_offset_ = info.offset.count();
  }
  return utc + utc_offset_;
}

}  // namespace replay
