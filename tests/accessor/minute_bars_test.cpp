/*
 * Tests FoldMinuteBars, which merges tick records into one bar per run of records in the same
 * minute, inside a buffer owned by the caller, and GrowRecordBuffer, which enlarges such a buffer.
 * Records builds the input, and Bars keeps buffer, count and capacity from call to call, so a
 * later fold goes on with the last bar. Small cases with worked numbers cover volume, sums,
 * growth, failed allocation and refused arguments, and the final test compares each bar-keeping
 * kind with ReferenceFold, a plain recomputation driven by Rules. A test that calls
 * RecordAllocFailAfter must call RecordAllocFailNone before its next allocation that is meant to
 * succeed.
 */
#include "accessor/minute_bars.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "accessor/record_layout.h"
#include "common/coding.h"
#include "common/record_alloc.h"

namespace NQService {
namespace {

// A caller's bar buffer, freed the way its owner frees it.
struct Bars {
  // Null until the first fold that allocates. A fold may replace it when it grows, so pointers
  // from Bar do not survive a Fold.
  void* buffer = nullptr;
  std::int32_t count = 0;
  // Slots allocated, not bars in use. After a successful fold count stays below it, so one slot is
  // always free.
  std::int32_t capacity = 0;
  // Frees the buffer, so a Bars must be passed by reference; a copy would free the same buffer
  // again.
  ~Bars() { RecordFree(buffer); }

  // Folds n records beginning with index start of the whole array. The answer is 1 for success and
  // 0 for refused arguments or a failed allocation.
  int Fold(std::int32_t kind, const std::vector<std::uint8_t>& records, std::int32_t start,
           std::int32_t n) {
    return FoldMinuteBars(kind, records.data(), start, n, &buffer, &count, &capacity);
  }
  // MinuteBarSize is the stride for bars as well as for records, since a bar is laid out like a
  // record of its kind.
  const std::uint8_t* Bar(std::int32_t kind, std::int32_t i) const {
    return At(buffer, i * MinuteBarSize(kind));
  }
  std::int32_t Field(std::int32_t kind, std::int32_t i, int offset) const {
    return LoadI32(Bar(kind, i) + offset);
  }
};

// Records of one kind, all bytes zero, with 32-bit fields set by offset.
struct Records {
  std::int32_t kind;
  std::vector<std::uint8_t> bytes;

