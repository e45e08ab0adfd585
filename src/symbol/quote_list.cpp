#include "symbol/quote_list.h"

#include <algorithm>

#include "proxy/riveder.h"

namespace NQService {

std::vector<std::string> SplitString(const std::string& text, char delimiter, bool keep_empty) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != delimiter) continue;
    if (i > start || keep_empty) items.emplace_back(text, start, i - start);
    start = i + 1;
  }
  if (start < text.size()) items.emplace_back(text, start);
  return items;
}

namespace {

constexpr char kDelimiter = ',';

bool Contains(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

}  // namespace

CNQQuoteList::CNQQuoteList() = default;

CNQQuoteList::~CNQQuoteList() { NQRemoveQuote(registration_, 1, 1); }

std::int32_t CNQQuoteList::Init(const char* codes, const std::string& identity) {
  codes_ = codes != nullptr ? codes : "";
  identity_ = identity;
  return 1;
}

void CNQQuoteList::Release() {
  // Symbols go first, in order, then the list (whose destructor removes the registration).
  for (auto& symbol : symbols_) symbol.reset();
  symbols_.clear();
  delete this;
}

std::int32_t CNQQuoteList::GetCount() { return static_cast<std::int32_t>(symbols_.size()); }

INQSymbol* CNQQuoteList::FindByCode(const char* code) {
  if (code == nullptr) return nullptr;
  for (const auto& symbol : symbols_) {
    if (symbol->IsCode(code) != 0) return symbol.get();
  }
  return nullptr;
}

INQSymbol* CNQQuoteList::GetAt(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= symbols_.size()) return nullptr;
  return symbols_[static_cast<std::size_t>(index)].get();
}

void CNQQuoteList::AppendSymbol(const std::string& code) {
  auto symbol = std::make_unique<CNQSymbol>();
  if (symbol->Open(code.c_str(), identity_) == 0) return;  // destroyed here
  symbols_.push_back(std::move(symbol));
}

void CNQQuoteList::Register() {
  try {
    registration_ = NQAddQuote(codes_.c_str(), 1, 1);
    for (const std::string& code : SplitString(codes_, kDelimiter, true)) AppendSymbol(code);
  } catch (...) {
    // Out of memory: the codes opened so far keep their symbols.
  }
}

void CNQQuoteList::Update(const char* codes) {
  try {
    const std::string new_codes = codes != nullptr ? codes : "";
    NQUpdateQuote(registration_, new_codes.c_str(), 1, 1);
    const std::vector<std::string> new_items = SplitString(new_codes, kDelimiter, true);
    const std::vector<std::string> old_items = SplitString(codes_, kDelimiter, true);
    for (const std::string& item : new_items) {
      if (!Contains(old_items, item)) AppendSymbol(item);
    }
    for (const std::string& item : old_items) {
      if (Contains(new_items, item)) continue;
      const auto it = std::find_if(symbols_.begin(), symbols_.end(), [&](const auto& symbol) {
        return symbol->IsCode(item.c_str());
      });
      if (it != symbols_.end()) symbols_.erase(it);
    }
    codes_ = new_codes;
  } catch (...) {
    // Out of memory: the list keeps what it had reached.
  }
}

std::int32_t CNQQuoteList::Unregister() {
  const std::int32_t result = NQRemoveQuote(registration_, 1, 1);
  registration_ = -1;
  return result;
}

}  // namespace NQService
