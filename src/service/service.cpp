#include "service/service.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>

#include "accessor/accessor_registry.h"
#include "common/checked.h"
#include "common/coding.h"
#include "format/formatter.h"
#include "nqservice/constants.h"
#include "symbol/quote_list.h"
#include "symbol/symbol.h"

namespace NQService {
namespace {

// Fields of the host's UI event records that the dispatch reads.
constexpr int kItemCount = NotifyRecord::kItemCount;
constexpr int kItemKeys = NotifyRecord::kItemKeys;
constexpr int kItemValues = NotifyRecord::kItemValues;
constexpr int kSingleKey = NotifyRecord::kItemKey;
constexpr int kSingleValue = NotifyRecord::kItemValue;
constexpr int kSingleFlag = NotifyRecord::kItemFlag;
constexpr int kPeriod = NotifyRecord::kPeriod;
constexpr int kValues = NotifyRecord::kValues;
constexpr int kFlag = NotifyRecord::kFlag;

}  // namespace

CNQService::CNQService(SharedSlots* slots)
    : own_slots_(slots == nullptr ? std::make_unique<SharedSlots>() : nullptr),
      slots_(slots != nullptr ? *slots : *own_slots_) {}

CNQService::~CNQService() { ReleaseResources(); }

// --- Observer lists -----------------------------------------------------------------------------

void CNQService::AddObserver(INQObserver* observer) {
  if (observer == nullptr) return;
  try {
    std::lock_guard<std::recursive_mutex> lock(observer_lock_);
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
      observers_.push_back(observer);
    }
  } catch (...) {
    // Out of memory: the observer stays unregistered.
  }
}

void CNQService::RemoveObserver(INQObserver* observer) {
  if (observer == nullptr) return;
  try {
    std::lock_guard<std::recursive_mutex> lock(observer_lock_);
    const auto it = std::find(observers_.begin(), observers_.end(), observer);
    if (it != observers_.end()) observers_.erase(it);
  } catch (...) {
  }
}

void CNQService::AddUIObserver(INQUIObserver* observer) {
  // A null entry would never be called, so it is not stored at all.
  if (observer == nullptr) return;
  try {
    std::lock_guard<std::recursive_mutex> lock(ui_lock_);
    if (std::find(ui_observers_.begin(), ui_observers_.end(), observer) == ui_observers_.end()) {
      ui_observers_.push_back(observer);
    }
  } catch (...) {
    // Out of memory: the observer stays unregistered.
  }
}

void CNQService::RemoveUIObserver(INQUIObserver* observer) {
  if (observer == nullptr) return;
  try {
    std::lock_guard<std::recursive_mutex> lock(ui_lock_);
    const auto it = std::find(ui_observers_.begin(), ui_observers_.end(), observer);
    if (it == ui_observers_.end()) return;
    if (ui_walk_depth_ > 0) {
      // A walk on this thread is running over these positions: leave a hole it skips.
      *it = nullptr;
      ui_has_holes_ = true;
    } else {
      ui_observers_.erase(it);
    }
  } catch (...) {
  }
}

int CNQService::ObserverCount() const {
  std::lock_guard<std::recursive_mutex> lock(observer_lock_);
  return static_cast<int>(observers_.size());
}

int CNQService::UIObserverCount() const {
  std::lock_guard<std::recursive_mutex> lock(ui_lock_);
  return static_cast<int>(std::count_if(ui_observers_.begin(), ui_observers_.end(),
                                        [](auto* o) { return o != nullptr; }));
}

void CNQService::CompactUIObservers() {
  ui_observers_.erase(std::remove(ui_observers_.begin(), ui_observers_.end(), nullptr),
                      ui_observers_.end());
  ui_has_holes_ = false;
}

// --- UI event fan-out ---------------------------------------------------------------------------

