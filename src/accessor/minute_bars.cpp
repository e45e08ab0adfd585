#include "accessor/minute_bars.h"

#include <array>
#include <cstring>

#include "common/coding.h"
#include "common/record_alloc.h"

namespace NQService {
namespace {

constexpr int kNone = -1;
constexpr std::int32_t kMaxKind = 45;
constexpr std::int32_t kFirstBars = 120;
constexpr std::int32_t kGrowBars = 60;
constexpr int kMaxRecordSize = 64;

// How one row of kinds folds. Offsets are bytes from the record's start; every field named here is
// 32 bits wide. Bytes outside the volume field, the summed fields and the range not carried are
// copied from the latest record (the time at offset 0 and the total volume included).
struct FoldRow {
  std::int32_t kinds[3];  // kinds sharing the row; 0 ends the list
  int size;               // record size = bar size
  int volume;             // volume field V, or kNone
  int total;              // total volume field TV of the volume rule
  int summed[2];          // summed fields, kNone when unused
  // First and last byte (inclusive) of the range NOT carried: the fold leaves those bytes as the
  // bar holds them. kNone when the kind carries every byte.
  int not_carried_first;
  int not_carried_last;
};

constexpr FoldRow kRows[] = {
    {{1}, 34, 8, 12, {kNone, kNone}, 29, 33},
    {{2}, 17, 8, 12, {kNone, kNone}, kNone, kNone},
    {{3}, 44, kNone, kNone, {kNone, kNone}, kNone, kNone},
    {{4}, 8, kNone, kNone, {kNone, kNone}, kNone, kNone},
    {{5}, 14, kNone, kNone, {kNone, kNone}, kNone, kNone},
    {{6}, 24, kNone, kNone, {kNone, kNone}, kNone, kNone},
    {{7}, 37, 8, 12, {kNone, kNone}, kNone, kNone},
    {{8, 31, 41}, 8, kNone, kNone, {kNone, kNone}, kNone, kNone},
    {{9, 16}, 20, kNone, kNone, {kNone, kNone}, kNone, kNone},
    {{10}, 33, 8, 12, {kNone, kNone}, 25, 32},
    {{11}, 24, 12, 16, {kNone, kNone}, 20, 23},
    {{12}, 12, kNone, kNone, {4, 8}, kNone, kNone},
    {{14, 30}, 12, kNone, kNone, {kNone, kNone}, kNone, kNone},
    {{15}, 20, kNone, kNone, {4, 12}, kNone, kNone},
    {{17}, 10, kNone, kNone, {kNone, kNone}, kNone, kNone},
    {{18, 29}, 16, kNone, kNone, {kNone, kNone}, kNone, kNone},
    {{20}, 12, kNone, kNone, {kNone, kNone}, kNone, kNone},
    {{21}, 28, 8, 12, {kNone, kNone}, kNone, kNone},
    {{22}, 12, kNone, kNone, {8, kNone}, kNone, kNone},
    {{23}, 29, 8, 12, {kNone, kNone}, kNone, kNone},
    {{24}, 28, 8, 12, {kNone, kNone}, 24, 27},
    {{26, 32}, 58, 8, 12, {kNone, kNone}, 29, 49},
    {{28}, 44, kNone, kNone, {kNone, kNone}, kNone, kNone},
    {{33}, 34, 8, 12, {kNone, kNone}, kNone, kNone},
    {{34}, 24, kNone, kNone, {8, kNone}, kNone, kNone},
    {{39}, 25, 8, 12, {kNone, kNone}, kNone, kNone},
    {{40}, 17, 8, 12, {kNone, kNone}, kNone, kNone},
    {{44}, 45, 8, 12, {kNone, kNone}, kNone, kNone},
    {{45}, 50, 8, 12, {kNone, kNone}, 29, 33},
};

// A row turned into what the fold needs: the byte runs copied from the latest record.
struct FoldPlan {
  int size = 0;  // 0: the kind builds no bars
  int volume = kNone;
  int total = kNone;
  int summed[2] = {kNone, kNone};
  int summed_count = 0;
  struct Run {
    int offset;
    int length;
  } copies[6] = {};
  int copy_count = 0;
};

constexpr FoldPlan MakePlan(const FoldRow& row) {
  FoldPlan plan;
  plan.size = row.size;
  plan.volume = row.volume;
  plan.total = row.total;
  bool copied[kMaxRecordSize] = {};
  for (int b = 0; b < row.size; ++b) copied[b] = true;
  if (row.volume != kNone) {
    for (int b = 0; b < 4; ++b) copied[row.volume + b] = false;
  }
  for (int s : row.summed) {
    if (s == kNone) continue;
    plan.summed[plan.summed_count++] = s;
    for (int b = 0; b < 4; ++b) copied[s + b] = false;
  }
  if (row.not_carried_first != kNone) {
    for (int b = row.not_carried_first; b <= row.not_carried_last; ++b) copied[b] = false;
  }
  for (int b = 0; b < row.size;) {
    if (!copied[b]) {
      ++b;
      continue;
    }
    int end = b;
    while (end < row.size && copied[end]) ++end;
    plan.copies[plan.copy_count++] = {b, end - b};
    b = end;
  }
  return plan;
}

constexpr std::array<FoldPlan, kMaxKind + 1> MakePlans() {
  std::array<FoldPlan, kMaxKind + 1> plans{};
  for (const FoldRow& row : kRows) {
    for (std::int32_t kind : row.kinds) {
      if (kind != 0) plans[kind] = MakePlan(row);
    }
  }
  return plans;
}

constexpr std::array<FoldPlan, kMaxKind + 1> kPlans = MakePlans();

// The running values of the open bar while records fold into it; written back to the bar only
// when the bar is left, so that a minute of many ticks copies its record bytes once.
struct OpenBar {
  std::uint8_t* bytes = nullptr;
  std::int32_t volume = 0;
  std::int32_t total = 0;
  std::int32_t summed[2] = {0, 0};
  const std::uint8_t* latest = nullptr;  // latest record folded in and not yet written, or null

