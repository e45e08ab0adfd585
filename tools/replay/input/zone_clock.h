// Conversions between UTC and the wall clock of one IANA time zone, from the system's time zone
// database.
#ifndef NQSERVICE_TOOLS_REPLAY_INPUT_ZONE_CLOCK_H_
#define NQSERVICE_TOOLS_REPLAY_INPUT_ZONE_CLOCK_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace date {
class time_zone;
}

namespace replay {

// One time zone. Wall-clock times are "local seconds": seconds since 1970-01-01 00:00 of the local
// calendar, counted as if that calendar had no clock changes. The object remembers the offset
// period of its last lookup, so a run of times within one period costs no database lookup.
//
// A plain value; not thread-safe (the cache is updated by every call): one per thread.
class ZoneClock {
 public:
  enum class Local {
    kUnique,       // the wall time names one instant
    kAmbiguous,    // clocks went back: the wall time names two instants; the earlier is taken
    kNonexistent,  // clocks went forward over the wall time: it names no instant
  };

  // The zone named `name` ("UTC", "Asia/Taipei"). When the database does not know it (or cannot
  // be read), returns nullopt and leaves a message in `error`.
  static std::optional<ZoneClock> Find(std::string_view name, std::string* error);

  const std::string& name() const { return name_; }

  // The UTC seconds of a wall time. For kNonexistent, `*utc` is left unchanged.
  Local ToUtc(std::int64_t local, std::int64_t* utc);

  // The wall time of a UTC instant.
  std::int64_t ToLocal(std::int64_t utc);

 private:
  ZoneClock(const date::time_zone* zone, std::string name) : zone_(zone), name_(std::move(name)) {}

  // Set at construction; the database entry lives for the whole process.
  const date::time_zone* zone_;
  std::string name_;

  // Cache of ToLocal: UTC instants in [utc_begin_, utc_end_) have the offset utc_offset_.
  std::int64_t utc_begin_ = 1;
  std::int64_t utc_end_ = 0;
  std::int64_t utc_offset_ = 0;
  // Cache of ToUtc: wall times in [local_begin_, local_end_) are unique with offset local_offset_.
  std::int64_t local_begin_ = 1;
  std::int64_t local_end_ = 0;
  std::int64_t local_offset_ = 0;
};

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_INPUT_ZONE_CLOCK_H_
