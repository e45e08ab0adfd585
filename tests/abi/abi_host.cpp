// A host as a front-end is built: compiled against the public headers alone, it loads the shared
// library with dlopen, finds the three entry points by their mangled names and calls the service,
// a symbol and its own UI observer through their virtual tables. The slot tables below fail when
// an operation moves to another slot, since a host built against an older header would then call
// the wrong operation.

#if __has_include("proxy/riveder.h")
#error "the ABI host must be compiled against include/nqservice only"
#endif

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "abi_feed.h"
#include "nqservice/nqservice.h"
#include "support/time_zone.h"

namespace {

using NQService::INQBarSeries;
using NQService::INQHistData;
using NQService::INQMinTick;
using NQService::INQObserver;
using NQService::INQQuote;
using NQService::INQQuoteList;
using NQService::INQService;
using NQService::INQSymbol;
using NQService::INQTickBuffer;
using NQService::INQTickData;
using NQService::INQUIObserver;
using NQService::NO_VALUE;
using NQService::NQHistBarRecord;
using NQService::NQHistTickRecord;
using NQService::NQMinTickRecord;
using NQService::NQNotifyItem;
using NQService::NQSymbolInfo;

// The entry points as the host's linker knows them.
constexpr const char* kGetServiceName =
    "_ZN9NQService23wzNQServiceGetNQServiceERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE";
// The mangled name spells out the parameter types, with NotifyType at global scope and Pv for
// void*. Moving the enum into a namespace or changing a parameter gives the function another name,
// and the lookup then finds nothing.
constexpr const char* kFireUIEventName = "_ZN9NQService22wzNQServiceFireUIEventE10NotifyTypePv";
// Return types are not part of these names, so a changed return type would still resolve here. The
// function pointer types below have to be kept in step by hand.
constexpr const char* kReleaseName = "_ZN9NQService18wzNQServiceReleaseEv";

using GetServiceFn = INQService* (*)(const std::string&);
using FireUIEventFn = void (*)(NotifyType, void*);
using ReleaseFn = void (*)();

// A pointer to a member function of the Itanium C++ ABI: for a virtual function the first word is
// one plus the byte offset of its vtable entry (on ARM the offset itself, with the low bit of the
// adjustment word marking a virtual function).
struct MemberFnRepr {
  // For slot 6 with 8-byte pointers this holds 49 on x86-64 and 48 on AArch64.
  std::uintptr_t ptr;
  // Outside ARM this is the plain adjustment of the object pointer. SlotOf does not use it for the
  // slot number on either platform.
  std::ptrdiff_t adj;
};

// Gives the vtable position of a virtual member function, or -1 for one that is not virtual. It
// needs no object and no loaded library, because the compiler builds the member pointer from the
// class declaration alone.
template <typename Pmf>
long SlotOf(Pmf pmf) {
  // Stops the build where a member pointer is not two words, since the copy below would then read
  // the wrong layout.
  static_assert(sizeof(Pmf) == sizeof(MemberFnRepr));
  MemberFnRepr repr;
  // The bits are copied because the language has no cast from a member pointer to integers.
  std::memcpy(&repr, &pmf, sizeof repr);
#if defined(__arm__) || defined(__aarch64__)
  // On ARM the mark for a virtual function sits in the adjustment word, so the first word can be
  // divided as it is: 48 / 8 gives slot 6.
  if ((repr.adj & 1) == 0) return -1;
  return static_cast<long>(repr.ptr / sizeof(void*));
#else
  if ((repr.ptr & 1) == 0) return -1;
  // The mark has to come off before the division: (49 - 1) / 8 gives slot 6.
  return static_cast<long>((repr.ptr - 1) / sizeof(void*));
#endif
}

// The entry `slot` of an object's virtual table, as a plain function taking the object first:
// how a host that calls by position reaches an operation.
template <typename Fn>
Fn VtableEntry(const void* object, int slot) {
  // The object's first word points at the first function entry of its table; the type information
  // lies before that address. Slot 0 is therefore vtable[0], with no offset to add.
  const void* const* vtable;
  std::memcpy(&vtable, object, sizeof vtable);
  Fn fn;
  // An entry has to be one plain code pointer wide, or copying it into Fn would cut it short or
  // read past it.
  static_assert(sizeof fn == sizeof vtable[slot]);
  // Nothing here checks that the slot exists or that Fn fits the operation. The caller must spell
  // out the exact return and parameter types, with the object as first parameter, and must pass
  // that same object in the call.
  std::memcpy(&fn, &vtable[slot], sizeof fn);
  return fn;
}

// Looks up a name in the loaded library and gives a null pointer when it is missing. The failure
// is reported later by SetUp. The address is copied byte by byte because dlsym returns a data
// pointer, not a function pointer.
template <typename Fn>
Fn Resolve(void* library, const char* name) {
  void* address = dlsym(library, name);
  Fn fn = nullptr;
  if (address != nullptr) std::memcpy(&fn, &address, sizeof fn);
  return fn;
}

// Copies the field out, so the offset need not be aligned for the type. The value is taken in the
// byte order of the machine.
std::int16_t Int16At(const NQSymbolInfo* info, int offset) {
  std::int16_t v;
  std::memcpy(&v, info->bytes + offset, sizeof v);
  return v;
}

std::int32_t Int32At(const NQSymbolInfo* info, int offset) {
  std::int32_t v;
  std::memcpy(&v, info->bytes + offset, sizeof v);
  return v;
}

// Writes a value into an event record without a range check, so the record must already reach
// offset + sizeof(T). Callers name T explicitly: a plain literal would be deduced as int and write
// four bytes over a two-byte field.
template <typename T>
void Put(std::vector<std::uint8_t>& record, std::size_t offset, T value) {
  std::memcpy(record.data() + offset, &value, sizeof value);
}

// Loads the library once for the suite and gives each test a freshly filled store. The service
// lives across the tests, since release_ runs in the suite teardown, so a test has to release its
// symbols and views and unregister its observers itself.
class AbiHostTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // RTLD_NOW binds undefined symbols at once, so a missing one fails the load and not some later
    // call. RTLD_LOCAL keeps the library's symbols out of the global scope, which leaves dlsym and
    // the virtual tables as the way in.
    library_ = dlopen(NQ_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    // The entry points stay null in this case, and the first check in SetUp then fails each test
    // instead of letting it call through a null pointer.
    if (library_ == nullptr) return;
    get_service_ = Resolve<GetServiceFn>(library_, kGetServiceName);
    fire_ui_event_ = Resolve<FireUIEventFn>(library_, kFireUIEventName);
    release_ = Resolve<ReleaseFn>(library_, kReleaseName);
  }

  static void TearDownTestSuite() {
    // Has to run before dlclose, because the function's code is inside the library.
    if (release_ != nullptr) release_();
    // Unloading runs the library's static destructors; a fault there shows up here.
    if (library_ != nullptr) {
      EXPECT_EQ(dlclose(library_), 0) << dlerror();
    }
    // The entry points dangle once the library is gone. With them cleared, a repeated run whose
    // load fails finds null pointers and not old addresses.
    library_ = nullptr;
    get_service_ = nullptr;
    fire_ui_event_ = nullptr;
    release_ = nullptr;
  }

  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use service_
    // and the entry points without checking them again.
    ASSERT_NE(library_, nullptr) << "dlopen: " << dlerror();
    ASSERT_NE(get_service_, nullptr);
    ASSERT_NE(fire_ui_event_, nullptr);
    ASSERT_NE(release_, nullptr);
    // Empties the store and the call journal left by the test before. Tests that expect an
    // absolute number of proxy calls or zero open handles depend on this.
    abi_feed::DefineSymbols();
    service_ = get_service_(std::string("abi-host"));
    ASSERT_NE(service_, nullptr);
  }

  static inline void* library_ = nullptr;
  static inline GetServiceFn get_service_ = nullptr;
  static inline FireUIEventFn fire_ui_event_ = nullptr;
  static inline ReleaseFn release_ = nullptr;
  // Not owned by the test: it belongs to the library and is given up through release_ when the
  // suite ends.
  INQService* service_ = nullptr;
};

TEST_F(AbiHostTest, EntryPointsResolveAndTheServiceIsOne) {
  // The string does not select a service: another identity gets the very pointer that SetUp
  // received for "abi-host".
  EXPECT_EQ(get_service_(std::string("another identity")), service_);
}