void CNQService::FireUIEvent(NotifyType type, void* event) {
  if (event == nullptr) return;
  std::int32_t count = 0;
  std::int32_t period = 0;
  switch (type) {
    case NOTIFY_NONE:
      return;  // accepted, but nobody is called
    case NOTIFY_RECORD:
    case NOTIFY_SINGLE_ITEM:
    case NOTIFY_RECORD_ALT:
      break;
    case NOTIFY_ITEM_TABLE:
    case NOTIFY_ITEM_TABLE_ALT:
      count = LoadI32(At(event, kItemCount));
      if (count == 0) return;
      // The record and the scratch table hold 22 items; a larger count would read past both.
      if (count > kMaxNotifyItems) return;
      break;
    case NOTIFY_PERIOD_VALUES:
      period = LoadI16(At(event, kPeriod));
      if (!IsPeriod(period)) return;
      break;
    default:
      return;
  }

  try {
    std::lock_guard<std::recursive_mutex> lock(ui_lock_);
    // A dispatch started by an observer from inside its call (this thread holds the lock, so a
    // running walk is ours) gets a table of its own: the outer walk still hands the service's
    // table to the observers after the caller.
    std::array<NQNotifyItem, kMaxNotifyItems> nested;
    std::array<NQNotifyItem, kMaxNotifyItems>& table = ui_walk_depth_ > 0 ? nested : scratch_;
    if (type == NOTIFY_ITEM_TABLE || type == NOTIFY_ITEM_TABLE_ALT) {
      table.fill(NQNotifyItem{});
      for (std::int32_t i = 0; i < count; ++i) {
        table[i].key = LoadI16(At(event, kItemKeys + 2 * i));
        table[i].value = LoadI32(At(event, kItemValues + 4 * i));
        table[i].flag = 1;
      }
    } else if (type == NOTIFY_SINGLE_ITEM) {
      table.fill(NQNotifyItem{});
      table[0].key = LoadI16(At(event, kSingleKey));
      table[0].value = LoadI32(At(event, kSingleValue));
      table[0].flag = LoadI32(At(event, kSingleFlag));
    }
    WalkUIObservers(type, event, table.data(), count, period);
  } catch (...) {
    // Only lock failures can land here; observer exceptions are dropped inside the walk.
  }
}

void CNQService::WalkUIObservers(NotifyType type, void* event, NQNotifyItem* items,
                                 std::int32_t count, std::int32_t period) {
  // The list is walked live, as a linked list would be: before each call the next registered
  // observer is remembered, and the walk goes on with it. So an observer added during a call is
  // reached by this walk unless the observer being called was the last one. Observers removed
  // during the walk (on this thread) become null holes, so no running walk sees positions move;
  // a remembered observer that was removed meanwhile is skipped. Holes are dropped when the
  // outermost walk ends.
  ++ui_walk_depth_;
  auto next_live = [this](std::size_t from) {
    while (from < ui_observers_.size() && ui_observers_[from] == nullptr) ++from;
    return from;
  };
  for (std::size_t i = next_live(0); i < ui_observers_.size();) {
    INQUIObserver* const observer = ui_observers_[i];
    const std::size_t next = next_live(i + 1);
    const bool has_next = next < ui_observers_.size();
    try {
      switch (type) {
        case NOTIFY_RECORD:
          observer->OnNotify3(event);
          break;
        case NOTIFY_ITEM_TABLE:
          observer->OnNotify4(event, items, count);
          break;
        case NOTIFY_ITEM_TABLE_ALT:
          observer->OnNotify5(event, items, count);
          break;
        case NOTIFY_SINGLE_ITEM:
          observer->OnNotify6(event, items);
          break;
        case NOTIFY_PERIOD_VALUES:
          observer->OnNotify10(event, period, LoadI32(At(event, kValues)),
                               LoadI32(At(event, kValues + 4)), LoadI32(At(event, kValues + 8)),
                               LoadI32(At(event, kValues + 12)), LoadI32(At(event, kValues + 16)),
                               LoadI32(At(event, kValues + 20)), LoadI32(At(event, kFlag)) != 0);
          break;
        case NOTIFY_RECORD_ALT:
          observer->OnNotify41(event);
          break;
        default:
          break;
      }
    } catch (...) {
      // An observer's exception ends only its own call.
    }
    if (!has_next) break;
    i = next_live(next);
  }
  --ui_walk_depth_;
  if (ui_walk_depth_ == 0 && ui_has_holes_) CompactUIObservers();
}

// --- Reserved slots -----------------------------------------------------------------------------

std::int32_t CNQService::ReservedA() { return 0; }
void CNQService::ReservedB(std::int32_t, std::int32_t) {}

// --- Identity -----------------------------------------------------------------------------------

