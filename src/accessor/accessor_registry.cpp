/*
 * Creates one accessor per record kind and hands it out by position. Templates expand the kind
 * numbers into constant tables of creator functions; the constructor runs a factory over all kinds
 * and stores each result, along with a read layout where one applies. Creation takes kinds counted
 * from 1, while lookups take positions counted from 0, so kind 22 is found at position 21.
 */
#include "accessor/accessor_registry.h"

#include <cstddef>
#include <new>
#include <utility>

#include "accessor/quote_accessor_kinds.h"
#include "accessor/tick_accessor_kinds.h"

namespace NQService {
namespace {

// A new object of `Accessor`, or null when memory runs out; nothing escapes.
template <class Base, class Accessor>
Base* NewNoThrow() {
  try {
    // The nothrow form turns failed allocation into null; the catch handles a constructor that
    // throws.
    return new (std::nothrow) Accessor();
  } catch (...) {
    return nullptr;
  }
}

// Creator of kind k at index k - 1.
template <std::size_t... I>
constexpr std::array<CQuoteAccessor* (*)(), sizeof...(I)> QuoteCreators(std::index_sequence<I...>) {
  // The pack I = 0, 1, 2 and so on becomes kinds 1, 2, 3, one function pointer each.
  return {&NewNoThrow<CQuoteAccessor, CQuoteAccessorKind<static_cast<int>(I) + 1>>...};
}
template <std::size_t... I>
constexpr std::array<CTickAccessor* (*)(), sizeof...(I)> TickCreators(std::index_sequence<I...>) {
  return {&NewNoThrow<CTickAccessor, CTickAccessorKind<static_cast<int>(I) + 1>>...};
}

// Computed at compile time, so the table is ready even for a registry built during static
// initialization.
constexpr auto kQuoteCreators =
    QuoteCreators(std::make_index_sequence<static_cast<std::size_t>(kQuoteKindCount)>());
constexpr auto kTickCreators =
    TickCreators(std::make_index_sequence<static_cast<std::size_t>(kTickKindCount)>());

}  // namespace

CQuoteAccessor* CAccessorRegistry::CreateQuoteAccessor(std::int32_t kind) {
  // Checked before the subtraction: kind 0 would otherwise index far past the table's end.
  if (kind < 1 || kind > kQuoteKindCount) return nullptr;
  return kQuoteCreators[static_cast<std::size_t>(kind - 1)]();
}

CTickAccessor* CAccessorRegistry::CreateTickAccessor(std::int32_t kind) {
  if (kind < 1 || kind > kTickKindCount) return nullptr;
  return kTickCreators[static_cast<std::size_t>(kind - 1)]();
}

CAccessorRegistry::CAccessorRegistry()
    : CAccessorRegistry(&CreateQuoteAccessor, &CreateTickAccessor) {}

CAccessorRegistry::CAccessorRegistry(QuoteFactory quote_factory, TickFactory tick_factory) {
  // Each kind keeps its own position whatever the factory answers, so a kind that fails to be
  // created reads as absent instead of handing its position to the next kind.
  for (std::int32_t kind = 1; kind <= kQuoteKindCount; ++kind) {
    const auto at = static_cast<std::size_t>(kind - 1);
    // The registry takes ownership, so a factory must return a separate heap object on each call.
    // A null factory leaves every position empty.
    quote_[at].reset(quote_factory ? quote_factory(kind) : nullptr);
    // Comparing the factory's address shows whether the accessor is one of the registry's own; an
    // accessor from elsewhere may read its record differently, so its layout stays null.
    if (quote_[at] != nullptr && quote_factory == &CreateQuoteAccessor && kind != 4) {
      quote_read_[at] = QuoteLayout(kind);
    }
  }
  for (std::int32_t kind = 1; kind <= kTickKindCount; ++kind) {
    const auto at = static_cast<std::size_t>(kind - 1);
    tick_[at].reset(tick_factory ? tick_factory(kind) : nullptr);
    if (tick_[at] != nullptr && tick_factory == &CreateTickAccessor)
      tick_read_[at] = TickLayout(kind);
  }
}

CAccessorRegistry::~CAccessorRegistry() {
  // Quote accessors first, then tick accessors.
  for (auto& accessor : quote_) accessor.reset();
  for (auto& accessor : tick_) accessor.reset();
}

const CQuoteAccessor* CAccessorRegistry::GetQuoteAccessor(std::int32_t position) const {
  if (position < 0 || position >= kQuoteKindCount) return nullptr;
  return quote_[static_cast<std::size_t>(position)].get();
}

const CTickAccessor* CAccessorRegistry::GetTickAccessor(std::int32_t position) const {
  if (position < 0 || position >= kTickKindCount) return nullptr;
  return tick_[static_cast<std::size_t>(position)].get();
}

// Null does not tell a missing accessor from one that must be read through GetValue;
// GetQuoteAccessor does.
const CRecordLayout* CAccessorRegistry::GetQuoteReadLayout(std::int32_t position) const {
  if (position < 0 || position >= kQuoteKindCount) return nullptr;
  return quote_read_[static_cast<std::size_t>(position)];
}

const CRecordLayout* CAccessorRegistry::GetTickReadLayout(std::int32_t position) const {
  if (position < 0 || position >= kTickKindCount) return nullptr;
  return tick_read_[static_cast<std::size_t>(position)];
}

}  // namespace NQService