// The header's slot order, operation by operation. A host compiled against these headers calls
// exactly these positions.
TEST(AbiSlotTest, HeaderSlotsAreWhereHostsCallThem) {
  // A plain TEST without the fixture, since the slots come from the headers at compile time and
  // the library is not touched.
  struct Case {
    const char* name;
    long slot;
    long expected;
  };
  // Slots are counted from 0 within each interface, and Release is not at the same place in all of
  // them: 0 in INQSymbol and INQQuoteList, but 1 in INQQuote, the data views and the buffers. A
  // new operation can go after the last slot without moving the others; one put in between shifts
  // everything behind it.
  const Case cases[] = {
      {"INQService::AddObserver", SlotOf(&INQService::AddObserver), 0},
      {"INQService::AddUIObserver", SlotOf(&INQService::AddUIObserver), 1},
      {"INQService::RemoveObserver", SlotOf(&INQService::RemoveObserver), 2},
      {"INQService::RemoveUIObserver", SlotOf(&INQService::RemoveUIObserver), 3},
      {"INQService::ReservedA", SlotOf(&INQService::ReservedA), 4},
      {"INQService::ReservedB", SlotOf(&INQService::ReservedB), 5},
      {"INQService::CreateSymbol", SlotOf(&INQService::CreateSymbol), 6},
      {"INQService::CreateQuoteList", SlotOf(&INQService::CreateQuoteList), 7},
      {"INQService::GetFormatter", SlotOf(&INQService::GetFormatter), 8},
      {"INQService::GetSpreadRules", SlotOf(&INQService::GetSpreadRules), 9},
      {"INQSymbol::Release", SlotOf(&INQSymbol::Release), 0},
      {"INQSymbol::GetBaseAttr", SlotOf(&INQSymbol::GetBaseAttr), 1},
      {"INQSymbol::GetAltCode", SlotOf(&INQSymbol::GetAltCode), 2},
      {"INQSymbol::AddQuote", SlotOf(&INQSymbol::AddQuote), 3},
      {"INQSymbol::RemoveQuote", SlotOf(&INQSymbol::RemoveQuote), 4},
      {"INQSymbol::AddTick", SlotOf(&INQSymbol::AddTick), 5},
      {"INQSymbol::RemoveTick", SlotOf(&INQSymbol::RemoveTick), 6},
      {"INQSymbol::AddHistData", SlotOf(&INQSymbol::AddHistData), 7},
      {"INQSymbol::RemoveHistData", SlotOf(&INQSymbol::RemoveHistData), 8},
      {"INQSymbol::Subscribe", SlotOf(&INQSymbol::Subscribe), 9},
      {"INQSymbol::Unsubscribe", SlotOf(&INQSymbol::Unsubscribe), 10},
      {"INQSymbol::ReservedA", SlotOf(&INQSymbol::ReservedA), 11},
      {"INQSymbol::ReservedB", SlotOf(&INQSymbol::ReservedB), 12},
      {"INQSymbol::IsCode", SlotOf(&INQSymbol::IsCode), 13},
      {"INQSymbol::ReservedC", SlotOf(&INQSymbol::ReservedC), 14},
      {"INQSymbol::ReservedD", SlotOf(&INQSymbol::ReservedD), 15},
      {"INQSymbol::CreateQuote", SlotOf(&INQSymbol::CreateQuote), 16},
      {"INQSymbol::CreateTickData", SlotOf(&INQSymbol::CreateTickData), 17},
      {"INQSymbol::CreateReservedA", SlotOf(&INQSymbol::CreateReservedA), 18},
      {"INQSymbol::CreateReservedB", SlotOf(&INQSymbol::CreateReservedB), 19},
      {"INQSymbol::CreateHistData", SlotOf(&INQSymbol::CreateHistData), 20},
      {"INQSymbol::CreateMinTick", SlotOf(&INQSymbol::CreateMinTick), 21},
      {"INQSymbol::AddMinData", SlotOf(&INQSymbol::AddMinData), 22},
      {"INQSymbol::RemoveMinData", SlotOf(&INQSymbol::RemoveMinData), 23},
      {"INQSymbol::CreateTickBuffer", SlotOf(&INQSymbol::CreateTickBuffer), 24},
      {"INQSymbol::AddQuoteAndTick", SlotOf(&INQSymbol::AddQuoteAndTick), 25},
      {"INQSymbol::RemoveQuoteAndTick", SlotOf(&INQSymbol::RemoveQuoteAndTick), 26},
      {"INQSymbol::CreateBarSeries", SlotOf(&INQSymbol::CreateBarSeries), 27},
      {"INQSymbol::GetLotSize", SlotOf(&INQSymbol::GetLotSize), 28},
      {"INQQuote::ReservedA", SlotOf(&INQQuote::ReservedA), 0},
      {"INQQuote::Release", SlotOf(&INQQuote::Release), 1},
      {"INQQuote::ReservedB", SlotOf(&INQQuote::ReservedB), 2},
      {"INQQuote::Refresh", SlotOf(&INQQuote::Refresh), 3},
      {"INQQuote::GetValue", SlotOf(&INQQuote::GetValue), 4},
      {"INQQuote::ReservedC", SlotOf(&INQQuote::ReservedC), 5},
      {"INQQuoteList::Release", SlotOf(&INQQuoteList::Release), 0},
      {"INQQuoteList::GetCount", SlotOf(&INQQuoteList::GetCount), 1},
      {"INQQuoteList::FindByCode", SlotOf(&INQQuoteList::FindByCode), 2},
      {"INQQuoteList::GetAt", SlotOf(&INQQuoteList::GetAt), 3},
      {"INQQuoteList::Update", SlotOf(&INQQuoteList::Update), 4},
      {"INQQuoteList::Register", SlotOf(&INQQuoteList::Register), 5},
      {"INQQuoteList::Unregister", SlotOf(&INQQuoteList::Unregister), 6},
      {"INQUIObserver::OnUIReserved0", SlotOf(&INQUIObserver::OnUIReserved0), 0},
      {"INQUIObserver::OnNotify3", SlotOf(&INQUIObserver::OnNotify3), 1},
      {"INQUIObserver::OnNotify4", SlotOf(&INQUIObserver::OnNotify4), 2},
      {"INQUIObserver::OnNotify5", SlotOf(&INQUIObserver::OnNotify5), 3},
      {"INQUIObserver::OnNotify6", SlotOf(&INQUIObserver::OnNotify6), 4},
      {"INQUIObserver::OnUIReserved5", SlotOf(&INQUIObserver::OnUIReserved5), 5},
      {"INQUIObserver::OnUIReserved6", SlotOf(&INQUIObserver::OnUIReserved6), 6},
      {"INQUIObserver::OnNotify10", SlotOf(&INQUIObserver::OnNotify10), 7},
      {"INQUIObserver::OnNotify41", SlotOf(&INQUIObserver::OnNotify41), 8},
      {"INQObserver::OnObserverReserved0", SlotOf(&INQObserver::OnObserverReserved0), 0},
      {"INQTickData::ReservedA", SlotOf(&INQTickData::ReservedA), 0},
      {"INQTickData::Release", SlotOf(&INQTickData::Release), 1},
      {"INQTickData::GetKind", SlotOf(&INQTickData::GetKind), 2},
      {"INQTickData::ReservedB", SlotOf(&INQTickData::ReservedB), 3},
      {"INQTickData::GetCount", SlotOf(&INQTickData::GetCount), 4},
      {"INQTickData::GetRecordValue", SlotOf(&INQTickData::GetRecordValue), 5},
      {"INQTickData::ReservedC", SlotOf(&INQTickData::ReservedC), 6},
      {"INQTickData::UpdateData", SlotOf(&INQTickData::UpdateData), 7},
      {"INQTickData::Refresh", SlotOf(&INQTickData::Refresh), 8},
      {"INQTickData::Reset", SlotOf(&INQTickData::Reset), 9},
      {"INQTickData::ClearBuffer", SlotOf(&INQTickData::ClearBuffer), 10},
      {"INQHistData::ReservedA", SlotOf(&INQHistData::ReservedA), 0},
      {"INQHistData::Release", SlotOf(&INQHistData::Release), 1},
      {"INQHistData::GetAckDate", SlotOf(&INQHistData::GetAckDate), 2},
      {"INQHistData::ReservedB", SlotOf(&INQHistData::ReservedB), 3},
      {"INQHistData::GetKind", SlotOf(&INQHistData::GetKind), 4},
      {"INQHistData::GetFirstDate", SlotOf(&INQHistData::GetFirstDate), 5},
      {"INQHistData::GetLastDate", SlotOf(&INQHistData::GetLastDate), 6},
      {"INQHistData::GetRequestDate", SlotOf(&INQHistData::GetRequestDate), 7},
      {"INQHistData::GetCount", SlotOf(&INQHistData::GetCount), 8},
      {"INQHistData::GetBarRecord", SlotOf(&INQHistData::GetBarRecord), 9},
      {"INQHistData::GetTickRecord", SlotOf(&INQHistData::GetTickRecord), 10},
      {"INQHistData::Fetch", SlotOf(&INQHistData::Fetch), 11},
      {"INQTickBuffer::ReservedA", SlotOf(&INQTickBuffer::ReservedA), 0},
      {"INQTickBuffer::Release", SlotOf(&INQTickBuffer::Release), 1},
      {"INQTickBuffer::GetCount", SlotOf(&INQTickBuffer::GetCount), 2},
      {"INQTickBuffer::GetRecordValue", SlotOf(&INQTickBuffer::GetRecordValue), 3},
      {"INQTickBuffer::Refresh", SlotOf(&INQTickBuffer::Refresh), 4},
      {"INQTickBuffer::RefreshQuote", SlotOf(&INQTickBuffer::RefreshQuote), 5},
      {"INQTickBuffer::Reset", SlotOf(&INQTickBuffer::Reset), 6},
      {"INQTickBuffer::ClearBuffer", SlotOf(&INQTickBuffer::ClearBuffer), 7},
      {"INQTickBuffer::UpdateData", SlotOf(&INQTickBuffer::UpdateData), 8},
      {"INQTickBuffer::Dump", SlotOf(&INQTickBuffer::Dump), 9},
      {"INQMinTick::ReservedA", SlotOf(&INQMinTick::ReservedA), 0},
      {"INQMinTick::Release", SlotOf(&INQMinTick::Release), 1},
      {"INQMinTick::GetCount", SlotOf(&INQMinTick::GetCount), 2},
      {"INQMinTick::GetRecord", SlotOf(&INQMinTick::GetRecord), 3},
      {"INQMinTick::Refresh", SlotOf(&INQMinTick::Refresh), 4},
      {"INQMinTick::RefreshAll", SlotOf(&INQMinTick::RefreshAll), 5},
      {"INQMinTick::Reset", SlotOf(&INQMinTick::Reset), 6},
  };
  // EXPECT lets the loop go on, so one run names each operation that moved. An operation that lost
  // its virtual keyword shows up as -1.
  for (const Case& c : cases) EXPECT_EQ(c.slot, c.expected) << c.name;
}

