/*
 * Checks that a registry maps zero-based positions to accessor objects numbered by one-based kind,
 * for a quote family of 22 kinds and a tick family of 45. Identity is checked by runtime type for
 * the built-in factories, and by a returned kind number for counting test doubles injected through
 * the two-factory constructor. Those doubles write to a journal reached through a namespace-level
 * pointer, which must be set before any of them is destroyed. The last test compares the direct
 * read tables with the virtual accessors, value by value.
 */
#include "accessor/accessor_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <typeinfo>
#include <utility>
#include <vector>

#include "accessor/quote_accessor_kinds.h"
#include "accessor/tick_accessor_kinds.h"

namespace NQService {
namespace {

template <std::size_t... I>
std::vector<const std::type_info*> QuoteTypes(std::index_sequence<I...>) {
  // The pack expands to one entry per index, shifted by one: I = 0 gives kind 1 and I = 21 gives
  // kind 22, so the vector index equals the registry position. Keeping pointers is fine because
  // type_info objects live until the program ends.
  return {&typeid(CQuoteAccessorKind<static_cast<int>(I) + 1>)...};
}
template <std::size_t... I>
std::vector<const std::type_info*> TickTypes(std::index_sequence<I...>) {
  return {&typeid(CTickAccessorKind<static_cast<int>(I) + 1>)...};
}

TEST(AccessorRegistryTest, PositionKMinusOneHoldsKindK) {
  CAccessorRegistry registry;
  const auto quote_types = QuoteTypes(std::make_index_sequence<22>());
  const auto tick_types = TickTypes(std::make_index_sequence<45>());
  for (int pos = 0; pos < 22; ++pos) {
    const CQuoteAccessor* acc = registry.GetQuoteAccessor(pos);
    // A fatal assertion is needed here, because typeid on a dereferenced null polymorphic pointer
    // throws std::bad_typeid.
    ASSERT_NE(acc, nullptr) << pos;
    // Both sides are type_info objects, not addresses, since one type is not guaranteed a single
    // type_info address.
    EXPECT_EQ(typeid(*acc), *quote_types[static_cast<std::size_t>(pos)]) << pos;
  }
  for (int pos = 0; pos < 45; ++pos) {
    const CTickAccessor* acc = registry.GetTickAccessor(pos);
    ASSERT_NE(acc, nullptr) << pos;
    EXPECT_EQ(typeid(*acc), *tick_types[static_cast<std::size_t>(pos)]) << pos;
  }
  const CQuoteAccessor* last_quote = registry.GetQuoteAccessor(21);
  const CTickAccessor* last_tick = registry.GetTickAccessor(44);
  // The loop has already matched position 21 with the template instance for kind 22, so this also
  // ties the name CQuoteAccessor22 to that same type.
  EXPECT_EQ(typeid(*last_quote), typeid(CQuoteAccessor22));
  EXPECT_EQ(typeid(*last_tick), typeid(CTickAccessor45));
  // 22 is the first position past the end and -1 the last one before the start; the extremes catch
  // a bounds check that wraps or narrows.
  for (std::int32_t pos : {22, 23, -1, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(registry.GetQuoteAccessor(pos), nullptr) << pos;
  }
  for (std::int32_t pos : {45, 46, 51, -1, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(registry.GetTickAccessor(pos), nullptr) << pos;
  }
}

TEST(AccessorRegistryTest, FactoriesAnswerNullOutsideTheirKinds) {
  // Kinds start at 1, so 0 is rejected here although position 0 is valid in the registry.
  for (std::int32_t kind : {0, -1, 23, 24, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(CAccessorRegistry::CreateQuoteAccessor(kind), nullptr) << kind;
  }
  for (std::int32_t kind : {0, -1, 46, 52, 53, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(CAccessorRegistry::CreateTickAccessor(kind), nullptr) << kind;
  }
  CQuoteAccessor* quote = CAccessorRegistry::CreateQuoteAccessor(22);
  CTickAccessor* tick = CAccessorRegistry::CreateTickAccessor(45);
  ASSERT_NE(quote, nullptr);
  ASSERT_NE(tick, nullptr);
  EXPECT_EQ(typeid(*quote), typeid(CQuoteAccessor22));
  EXPECT_EQ(typeid(*tick), typeid(CTickAccessor45));
  // Objects obtained straight from a factory belong to the caller, unlike those returned by the
  // registry's getters.
  delete quote;
  delete tick;
}

// Factories whose objects record their destruction; one kind of each family fails to be created.
struct Journal {
  std::vector<int> destroyed;  // quote kind k as k, tick kind k as 100 + k
};
// The destructors below dereference this without a null check, so it must point to a live Journal
// whenever a counted accessor dies.
Journal* journal = nullptr;
constexpr int kFailingQuoteKind = 5;
constexpr int kFailingTickKind = 10;

class CountedQuote : public CQuoteAccessor {
 public:
  explicit CountedQuote(int kind) : kind_(kind) {}
  ~CountedQuote() override { journal->destroyed.push_back(kind_); }
  // Ignores the record and the id and returns the kind, which lets a test tell which object sits
  // at a position.
  std::int32_t GetValue(const void*, std::int32_t) const override { return kind_; }

 private:
  int kind_;
};
class CountedTick : public CTickAccessor {
 public:
  explicit CountedTick(int kind) : kind_(kind) {}
  ~CountedTick() override { journal->destroyed.push_back(100 + kind_); }
  std::int32_t GetValue(const void*, std::int32_t) const override { return kind_; }

 private:
  int kind_;
};
CQuoteAccessor* MakeQuote(std::int32_t kind) {
  // A failing kind returns before anything is allocated, so it never leaves an entry in the
  // journal.
  return kind == kFailingQuoteKind ? nullptr : new CountedQuote(kind);
}
CTickAccessor* MakeTick(std::int32_t kind) {
  return kind == kFailingTickKind ? nullptr : new CountedTick(kind);
}

TEST(AccessorRegistryTest, KindThatFailsKeepsItsPositionEmpty) {
  Journal j;
  journal = &j;
  {
    // The inner scope makes the registry's destructor run while j is alive and journal still
    // points to it, so the journal can be examined afterwards.
    CAccessorRegistry registry(&MakeQuote, &MakeTick);
    const char record[4] = {};
    EXPECT_EQ(registry.GetQuoteAccessor(kFailingQuoteKind - 1), nullptr);
    EXPECT_EQ(registry.GetTickAccessor(kFailingTickKind - 1), nullptr);
    for (int kind = 1; kind <= 22; ++kind) {
      // A gap must not shift later kinds: with quote kind 5 absent, position 4 is empty and kind 6
      // still answers at position 5.
      if (kind == kFailingQuoteKind) continue;
      ASSERT_NE(registry.GetQuoteAccessor(kind - 1), nullptr) << kind;
      EXPECT_EQ(registry.GetQuoteAccessor(kind - 1)->GetValue(record, 3), kind);
    }
    for (int kind = 1; kind <= 45; ++kind) {
      if (kind == kFailingTickKind) continue;
      ASSERT_NE(registry.GetTickAccessor(kind - 1), nullptr) << kind;
      EXPECT_EQ(registry.GetTickAccessor(kind - 1)->GetValue(record, 47), kind);
    }
    EXPECT_EQ(registry.GetQuoteAccessor(22), nullptr);
    EXPECT_EQ(registry.GetTickAccessor(45), nullptr);
    // Lookups only lend pointers; nothing may be destroyed while the registry exists.
    EXPECT_TRUE(j.destroyed.empty());
  }
  // Every accessor destroyed exactly once, quote accessors before tick accessors.
  std::vector<int> want;
  for (int kind = 1; kind <= 22; ++kind) {
    if (kind != kFailingQuoteKind) want.push_back(kind);
  }
  for (int kind = 1; kind <= 45; ++kind) {
    if (kind != kFailingTickKind) want.push_back(100 + kind);
  }
  EXPECT_EQ(j.destroyed, want);
  // Cleared because j is about to go out of scope and the global would otherwise dangle.
  journal = nullptr;
}

TEST(AccessorRegistryTest, NullFactoriesLeaveEveryPositionEmpty) {
  // Null function pointers are a valid argument: construction must succeed without calling them.
  CAccessorRegistry registry(nullptr, nullptr);
  EXPECT_EQ(registry.GetQuoteAccessor(0), nullptr);
  EXPECT_EQ(registry.GetTickAccessor(0), nullptr);
}

}  // namespace
}  // namespace NQService

namespace NQService {
namespace {

// The read tables that let hot readers skip the virtual call must answer exactly what the
// accessor answers, for every id of every kind; quote kind 4 (marker-dependent) and accessors
// from foreign factories get none.
TEST(AccessorRegistryTest, ReadLayoutsAnswerAsTheirAccessors) {
  CAccessorRegistry registry;
  // Each record is exactly as long as its kind covers, so a read past it trips AddressSanitizer.
  const auto filled = [](std::int32_t size) {
    // At least one byte is allocated, so data() points to real storage even if a kind covers
    // nothing.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(std::max(size, 1)));
    // The step of 37 is odd, so values repeat only after 256 bytes: bytes 0, 1 and 7 hold 11, 48
    // and 14 (270 modulo 256). A read at a slightly wrong offset therefore tends to give a
    // different value.
    for (std::size_t i = 0; i < record.size(); ++i)
      record[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return record;
  };
  for (std::int32_t pos = 0; pos < kQuoteKindCount; ++pos) {
    const CRecordLayout* layout = registry.GetQuoteReadLayout(pos);
    // Position 3 is quote kind 4; skipping it here also avoids the null layout being dereferenced
    // below.
    if (pos == 3) {
      EXPECT_EQ(layout, nullptr);
      continue;
    }
    ASSERT_NE(layout, nullptr) << "quote kind " << pos + 1;
    const std::vector<std::uint8_t> record = filled(QuoteLayoutCovers(pos + 1));
    // Both ends are inclusive, so the comparison also takes in -1 and kFieldIdLimit itself, where
    // table and accessor must still agree.
    for (std::int32_t id = -1; id <= kFieldIdLimit; ++id) {
      ASSERT_EQ(layout->Read(record.data(), id),
                registry.GetQuoteAccessor(pos)->GetValue(record.data(), id))
          << "quote kind " << pos + 1 << " id " << id;
    }
  }
  for (std::int32_t pos = 0; pos < kTickKindCount; ++pos) {
    const CRecordLayout* layout = registry.GetTickReadLayout(pos);
    ASSERT_NE(layout, nullptr) << "tick kind " << pos + 1;
    const std::vector<std::uint8_t> record = filled(TickLayoutCovers(pos + 1));
    for (std::int32_t id = -1; id <= kFieldIdLimit; ++id) {
      ASSERT_EQ(layout->Read(record.data(), id),
                registry.GetTickAccessor(pos)->GetValue(record.data(), id))
          << "tick kind " << pos + 1 << " id " << id;
    }
  }
  EXPECT_EQ(registry.GetQuoteReadLayout(-1), nullptr);
  EXPECT_EQ(registry.GetQuoteReadLayout(22), nullptr);
  EXPECT_EQ(registry.GetTickReadLayout(45), nullptr);

  // Captureless lambdas convert to plain function pointers. They forward to the built-in
  // factories, so the accessors have the same types as before, yet no layout is given: the
  // accessor's type alone does not earn one.
  CAccessorRegistry foreign(
      [](std::int32_t kind) { return CAccessorRegistry::CreateQuoteAccessor(kind); },
      [](std::int32_t kind) { return CAccessorRegistry::CreateTickAccessor(kind); });
  EXPECT_EQ(foreign.GetQuoteReadLayout(0), nullptr);
  EXPECT_EQ(foreign.GetTickReadLayout(0), nullptr);
}

}  // namespace
}  // namespace NQService
