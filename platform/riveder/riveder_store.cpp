#include "riveder/riveder_store.h"

#include <algorithm>
#include <utility>

namespace riveder {

using NQService::kMaxTickKinds;
using NQService::NQCurrentIndex;
using NQService::NQSymbolBaseAttr;

std::span<const std::uint8_t> TickSeries::Record(std::int64_t n) const {
  const std::size_t begin = Offset(n);
  const std::size_t end = uniform_ ? begin + stride_ : offsets_[static_cast<std::size_t>(n)];
  return {bytes_.data() + begin, end - begin};
}

void TickSeries::Append(std::span<const std::uint8_t> record, std::int32_t minute_number) {
  if (count_ == 0) {
    stride_ = record.size();
  } else if (uniform_ && record.size() != stride_) {
    // From here on records differ in size: lay out the offsets of those held, once.
    offsets_.reserve(static_cast<std::size_t>(count_) * 2 + 2);
    for (std::int64_t n = 0; n <= count_; ++n) {
      offsets_.push_back(static_cast<std::size_t>(n) * stride_);
    }
    uniform_ = false;
  }
  bytes_.insert(bytes_.end(), record.begin(), record.end());
  if (!uniform_) offsets_.push_back(bytes_.size());
  if (minute_number > 0 || !minutes_.empty()) {
    const std::int32_t number = minute_number > 0 ? minute_number : 0;
    if (minutes_.empty()) minutes_.assign(static_cast<std::size_t>(count_), 0);
    minutes_.push_back(number);
    if (number != 0) {
      if (number < last_minute_) minutes_ascending_ = false;
      last_minute_ = number;
    }
  }
  ++count_;
}

void TickSeries::CopyWindow(std::int64_t first, std::int64_t last, std::uint8_t* out,
                            std::size_t size) const {
  if (uniform_ && stride_ == size) {
    std::memcpy(out, bytes_.data() + Offset(first),
                static_cast<std::size_t>(last - first + 1) * size);
    return;
  }
  for (std::int64_t n = first; n <= last; ++n) {
    CopyPadded(out + static_cast<std::size_t>(n - first) * size, size, Record(n));
  }
}

std::pair<std::int32_t, std::int32_t> TickSeries::MinuteRange(std::int64_t first,
                                                              std::int64_t last) const {
  first = std::max<std::int64_t>(first, 1);
  last = std::min<std::int64_t>(last, static_cast<std::int64_t>(minutes_.size()));
  std::int32_t low = 0;
  std::int32_t high = 0;
  if (minutes_ascending_) {
    // The numbers follow the records: the first and the last nonzero one bound the range, and
    // they are found at once in the common case of a number on every record.
    for (std::int64_t n = first; n <= last && low == 0; ++n) {
      low = minutes_[static_cast<std::size_t>(n - 1)];
    }
    for (std::int64_t n = last; n >= first && high == 0; --n) {
      high = minutes_[static_cast<std::size_t>(n - 1)];
    }
  } else {
    for (std::int64_t n = first; n <= last; ++n) {
      const std::int32_t m = minutes_[static_cast<std::size_t>(n - 1)];
      if (m == 0) continue;
      if (low == 0 || m < low) low = m;
      if (m > high) high = m;
    }
  }
  if (low == 0) return {0, 0};
  return {low, static_cast<std::int32_t>(static_cast<std::int64_t>(high) - low + 1)};
}

int Symbol::TickKindCount() const {
  const std::int32_t n = LoadI16(attr_.bytes, NQSymbolBaseAttr::kTickKindCount);
  return std::clamp(n, 0, kMaxTickKinds);
}

std::int32_t Symbol::TickKindAt(int i) const {
  return LoadI16(attr_.bytes, NQSymbolBaseAttr::kTickKind + 2 * i);
}

bool Symbol::ListsTickKind(std::int32_t tick_kind) const {
  const int n = TickKindCount();
  for (int i = 0; i < n; ++i) {
    if (TickKindAt(i) == tick_kind) return true;
  }
  return false;
}

void Symbol::RebuildView() const {
  by_index_.count = TickKindCount();
  for (int i = 0; i < by_index_.count; ++i) {
    const std::int32_t kind = TickKindAt(i);
    const auto it = ticks_.find(kind);
    by_index_.kinds[static_cast<std::size_t>(i)] = kind;
    by_index_.series[static_cast<std::size_t>(i)] = it == ticks_.end() ? nullptr : &it->second;
  }
  by_index_valid_ = true;
}

void Symbol::FillCurrentIndex(NQCurrentIndex* index) const {
  // Zeros copied from a constant block, which compiles to a few wide stores where a memset of
  // this size becomes a string instruction that costs more than the indexes themselves.
  static constexpr std::uint8_t kZeros[sizeof(index->bytes)] = {};
  std::memcpy(index->bytes, kZeros, sizeof(kZeros));
  const ByIndex& view = View();
  for (int i = 0; i < view.count; ++i) {
    const TickSeries* series = view.series[static_cast<std::size_t>(i)];
    if (series != nullptr) {
      StoreI32(index->bytes, NQCurrentIndex::kIndexes + 4 * i, series->CurrentIndex());
    }
  }
}

void Store::ResetLocked() {
  symbols.clear();
  direct_handles_.clear();
  other_handles_.clear();
  open_handles_ = 0;
  last_handle_ = 0;
  last_symbol_ = nullptr;
  ++epoch;
  next_handle = 1;
  registrations.clear();
  next_registration = 1;
  spread_rules.clear();
  spread_answer.reset();
  journal.clear();
  journal_enabled = true;
  faults.clear();
}

Symbol* Store::FindSlow(std::int32_t h) {
  Symbol* symbol = nullptr;
  if (h > 0 && h < kDirectHandles) {
    if (static_cast<std::size_t>(h) < direct_handles_.size()) {
      symbol = direct_handles_[static_cast<std::size_t>(h)];
    }
  } else {
    const auto it = other_handles_.find(h);
    if (it != other_handles_.end()) symbol = it->second;
  }
  if (symbol == nullptr) return nullptr;
  last_handle_ = h;
  last_symbol_ = symbol;
  return symbol;
}

void Store::OpenHandle(std::int32_t h, Symbol* symbol) {
  // After the numbers wrap, `h` may still be open on another symbol: it names this one now.
  if (h > 0 && h < kDirectHandles) {
    const auto at = static_cast<std::size_t>(h);
    if (at >= direct_handles_.size()) direct_handles_.resize(at + 1, nullptr);
    if (direct_handles_[at] == nullptr) ++open_handles_;
    direct_handles_[at] = symbol;
  } else {
    if (other_handles_.insert_or_assign(h, symbol).second) ++open_handles_;
  }
  if (h == last_handle_) last_symbol_ = symbol;
}

bool Store::CloseHandle(std::int32_t h) {
  if (h == last_handle_) {
    last_handle_ = 0;
    last_symbol_ = nullptr;
  }
  bool closed = false;
  if (h > 0 && h < kDirectHandles) {
    const auto at = static_cast<std::size_t>(h);
    closed = at < direct_handles_.size() && direct_handles_[at] != nullptr;
    if (closed) direct_handles_[at] = nullptr;
  } else {
    closed = other_handles_.erase(h) > 0;
  }
  if (closed) --open_handles_;
  return closed;
}

Symbol* Store::FindCode(const std::string& code) {
  const auto it = symbols.find(code);
  return it == symbols.end() ? nullptr : &it->second;
}

Gate Store::CheckFaults(Fn fn, std::span<const std::string> codes) {
  const auto applies = [&](const Fault& f) {
    if (f.fn != fn || f.times == 0) return false;
    return f.code.empty() || std::find(codes.begin(), codes.end(), f.code) != codes.end();
  };
  Gate gate;
  for (int pass = 0; pass < 2; ++pass) {
    const bool want_fail = pass == 0;
    for (auto it = faults.begin(); it != faults.end(); ++it) {
      if (it->fail != want_fail || !applies(*it)) continue;
      if (want_fail) {
        gate.fail = true;
      } else {
        gate.answer = it->value;
      }
      if (it->times > 0 && --it->times == 0) faults.erase(it);
      return gate;
    }
  }
  return gate;
}

void Store::Record(Fn fn, std::initializer_list<std::int64_t> args, const char* text,
                   std::int32_t result, const void* input, std::size_t input_size) {
  std::vector<std::uint8_t> copy;
  if (input != nullptr) {
    const auto* p = static_cast<const std::uint8_t*>(input);
    copy.assign(p, p + input_size);
  }
  journal.push_back(Call{fn, std::vector<std::int64_t>(args), text ? std::string(text) : "", result,
                         std::move(copy)});
}

std::vector<std::string> SplitCodes(const std::string& codes) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= codes.size()) {
    std::size_t end = codes.find(',', pos);
    if (end == std::string::npos) end = codes.size();
    std::size_t b = pos;
    std::size_t e = end;
    while (b < e && (codes[b] == ' ' || codes[b] == '\t')) ++b;
    while (e > b && (codes[e - 1] == ' ' || codes[e - 1] == '\t')) --e;
    if (e > b) out.push_back(codes.substr(b, e - b));
    pos = end + 1;
  }
  return out;
}

}  // namespace riveder
