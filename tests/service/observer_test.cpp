// Observer lists and the UI event fan-out, on private service objects.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "common/coding.h"
#include "service/service.h"

namespace NQService {
namespace {

// A host event record, large enough for every field the dispatch reads (up to offset 156).
struct EventRecord {
  std::array<std::uint8_t, 160> bytes{};
  void* data() { return bytes.data(); }
  void I16(int offset, std::int32_t v) { StoreI16(&bytes[offset], v); }
  void I32(int offset, std::int32_t v) { StoreI32(&bytes[offset], v); }
};

struct Received {
  int slot = 0;
  void* event = nullptr;
  std::array<NQNotifyItem, 22> items{};
  std::int32_t count = 0;
  std::int32_t period = 0;
  std::array<std::int32_t, 6> values{};
  bool flag = false;
};

// Records every call; an optional hook runs inside the call (after recording).
class RecordingObserver : public INQUIObserver {
 public:
  void OnNotify3(void* event) override { Record(1, event); }
  void OnNotify4(void* event, NQNotifyItem* items, std::int32_t count) override {
    Record(2, event, items, count);
  }
  void OnNotify5(void* event, NQNotifyItem* items, std::int32_t count) override {
    Record(3, event, items, count);
  }
  void OnNotify6(void* event, NQNotifyItem* item) override { Record(4, event, item, 22); }
  void OnNotify10(void* event, std::int32_t period, std::int32_t v1, std::int32_t v2,
                  std::int32_t v3, std::int32_t v4, std::int32_t v5, std::int32_t v6,
                  bool flag) override {
    Received r;
    r.slot = 7;
    r.event = event;
    r.period = period;
    r.values = {v1, v2, v3, v4, v5, v6};
    r.flag = flag;
    calls.push_back(r);
    if (hook) hook();
  }
  void OnNotify41(void* event) override { Record(8, event); }

  std::vector<Received> calls;
  std::function<void()> hook;

