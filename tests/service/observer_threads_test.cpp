// UI events dispatched from several threads while other threads add and remove UI observers.
// Meant to run under ThreadSanitizer as well: no race, no missed and no doubled call.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "common/coding.h"
#include "service/service.h"

namespace NQService {
namespace {

constexpr int kDispatchers = 4;
constexpr int kEventsPerDispatcher = 2000;
constexpr int kEvents = kDispatchers * kEventsPerDispatcher;

// Counts how often it saw each event id (stored at offset 0 of the record, which the service
// passes through unread). Optionally removes itself from inside its call.
class CountingObserver final : public INQUIObserver {
 public:
  CountingObserver(CNQService* service, bool remove_self)
      : service_(service), remove_self_(remove_self), seen_(kEvents) {}

  void OnNotify3(void* event) override { Saw(event); }
  void OnNotify4(void* event, NQNotifyItem*, std::int32_t) override { Saw(event); }
  void OnNotify5(void* event, NQNotifyItem*, std::int32_t) override { Saw(event); }
  void OnNotify6(void* event, NQNotifyItem*) override { Saw(event); }
  void OnNotify10(void* event, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                  std::int32_t, std::int32_t, bool) override {
    Saw(event);
  }
  void OnNotify41(void* event) override { Saw(event); }

  int Seen(int id) const { return seen_[id].load(); }
  int Total() const { return total_.load(); }

 private:
  void Saw(void* event) {
    seen_[LoadI32(event)].fetch_add(1);
    total_.fetch_add(1);
    if (remove_self_) service_->RemoveUIObserver(this);
  }

  CNQService* service_;
  bool remove_self_;
  std::vector<std::atomic<int>> seen_;
  std::atomic<int> total_{0};
};

TEST(ObserverThreadsTest, ConcurrentDispatchAndRegistration) {
  CNQService service;
  std::vector<std::unique_ptr<CountingObserver>> stable;
  for (int i = 0; i < 3; ++i) {
    stable.push_back(std::make_unique<CountingObserver>(&service, false));
    service.AddUIObserver(stable.back().get());
  }
  std::vector<std::unique_ptr<CountingObserver>> churn;
  for (int i = 0; i < 6; ++i) churn.push_back(std::make_unique<CountingObserver>(&service, false));
  CountingObserver self_removing(&service, true);
  std::atomic<int> self_adds{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> go{false};  // starts every thread at once

  std::vector<std::thread> threads;
  for (int d = 0; d < kDispatchers; ++d) {
    threads.emplace_back([&, d] {
      while (!go.load()) std::this_thread::yield();
      const NotifyType types[] = {NOTIFY_RECORD,      NOTIFY_ITEM_TABLE,    NOTIFY_ITEM_TABLE_ALT,
                                  NOTIFY_SINGLE_ITEM, NOTIFY_PERIOD_VALUES, NOTIFY_RECORD_ALT};
      for (int k = 0; k < kEventsPerDispatcher; ++k) {
        std::array<std::uint8_t, 160> record{};
        StoreI32(record.data(), d * kEventsPerDispatcher + k);
        StoreI32(record.data() + 20, 2);  // item count of 4 and 5; period 2 of event 10
        service.FireUIEvent(types[k % 6], record.data());
      }
    });
  }
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      while (!stop.load()) {
        for (int i = t; i < 6; i += 2) service.AddUIObserver(churn[i].get());
        std::this_thread::yield();
        for (int i = t; i < 6; i += 2) service.RemoveUIObserver(churn[i].get());
      }
    });
  }
  threads.emplace_back([&] {
    while (!go.load()) std::this_thread::yield();
    while (!stop.load()) {
      self_adds.fetch_add(1);
      service.AddUIObserver(&self_removing);
      std::this_thread::yield();
    }
  });

  go.store(true);
  for (int d = 0; d < kDispatchers; ++d) threads[d].join();
  stop.store(true);
  for (std::size_t i = kDispatchers; i < threads.size(); ++i) threads[i].join();

  for (const auto& observer : stable) {
    for (int id = 0; id < kEvents; ++id) ASSERT_EQ(observer->Seen(id), 1) << "event " << id;
  }
  for (const auto& observer : churn) {
    for (int id = 0; id < kEvents; ++id) ASSERT_LE(observer->Seen(id), 1) << "event " << id;
  }
  for (int id = 0; id < kEvents; ++id) ASSERT_LE(self_removing.Seen(id), 1);
  // Each registration of the self-removing observer is heard at most once.
  EXPECT_LE(self_removing.Total(), self_adds.load());
  // The churn observers are gone; the self-removing one may still be registered.
  EXPECT_GE(service.UIObserverCount(), 3);
  EXPECT_LE(service.UIObserverCount(), 4);
}

}  // namespace
}  // namespace NQService