TEST_F(AbiHostTest, ServiceSlotsCalledByPosition) {
  // Slot 4 answers 0, slot 5 does nothing, slot 6 opens symbols.
  EXPECT_EQ(VtableEntry<std::int32_t (*)(void*)>(service_, 4)(service_), 0);
  // The arguments 7 and 9 carry no meaning; they fill the parameter list of the reserved
  // operation.
  VtableEntry<void (*)(void*, std::int32_t, std::int32_t)>(service_, 5)(service_, 7, 9);
  // The result is kept as a function pointer, so the service has to be passed again on each call.
  auto create_symbol = VtableEntry<INQSymbol* (*)(void*, const char*)>(service_, 6);
  INQSymbol* symbol = create_symbol(service_, abi_feed::kStockCode);
  ASSERT_NE(symbol, nullptr);
  EXPECT_EQ(create_symbol(service_, "NO-SUCH-CODE"), nullptr);
  VtableEntry<void (*)(void*)>(symbol, 0)(symbol);  // Release
  // Zero handles covers both calls above: the symbol was closed by its release, and the refused
  // code left nothing open.
  EXPECT_EQ(abi_feed::OpenHandles(), 0);
  // Called by name this time, so the compiler's own slot choice and the call by position are seen
  // to agree.
  EXPECT_EQ(service_->ReservedA(), 0);
}

TEST_F(AbiHostTest, UnknownCodeLeavesNoHandleOpen) {
  EXPECT_EQ(service_->CreateSymbol("NO-SUCH-CODE"), nullptr);
  // An empty code is refused in the same way as an unknown one.
  EXPECT_EQ(service_->CreateSymbol(""), nullptr);
  EXPECT_EQ(abi_feed::OpenHandles(), 0);
}

TEST_F(AbiHostTest, AttributeBlockOfBothSymbols) {
  struct Case {
    const char* code;
    const char* alt_code;
    std::int16_t type, market_kind, sub_kind, decimals, spread_rule;
  };
  // The stock has no second code and expects an empty string there. The future has one, and its
  // market kind is negative.
  const Case cases[] = {
      {abi_feed::kStockCode, "", abi_feed::kStockType, abi_feed::kStockMarketKind,
       abi_feed::kStockSubKind, abi_feed::kStockDecimals, abi_feed::kStockSpreadRule},
      {abi_feed::kFutureCode, abi_feed::kFutureAltCode, abi_feed::kFutureType,
       abi_feed::kFutureMarketKind, abi_feed::kFutureSubKind, abi_feed::kFutureDecimals,
       abi_feed::kFutureSpreadRule},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    INQSymbol* symbol = service_->CreateSymbol(c.code);
    ASSERT_NE(symbol, nullptr);
    const NQSymbolInfo* info = symbol->GetBaseAttr(0);
    ASSERT_NE(info, nullptr);
    // The argument, 0 above and 5 here, makes no difference: both calls hand out the same block.
    EXPECT_EQ(VtableEntry<const NQSymbolInfo* (*)(void*, std::int32_t)>(symbol, 1)(symbol, 5),
              info);

    EXPECT_EQ(Int16At(info, NQSymbolInfo::kType), c.type);
    EXPECT_STREQ(reinterpret_cast<const char*>(info->bytes + NQSymbolInfo::kCode), c.code);
    EXPECT_STREQ(reinterpret_cast<const char*>(info->bytes + NQSymbolInfo::kAltCode), c.alt_code);
    EXPECT_EQ(Int16At(info, NQSymbolInfo::kMarketKind16), c.market_kind);
    // These two bytes stay 0 for both symbols, also for the future with its market kind of -3.
    EXPECT_EQ(Int16At(info, 94), 0);
    // For the future the 32-bit field must read -3. Widening the 16-bit value without its sign
    // would give 65533.
    EXPECT_EQ(Int32At(info, NQSymbolInfo::kMarketKind), c.market_kind);  // sign-extended
    EXPECT_EQ(Int32At(info, NQSymbolInfo::kMarketSubKind), c.sub_kind);
    EXPECT_EQ(Int32At(info, NQSymbolInfo::kPriceDecimals), c.decimals);
    EXPECT_EQ(Int16At(info, NQSymbolInfo::kSpreadRuleId), c.spread_rule);
    // Bytes from 110 to the end of the block must be zero, so a field added in that range makes
    // this loop fail.
    for (int i = 110; i < NQSymbolInfo::kSize; ++i) EXPECT_EQ(info->bytes[i], 0) << "byte " << i;

    // The second code lives inside the block.
    const char* alt = symbol->GetAltCode();
    // Compares addresses and not text, so a separate copy of the code with the same characters
    // would fail.
    EXPECT_EQ(alt, reinterpret_cast<const char*>(info->bytes + NQSymbolInfo::kAltCode));
    EXPECT_EQ(VtableEntry<const char* (*)(void*)>(symbol, 2)(symbol), alt);
    // Released inside the loop, so that at most one symbol is open at a time and the check after
    // the loop can expect zero.
    symbol->Release();
  }
  EXPECT_EQ(abi_feed::OpenHandles(), 0);
}

