#include "symbol/quote_list.h"

#include <algorithm>

#include "common/checked.h"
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
  NQ_CHECK_RELEASE("INQQuoteList", nullptr);
  for (Entry& entry : symbols_) entry.symbol.reset();
  symbols_.clear();
  EndHostObject(this, "INQQuoteList");
}

std::int32_t CNQQuoteList::GetCount() {
  NQ_CHECK_LIVE("INQQuoteList");
  return static_cast<std::int32_t>(symbols_.size());
}

INQSymbol* CNQQuoteList::FindByCode(const char* code) {
  NQ_CHECK_LIVE("INQQuoteList");
  if (code == nullptr) return nullptr;
  for (const Entry& entry : symbols_) {
    if (entry.symbol->IsCode(code) != 0) return entry.symbol.get();
  }
  return nullptr;
}

INQSymbol* CNQQuoteList::GetAt(std::int32_t index) {
  NQ_CHECK_LIVE("INQQuoteList");
  if (index < 0 || static_cast<std::size_t>(index) >= symbols_.size()) return nullptr;
  return symbols_[static_cast<std::size_t>(index)].symbol.get();
}

void CNQQuoteList::AppendSymbol(const std::string& code) {
  std::unique_ptr<CNQSymbol, ReleaseHostObject> symbol(new CNQSymbol());
  if (symbol->Open(code.c_str(), identity_) == 0) return;  // destroyed here
  symbols_.push_back(Entry{std::move(symbol), code});
}

void CNQQuoteList::Register() {
  NQ_CHECK_LIVE("INQQuoteList");
  try {
    registration_ = NQAddQuote(codes_.c_str(), 1, 1);
    for (const std::string& code : SplitString(codes_, kDelimiter, true)) AppendSymbol(code);
  } catch (...) {
    // Out of memory: the codes opened so far keep their symbols.
  }
}

void CNQQuoteList::Update(const char* codes) {
  NQ_CHECK_LIVE("INQQuoteList");
  // Everything that needs memory but not the proxy: the texts, and the symbols that will go
  // (for each gone item in order, the first symbol opened with it and not picked already).
  std::string new_codes;
  std::vector<std::string> new_items;
  std::vector<std::string> old_items;
  std::vector<std::size_t> gone;
  try {
    new_codes = codes != nullptr ? codes : "";
    new_items = SplitString(new_codes, kDelimiter, true);
    old_items = SplitString(codes_, kDelimiter, true);
    for (const std::string& item : old_items) {
      if (Contains(new_items, item)) continue;
      for (std::size_t i = 0; i < symbols_.size(); ++i) {
        if (symbols_[i].code != item) continue;
        if (std::find(gone.begin(), gone.end(), i) != gone.end()) continue;
        gone.push_back(i);
        break;
      }
    }
  } catch (...) {
    return;  // out of memory: nothing changed, the proxy not told
  }

  NQUpdateQuote(registration_, new_codes.c_str(), 1, 1);
  const std::size_t kept = symbols_.size();
  try {
    for (const std::string& item : new_items) {
      if (!Contains(old_items, item)) AppendSymbol(item);
    }
  } catch (...) {
    // Out of memory: back to the current codes, at the proxy too.
    symbols_.erase(symbols_.begin() + static_cast<std::ptrdiff_t>(kept), symbols_.end());
    NQUpdateQuote(registration_, codes_.c_str(), 1, 1);
    return;
  }

  // Nothing below allocates.
  for (const std::size_t i : gone) symbols_[i].symbol.reset();
  std::erase_if(symbols_, [](const Entry& entry) { return entry.symbol == nullptr; });
  codes_ = std::move(new_codes);
}

std::int32_t CNQQuoteList::Unregister() {
  NQ_CHECK_LIVE("INQQuoteList");
  const std::int32_t result = NQRemoveQuote(registration_, 1, 1);
  registration_ = -1;
  return result;
}

}  // namespace NQService