  explicit Records(std::int32_t k) : kind(k) {}
  // Appends a zeroed record, sets its time and returns it for further stores. The next Add may
  // move the bytes, so the returned pointer must be used before that.
  std::uint8_t* Add(std::int32_t time) {
    bytes.resize(bytes.size() + static_cast<std::size_t>(MinuteBarSize(kind)));
    std::uint8_t* r = bytes.data() + bytes.size() - MinuteBarSize(kind);
    StoreI32(r, time);
    return r;
  }
  // Divides by the bar size, so it is valid only for kinds that keep bars; for the others the size
  // is 0.
  std::int32_t size() const {
    return static_cast<std::int32_t>(bytes.size()) / MinuteBarSize(kind);
  }
};

// Uses offsets 8 and 12, which hold volume and total volume in kind 1 but not in every kind: kind
// 11 has them at 12 and 16.
void AddTrade(Records& records, std::int32_t time, std::int32_t volume, std::int32_t total) {
  std::uint8_t* r = records.Add(time);
  StoreI32(r + 8, volume);
  StoreI32(r + 12, total);
}

// Minute 570 holds the first two trades. Its bar takes volume 10 from the first and adds the rise
// 1005 - 1000 from the second, giving 15, and keeps the later time and total. The trade at 34262
// opens the bar of minute 571 with its own volume 7.
TEST(MinuteBarsTest, Kind1FoldsVolumeFromTotalVolumeRise) {
  struct Case {
    const char* name;
    bool zero_time_record;
  };
  for (const Case& c : {Case{"plain", false}, Case{"time 0 skipped", true}}) {
    SCOPED_TRACE(c.name);
    Records records(1);
    AddTrade(records, 34205, 10, 1000);
    AddTrade(records, 34240, 5, 1005);
    // A record with time 0 must leave no trace. If it were folded, the total of 5000 would show in
    // a bar and distort the volume computed from the next rise.
    if (c.zero_time_record) AddTrade(records, 0, 99, 5000);
    AddTrade(records, 34262, 7, 1012);
    Bars bars;
    ASSERT_EQ(bars.Fold(1, records.bytes, 0, records.size()), 1);
    EXPECT_EQ(bars.capacity, 120);
    ASSERT_EQ(bars.count, 2);
    EXPECT_EQ(bars.Field(1, 0, 0), 34240);
    EXPECT_EQ(bars.Field(1, 0, 8), 15);
    EXPECT_EQ(bars.Field(1, 0, 12), 1005);
    EXPECT_EQ(bars.Field(1, 1, 0), 34262);
    EXPECT_EQ(bars.Field(1, 1, 8), 7);
    EXPECT_EQ(bars.Field(1, 1, 12), 1012);
  }
}

// Both records lie in minute 600. The fields at 4 and 8 are added instead of overwritten: 3 + 4 =
// 7 and 10 - 12 = -2, while the time is that of the later record.
TEST(MinuteBarsTest, SummedFieldsAddUp) {
  Records records(12);
  std::uint8_t* r = records.Add(36000);
  StoreI32(r + 4, 3);
  StoreI32(r + 8, 10);
  r = records.Add(36030);
  StoreI32(r + 4, 4);
  StoreI32(r + 8, -12);
  Bars bars;
  ASSERT_EQ(bars.Fold(12, records.bytes, 0, 2), 1);
  ASSERT_EQ(bars.count, 1);
  EXPECT_EQ(bars.Field(12, 0, 0), 36030);
  EXPECT_EQ(bars.Field(12, 0, 4), 7);
  EXPECT_EQ(bars.Field(12, 0, 8), -2);
}

TEST(MinuteBarsTest, EmptyBufferStartsWithTimeOfRecordZero) {
  Records records(1);
  for (std::int32_t t : {34205, 34206, 34207, 34208, 34209}) AddTrade(records, t, 1, t);
  AddTrade(records, 34300, 9, 500);  // record 5, another minute
  {
    Bars bars;
    // Folding no records still allocates the buffer and opens one bar.
    ASSERT_EQ(bars.Fold(1, records.bytes, 0, 0), 1);
    EXPECT_EQ(bars.capacity, 120);
    ASSERT_EQ(bars.count, 1);
    // The bar expected here: the time of record 0 and zeros in the other 30 bytes.
    const std::vector<std::uint8_t> only_time = [] {
      std::vector<std::uint8_t> v(34, 0);
      StoreI32(v.data(), 34205);
      return v;
    }();
    EXPECT_EQ(std::memcmp(bars.Bar(1, 0), only_time.data(), 34), 0);
  }
  {
    Bars bars;
    // The opening bar takes its time from record 0 of the array, not from the record at start.
    // Record 5 lies in minute 571, so the opening bar of minute 570 stays without volume and a
    // second bar is added.
    ASSERT_EQ(bars.Fold(1, records.bytes, 5, 1), 1);
    ASSERT_EQ(bars.count, 2);
    EXPECT_EQ(bars.Field(1, 0, 0), 34205);
    EXPECT_EQ(bars.Field(1, 0, 8), 0);
    EXPECT_EQ(bars.Field(1, 1, 0), 34300);
    EXPECT_EQ(bars.Field(1, 1, 8), 9);
    EXPECT_EQ(bars.Field(1, 1, 12), 500);
  }
}

// A record is compared with the last bar only, and no earlier bar is searched. That is why the
// second visit to minute 10 gives a third bar instead of changing the first.
TEST(MinuteBarsTest, BarsFollowRecordOrderNotTimeOrder) {
  Records records(8);
  records.Add(600 + 30);  // minute 10
  records.Add(600 + 10);  // same minute, earlier time: sets the bar's time back
  records.Add(540 + 50);  // minute 9 after minute 10: a new bar
  records.Add(600 + 5);   // minute 10 again: a new bar
  Bars bars;
  ASSERT_EQ(bars.Fold(8, records.bytes, 0, records.size()), 1);
  ASSERT_EQ(bars.count, 3);
  EXPECT_EQ(bars.Field(8, 0, 0), 610);
  EXPECT_EQ(bars.Field(8, 1, 0), 590);
  EXPECT_EQ(bars.Field(8, 2, 0), 605);
}

// Folds one record per minute until `bars` holds `count` bars.
Records MinutesUpTo(Bars& bars, std::int32_t count) {
  Records records(1);
  // Times start at 60 because a record with time 0 would be skipped. Bar m ends up with volume m +
  // 1 and total 1000 + m, which later tests rely on.
  for (std::int32_t m = 0; m < count; ++m) AddTrade(records, 60 * (m + 1), m + 1, 1000 + m);
  // These are EXPECTs because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(bars.Fold(1, records.bytes, 0, records.size()), 1);
  EXPECT_EQ(bars.count, count);
  return records;
}

TEST(MinuteBarsTest, GrowsBySixtyBarsKeepingEveryBar) {
  Bars bars;
  // 119 bars in 120 slots is the fullest state before growth: one more bar would use up the free
  // slot, so the next new minute raises the capacity to 180.
  MinutesUpTo(bars, 119);
  ASSERT_EQ(bars.capacity, 120);
  // A copy is needed, since growing may move the bars and leave old pointers invalid.
  const std::vector<std::uint8_t> before(bars.Bar(1, 0), bars.Bar(1, 119));

  Records next(1);
  AddTrade(next, 60 * 200, 3, 4000);
  ASSERT_EQ(bars.Fold(1, next.bytes, 0, 1), 1);
  EXPECT_EQ(bars.capacity, 180);
  EXPECT_EQ(bars.count, 120);
  EXPECT_EQ(std::memcmp(bars.Bar(1, 0), before.data(), before.size()), 0);
  EXPECT_EQ(bars.Field(1, 119, 0), 60 * 200);
  // The slots after the bars in use are zero-filled.
  for (int b = 0; b < 34 * 60; ++b) ASSERT_EQ(bars.Bar(1, 120)[b], 0) << b;
}

TEST(MinuteBarsTest, FailedGrowthKeepsEveryBarAndEarlierFolds) {
  Bars bars;
  MinutesUpTo(bars, 119);
  void* const buffer = bars.buffer;

  Records more(1);
  AddTrade(more, 60 * 119 + 30, 0, 1200);  // the open bar's minute: folds in first
  AddTrade(more, 60 * 300, 8, 2000);       // a new minute: needs growth
  // Covers bars 0 to 117 only. Bar 118 is left out because the first of the two records is meant
  // to change it.
  const std::vector<std::uint8_t> before(bars.Bar(1, 0), bars.Bar(1, 118));

  // With 0 the very next allocation fails, which is the growth asked for by the second record.
  RecordAllocFailAfter(0);
  EXPECT_EQ(bars.Fold(1, more.bytes, 0, 2), 0);
  RecordAllocFailNone();
  // After the failure the caller still has the old buffer with its old count and capacity, so it
  // can go on using the bars and try again.
  EXPECT_EQ(bars.buffer, buffer);
  EXPECT_EQ(bars.count, 119);
  EXPECT_EQ(bars.capacity, 120);
  EXPECT_EQ(std::memcmp(bars.Bar(1, 0), before.data(), before.size()), 0);
  EXPECT_EQ(bars.Field(1, 118, 0), 60 * 119 + 30);
  // Bar 118 had volume 119 and total 1118. The record raises the total to 1200, so the volume
  // becomes 119 + 82 = 201, although the record's own volume is 0.
  EXPECT_EQ(bars.Field(1, 118, 8), 119 + (1200 - 1118));
  EXPECT_EQ(bars.Field(1, 118, 12), 1200);

  // The retry starts at record 1, since record 0 was already folded before the failure.
  ASSERT_EQ(bars.Fold(1, more.bytes, 1, 1), 1);
  EXPECT_EQ(bars.capacity, 180);
  EXPECT_EQ(bars.count, 120);
  EXPECT_EQ(bars.Field(1, 119, 8), 8);
}

TEST(MinuteBarsTest, FailedFirstAllocationLeavesNoBuffer) {
  Records records(7);
  records.Add(100);
  Bars bars;
  RecordAllocFailAfter(0);
  // When the first allocation fails, buffer, count and capacity keep their empty state, so the
  // same call can simply be repeated once memory is available.
  EXPECT_EQ(bars.Fold(7, records.bytes, 0, 1), 0);
  RecordAllocFailNone();
  EXPECT_EQ(bars.buffer, nullptr);
  EXPECT_EQ(bars.count, 0);
  EXPECT_EQ(bars.capacity, 0);
  EXPECT_EQ(bars.Fold(7, records.bytes, 0, 1), 1);
  EXPECT_EQ(bars.count, 1);
}

TEST(MinuteBarsTest, BadArgumentsAndKindsWithoutBarsChangeNothing) {
  Records records(1);
  AddTrade(records, 100, 1, 1);
  Bars bars;
  EXPECT_EQ(bars.Fold(1, records.bytes, -1, 1), 0);
  // A null record array and a null buffer address are each refused before anything is allocated.
  EXPECT_EQ(FoldMinuteBars(1, nullptr, 0, 1, &bars.buffer, &bars.count, &bars.capacity), 0);
  EXPECT_EQ(FoldMinuteBars(1, records.bytes.data(), 0, 1, nullptr, &bars.count, &bars.capacity), 0);
  EXPECT_EQ(bars.buffer, nullptr);
  EXPECT_EQ(bars.count, 0);
  // Counters that break the one-free-slot invariant are refused, not trusted.
  bars.count = 3;
  // Three bars with capacity 0 cannot be true, so the fold answers 0 and allocates nothing.
  EXPECT_EQ(bars.Fold(1, records.bytes, 0, 1), 0);
  EXPECT_EQ(bars.buffer, nullptr);
  bars.count = 0;
  ASSERT_EQ(bars.Fold(1, records.bytes, 0, 1), 1);
  // A count equal to the capacity leaves no free slot and is refused as well.
  bars.count = bars.capacity;
  EXPECT_EQ(bars.Fold(1, records.bytes, 0, 1), 0);
  bars.count = 1;

  // The ten kinds from 1 to 45 that keep no bars, followed by numbers outside that range. They are
  // all treated alike.
  for (std::int32_t kind : {13, 19, 25, 27, 35, 36, 37, 38, 42, 43, 0, -1, 46, 52}) {
    SCOPED_TRACE(kind);
    Bars untouched;
    EXPECT_EQ(MinuteBarSize(kind), 0);
    EXPECT_EQ(untouched.Fold(kind, records.bytes, 0, 1), 1);
    EXPECT_EQ(untouched.buffer, nullptr);
    EXPECT_EQ(untouched.count, 0);
    // The kind is decided before the arguments are looked at: the same null pointers and negative
    // start answer 0 for kind 1 but 1 here.
    EXPECT_EQ(FoldMinuteBars(kind, nullptr, -1, 1, nullptr, nullptr, nullptr), 1);
  }
}

// The folding table and the layout tables agree on which kinds keep bars and on their sizes.
TEST(MinuteBarsTest, BarSizesMatchTheRecordSizesOfTheLayouts) {
  for (std::int32_t kind = 1; kind <= 45; ++kind) {
    SCOPED_TRACE(kind);
    // Both sides are turned into booleans, because one is a size and the other a flag. For kinds
    // without bars both sizes in the next check must be 0.
    EXPECT_EQ(MinuteBarSize(kind) != 0, TickKindKeepsMinuteBars(kind) != 0);
    EXPECT_EQ(MinuteBarSize(kind), FixedTickRecordSize(kind));
  }
}

TEST(MinuteBarsTest, GrowRecordBufferContract) {
  void* out = nullptr;
  // Asks for 8 bytes while claiming 8 old bytes in a null buffer. The call is refused and out
  // stays null.
  EXPECT_EQ(GrowRecordBuffer(&out, 8, nullptr, 8), 0);
  EXPECT_EQ(out, nullptr);
  // A null old buffer with 0 old bytes is the valid form of a first allocation.
  ASSERT_EQ(GrowRecordBuffer(&out, 4, nullptr, 0), 1);
  StoreI32(out, 0x01020304);
  void* old = out;
  // Grows from 4 to 12 bytes: the first 4 are carried over and bytes 4 to 11 must be zero. From
  // here on only out is used and freed.
  ASSERT_EQ(GrowRecordBuffer(&out, 12, old, 4), 1);
  EXPECT_EQ(LoadI32(out), 0x01020304);
  for (int b = 4; b < 12; ++b) EXPECT_EQ(At(out, b)[0], 0);
  RecordAllocFailAfter(0);
  void* kept = out;
  // A failed growth must leave out on the old block, otherwise its owner would lose the only
  // pointer to it.
  EXPECT_EQ(GrowRecordBuffer(&out, 64, kept, 12), 0);
  RecordAllocFailNone();
  EXPECT_EQ(out, kept);
  RecordFree(out);
}

// Plain recomputation: every record folded into its bar at once, byte by byte, from a separate
// transcription of the byte rules of each kind.
struct Rule {
  std::vector<std::int32_t> kinds;
  int size;
  int volume;  // -1: no volume rule
  // Read only when volume is 0 or more.
  int total;
  // Offsets of 32-bit fields whose values are added up over the bar.
  std::vector<int> summed;
  int not_carried_first;  // first and last byte not carried; -1: every other byte carried
  int not_carried_last;
};

// Built once, on the first call. The first row says that kind 1 has 34 bytes, volume at 8, total
// at 12 and bytes 29 to 33 not carried. The table must stay independent of the one used by the
// fold, or the comparison would prove nothing.
const std::vector<Rule>& Rules() {
  static const std::vector<Rule> rules = {
      {{1}, 34, 8, 12, {}, 29, 33},       {{2}, 17, 8, 12, {}, -1, -1},
      {{3}, 44, -1, -1, {}, -1, -1},      {{4}, 8, -1, -1, {}, -1, -1},
      {{5}, 14, -1, -1, {}, -1, -1},      {{6}, 24, -1, -1, {}, -1, -1},
      {{7}, 37, 8, 12, {}, -1, -1},       {{8, 31, 41}, 8, -1, -1, {}, -1, -1},
      {{9, 16}, 20, -1, -1, {}, -1, -1},  {{10}, 33, 8, 12, {}, 25, 32},
      {{11}, 24, 12, 16, {}, 20, 23},     {{12}, 12, -1, -1, {4, 8}, -1, -1},
      {{14, 30}, 12, -1, -1, {}, -1, -1}, {{15}, 20, -1, -1, {4, 12}, -1, -1},
      {{17}, 10, -1, -1, {}, -1, -1},     {{18, 29}, 16, -1, -1, {}, -1, -1},
      {{20}, 12, -1, -1, {}, -1, -1},     {{21}, 28, 8, 12, {}, -1, -1},
      {{22}, 12, -1, -1, {8}, -1, -1},    {{23}, 29, 8, 12, {}, -1, -1},
      {{24}, 28, 8, 12, {}, 24, 27},      {{26, 32}, 58, 8, 12, {}, 29, 49},
      {{28}, 44, -1, -1, {}, -1, -1},     {{33}, 34, 8, 12, {}, -1, -1},
      {{34}, 24, -1, -1, {8}, -1, -1},    {{39}, 25, 8, 12, {}, -1, -1},
      {{40}, 17, 8, 12, {}, -1, -1},      {{44}, 45, 8, 12, {}, -1, -1},
      {{45}, 50, 8, 12, {}, 29, 33},
  };
  return rules;
}

// Needs at least one record, because the first bar takes its time from record 0. It keeps each bar
// in its own vector, so no capacity or growth is involved.
std::vector<std::vector<std::uint8_t>> ReferenceFold(const Rule& rule,
                                                     const std::vector<std::uint8_t>& records) {
  const auto size = static_cast<std::size_t>(rule.size);
  const std::size_t n = records.size() / size;
  std::vector<std::vector<std::uint8_t>> bars(1, std::vector<std::uint8_t>(size, 0));
  std::memcpy(bars[0].data(), records.data(), 4);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* r = records.data() + i * size;
    const std::int32_t time = LoadI32(r);
    if (time == 0) continue;
    const std::int32_t bar_time = LoadI32(bars.back().data());
    // A bar with time 0 has not been filled yet, which happens when record 0 has time 0. The first
    // timed record then uses that bar instead of opening another.
    if (bar_time != 0 && bar_time / 60 != time / 60) bars.emplace_back(size, 0);
    std::uint8_t* bar = bars.back().data();
    // The loop below overwrites the bar with the record, while the volume rule and the sums still
    // need the values from before.
    const std::vector<std::uint8_t> old(bar, bar + size);
    for (std::size_t b = 0; b < size; ++b) {
      const int byte = static_cast<int>(b);
      // Bytes in this range are never copied, so they stay 0 in every bar.
      const bool not_carried = rule.not_carried_first >= 0 && byte >= rule.not_carried_first &&
                               byte <= rule.not_carried_last;
      if (!not_carried) bar[b] = r[b];
    }
    if (rule.volume >= 0) {
      const std::uint32_t v = LoadU32(&old[rule.volume]);
      const std::uint32_t tv = LoadU32(&old[rule.total]);
      const std::uint32_t rv = LoadU32(r + rule.volume);
      const std::uint32_t rtv = LoadU32(r + rule.total);
      // An empty volume takes the record's own; otherwise the rise in total is added. Unsigned
      // arithmetic makes a falling total well defined: 10 + (990 - 1000) wraps around and back to
      // 0.
      StoreI32(bar + rule.volume, static_cast<std::int32_t>(v == 0 ? rv : v + (rtv - tv)));
    }
    for (int s : rule.summed) {
      StoreI32(bar + s, static_cast<std::int32_t>(LoadU32(&old[s]) + LoadU32(r + s)));
    }
  }
  return bars;
}

TEST(MinuteBarsTest, EveryKindMatchesPlainRecomputation) {
  // A fixed seed gives the same records on every run, so a failure can be repeated.
  std::mt19937 random(20240611);
  for (const Rule& rule : Rules()) {
    for (std::int32_t kind : rule.kinds) {
      SCOPED_TRACE(kind);
      ASSERT_EQ(MinuteBarSize(kind), rule.size);
      // Ticks over about five hours: mostly forward, some out of order, some with time 0, every
      // other byte random (large values exercise the wrap-around of the volume rule and sums).
      const int n = 3000;
      std::vector<std::uint8_t> records(static_cast<std::size_t>(n * rule.size));
      for (auto& b : records) b = static_cast<std::uint8_t>(random());
      std::int32_t time = 32400;
      for (int i = 0; i < n; ++i) {
        std::uint8_t* r = records.data() + static_cast<std::size_t>(i * rule.size);
        const unsigned pick = random() % 100;
        // Steps of 0 to 11 seconds put about eleven records in a minute on average.
        time += static_cast<std::int32_t>(random() % 12);
        std::int32_t t = time;
        if (pick < 3) t = 0;
        // Goes back ten minutes for this record only, as time itself is unchanged. The next record
        // usually returns to the later minute, so both jumps open a new bar.
        if (pick >= 3 && pick < 6) t = time - 600;
        // A random volume is hardly ever 0, so about one record in a hundred gets one to reach
        // that branch of the volume rule. Kinds without volume get the zero at bytes 4 to 7, which
        // fit even their shortest record of 8 bytes.
        if (pick == 6) StoreI32(r + (rule.volume >= 0 ? rule.volume : 4), 0);
        // Replaces the random bytes at the time offset, which would otherwise be arbitrary
        // minutes.
        StoreI32(r, t);
      }
      const auto expected = ReferenceFold(rule, records);

      // Folded in uneven pieces, as refreshes extend the bars.
      Bars bars;
      std::int32_t start = 0;
      while (start < n) {
        const std::int32_t piece = std::min<std::int32_t>(n - start, 1 + random() % 400);
        // start is an index into the whole array. A piece can end in the middle of a minute, and
        // the next call must then continue the last bar, or the count would exceed the reference.
        ASSERT_EQ(bars.Fold(kind, records, start, piece), 1);
        start += piece;
      }
      ASSERT_EQ(bars.count, static_cast<std::int32_t>(expected.size()));
      EXPECT_LT(bars.count, bars.capacity);
      // Capacity starts at 120 and grows in steps of 60, so whatever the number of bars, the
      // remainder is 0.
      EXPECT_EQ((bars.capacity - 120) % 60, 0);
      for (std::int32_t i = 0; i < bars.count; ++i) {
        // Compares whole bars, including the bytes that are not carried, which must be 0 on both
        // sides.
        ASSERT_EQ(std::memcmp(bars.Bar(kind, i), expected[i].data(), expected[i].size()), 0)
            << "bar " << i;
      }
    }
  }
}

}  // namespace
}  // namespace NQService