 private:
  void Record(int slot, void* event, NQNotifyItem* items = nullptr, std::int32_t count = 0) {
    Received r;
    r.slot = slot;
    r.event = event;
    r.count = count;
    if (items != nullptr) {
      const int n = slot == 4 ? 1 : 22;  // event 6 hands one item
      for (int i = 0; i < n; ++i) r.items[i] = items[i];
    }
    calls.push_back(r);
    if (hook) hook();
  }
};

class GeneralObserver : public INQObserver {
 public:
  void OnObserverReserved0() override { ++called; }
  int called = 0;
};

class ObserverTest : public ::testing::Test {
 protected:
  CNQService service;
  RecordingObserver a, b, c;
  EventRecord event;
};

TEST_F(ObserverTest, RegistrationKeepsOneEntryPerObserver) {
  GeneralObserver g;
  service.AddObserver(&g);
  service.AddObserver(&g);
  service.AddObserver(nullptr);
  EXPECT_EQ(service.ObserverCount(), 1);
  service.RemoveObserver(nullptr);
  service.RemoveObserver(&g);
  EXPECT_EQ(service.ObserverCount(), 0);
  service.RemoveObserver(&g);  // not registered: nothing changes
  EXPECT_EQ(service.ObserverCount(), 0);

  service.AddUIObserver(&a);
  service.AddUIObserver(&a);
  service.AddUIObserver(nullptr);
  EXPECT_EQ(service.UIObserverCount(), 1);
  service.RemoveUIObserver(&b);
  EXPECT_EQ(service.UIObserverCount(), 1);
  service.FireUIEvent(NOTIFY_RECORD, event.data());
  EXPECT_EQ(a.calls.size(), 1u);
  service.RemoveUIObserver(&a);
  service.FireUIEvent(NOTIFY_RECORD, event.data());
  EXPECT_EQ(a.calls.size(), 1u);
}

TEST_F(ObserverTest, EachTypeReachesItsSlotInRegistrationOrder) {
  std::vector<char> order;
  a.hook = [&] { order.push_back('a'); };
  b.hook = [&] { order.push_back('b'); };
  service.AddUIObserver(&a);
  service.AddUIObserver(&b);
  event.I32(20, 1);  // item count for 4 and 5
  struct Case {
    NotifyType type;
    int slot;
  };
  const Case cases[] = {{NOTIFY_RECORD, 1},
                        {NOTIFY_ITEM_TABLE, 2},
                        {NOTIFY_ITEM_TABLE_ALT, 3},
                        {NOTIFY_SINGLE_ITEM, 4},
                        {NOTIFY_RECORD_ALT, 8}};
  for (const Case& tc : cases) {
    a.calls.clear();
    b.calls.clear();
    order.clear();
    service.FireUIEvent(tc.type, event.data());
    ASSERT_EQ(a.calls.size(), 1u) << tc.type;
    ASSERT_EQ(b.calls.size(), 1u) << tc.type;
    EXPECT_EQ(a.calls[0].slot, tc.slot);
    EXPECT_EQ(a.calls[0].event, event.data());
    EXPECT_EQ(order, (std::vector<char>{'a', 'b'}));
  }
}

TEST_F(ObserverTest, IgnoredTypesAndNullEventCallNobody) {
  GeneralObserver g;
  service.AddObserver(&g);
  service.AddUIObserver(&a);
  event.I32(20, 1);
  event.I16(20, 1);
  std::vector<std::int32_t> types = {0, 1, 2, 7, 8, 9, 42, -1, -41, 1000};
  for (int t = 11; t <= 40; ++t) types.push_back(t);
  for (std::int32_t t : types) service.FireUIEvent(static_cast<NotifyType>(t), event.data());
  for (std::int32_t t : {0, 3, 4, 5, 6, 10, 41}) {
    service.FireUIEvent(static_cast<NotifyType>(t), nullptr);
  }
  EXPECT_TRUE(a.calls.empty());
  EXPECT_EQ(g.called, 0);
}

TEST_F(ObserverTest, ItemEventsFillTheScratchTable) {
  service.AddUIObserver(&a);
  event.I32(20, 3);
  const std::int32_t keys[] = {-2, 7, 32767};
  const std::int32_t values[] = {INT32_MIN, 0, 123456};
  for (int i = 0; i < 22; ++i) {  // every position filled, only the first three may be read
    event.I16(24 + 2 * i, i < 3 ? keys[i] : 99);
    event.I32(68 + 4 * i, i < 3 ? values[i] : 99);
  }
  service.FireUIEvent(NOTIFY_ITEM_TABLE_ALT, event.data());
  ASSERT_EQ(a.calls.size(), 1u);
  const Received& r = a.calls[0];
  EXPECT_EQ(r.count, 3);
  for (int i = 0; i < 22; ++i) {
    if (i < 3) {
      EXPECT_EQ(r.items[i].key, keys[i]);
      EXPECT_EQ(r.items[i].value, values[i]);
      EXPECT_EQ(r.items[i].flag, 1);
    } else {
      EXPECT_EQ(r.items[i].key, 0) << i;
      EXPECT_EQ(r.items[i].value, 0) << i;
      EXPECT_EQ(r.items[i].flag, 0) << i;
    }
  }

  // A later event 6 starts from a zero table, whatever the previous dispatch left.
  event.I16(20, -5);
  event.I32(24, 77);
  event.I32(28, -9);
  service.FireUIEvent(NOTIFY_SINGLE_ITEM, event.data());
  ASSERT_EQ(a.calls.size(), 2u);
  EXPECT_EQ(a.calls[1].items[0].key, -5);
  EXPECT_EQ(a.calls[1].items[0].value, 77);
  EXPECT_EQ(a.calls[1].items[0].flag, -9);
}

TEST_F(ObserverTest, ItemCountBounds) {
  service.AddUIObserver(&a);
  struct Case {
    std::int32_t count;
    bool called;
  };
  // 0 ends the dispatch; more than the 22 items of the record is refused; a negative count is
  // passed on with an all-zero table; 22 is the full table.
  const Case cases[] = {{0, false}, {23, false}, {INT32_MAX, false}, {-1, true}, {22, true}};
  for (const Case& tc : cases) {
    for (NotifyType type : {NOTIFY_ITEM_TABLE, NOTIFY_ITEM_TABLE_ALT}) {
      a.calls.clear();
      EventRecord e;
      e.I32(20, tc.count);
      for (int i = 0; i < 22; ++i) {
        e.I16(24 + 2 * i, i + 1);
        e.I32(68 + 4 * i, 100 + i);
      }
      service.FireUIEvent(type, e.data());
      ASSERT_EQ(a.calls.size(), tc.called ? 1u : 0u) << tc.count;
      if (!tc.called) continue;
      EXPECT_EQ(a.calls[0].count, tc.count);
      for (int i = 0; i < 22; ++i) {
        const bool filled = tc.count > 0;
        EXPECT_EQ(a.calls[0].items[i].key, filled ? i + 1 : 0);
        EXPECT_EQ(a.calls[0].items[i].value, filled ? 100 + i : 0);
        EXPECT_EQ(a.calls[0].items[i].flag, filled ? 1 : 0);
      }
    }
  }
}

TEST_F(ObserverTest, PeriodEvent) {
  service.AddUIObserver(&a);
  for (std::int32_t period : {0, 17, -1, 32767}) {
    event.I16(20, period);
    service.FireUIEvent(NOTIFY_PERIOD_VALUES, event.data());
  }
  EXPECT_TRUE(a.calls.empty());

  event.I16(20, 16);
  for (int i = 0; i < 6; ++i) event.I32(24 + 4 * i, -100 * (i + 1));
  event.I32(48, 2);
  service.FireUIEvent(NOTIFY_PERIOD_VALUES, event.data());
  event.I32(48, 0);
  event.I16(20, 1);
  service.FireUIEvent(NOTIFY_PERIOD_VALUES, event.data());
  ASSERT_EQ(a.calls.size(), 2u);
  EXPECT_EQ(a.calls[0].slot, 7);
  EXPECT_EQ(a.calls[0].period, 16);
  EXPECT_EQ(a.calls[0].values, (std::array<std::int32_t, 6>{-100, -200, -300, -400, -500, -600}));
  EXPECT_TRUE(a.calls[0].flag);
  EXPECT_EQ(a.calls[1].period, 1);
  EXPECT_FALSE(a.calls[1].flag);
}

TEST_F(ObserverTest, ThrowingObserverDoesNotStopTheWalk) {
  a.hook = [] { throw std::runtime_error("host failure"); };
  b.hook = [] { throw 42; };
  service.AddUIObserver(&a);
  service.AddUIObserver(&b);
  service.AddUIObserver(&c);
  service.FireUIEvent(NOTIFY_RECORD_ALT, event.data());
  EXPECT_EQ(a.calls.size(), 1u);
  EXPECT_EQ(b.calls.size(), 1u);
  EXPECT_EQ(c.calls.size(), 1u);
}

TEST_F(ObserverTest, ObserverMayChangeTheListDuringItsCall) {
  RecordingObserver d;
  service.AddUIObserver(&a);
  service.AddUIObserver(&b);
  service.AddUIObserver(&c);
  // a removes itself and the observer after it, and adds d; b is not called, c is, and so is d,
  // which now follows c.
  a.hook = [&] {
    service.RemoveUIObserver(&a);
    service.RemoveUIObserver(&b);
    service.AddUIObserver(&d);
    service.AddUIObserver(&c);  // already registered: no second entry
  };
  service.FireUIEvent(NOTIFY_RECORD, event.data());
  EXPECT_EQ(a.calls.size(), 1u);
  EXPECT_EQ(b.calls.size(), 0u);
  EXPECT_EQ(c.calls.size(), 1u);
  EXPECT_EQ(d.calls.size(), 1u);
  EXPECT_EQ(service.UIObserverCount(), 2);

  service.FireUIEvent(NOTIFY_RECORD, event.data());
  EXPECT_EQ(a.calls.size(), 1u);
  EXPECT_EQ(c.calls.size(), 2u);
  EXPECT_EQ(d.calls.size(), 2u);
}

// The walk goes on with the observer remembered before each call: one added during a call is
// reached when the caller was not the last, and first hears the next event when it was.
TEST_F(ObserverTest, ObserverAddedDuringAWalk) {
  struct Case {
    RecordingObserver* adder;
    std::size_t calls_in_same_event;
  };
  for (const Case& tc : {Case{&a, 1u}, Case{&b, 0u}}) {
    CNQService local;
    RecordingObserver first, second, added;
    RecordingObserver* adder = tc.adder == &a ? &first : &second;
    bool done = false;
    adder->hook = [&] {
      if (done) return;
      done = true;
      local.AddUIObserver(&added);
    };
    local.AddUIObserver(&first);
    local.AddUIObserver(&second);
    local.FireUIEvent(NOTIFY_RECORD_ALT, event.data());
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(second.calls.size(), 1u);
    EXPECT_EQ(added.calls.size(), tc.calls_in_same_event) << (tc.adder == &a ? "first" : "last");
    local.FireUIEvent(NOTIFY_RECORD_ALT, event.data());
    EXPECT_EQ(added.calls.size(), tc.calls_in_same_event + 1);
  }
}

// An observer that fires an item event from inside its call must not change the items that the
// observers after it receive for the outer event.
TEST_F(ObserverTest, NestedItemEventKeepsTheOuterTable) {
  service.AddUIObserver(&a);
  service.AddUIObserver(&b);
  event.I32(20, 2);
  event.I16(24, 5);
  event.I16(26, 6);
  event.I32(68, 50);
  event.I32(72, 60);
  EventRecord inner;
  inner.I16(20, -1);
  inner.I32(24, 999);
  inner.I32(28, 7);
  a.hook = [&] {
    if (a.calls.back().slot == 2) service.FireUIEvent(NOTIFY_SINGLE_ITEM, inner.data());
  };
  service.FireUIEvent(NOTIFY_ITEM_TABLE, event.data());
  ASSERT_EQ(b.calls.size(), 2u);
  EXPECT_EQ(b.calls[0].slot, 4);  // the inner event reached b first
  EXPECT_EQ(b.calls[0].items[0].value, 999);
  const Received& outer = b.calls[1];
  EXPECT_EQ(outer.slot, 2);
  EXPECT_EQ(outer.count, 2);
  EXPECT_EQ(outer.items[0].key, 5);
  EXPECT_EQ(outer.items[0].value, 50);
  EXPECT_EQ(outer.items[0].flag, 1);
  EXPECT_EQ(outer.items[1].key, 6);
  EXPECT_EQ(outer.items[1].value, 60);
  EXPECT_EQ(outer.items[2].flag, 0);
}

TEST_F(ObserverTest, NestedDispatchFromAnObserver) {
  service.AddUIObserver(&a);
  service.AddUIObserver(&b);
  service.AddUIObserver(&c);
  EventRecord inner;
  bool nested = false;
  // During the outer walk, a fires another event whose walk removes b; the outer walk must
  // then skip b as well, and the list is compacted only once both walks are done.
  a.hook = [&] {
    if (nested) return;
    nested = true;
    service.FireUIEvent(NOTIFY_RECORD_ALT, inner.data());
  };
  b.hook = [&] {
    if (b.calls.back().slot == 8) service.RemoveUIObserver(&b);
  };
  service.FireUIEvent(NOTIFY_RECORD, event.data());
  ASSERT_EQ(a.calls.size(), 2u);
  EXPECT_EQ(a.calls[0].slot, 1);
  EXPECT_EQ(a.calls[1].slot, 8);
  ASSERT_EQ(b.calls.size(), 1u);
  EXPECT_EQ(b.calls[0].slot, 8);
  ASSERT_EQ(c.calls.size(), 2u);
  EXPECT_EQ(service.UIObserverCount(), 2);
}

}  // namespace
}  // namespace NQService