  void Load(const FoldPlan& plan, std::uint8_t* bar) {
    bytes = bar;
    latest = nullptr;
    if (plan.volume != kNone) {
      volume = LoadI32(bar + plan.volume);
      total = LoadI32(bar + plan.total);
    }
    for (int s = 0; s < plan.summed_count; ++s) summed[s] = LoadI32(bar + plan.summed[s]);
  }

  void Fold(const FoldPlan& plan, const std::uint8_t* record) {
    if (plan.volume != kNone) {
      const std::int32_t record_total = LoadI32(record + plan.total);
      volume = volume == 0 ? LoadI32(record + plan.volume)
                           : WrapAdd(volume, WrapSub(record_total, total));
      total = record_total;
    }
    for (int s = 0; s < plan.summed_count; ++s) {
      summed[s] = WrapAdd(summed[s], LoadI32(record + plan.summed[s]));
    }
    latest = record;
  }

  void Store(const FoldPlan& plan) {
    if (latest == nullptr) return;
    for (int c = 0; c < plan.copy_count; ++c) {
      std::memcpy(bytes + plan.copies[c].offset, latest + plan.copies[c].offset,
                  static_cast<std::size_t>(plan.copies[c].length));
    }
    if (plan.volume != kNone) StoreI32(bytes + plan.volume, volume);
    for (int s = 0; s < plan.summed_count; ++s) StoreI32(bytes + plan.summed[s], summed[s]);
    latest = nullptr;
  }
};

}  // namespace

int MinuteBarSize(std::int32_t kind) {
  return kind >= 1 && kind <= kMaxKind ? kPlans[static_cast<std::size_t>(kind)].size : 0;
}

int GrowRecordBuffer(void** out, std::size_t new_size, void* old_buffer, std::size_t old_size) {
  if (out == nullptr || new_size <= old_size) return 0;
  void* fresh = RecordAllocZero(new_size, 1);
  if (fresh == nullptr) return 0;
  if (old_buffer != nullptr) {
    std::memcpy(fresh, old_buffer, old_size);
    RecordFree(old_buffer);
  }
  *out = fresh;
  return 1;
}

int FoldMinuteBars(std::int32_t kind, const void* records, std::int32_t start, std::int32_t count,
                   void** bars, std::int32_t* bar_count, std::int32_t* bar_capacity) {
  const int size = MinuteBarSize(kind);
  if (size == 0) return 1;
  const FoldPlan& plan = kPlans[static_cast<std::size_t>(kind)];
  if (records == nullptr || start < 0 || bars == nullptr || bar_count == nullptr ||
      bar_capacity == nullptr) {
    return 0;
  }
  const auto stride = static_cast<std::size_t>(size);
  if (*bars == nullptr) {
    if (*bar_count != 0) return 0;
    void* fresh = nullptr;
    if (!GrowRecordBuffer(&fresh, kFirstBars * stride, nullptr, 0)) return 0;
    *bars = fresh;
    *bar_capacity = kFirstBars;
  } else if (*bar_count < 0 || *bar_count >= *bar_capacity) {
    return 0;
  }

  auto* base = static_cast<std::uint8_t*>(*bars);
  const auto* first = static_cast<const std::uint8_t*>(records);
  std::int32_t used = *bar_count;
  if (used == 0) {
    used = 1;
    *bar_count = 1;
    StoreI32(base, LoadI32(first));
  }

  OpenBar open;
  open.Load(plan, base + static_cast<std::size_t>(used - 1) * stride);
  std::int32_t open_minute = LoadI32(open.bytes) / 60;
  bool open_timed = LoadI32(open.bytes) != 0;

  const std::int64_t end = static_cast<std::int64_t>(start) + (count > 0 ? count : 0);
  for (std::int64_t i = start; i < end; ++i) {
    const std::uint8_t* record = first + static_cast<std::size_t>(i) * stride;
    const std::int32_t time = LoadI32(record);
    if (time == 0) continue;
    const std::int32_t minute = time / 60;
    if (open_timed && minute != open_minute) {
      open.Store(plan);
      const std::int32_t capacity = *bar_capacity;
      if (used >= capacity - 1) {
        if (capacity > INT32_MAX - kGrowBars) return 0;
        void* grown = nullptr;
        if (!GrowRecordBuffer(&grown, static_cast<std::size_t>(capacity + kGrowBars) * stride, base,
                              static_cast<std::size_t>(used) * stride)) {
          *bar_count = used;
          return 0;
        }
        base = static_cast<std::uint8_t*>(grown);
        *bars = grown;
        *bar_capacity = capacity + kGrowBars;
      }
      ++used;
      *bar_count = used;
      open.Load(plan, base + static_cast<std::size_t>(used - 1) * stride);
    }
    open.Fold(plan, record);
    open_minute = minute;
    open_timed = true;
  }
  open.Store(plan);
  *bar_count = used;
  return 1;
}

}  // namespace NQService
