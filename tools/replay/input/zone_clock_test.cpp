#include "replay/input/zone_clock.h"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace replay {
namespace {

// The answers of one clock walked through two years of clock changes, with its cache, equal the
// database's own answers. New York changes by an hour, Lord Howe by half an hour, and Apia skipped
// a whole day at the end of 2011.
TEST(ZoneClock, CachedAnswersMatchTheDatabase) {
  for (const char* name : {"America/New_York", "Australia/Lord_Howe", "Pacific/Apia", "UTC"}) {
    SCOPED_TRACE(name);
    std::string error;
    std::optional<ZoneClock> clock = ZoneClock::Find(name, &error);
    ASSERT_TRUE(clock) << error;
    const date::time_zone* zone = date::locate_zone(name);
    // 2011-01-01 to 2013-01-01 in steps of 7 minutes 13 seconds, so that every part of an hour
    // is met near each change.
    for (std::int64_t t = 1293840000; t < 1356998400; t += 433) {
      const std::chrono::seconds s(t);
      ASSERT_EQ(clock->ToLocal(t), zone->to_local(date::sys_seconds(s)).time_since_epoch().count())
          << t;
      const date::local_info info = zone->get_info(date::local_seconds(s));
      const ZoneClock::Local expected =
          info.result == date::local_info::unique      ? ZoneClock::Local::kUnique
          : info.result == date::local_info::ambiguous ? ZoneClock::Local::kAmbiguous
                                                       : ZoneClock::Local::kNonexistent;
      std::int64_t utc = -1;
      ASSERT_EQ(clock->ToUtc(t, &utc), expected) << t;
      if (expected != ZoneClock::Local::kNonexistent) {
        // The earlier instant: the reading of the period before the change.
        ASSERT_EQ(utc, t - info.first.offset.count()) << t;
      }
    }
  }
}

TEST(ZoneClock, ClassifiesWallTimesAroundChanges) {
  std::string error;
  std::optional<ZoneClock> new_york = ZoneClock::Find("America/New_York", &error);
  ASSERT_TRUE(new_york) << error;
  std::int64_t utc = 0;
  // 2013-03-10 02:30 is skipped; 2013-11-03 01:30 happens twice.
  EXPECT_EQ(new_york->ToUtc(1362882600, &utc), ZoneClock::Local::kNonexistent);
  EXPECT_EQ(new_york->ToUtc(1383442200, &utc), ZoneClock::Local::kAmbiguous);
  EXPECT_EQ(utc, 1383442200 + 4 * 3600);
  EXPECT_EQ(new_york->ToUtc(1383442200 + 3600, &utc), ZoneClock::Local::kUnique);
  EXPECT_EQ(utc, 1383442200 + 3600 + 5 * 3600);
  EXPECT_EQ(new_york->ToLocal(1381104000), 1381104000 - 4 * 3600);

  EXPECT_FALSE(ZoneClock::Find("Nowhere/City", &error));
  EXPECT_EQ(error.rfind("unknown time zone 'Nowhere/City'", 0), 0u) << error;
}

}  // namespace
}  // namespace replay