TEST_F(AbiHostTest, SymbolOperationsBySlot) {
  INQSymbol* stock = service_->CreateSymbol(abi_feed::kStockCode);
  INQSymbol* future = service_->CreateSymbol(abi_feed::kFutureCode);
  ASSERT_NE(stock, nullptr);
  ASSERT_NE(future, nullptr);
  // Each successful CreateSymbol holds one handle of its own.
  EXPECT_EQ(abi_feed::OpenHandles(), 2);

  // Quote subscription, counted by the proxy.
  EXPECT_EQ(VtableEntry<std::int32_t (*)(void*)>(stock, 3)(stock), 1);
  EXPECT_EQ(stock->AddQuote(), 1);
  // One add by position and one by name are counted separately, so it takes two removals to get
  // back to zero.
  EXPECT_EQ(abi_feed::QuoteSubscriptions(abi_feed::kStockCode), 2);
  EXPECT_EQ(VtableEntry<std::int32_t (*)(void*)>(stock, 4)(stock), 1);
  EXPECT_EQ(stock->RemoveQuote(), 1);
  EXPECT_EQ(abi_feed::QuoteSubscriptions(abi_feed::kStockCode), 0);
  // The future was not touched, which shows that the counts are kept per code.
  EXPECT_EQ(abi_feed::QuoteSubscriptions(abi_feed::kFutureCode), 0);

  // A symbol without a second code is named by its code, one with a second code only by that.
  auto is_code = VtableEntry<std::int32_t (*)(void*, const char*)>(stock, 13);
  struct Case {
    INQSymbol* symbol;
    const char* text;
    std::int32_t expected;
  };
  // Letter case is ignored: "txff4.tw" names the future as well as "TXFF4.TW" does. Its own code
  // "TXF06" does not, because a second code exists, and the empty text matches nothing.
  const Case cases[] = {
      {stock, "2330", 1},      {stock, "2331", 0},   {future, "txff4.tw", 1},
      {future, "TXFF4.TW", 1}, {future, "TXF06", 0}, {future, "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.symbol->IsCode(c.text), c.expected) << c.text;
    EXPECT_EQ(is_code(c.symbol, c.text), c.expected) << c.text;
  }

  // Reserved slots keep their places and answer nothing.
  EXPECT_EQ(stock->ReservedA(), 0);
  EXPECT_EQ(stock->ReservedB(), 0);
  EXPECT_EQ(stock->ReservedC(), 0);
  // Returns nothing, so the check is merely that the call comes back.
  stock->ReservedD();
  EXPECT_EQ(VtableEntry<std::int32_t (*)(void*)>(stock, 11)(stock), 0);
  EXPECT_EQ(VtableEntry<std::int32_t (*)(void*)>(stock, 14)(stock), 0);
  EXPECT_EQ(stock->CreateReservedA(1, 2), nullptr);
  EXPECT_EQ(stock->CreateReservedB(1, 2, 3), nullptr);

  // Lot sizes: a period of its own, the any-period value, and a period outside 1..16 mapped to 0.
  auto lot_size = VtableEntry<std::int32_t (*)(void*, std::int32_t)>(stock, 28);
  // Period 8 answers its own 2000. Period 0 answers 1000, and so does period 40, which lies
  // outside 1..16 and is looked up as 0.
  EXPECT_EQ(lot_size(stock, 8), abi_feed::kStockDayLotSize);
  EXPECT_EQ(stock->GetLotSize(8), abi_feed::kStockDayLotSize);
  EXPECT_EQ(stock->GetLotSize(0), abi_feed::kStockLotSize);
  EXPECT_EQ(stock->GetLotSize(40), abi_feed::kStockLotSize);

  stock->Release();
  // One handle is left because the future is still open; it is closed below through slot 0 to
  // cover the other way of releasing.
  EXPECT_EQ(abi_feed::OpenHandles(), 1);
  VtableEntry<void (*)(void*)>(future, 0)(future);
  EXPECT_EQ(abi_feed::OpenHandles(), 0);
}

// Every subscription slot of the symbol called by position, one step after another, with the
// subscriptions the proxy counts after each: ticks and histories are subscribed once per kind and
// period, while every path through the quote subscription adds or removes it as often as it runs.
TEST_F(AbiHostTest, SubscriptionSlotsByPosition) {
  INQSymbol* stock = service_->CreateSymbol(abi_feed::kStockCode);
  ASSERT_NE(stock, nullptr);
  // Chooses the function type a slot is cast to. It has to match the operation's real parameter
  // list, since a call through the wrong type is undefined behaviour.
  enum Arity { kNone, kOne, kTwo };
  struct Step {
    const char* name;
    int slot;
    Arity arity;
    // Arguments a step's arity does not use are written as 0 and are not passed.
    std::int32_t a, b;
    std::int32_t result;
    int quote, tick, hist1, hist8, minute;  // counts afterwards (tick kind 1, periods 1 and 8)
  };
  // The steps build on each other, so their order matters and a new step changes the counts of
  // those after it. The first three raise the quote count to 1, 2 and 3 while the tick count stays
  // at 1, even though the third returns 0. The three removals bring it down to 2, 1 and 0 in the
  // same way. Subscribe(1, 8) counts three quotes, one tick, one history and one minute
  // subscription, and Unsubscribe(1, 8) takes them back together.
  const Step steps[] = {
      {"AddTick(1)", 5, kOne, 1, 0, 1, 1, 1, 0, 0, 0},
      {"AddTick(1) again", 5, kOne, 1, 0, 1, 2, 1, 0, 0, 0},
      {"AddTick of a kind not listed", 5, kOne, 3, 0, 0, 3, 1, 0, 0, 0},
      {"RemoveTick(1)", 6, kOne, 1, 0, 1, 2, 0, 0, 0, 0},
      {"RemoveTick(1) again", 6, kOne, 1, 0, 0, 1, 0, 0, 0, 0},
      {"RemoveTick of a kind not listed", 6, kOne, 3, 0, 0, 0, 0, 0, 0, 0},
      {"AddHistData(8)", 7, kOne, 8, 0, 1, 0, 0, 0, 1, 0},
      {"AddHistData(8) again", 7, kOne, 8, 0, 1, 0, 0, 0, 1, 0},
      {"AddHistData(17)", 7, kOne, 17, 0, 0, 0, 0, 0, 1, 0},
      {"RemoveHistData(8)", 8, kOne, 8, 0, 1, 0, 0, 0, 0, 0},
      {"RemoveHistData(8) again", 8, kOne, 8, 0, 0, 0, 0, 0, 0, 0},
      {"Subscribe(1, 1)", 9, kTwo, 1, 1, 1, 2, 1, 1, 0, 0},
      {"Unsubscribe(1, 1)", 10, kTwo, 1, 1, 1, 0, 0, 0, 0, 0},
      {"Subscribe(1, 8): minute data", 9, kTwo, 1, 8, 1, 3, 1, 0, 1, 1},
      {"Unsubscribe(1, 8)", 10, kTwo, 1, 8, 1, 0, 0, 0, 0, 0},
      {"AddMinData", 22, kNone, 0, 0, 1, 2, 1, 0, 0, 1},
      {"RemoveMinData", 23, kNone, 0, 0, 1, 0, 0, 0, 0, 0},
      {"AddQuoteAndTick(1)", 25, kOne, 1, 0, 1, 2, 1, 0, 0, 0},
      {"RemoveQuoteAndTick(1)", 26, kOne, 1, 0, 1, 0, 0, 0, 0, 0},
      {"AddQuoteAndTick of a kind not listed", 25, kOne, 3, 0, 0, 2, 0, 0, 0, 0},
      {"RemoveQuoteAndTick of a kind not listed", 26, kOne, 3, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // No step expects -1, so a step whose arity had no case below would fail and not pass by
    // chance.
    std::int32_t result = -1;
    switch (step.arity) {
      case kNone:
        result = VtableEntry<std::int32_t (*)(void*)>(stock, step.slot)(stock);
        break;
      case kOne:
        result =
            VtableEntry<std::int32_t (*)(void*, std::int32_t)>(stock, step.slot)(stock, step.a);
        break;
      case kTwo:
        result = VtableEntry<std::int32_t (*)(void*, std::int32_t, std::int32_t)>(stock, step.slot)(
            stock, step.a, step.b);
        break;
    }
    EXPECT_EQ(result, step.result);
    EXPECT_EQ(abi_feed::QuoteSubscriptions(abi_feed::kStockCode), step.quote);
    EXPECT_EQ(abi_feed::TickSubscriptions(abi_feed::kStockCode, 1), step.tick);
    EXPECT_EQ(abi_feed::HistSubscriptions(abi_feed::kStockCode, 1), step.hist1);
    EXPECT_EQ(abi_feed::HistSubscriptions(abi_feed::kStockCode, 8), step.hist8);
    // Comparing the five counts after each step shows the step that went wrong, where a check at
    // the end could miss errors that cancel out.
    EXPECT_EQ(abi_feed::MinSubscriptions(abi_feed::kStockCode), step.minute);
  }
  // A repeated add reaches the proxy once; a kind the symbol does not list never does.
  EXPECT_EQ(abi_feed::ProxyCalls("NQSymbolAddTick"), 5);
  EXPECT_EQ(abi_feed::ProxyCalls("NQSymbolRemoveTick"), 5);
  // One call each from AddHistData(8), Subscribe(1, 1) and Subscribe(1, 8). The repeated add and
  // the period 17 do not get this far.
  EXPECT_EQ(abi_feed::ProxyCalls("NQSymbolAddHistData"), 3);
  // Once from Subscribe(1, 8) and once from AddMinData. Subscribe(1, 1) does not ask for minute
  // data.
  EXPECT_EQ(abi_feed::ProxyCalls("NQSymbolAddMinData"), 2);
  stock->Release();
  EXPECT_EQ(abi_feed::OpenHandles(), 0);
}

// The quote snapshot made by the symbol's slot 16, each of its slots called by position.
TEST_F(AbiHostTest, QuoteSnapshotSlotsByPosition) {
  INQSymbol* stock = service_->CreateSymbol(abi_feed::kStockCode);
  ASSERT_NE(stock, nullptr);
  void* quote = VtableEntry<void* (*)(void*)>(stock, 16)(stock);
  ASSERT_NE(quote, nullptr);
  // For slots that take nothing but the object and return an integer; slots with more parameters
  // get their own function pointer below.
  const auto int_slot = [quote](int slot) {
    return VtableEntry<std::int32_t (*)(void*)>(quote, slot)(quote);
  };
  const auto refresh = VtableEntry<std::int32_t (*)(void*, std::int32_t)>(quote, 3);
  const auto value = VtableEntry<std::int32_t (*)(void*, std::int32_t)>(quote, 4);

  EXPECT_EQ(int_slot(0), 0);
  EXPECT_EQ(int_slot(2), 0);
  EXPECT_EQ(value(quote, NQService::QuoteField::kTimeStamp), NO_VALUE);  // nothing fetched yet
  const std::int64_t stamp = NQService::testing_support::TaipeiStamp(2024, 1, 9, 10, 0);
  abi_feed::SetStockQuote(static_cast<std::int32_t>(stamp), 5800, 5900, 5700, 5850, 2500);
  // Taken before the refresh, so the check measures the difference and does not depend on quotes
  // fetched earlier.
  const int fetches = abi_feed::ProxyCalls("NQGetSymbolQuote");
  EXPECT_EQ(refresh(quote, 1), 1);
  EXPECT_EQ(abi_feed::ProxyCalls("NQGetSymbolQuote"), fetches + 1);
  struct Case {
    std::int32_t field, value;
  };
  // Fields are asked for by number, the way a caller without the named constants would do it.
  // Prices are whole numbers with the stock's two decimals left in, so 5850 stands for 58.50. The
  // unknown field 9999 gives NO_VALUE and no error.
  const Case fields[] = {
      {3, static_cast<std::int32_t>(stamp)},
      {7, 5800},
      {8, 5900},
      {9, 5700},
      {52, 2500},
      {48, 5850},  // not in the quote record: read from the tick record the quote carries
      {9999, NO_VALUE},
  };
  for (const Case& c : fields) EXPECT_EQ(value(quote, c.field), c.value) << c.field;

  // Slot 5 does nothing: no proxy call, the same values.
  VtableEntry<void (*)(void*, std::int32_t, std::int32_t)>(quote, 5)(quote, 7, 9);
  // Still the single fetch made by the refresh: reading values took none either.
  EXPECT_EQ(abi_feed::ProxyCalls("NQGetSymbolQuote"), fetches + 1);
  for (const Case& c : fields) EXPECT_EQ(value(quote, c.field), c.value) << c.field;

  // A newer quote reaches the snapshot only through slot 3.
  abi_feed::SetStockQuote(static_cast<std::int32_t>(stamp + 60), 5800, 5950, 5700, 5940, 2600);
  // The store already holds 2600, but the snapshot keeps the values of its last refresh.
  EXPECT_EQ(value(quote, NQService::QuoteField::kTotalVolume), 2500);
  EXPECT_EQ(refresh(quote, 1), 1);
  EXPECT_EQ(value(quote, NQService::QuoteField::kTotalVolume), 2600);
  // Comes from the second tick that SetStockQuote appended, so the refresh renews the carried tick
  // together with the quote record.
  EXPECT_EQ(value(quote, NQService::QuoteField::kLast), 5940);
  // Views are released before the symbol that made them, here and in the tests below.
  VtableEntry<void (*)(void*)>(quote, 1)(quote);  // Release
  stock->Release();
  EXPECT_EQ(abi_feed::OpenHandles(), 0);
}

// The same read for a bare record pointer, for the minute, history and bar records checked below.
std::int32_t Int32At(const std::uint8_t* record, int offset) {
  std::int32_t v;
  std::memcpy(&v, record + offset, sizeof v);
  return v;
}

// Record fields need not lie on an eight-byte boundary, hence the copy.
double DoubleAt(const std::uint8_t* record, int offset) {
  double v;
  std::memcpy(&v, record + offset, sizeof v);
  return v;
}

// The tick data view of the future's tick kind 1, every slot called by position.
TEST_F(AbiHostTest, TickDataSlotsByPosition) {
  INQSymbol* future = service_->CreateSymbol(abi_feed::kFutureCode);
  ASSERT_NE(future, nullptr);
  void* view =
      VtableEntry<void* (*)(void*, std::int32_t)>(future, 17)(future, NQService::TickKind::kTrades);
  ASSERT_NE(view, nullptr);
  const auto int_slot = [view](int slot) {
    return VtableEntry<std::int32_t (*)(void*)>(view, slot)(view);
  };
  const auto value = VtableEntry<std::int32_t (*)(void*, std::int32_t, std::int32_t)>(view, 5);
  const auto refresh = VtableEntry<void (*)(void*, std::int32_t, std::int32_t)>(view, 8);

  EXPECT_EQ(int_slot(0), 0);
  EXPECT_EQ(int_slot(2), 1);  // the tick kind
  EXPECT_EQ(int_slot(3), 0);
  EXPECT_EQ(int_slot(4), 0);  // nothing fetched yet
  // Asking for a record of an empty view gives NO_VALUE, so a caller need not check the count
  // first.
  EXPECT_EQ(value(view, 0, NQService::TickField::kPrice), NO_VALUE);
  VtableEntry<void (*)(void*, std::int32_t, std::int32_t, std::int32_t)>(view, 6)(view, 1, 2, 3);
  VtableEntry<void (*)(void*, std::int32_t)>(view, 7)(view, 2);
  // Exactly one call, made by slot 7; the reserved slot 6 before it added none.
  EXPECT_EQ(abi_feed::ProxyCalls("NQSymbolUpdateData"), 1);

  // Starting from record 0 fetches the five ticks that DefineSymbols stored.
  refresh(view, 0, 0);
  ASSERT_EQ(int_slot(4), abi_feed::kFutureTicks);
  // Ticks count from 1 and records from 0. Record 0 has time 32401, price 17003 and volume 1, and
  // record 4 has 32405, 17015 and 5.
  for (std::int32_t n = 1; n <= abi_feed::kFutureTicks; ++n) {
    EXPECT_EQ(value(view, n - 1, NQService::TickField::kTime), abi_feed::TickTime(n));
    EXPECT_EQ(value(view, n - 1, NQService::TickField::kPrice), abi_feed::TickPrice(n));
    EXPECT_EQ(value(view, n - 1, NQService::TickField::kVolume), abi_feed::TickVolume(n));
  }
  // Index 5 is one past the last record and answers like an empty view.
  EXPECT_EQ(value(view, abi_feed::kFutureTicks, NQService::TickField::kPrice), NO_VALUE);

  // Incremental: only the new records are asked for.
  abi_feed::AppendFutureTicks(abi_feed::kFutureTicks + 1, abi_feed::kFutureTicks + 2);
  const int fetches = abi_feed::ProxyCalls("NQGetSymbolTick");
  // Starts at record 5, the first one the view lacks. Ticks 6 and 7 arrive in a single fetch, the
  // count becomes 7, and record 6 reads the price 17021.
  refresh(view, abi_feed::kFutureTicks, 1);
  EXPECT_EQ(abi_feed::ProxyCalls("NQGetSymbolTick"), fetches + 1);
  EXPECT_EQ(int_slot(4), abi_feed::kFutureTicks + 2);
  EXPECT_EQ(value(view, abi_feed::kFutureTicks + 1, NQService::TickField::kPrice),
            abi_feed::TickPrice(abi_feed::kFutureTicks + 2));

  EXPECT_EQ(int_slot(9), 0);  // Reset
  EXPECT_EQ(int_slot(4), 0);
  // Filled again after the reset, so that clearing the buffer has something to remove.
  refresh(view, 0, 0);
  EXPECT_EQ(VtableEntry<std::int32_t (*)(void*, std::int32_t)>(view, 10)(view, 3), 1);
  // One call in total, so the reset above emptied the view without clearing the proxy's buffer.
  EXPECT_EQ(abi_feed::ProxyCalls("NQSymbolClearBuffer"), 1);
  EXPECT_EQ(value(view, 0, NQService::TickField::kPrice), NO_VALUE);
  VtableEntry<void (*)(void*)>(view, 1)(view);  // Release

  // A tick kind the symbol does not list gives a view that never holds anything.
  INQTickData* other = future->CreateTickData(2);
  ASSERT_NE(other, nullptr);
  other->Refresh(0, 0);
  EXPECT_EQ(other->GetCount(), 0);
  other->Release();
  future->Release();
  EXPECT_EQ(abi_feed::OpenHandles(), 0);
}

// The raw tick buffer of the future's tick kind 1 (one minute of ticks: one bar), every slot
// called by position; the dump runs with a temporary folder as the current directory.
TEST_F(AbiHostTest, TickBufferSlotsByPosition) {
  INQSymbol* future = service_->CreateSymbol(abi_feed::kFutureCode);
  ASSERT_NE(future, nullptr);
  const auto create = VtableEntry<void* (*)(void*, std::int32_t)>(future, 24);
  // Kind 54 is refused outright, unlike kind 2 at the end of this test, which gets a buffer that
  // stays empty.
  EXPECT_EQ(create(future, 54), nullptr);
  void* buffer = create(future, 1);
  ASSERT_NE(buffer, nullptr);
  const auto int_slot = [buffer](int slot) {
    return VtableEntry<std::int32_t (*)(void*)>(buffer, slot)(buffer);
  };
  const auto value = VtableEntry<std::int32_t (*)(void*, std::int32_t, std::int32_t)>(buffer, 3);
  const auto refresh = VtableEntry<std::int32_t (*)(void*, std::int32_t, std::int32_t)>(buffer, 4);

  EXPECT_EQ(int_slot(0), 0);
  EXPECT_EQ(int_slot(2), 0);  // nothing fetched yet
  EXPECT_EQ(value(buffer, 0, NQService::TickField::kPrice), NO_VALUE);
  // Runs before the current directory is changed. With no bars the answer is 0.
  EXPECT_EQ(int_slot(9), 0);  // nothing to dump

  EXPECT_EQ(refresh(buffer, 0, 0), 1);
  // The five ticks have times 32401 to 32405, within the one minute that begins at 32400, so they
  // fold into a single bar. That bar shows the time and price of the newest tick, 32405 and 17015.
  ASSERT_EQ(int_slot(2), 1);
  EXPECT_EQ(value(buffer, 0, NQService::TickField::kTime),
            abi_feed::TickTime(abi_feed::kFutureTicks));
  EXPECT_EQ(value(buffer, 0, NQService::TickField::kPrice),
            abi_feed::TickPrice(abi_feed::kFutureTicks));
  EXPECT_EQ(value(buffer, 1, NQService::TickField::kPrice), NO_VALUE);

  // Incremental: one fetch of the new records, folded into the open bar.
  abi_feed::AppendFutureTicks(abi_feed::kFutureTicks + 1, abi_feed::kFutureTicks + 2);
  const int fetches = abi_feed::ProxyCalls("NQGetSymbolTick");
  // Ticks 6 and 7 have times 32406 and 32407 and belong to the same minute. The count therefore
  // stays at 1 while the bar's price moves on to 17021.
  EXPECT_EQ(refresh(buffer, abi_feed::kFutureTicks, 1), 1);
  EXPECT_EQ(abi_feed::ProxyCalls("NQGetSymbolTick"), fetches + 1);
  EXPECT_EQ(int_slot(2), 1);
  EXPECT_EQ(value(buffer, 0, NQService::TickField::kPrice),
            abi_feed::TickPrice(abi_feed::kFutureTicks + 2));

  const int quotes = abi_feed::ProxyCalls("NQGetSymbolQuote");
  // Goes through the quote fetch and not the tick fetch, which the difference in calls confirms.
  EXPECT_EQ(int_slot(5), 1);  // RefreshQuote
  EXPECT_EQ(abi_feed::ProxyCalls("NQGetSymbolQuote"), quotes + 1);
  VtableEntry<void (*)(void*, std::int32_t)>(buffer, 8)(buffer, 2);
  EXPECT_EQ(abi_feed::ProxyCalls("NQSymbolUpdateData"), 1);

  // Record kind 10 prints no lines: Dump makes the folder Log and no file.
  std::string folder = (std::filesystem::temp_directory_path() / "nqabi-XXXXXX").string();
  // mkdtemp replaces the six X characters in the string itself, so folder holds the real name from
  // here on.
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::filesystem::path previous = std::filesystem::current_path();
  // The current directory belongs to the whole process, so it is put back right after the dump.
  // The dump is checked with EXPECT, because an ASSERT that failed would leave the test before the
  // restoring line.
  std::filesystem::current_path(folder);
  EXPECT_EQ(int_slot(9), 1);
  std::filesystem::current_path(previous);
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/Log"));
  // Checked after the directory was restored, which works because folder is an absolute path.
  EXPECT_TRUE(std::filesystem::is_empty(folder + "/Log"));
  std::filesystem::remove_all(folder);

  EXPECT_EQ(int_slot(6), 0);  // Reset
  EXPECT_EQ(int_slot(2), 0);
  // The reset dropped the bars, and a refresh from 0 builds them again. Clearing below must then
  // empty the buffer a second time, this time with one call to the proxy.
  EXPECT_EQ(refresh(buffer, 0, 0), 1);
  EXPECT_EQ(VtableEntry<std::int32_t (*)(void*, std::int32_t)>(buffer, 7)(buffer, 3), 1);
  EXPECT_EQ(abi_feed::ProxyCalls("NQSymbolClearBuffer"), 1);
  EXPECT_EQ(int_slot(2), 0);
  VtableEntry<void (*)(void*)>(buffer, 1)(buffer);  // Release

  // A tick kind the symbol does not list: the buffer is made but never starts a refresh.
  INQTickBuffer* other = future->CreateTickBuffer(2);
  ASSERT_NE(other, nullptr);
  // Returns 0, where the same call on tick kind 1 returned 1, so the result tells a caller that
  // nothing was started.
  EXPECT_EQ(other->Refresh(0, 0), 0);
  EXPECT_EQ(other->GetCount(), 0);
  other->Release();
  future->Release();
  EXPECT_EQ(abi_feed::OpenHandles(), 0);
}

TEST_F(AbiHostTest, MinTickSlotsByPosition) {
  INQSymbol* stock = service_->CreateSymbol(abi_feed::kStockCode);
  ASSERT_NE(stock, nullptr);
  // Slot 21 takes no tick kind or period, unlike the slots that create the other views.
  void* view = VtableEntry<void* (*)(void*)>(stock, 21)(stock);
  ASSERT_NE(view, nullptr);
  const auto int_slot = [view](int slot) {
    return VtableEntry<std::int32_t (*)(void*)>(view, slot)(view);
  };
  const auto record = VtableEntry<const NQMinTickRecord* (*)(void*, std::int32_t)>(view, 3);

  EXPECT_EQ(int_slot(0), 0);
  EXPECT_EQ(int_slot(2), 0);  // nothing readable before a refresh
  // An index without a record gives a null pointer here, not NO_VALUE, so a host must check before
  // it reads the bytes.
  EXPECT_EQ(record(view, 0), nullptr);
  EXPECT_EQ(int_slot(5), 1);  // RefreshAll
  ASSERT_EQ(int_slot(2), abi_feed::kStockMinutes);
  for (std::int32_t n = 1; n <= abi_feed::kStockMinutes; ++n) {
    // Minute n is record n - 1. Minute 4 reads time 32580, open 5804, high 5809, low 5799, close
    // 5806 and volume 40.
    const NQMinTickRecord* r = record(view, n - 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Int32At(r->bytes, NQMinTickRecord::kTime), 32400 + 60 * (n - 1));
    EXPECT_EQ(Int32At(r->bytes, NQMinTickRecord::kOpen), 5800 + n);
    EXPECT_EQ(Int32At(r->bytes, NQMinTickRecord::kHigh), 5805 + n);
    EXPECT_EQ(Int32At(r->bytes, NQMinTickRecord::kLow), 5795 + n);
    EXPECT_EQ(Int32At(r->bytes, NQMinTickRecord::kClose), 5802 + n);
    EXPECT_EQ(Int32At(r->bytes, NQMinTickRecord::kVolume), 10 * n);
  }
  EXPECT_EQ(record(view, abi_feed::kStockMinutes), nullptr);

  // The text answered by the update-range query decides the result of Refresh: "3,2" gives 1 and
  // "0,0" further down gives 0.
  abi_feed::SetStockMinuteRange("3,2");
  EXPECT_EQ(VtableEntry<std::int32_t (*)(void*, std::int32_t, std::int32_t)>(view, 4)(view, 0, 1),
            1);
  // Still four records, so refreshing a part of the minutes did not add them a second time.
  EXPECT_EQ(int_slot(2), abi_feed::kStockMinutes);
  abi_feed::SetStockMinuteRange("0,0");
  EXPECT_EQ(VtableEntry<std::int32_t (*)(void*, std::int32_t, std::int32_t)>(view, 4)(view, 0, 1),
            0);

  // After a reset the view answers as it did before its first refresh.
  VtableEntry<void (*)(void*)>(view, 6)(view);  // Reset
  EXPECT_EQ(int_slot(2), 0);
  EXPECT_EQ(record(view, 0), nullptr);
  VtableEntry<void (*)(void*)>(view, 1)(view);
  stock->Release();
}

TEST_F(AbiHostTest, HistDataSlotsByPosition) {
  INQSymbol* stock = service_->CreateSymbol(abi_feed::kStockCode);
  ASSERT_NE(stock, nullptr);
  const auto create = VtableEntry<void* (*)(void*, std::int32_t)>(stock, 20);
  void* bars = create(stock, 8);
  ASSERT_NE(bars, nullptr);
  // Takes the view as a parameter, since this test reads both a bar view and a tick view.
  const auto int_slot = [](void* view, int slot) {
    return VtableEntry<std::int32_t (*)(void*)>(view, slot)(view);
  };
  // Slot 11 takes five integers after the object. The date and the count vary here, and the three
  // between them stay 0.
  const auto fetch = [](void* view, std::int32_t date, std::int32_t count) {
    VtableEntry<void (*)(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                         std::int32_t)>(view, 11)(view, date, 0, 0, 0, count);
  };
  const auto bar = VtableEntry<const NQHistBarRecord* (*)(void*, std::int32_t)>(bars, 9);
  const auto tick = VtableEntry<const NQHistTickRecord* (*)(void*, std::int32_t)>(bars, 10);

  EXPECT_EQ(int_slot(bars, 0), 0);
  // The acknowledged date can be read before a fetch, while the first, last and requested dates
  // and the count below are still 0.
  EXPECT_EQ(int_slot(bars, 2), abi_feed::kStockAckDate);
  EXPECT_EQ(int_slot(bars, 3), 0);
  EXPECT_EQ(int_slot(bars, 4), 8);
  EXPECT_EQ(int_slot(bars, 5), 0);
  EXPECT_EQ(int_slot(bars, 6), 0);
  EXPECT_EQ(int_slot(bars, 7), 0);
  EXPECT_EQ(int_slot(bars, 8), 0);
  fetch(bars, 20240102, 0);
  // Asking for 20240102 gives the three stored bars, also the ones dated before and after it.
  ASSERT_EQ(int_slot(bars, 8), abi_feed::kStockBars);
  EXPECT_EQ(int_slot(bars, 5), 20240101);
  // The last bar is dated 20240103, but the acknowledged date 20240108 is later and is the one
  // reported.
  EXPECT_EQ(int_slot(bars, 6), abi_feed::kStockAckDate);  // later than the last bar
  EXPECT_EQ(int_slot(bars, 7), 20240102);
  for (std::int32_t i = 0; i < abi_feed::kStockBars; ++i) {
    const NQHistBarRecord* r = bar(bars, i);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Int32At(r->bytes, NQHistBarRecord::kDate), 20240101 + i);
    // Exact comparison is fine for these values: 58.5, 59.5 and 60.5 have exact binary forms, and
    // so do the quarter prices of the ticks below.
    EXPECT_EQ(DoubleAt(r->bytes, NQHistBarRecord::kClose), 58.5 + i);
  }
  EXPECT_EQ(bar(bars, abi_feed::kStockBars), nullptr);
  // A day view has bar records, so its tick accessor gives null even for an index within the
  // count. The period 1 view below behaves the other way round.
  EXPECT_EQ(tick(bars, 0), nullptr);
  VtableEntry<void (*)(void*)>(bars, 1)(bars);

  void* ticks = create(stock, 1);
  ASSERT_NE(ticks, nullptr);
  fetch(ticks, 20240105, 0);
  ASSERT_EQ(int_slot(ticks, 8), abi_feed::kStockHistTicks);
  for (std::int32_t i = 0; i < abi_feed::kStockHistTicks; ++i) {
    const NQHistTickRecord* r =
        VtableEntry<const NQHistTickRecord* (*)(void*, std::int32_t)>(ticks, 10)(ticks, i);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(DoubleAt(r->bytes, NQHistTickRecord::kPrice), 58.25 + i);
  }
  EXPECT_EQ(VtableEntry<const NQHistBarRecord* (*)(void*, std::int32_t)>(ticks, 9)(ticks, 0),
            nullptr);
  EXPECT_EQ(int_slot(ticks, 6), 20240105);  // period 1: the last record's date
  VtableEntry<void (*)(void*)>(ticks, 1)(ticks);
  stock->Release();
}

// Bar series created by the symbol's slot 27, every slot of theirs called by position.
TEST_F(AbiHostTest, BarSeriesSlotsByPosition) {
  struct Case {
    const char* name;
    long slot;
    long expected;
  };
  // Checked here with the calls to the same interface; the large slot table above does not list
  // it.
  const Case slots[] = {
      {"ReservedA", SlotOf(&INQBarSeries::ReservedA), 0},
      {"Release", SlotOf(&INQBarSeries::Release), 1},
      {"GetKind", SlotOf(&INQBarSeries::GetKind), 2},
      {"GetCount", SlotOf(&INQBarSeries::GetCount), 3},
      {"GetHistoryCount", SlotOf(&INQBarSeries::GetHistoryCount), 4},
      {"GetBars", SlotOf(&INQBarSeries::GetBars), 5},
      {"GetBarArray", SlotOf(&INQBarSeries::GetBarArray), 6},
      {"Update", SlotOf(&INQBarSeries::Update), 7},
      {"LoadHistory", SlotOf(&INQBarSeries::LoadHistory), 8},
      {"Rebuild", SlotOf(&INQBarSeries::Rebuild), 9},
      {"FindBar", SlotOf(&INQBarSeries::FindBar), 10},
      {"ReloadMinutes", SlotOf(&INQBarSeries::ReloadMinutes), 11},
  };
  for (const Case& c : slots) EXPECT_EQ(c.slot, c.expected) << "INQBarSeries::" << c.name;

  using CreateFn = void* (*)(void*, std::int32_t, std::int32_t);
  using IntFn = std::int32_t (*)(void*);
  using PointerFn = const void* (*)(void*);
  // The lambdas take the series as a parameter, as the test goes through a day, a minute and a
  // tick series.
  const auto int_slot = [](void* series, int slot) {
    return VtableEntry<IntFn>(series, slot)(series);
  };
  const auto update = [](void* series, std::int32_t a, std::int32_t b) {
    VtableEntry<void (*)(void*, std::int32_t, std::int32_t)>(series, 7)(series, a, b);
  };
  const auto load_history = [](void* series) {
    VtableEntry<void (*)(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                         std::int32_t)>(series, 8)(series, 0, 0, -1, -1, 0);
  };
  // For the slots that return nothing: 1 Release, 9 Rebuild and 11 ReloadMinutes.
  const auto plain_slot = [](void* series, int slot) {
    VtableEntry<void (*)(void*)>(series, slot)(series);
  };

  // Day bars of the stock: its history, then today's bar from the quote.
  INQSymbol* stock = service_->CreateSymbol(abi_feed::kStockCode);
  ASSERT_NE(stock, nullptr);
  void* days = VtableEntry<CreateFn>(stock, 27)(stock, NQService::TickKind::kTrades,
                                                NQService::Period::kDay);
  ASSERT_NE(days, nullptr);
  EXPECT_EQ(int_slot(days, 0), 0);
  // The kind of a series is its period, here 8 for day bars and 2 for the minute bars further
  // down.
  EXPECT_EQ(int_slot(days, 2), 8);
  EXPECT_EQ(int_slot(days, 3), 0);
  // An empty series has no array to point at, so a host must check the pointer or the count before
  // reading.
  EXPECT_EQ(VtableEntry<PointerFn>(days, 5)(days), nullptr);
  load_history(days);
  ASSERT_EQ(int_slot(days, 4), abi_feed::kStockBars);
  ASSERT_EQ(int_slot(days, 3), abi_feed::kStockBars);
  const auto* bars = static_cast<const std::uint8_t*>(VtableEntry<PointerFn>(days, 5)(days));
  ASSERT_NE(bars, nullptr);
  // Both slots hand out the same address.
  EXPECT_EQ(VtableEntry<PointerFn>(days, 6)(days), bars);
  for (std::int32_t i = 0; i < abi_feed::kStockBars; ++i) {
    // Bars lie back to back, and a reader moves on by kSize bytes for each.
    const std::uint8_t* bar = bars + i * NQHistBarRecord::kSize;
    EXPECT_EQ(Int32At(bar, NQHistBarRecord::kDate), 20240101 + i);
    EXPECT_EQ(DoubleAt(bar, NQHistBarRecord::kClose), 58.5 + i);
  }
  // Half past midnight in Taipei, the zone the host pins: still 2024-01-08 in most other zones.
  abi_feed::SetStockQuote(
      static_cast<std::int32_t>(NQService::testing_support::TaipeiStamp(2024, 1, 9, 0, 30)), 5800,
      5900, 5700, 5850, 2500);
  update(days, 0, 0);
  // The quote's date, 20240109, is not among the loaded days, so the update adds a fourth bar. The
  // history count stays at 3 because it leaves out the bar made from the quote.
  ASSERT_EQ(int_slot(days, 3), abi_feed::kStockBars + 1);
  EXPECT_EQ(int_slot(days, 4), abi_feed::kStockBars);
  // Asked for again after the update: the series has grown, and the pointer read earlier need not
  // be the array any more.
  bars = static_cast<const std::uint8_t*>(VtableEntry<PointerFn>(days, 5)(days));
  const std::uint8_t* today = bars + abi_feed::kStockBars * NQHistBarRecord::kSize;
  // 00:30 in Taipei on the 9th is 16:30 UTC on the 8th, so working out the date in UTC would give
  // 20240108.
  EXPECT_EQ(Int32At(today, NQHistBarRecord::kDate), 20240109);
  // Prices are scaled by the stock's two decimals on the way into a bar, 5850 becoming 58.5. The
  // volume of 2500 is taken over unscaled.
  EXPECT_EQ(DoubleAt(today, NQHistBarRecord::kClose), 58.5);
  EXPECT_EQ(DoubleAt(today, NQHistBarRecord::kOpen), 58.0);
  EXPECT_EQ(DoubleAt(today, NQHistBarRecord::kHigh), 59.0);
  EXPECT_EQ(DoubleAt(today, NQHistBarRecord::kLow), 57.0);
  EXPECT_EQ(DoubleAt(today, NQHistBarRecord::kVolume), 2500.0);
  const auto find = VtableEntry<std::int32_t (*)(void*, std::int32_t, std::int32_t)>(days, 10);
  // The result is an index: 20240102 is bar 1 and today's date is bar 3. A date after the last bar
  // gives the count, 4, so a host must compare the result with the count before using it.
  EXPECT_EQ(find(days, 20240102, 0), 1);
  EXPECT_EQ(find(days, 20240109, 0), abi_feed::kStockBars);
  EXPECT_EQ(find(days, 20240110, 0), abi_feed::kStockBars + 1);
  plain_slot(days, 9);  // Rebuild
  // Rebuilding keeps the three loaded days and today's bar; nothing is lost or doubled.
  EXPECT_EQ(int_slot(days, 3), abi_feed::kStockBars + 1);
  plain_slot(days, 11);  // ReloadMinutes: nothing for a day series
  EXPECT_EQ(int_slot(days, 3), abi_feed::kStockBars + 1);
  plain_slot(days, 1);  // Release

  // Minute bars of the stock from its minutes, dropped and rebuilt.
  void* minutes = VtableEntry<CreateFn>(stock, 27)(stock, NQService::TickKind::kTrades,
                                                   NQService::Period::kMinute1);
  ASSERT_NE(minutes, nullptr);
  EXPECT_EQ(int_slot(minutes, 2), 2);
  plain_slot(minutes, 9);  // Rebuild: the newest minute, 09:03:00, is in the day's fourth bar
  ASSERT_EQ(int_slot(minutes, 3), 4);
  // LoadHistory was not called on this series, so its four bars come from the stock's minutes.
  EXPECT_EQ(int_slot(minutes, 4), 0);
  bars = static_cast<const std::uint8_t*>(VtableEntry<PointerFn>(minutes, 5)(minutes));
  // Bars write the time as digits of hours, minutes and seconds, while the minute records count
  // seconds: 32400 becomes 90000.
  EXPECT_EQ(Int32At(bars, NQHistBarRecord::kTime), 90000);
  // Minute 1 closes at 5802 + 1 = 5803, which is 58.03 with two decimals. That number has no exact
  // double, so the equality holds when the service yields the double nearest to it, as dividing
  // 5803 by 100.0 does.
  EXPECT_EQ(DoubleAt(bars, NQHistBarRecord::kClose), 58.03);  // minute 1's close
  plain_slot(minutes, 11);
  // Reloading drops the minute bars, while the day series above kept its bars through the same
  // call.
  EXPECT_EQ(int_slot(minutes, 3), 0);
  plain_slot(minutes, 1);
  stock->Release();

  // Tick bars of the future: one per tick.
  INQSymbol* future = service_->CreateSymbol(abi_feed::kFutureCode);
  ASSERT_NE(future, nullptr);
  void* ticks = VtableEntry<CreateFn>(future, 27)(future, NQService::TickKind::kTrades,
                                                  NQService::Period::kTicks);
  ASSERT_NE(ticks, nullptr);
  // The store holds no history for the future, so the five bars counted below come from the ticks
  // picked up by the update.
  load_history(ticks);
  update(ticks, 1, 0);
  ASSERT_EQ(int_slot(ticks, 3), abi_feed::kFutureTicks);
  bars = static_cast<const std::uint8_t*>(VtableEntry<PointerFn>(ticks, 5)(ticks));
  for (std::int32_t n = 1; n <= abi_feed::kFutureTicks; ++n) {
    // A series of period 1 holds tick records, so the step between bars is the size of
    // NQHistTickRecord and not of NQHistBarRecord.
    const std::uint8_t* bar = bars + (n - 1) * NQHistTickRecord::kSize;
    // The future has no decimals, so its prices pass unscaled: tick 1 reads 17003.
    EXPECT_EQ(DoubleAt(bar, NQHistTickRecord::kPrice), abi_feed::TickPrice(n));
    EXPECT_EQ(DoubleAt(bar, NQHistTickRecord::kVolume), abi_feed::TickVolume(n));
  }
  // A period outside 1..16 names no bars: no series.
  for (const std::int32_t period : {0, 17, 40, -5}) {
    EXPECT_EQ(VtableEntry<CreateFn>(future, 27)(future, 1, period), nullptr) << period;
  }
  plain_slot(ticks, 1);
  future->Release();
  EXPECT_EQ(abi_feed::OpenHandles(), 0);
}

// A host component listening to UI events; records which slot was reached with what.
class RecordingUIObserver final : public INQUIObserver {
 public:
  // One call as it arrived. The items are copied out, so the test can look at them after the call
  // has returned, while the event is kept as a bare pointer to compare addresses.
  struct Hit {
    Hit(int s, void* e, std::vector<NQNotifyItem> i = {}, std::int32_t c = 0)
        : slot(s), event(e), items(std::move(i)), count(c) {}
    int slot;
    void* event;
    std::vector<NQNotifyItem> items;
    std::int32_t count = 0;
    // Period, values and flag are filled by OnNotify10 alone; hits from the other slots keep the
    // defaults.
    std::int32_t period = 0;
    std::vector<std::int32_t> values;
    bool flag = false;
  };

  // The three reserved slots share one counter, since the test expects none of them to be reached.
  void OnUIReserved0() override { reserved_calls++; }
  void OnNotify3(void* event) override { hits.emplace_back(1, event); }
  void OnNotify4(void* event, NQNotifyItem* items, std::int32_t count) override {
    // Copies 22 items whatever the count says, because the test also checks the entries beyond the
    // count. The caller must therefore pass a full table of 22, or this reads past its end.
    hits.emplace_back(2, event, std::vector<NQNotifyItem>(items, items + 22), count);
  }
  void OnNotify5(void* event, NQNotifyItem* items, std::int32_t count) override {
    hits.emplace_back(3, event, std::vector<NQNotifyItem>(items, items + 22), count);
  }
  void OnNotify6(void* event, NQNotifyItem* item) override {
    hits.emplace_back(4, event, std::vector<NQNotifyItem>(item, item + 1));
  }
  void OnUIReserved5() override { reserved_calls++; }
  void OnUIReserved6() override { reserved_calls++; }
  void OnNotify10(void* event, std::int32_t period, std::int32_t v1, std::int32_t v2,
                  std::int32_t v3, std::int32_t v4, std::int32_t v5, std::int32_t v6,
                  bool flag) override {
    // The number stored is the vtable slot, 7, and not the 10 in the operation's name.
    Hit hit(7, event);
    hit.period = period;
    hit.values = {v1, v2, v3, v4, v5, v6};
    hit.flag = flag;
    hits.push_back(hit);
  }
  void OnNotify41(void* event) override { hits.emplace_back(8, event); }

  // Kept in the order of arrival, which the test compares with the order in which it fired the
  // events.
  std::vector<Hit> hits;
  int reserved_calls = 0;
};

// General observers are stored but never called; this one would fail the test if it were.
class UncalledObserver final : public INQObserver {
 public:
  // Records a failure without stopping the test, so a stray call is reported along with the other
  // checks.
  void OnObserverReserved0() override { ADD_FAILURE() << "a general observer was called"; }
};

TEST_F(AbiHostTest, UIEventsReachTheirSlots) {
  // Both observers live on this function's stack while the service lives on after the test, so
  // they have to be unregistered before the end.
  RecordingUIObserver observer;
  UncalledObserver general;
  service_->AddObserver(&general);
  // Registered by slot 1, twice: one entry.
  VtableEntry<void (*)(void*, INQUIObserver*)>(service_, 1)(service_, &observer);
  service_->AddUIObserver(&observer);

  std::vector<std::uint8_t> event(160, 0);
  // Marks the first 20 bytes with 0xA0 to 0xB3. The fields written below begin at offset 20, after
  // these bytes.
  for (std::size_t i = 0; i < 20; ++i) event[i] = static_cast<std::uint8_t>(0xA0 + i);

  fire_ui_event_(NOTIFY_RECORD, event.data());
  fire_ui_event_(NOTIFY_RECORD_ALT, event.data());

  // The item table has its count at 20, two-byte keys from 24 and four-byte values from 68. There
  // is room for 22 keys, as 24 + 2 * 22 = 68, and the values end at 68 + 4 * 22 = 156, inside the
  // 160 bytes. Item 1 thus has its key at 26 and its value at 72.
  Put<std::int32_t>(event, 20, 3);
  Put<std::int16_t>(event, 24, 11);
  Put<std::int16_t>(event, 26, -2);
  Put<std::int16_t>(event, 28, 300);
  Put<std::int32_t>(event, 68, 1000);
  Put<std::int32_t>(event, 72, -5);
  Put<std::int32_t>(event, 76, 77);
  Put<std::int16_t>(event, 30, 99);  // beyond the count: not read
  Put<std::int32_t>(event, 80, 99);
  fire_ui_event_(NOTIFY_ITEM_TABLE, event.data());
  fire_ui_event_(NOTIFY_ITEM_TABLE_ALT, event.data());

  std::vector<std::uint8_t> single(32, 0);
  // A single item has its key at 20, its value at 24 and its flag at 28, which fills the 32 bytes.
  // The key is two bytes wide, and the two after it stay 0.
  Put<std::int16_t>(single, 20, -7);
  Put<std::int32_t>(single, 24, 123456);
  Put<std::int32_t>(single, 28, 4);
  fire_ui_event_(NOTIFY_SINGLE_ITEM, single.data());

  std::vector<std::uint8_t> bar(52, 0);
  // Period at 20, six values from 24 to 47 and the flag at 48. Period 16 is the highest that gets
  // through; 17 is tried further down and is dropped.
  Put<std::int16_t>(bar, 20, 16);
  // Value i goes to offset 24 + 4 * i, so the last one, 60, is at 44.
  for (int i = 0; i < 6; ++i) Put<std::int32_t>(bar, 24 + 4 * i, 10 * (i + 1));
  // Neither 0 nor 1, to show that a nonzero number reaches the observer as true.
  Put<std::int32_t>(bar, 48, 2);
  fire_ui_event_(NOTIFY_PERIOD_VALUES, bar.data());

  // None of these reaches an observer.
  fire_ui_event_(static_cast<NotifyType>(7), event.data());
  fire_ui_event_(static_cast<NotifyType>(42), event.data());
  fire_ui_event_(static_cast<NotifyType>(-1), event.data());
  fire_ui_event_(NOTIFY_NONE, event.data());
  // A known type with a null event is dropped as well, so an observer does not see a null pointer
  // from it.
  fire_ui_event_(NOTIFY_RECORD, nullptr);
  Put<std::int16_t>(bar, 20, 17);
  fire_ui_event_(NOTIFY_PERIOD_VALUES, bar.data());
  // The keys and values from above are still in the record, so it is the count of 0 that stops
  // this event.
  Put<std::int32_t>(event, 20, 0);
  fire_ui_event_(NOTIFY_ITEM_TABLE, event.data());

  // Two record events, two tables, one single item and one set of period values make six. An
  // observer entered twice would have doubled them. ASSERT is needed because the code below
  // indexes the hits.
  ASSERT_EQ(observer.hits.size(), 6u);
  EXPECT_EQ(observer.reserved_calls, 0);
  // In firing order: the alternative record event goes to slot 8 and the alternative table to slot
  // 3, right after the main ones.
  const int expected_slots[] = {1, 8, 2, 3, 4, 7};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(observer.hits[i].slot, expected_slots[i]) << i;
  // The observer gets the caller's own event pointer and not a copy of the record.
  EXPECT_EQ(observer.hits[0].event, event.data());
  EXPECT_EQ(observer.hits[1].event, event.data());

  for (int n : {2, 3}) {
    const RecordingUIObserver::Hit& hit = observer.hits[n];
    SCOPED_TRACE(n);
    EXPECT_EQ(hit.event, event.data());
    EXPECT_EQ(hit.count, 3);
    ASSERT_EQ(hit.items.size(), 22u);
    // The event has no flags for table items, yet the items within the count arrive with flag 1.
    const NQNotifyItem expected[3] = {{11, 1000, 1}, {-2, -5, 1}, {300, 77, 1}};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(hit.items[i].key, expected[i].key);
      EXPECT_EQ(hit.items[i].value, expected[i].value);
      EXPECT_EQ(hit.items[i].flag, expected[i].flag);
    }
    // The 19 entries past the count must be zero. Entry 3 is the telling one, since the event held
    // 99 for both its key and its value.
    for (int i = 3; i < 22; ++i) {
      EXPECT_EQ(hit.items[i].key, 0);
      EXPECT_EQ(hit.items[i].value, 0);
      EXPECT_EQ(hit.items[i].flag, 0);
    }
  }

  const RecordingUIObserver::Hit& item_hit = observer.hits[4];
  EXPECT_EQ(item_hit.event, single.data());
  ASSERT_EQ(item_hit.items.size(), 1u);
  EXPECT_EQ(item_hit.items[0].key, -7);
  EXPECT_EQ(item_hit.items[0].value, 123456);
  // For a single item the flag is read from the event and passed on as the number 4, unlike the
  // fixed 1 of the table items.
  EXPECT_EQ(item_hit.items[0].flag, 4);

  const RecordingUIObserver::Hit& bar_hit = observer.hits[5];
  EXPECT_EQ(bar_hit.event, bar.data());
  EXPECT_EQ(bar_hit.period, 16);
  EXPECT_EQ(bar_hit.values, (std::vector<std::int32_t>{10, 20, 30, 40, 50, 60}));
  EXPECT_TRUE(bar_hit.flag);

  // Removed by slot 3: no further calls.
  VtableEntry<void (*)(void*, INQUIObserver*)>(service_, 3)(service_, &observer);
  fire_ui_event_(NOTIFY_RECORD, event.data());
  // One removal is enough after two registrations, as the observer was entered once; the record
  // event fired above adds no hit.
  EXPECT_EQ(observer.hits.size(), 6u);
  // Takes the second stack object off the service before this function returns.
  service_->RemoveObserver(&general);
}

}  // namespace
