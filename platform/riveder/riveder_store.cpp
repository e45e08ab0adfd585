#include "riveder/riveder_store.h"

#include <algorithm>
#include <utility>

namespace riveder {

using NQService::kMaxTickKinds;
using NQService::NQCurrentIndex;
using NQService::NQSymbolBaseAttr;

int Symbol::TickKindCount() const {
  const std::int32_t n = LoadI16(attr.bytes, NQSymbolBaseAttr::kTickKindCount);
  return std::clamp(n, 0, kMaxTickKinds);
}

std::int32_t Symbol::TickKindAt(int i) const {
  return LoadI16(attr.bytes, NQSymbolBaseAttr::kTickKind + 2 * i);
}

bool Symbol::ListsTickKind(std::int32_t tick_kind) const {
  const int n = TickKindCount();
  for (int i = 0; i < n; ++i) {
    if (TickKindAt(i) == tick_kind) return true;
  }
  return false;
}

void Symbol::FillCurrentIndex(NQCurrentIndex* index) const {
  std::memset(index->bytes, 0, sizeof(index->bytes));
  const int n = TickKindCount();
  for (int i = 0; i < n; ++i) {
    const auto it = ticks.find(TickKindAt(i));
    const std::int32_t current = it == ticks.end() ? 0 : it->second.CurrentIndex();
    StoreI32(index->bytes, NQCurrentIndex::kIndexes + 4 * i, current);
  }
}

Store& Store::Get() {
  static Store* const store = new Store();
  return *store;
}

void Store::ResetLocked() {
  symbols.clear();
  handles.clear();
  next_handle = 1;
  registrations.clear();
  next_registration = 1;
  spread_rules.clear();
  spread_answer.reset();
  journal.clear();
  journal_enabled = true;
  faults.clear();
}

Symbol* Store::Find(std::int32_t h) {
  const auto it = handles.find(h);
  if (it == handles.end()) return nullptr;
  return FindCode(it->second);
}

Symbol* Store::FindCode(const std::string& code) {
  const auto it = symbols.find(code);
  return it == symbols.end() ? nullptr : &it->second;
}

Gate Store::Check(Fn fn, const std::vector<std::string>& codes) {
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

Gate Store::CheckSymbol(Fn fn, const Symbol* symbol) {
  if (symbol == nullptr) return Check(fn, {});
  return Check(fn, {symbol->code});
}

std::int32_t Store::Finish(Fn fn, std::initializer_list<std::int64_t> args, const char* text,
                           std::int32_t result, const Gate& gate, std::vector<std::uint8_t> input) {
  if (gate.fail) {
    result = 0;
  } else if (gate.answer) {
    result = static_cast<std::int32_t>(*gate.answer);
  }
  if (journal_enabled) {
    journal.push_back(Call{fn, std::vector<std::int64_t>(args), text ? std::string(text) : "",
                           result, std::move(input)});
  }
  return result;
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
