// The process's local time zone in tests: setting it, a scope that puts the earlier setting back,
// and the time stamps of wall times in Taipei, the zone the tests pin.
#ifndef NQSERVICE_TESTS_SUPPORT_TIME_ZONE_H_
#define NQSERVICE_TESTS_SUPPORT_TIME_ZONE_H_

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace NQService::testing_support {

// Sets the process's time zone (TZ) and makes the C library read it again.
inline void SetTimeZone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

// Keeps the process's time zone setting for one scope: whatever the scope sets TZ to (the zone
// given at construction, SetTimeZone, or the code under test), the setting from before is back
// when it ends, or TZ unset when it was. TZ belongs to the whole process: one thread at a time.
class ScopedTimeZone {
 public:
  ScopedTimeZone() {
    if (const char* old = std::getenv("TZ")) old_tz_ = old;
  }
  // Pins `zone` for the scope.
  explicit ScopedTimeZone(const char* zone) : ScopedTimeZone() { SetTimeZone(zone); }
  ~ScopedTimeZone() {
    if (old_tz_) {
      setenv("TZ", old_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_tz_;
};

// The time stamp of a local time in Taipei (UTC+8, no daylight saving time).
inline std::int64_t TaipeiStamp(int year, int month, int day, int hour, int minute,
                                int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<std::int64_t>(timegm(&tm)) - 8 * 3600;
}

}  // namespace NQService::testing_support

#endif  // NQSERVICE_TESTS_SUPPORT_TIME_ZONE_H_