bool CNQService::SetIdentity(const std::string& identity) noexcept {
  // Not held from here until the copy is complete, also if taking the lock fails.
  identity_held_.store(false, std::memory_order_relaxed);
  try {
    std::lock_guard<std::mutex> lock(identity_lock_);
    try {
      identity_ = identity;
    } catch (...) {
      identity_.clear();
      identity_held_.store(false, std::memory_order_relaxed);
      return false;
    }
    identity_held_.store(true, std::memory_order_relaxed);
    return true;
  } catch (...) {
    return false;
  }
}

std::string CNQService::GetIdentity() const {
  std::lock_guard<std::mutex> lock(identity_lock_);
  return identity_;
}

bool CNQService::CopyIdentity(std::string* out) const {
  std::lock_guard<std::mutex> lock(identity_lock_);
  if (!identity_held_.load(std::memory_order_relaxed)) return false;
  *out = identity_;
  return true;
}

// --- Symbols and lists --------------------------------------------------------------------------

// The object under construction is held by a unique_ptr, so that running out of memory on the
// way (the identity copies) destroys it, and with it any proxy handle it already opened. Without
// an identity (its last copy ran out of memory) nothing is created and the proxy is not asked.
INQSymbol* CNQService::CreateSymbol(const char* code) {
  try {
    std::string identity;
    if (!CopyIdentity(&identity)) return nullptr;
    auto symbol = std::make_unique<CNQSymbol>();
    if (symbol->Open(code, identity) == 0) return nullptr;
    return symbol.release();
  } catch (...) {
    return nullptr;
  }
}

INQQuoteList* CNQService::CreateQuoteList(const char* codes) {
  try {
    std::string identity;
    if (!CopyIdentity(&identity)) return nullptr;
    auto list = std::make_unique<CNQQuoteList>();
    if (list->Init(codes, identity) == 0) return nullptr;
    return list.release();
  } catch (...) {
    return nullptr;
  }
}

// --- Owned resources ----------------------------------------------------------------------------

CAccessorRegistry* CNQService::CreateAccessorRegistry() {
  try {
    std::lock_guard<std::mutex> lock(resources_lock_);
    CAccessorRegistry* registry = slots_.registry.load(std::memory_order_relaxed);
    if (registry == nullptr) {
      registry = new CAccessorRegistry();
      slots_.registry_serial.fetch_add(1, std::memory_order_relaxed);
      slots_.registry.store(registry, std::memory_order_release);
    }
    return registry;
  } catch (...) {
    return nullptr;
  }
}

CNQFormatter* CNQService::GetFormatter() {
  CNQFormatter* formatter = slots_.formatter.load(std::memory_order_acquire);
  if (formatter != nullptr) return formatter;
  try {
    std::lock_guard<std::mutex> lock(resources_lock_);
    formatter = slots_.formatter.load(std::memory_order_relaxed);
    if (formatter == nullptr) {
      auto* created = new CNQFormatter();
      try {
        created->LoadSpreadRules();
      } catch (...) {
        delete created;
        return nullptr;
      }
      slots_.formatter_serial.fetch_add(1, std::memory_order_relaxed);
      slots_.formatter.store(created, std::memory_order_release);
      formatter = created;
    }
    return formatter;
  } catch (...) {
    return nullptr;
  }
}

const SpreadRule* CNQService::GetSpreadRules(std::int32_t* count) {
  CNQFormatter* formatter = GetFormatter();
  if (formatter == nullptr) return nullptr;
  std::int32_t rows = 0;
  const SpreadRule* table = formatter->GetSpreadRuleTable(&rows);
  if (count != nullptr) *count = rows;
  return table;
}

void CNQService::ReleaseResources() {
  try {
    std::lock_guard<std::mutex> lock(resources_lock_);
    CAccessorRegistry* registry = slots_.registry.exchange(nullptr, std::memory_order_acq_rel);
    if (registry != nullptr) slots_.registry_serial.fetch_add(1, std::memory_order_release);
    delete registry;
    // The formatter's destructor frees the spread rules.
    CNQFormatter* formatter = slots_.formatter.exchange(nullptr, std::memory_order_acq_rel);
    if (formatter != nullptr) slots_.formatter_serial.fetch_add(1, std::memory_order_release);
    EndServiceObject(formatter, "INQFormatter");
  } catch (...) {
  }
}

}  // namespace NQService
