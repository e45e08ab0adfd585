/*
 * Wraps one proxy handle and forwards subscriptions and data queries to the proxy with it. Open
 * must come first: it obtains the handle, copies the base attributes, builds the attribute block
 * handed to the host and stores the identity used by later queries. Code matching and tick-kind
 * lookup then read those local copies without asking the proxy. The combined subscription methods
 * are built from the single ones, so one call can add or remove the quote several times, while the
 * tick and history flags stop repeated requests for the same kind or period.
 */
#include "symbol/symbol.h"

#include <cstring>

#include "common/checked.h"
#include "common/coding.h"
#include "symbol/quote.h"

namespace NQService {
namespace {

// Length of a zero-terminated text in a fixed field, never reading past the field.
std::size_t BoundedLength(const std::uint8_t* field, std::size_t size) {
  const void* zero = std::memchr(field, 0, size);
  // No zero byte in the field means the text fills it, so the result can equal size and callers
  // must not expect a terminator there.
  return zero == nullptr ? size
                         : static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - field);
}

// Only the 26 ASCII capitals change, whatever the locale; bytes above 127 pass through, so
// non-ASCII characters in a code must match exactly.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII case-insensitive equality of `text` (zero-terminated) with `field[0, length)`.
bool EqualsIgnoringCase(const char* text, const void* field, std::size_t length) {
  const auto* bytes = static_cast<const std::uint8_t*>(field);
  for (std::size_t i = 0; i < length; ++i) {
    // Stops at the end of a shorter text before anything past its terminator is read: "AB" against
    // the field "ABC" fails here at i = 2.
    if (text[i] == '\0') return false;
    if (AsciiLower(text[i]) != AsciiLower(static_cast<char>(bytes[i]))) return false;
  }
  // All of the field matched; a longer text such as "ABCD" against "ABC" still has a character
  // here and is refused.
  return text[length] == '\0';
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

CNQSymbol::CNQSymbol() = default;

CNQSymbol::~CNQSymbol() {
  NQReleaseSymbol(handle_);
  handle_ = 0;
}

void CNQSymbol::Release() { EndHostObject(this, "INQSymbol"); }

std::int32_t CNQSymbol::Open(const char* code, const std::string& identity) {
  if (code == nullptr) return 0;  // names no code; the proxy is not asked
  // The handle is stored before the attributes are read, so that when the read fails the
  // destructor still gives it back. An earlier handle would be overwritten without being released,
  // which is why an object is opened only once.
  handle_ = NQGetSymbol(code);
  if (handle_ == 0) return 0;
  const std::int32_t r = NQGetSymbolBaseAttr(handle_, &base_);
  // On this path the attribute block is still all zero and the second code is empty, as before the
  // call.
  if (r == 0) return 0;

  // Attribute block: the first 94 base bytes unchanged, then the widened copies; the rest zero.
  std::memset(info_.bytes, 0, sizeof info_.bytes);
  std::memcpy(info_.bytes, base_.bytes, 94);
  // These three fields are 16 bits wide in the proxy's record and 32 bits in the block, so they
  // sit at different offsets and cannot be part of the plain copy above.
  StoreI32(At(info_.bytes, NQSymbolInfo::kMarketKind),
           LoadI16(At(base_.bytes, NQSymbolBaseAttr::kMarketKind)));
  StoreI32(At(info_.bytes, NQSymbolInfo::kMarketSubKind),
           LoadI16(At(base_.bytes, NQSymbolBaseAttr::kMarketSubKind)));
  StoreI32(At(info_.bytes, NQSymbolInfo::kPriceDecimals),
           LoadI16(At(base_.bytes, NQSymbolBaseAttr::kPriceDecimals)));
  // This one keeps its 16 bits and only moves to its offset in the block.
  StoreI16(At(info_.bytes, NQSymbolInfo::kSpreadRuleId),
           LoadI16(At(base_.bytes, NQSymbolBaseAttr::kSpreadRuleId)));

  // A second code that fills its whole field has no terminator inside it: in the block it would
  // run on into the market kind. The host then gets a copy cut to 69 characters.
  const std::uint8_t* alt = At(info_.bytes, NQSymbolInfo::kAltCode);
  constexpr std::size_t kAltTextMax = NQSymbolBaseAttr::kAltCodeSize - 1;
  // A text of 69 characters has its zero in the last byte of the field, measures 69 and is used in
  // place. With no zero in the field it measures 70, and only then does the pointer move to the
  // copy.
  if (BoundedLength(alt, NQSymbolBaseAttr::kAltCodeSize) > kAltTextMax) {
    std::memcpy(alt_code_copy_.data(), alt, kAltTextMax);
    alt_code_copy_[kAltTextMax] = '\0';
    alt_code_ = alt_code_copy_.data();
  }

  identity_ = identity;
  return r;
}

// --- Attributes ---------------------------------------------------------------------------------

const NQSymbolInfo* CNQSymbol::GetBaseAttr(std::int32_t) {
  NQ_CHECK_LIVE("INQSymbol");
  return &info_;
}

const char* CNQSymbol::GetAltCode() {
  NQ_CHECK_LIVE("INQSymbol");
  return alt_code_;
}

std::string CNQSymbol::GetCode() const {
  const std::uint8_t* field = At(base_.bytes, NQSymbolBaseAttr::kCode);
  const std::size_t length = BoundedLength(field, NQSymbolBaseAttr::kCodeSize);
  // Narrows a range from both ends instead of changing the field: " AB " goes from 0..4 to 1..3
  // and gives "AB". An all-blank field ends with begin equal to end and gives an empty string.
  std::size_t begin = 0;
  std::size_t end = length;
  while (begin < end && IsBlank(static_cast<char>(field[begin]))) ++begin;
  while (end > begin && IsBlank(static_cast<char>(field[end - 1]))) --end;
  return std::string(reinterpret_cast<const char*>(field) + begin, end - begin);
}

std::int32_t CNQSymbol::IsCode(const char* code) {
  NQ_CHECK_LIVE("INQSymbol");
  if (code == nullptr) return 0;
  // The same text that GetAltCode hands out.
  const std::size_t alt_length = std::strlen(alt_code_);
  // A second code replaces the symbol's own code for matching. With own code "XYZ" and second code
  // "ABC", "abc" gives 1 and "xyz" gives 0; the quote list's FindByCode follows the same rule.
  if (alt_length != 0) return EqualsIgnoringCase(code, alt_code_, alt_length) ? 1 : 0;
  const std::uint8_t* own = At(base_.bytes, NQSymbolBaseAttr::kCode);
  return EqualsIgnoringCase(code, own, BoundedLength(own, NQSymbolBaseAttr::kCodeSize)) ? 1 : 0;
}

std::int32_t CNQSymbol::FindTickKindIndex(std::int32_t tick_kind) const {
  // Zero is also what TickKind reads for an index outside the table, so it cannot name a kind.
  if (tick_kind <= 0) return -1;
  // The count is capped at the table size, so a result other than -1 is a valid position in
  // tick_flags_ and callers index with it unchecked. If a kind is listed twice, the first position
  // wins.
  const std::int32_t count = TickKindCount();
  for (std::int32_t i = 0; i < count; ++i) {
    if (TickKind(i) == tick_kind) return i;
  }
  return -1;
}

std::int32_t CNQSymbol::MapPeriod(std::int32_t period) { return IsPeriod(period) ? period : 0; }

// --- Subscriptions ------------------------------------------------------------------------------
// The quote subscription is not tracked: every path adds or removes it as written, and the proxy
// counts them. Tick and history subscriptions are made at most once per kind and period.

std::int32_t CNQSymbol::AddQuote() {
  NQ_CHECK_LIVE("INQSymbol");
  if (handle_ == 0) return 0;
  NQSymbolAddQuote(handle_, 1);
  return 1;
}

std::int32_t CNQSymbol::RemoveQuote() {
  NQ_CHECK_LIVE("INQSymbol");
  if (handle_ == 0) return 0;
  NQSymbolRemoveQuote(handle_, 1);
  return 1;
}

std::int32_t CNQSymbol::AddTick(std::int32_t tick_kind) {
  NQ_CHECK_LIVE("INQSymbol");
  // The quote is added before any check, so it is requested even when the tick kind is unknown or
  // already held. RemoveTick mirrors this by removing the quote first.
  AddQuote();
  if (handle_ == 0 || tick_kind == 0) return 0;
  const std::int32_t p = FindTickKindIndex(tick_kind);
  if (p < 0) return 0;
  if (tick_flags_[p] != 0) return 1;
  if (NQSymbolAddTick(handle_, tick_kind, 1) == 0) return 0;
  // Set only after the proxy accepts, so a refused request can be tried again.
  tick_flags_[p] = 1;
  return 1;
}

std::int32_t CNQSymbol::RemoveTick(std::int32_t tick_kind) {
  NQ_CHECK_LIVE("INQSymbol");
  RemoveQuote();
  if (handle_ == 0 || tick_kind == 0) return 0;
  const std::int32_t p = FindTickKindIndex(tick_kind);
  if (p < 0 || tick_flags_[p] == 0) return 0;
  NQSymbolRemoveTick(handle_, tick_kind, 1);
  tick_flags_[p] = 0;
  return 1;
}

static_assert(CNQSymbol::kHistFlagCount >= CNQSymbol::kMaxPeriod, "every period has a flag");

// MapPeriod gives 0 for every period outside 1..16; the test against the history flag table keeps
// the position p - 1 inside it whatever MapPeriod answers.
std::int32_t CNQSymbol::AddHistData(std::int32_t period) {
  NQ_CHECK_LIVE("INQSymbol");
  const std::int32_t p = MapPeriod(period);
  // Period 16 uses position 15, the last one in use; a period such as 20 is mapped to 0 and ends
  // here without reaching the proxy.
  if (handle_ == 0 || p < 1 || p > kHistFlagCount) return 0;
  if (hist_flags_[p - 1] != 0) return 1;
  if (NQSymbolAddHistData(handle_, p) == 0) return 0;
  hist_flags_[p - 1] = 1;
  return 1;
}

std::int32_t CNQSymbol::RemoveHistData(std::int32_t period) {
  NQ_CHECK_LIVE("INQSymbol");
  const std::int32_t p = MapPeriod(period);
  if (handle_ == 0 || p < 1 || p > kHistFlagCount || hist_flags_[p - 1] == 0) return 0;
  NQSymbolRemoveHistData(handle_, p);
  hist_flags_[p - 1] = 0;
  return 1;
}

std::int32_t CNQSymbol::AddMinData() {
  NQ_CHECK_LIVE("INQSymbol");
  if (handle_ == 0) return 0;
  const std::int32_t r = AddQuote();
  if (r == 0) return 0;
  if (NQSymbolAddMinData(handle_, 1) == 0) return r;
  // AddTick adds the quote a second time, so a full AddMinData makes two quote requests;
  // RemoveMinData takes two away, one directly and one through RemoveTick. The tick result is not
  // passed on.
  AddTick(TickKind::kTrades);
  return 1;
}

std::int32_t CNQSymbol::RemoveMinData() {
  NQ_CHECK_LIVE("INQSymbol");
  if (handle_ == 0) return 0;
  RemoveQuote();
  NQSymbolRemoveMinData(handle_, 1);
  return RemoveTick(TickKind::kTrades);
}

std::int32_t CNQSymbol::Subscribe(std::int32_t tick_kind, std::int32_t period) {
  NQ_CHECK_LIVE("INQSymbol");
  if (AddQuote() == 0) return 0;
  if (AddHistData(period) == 0) return 0;
  // Counting the nested calls, a first successful Subscribe adds the quote twice for the tick
  // period and three times for other periods. Unsubscribe removes it as often, so changing the
  // quote calls in one method means changing its counterpart too.
  return period == Period::kTicks ? AddTick(tick_kind) : AddMinData();
}

std::int32_t CNQSymbol::Unsubscribe(std::int32_t tick_kind, std::int32_t period) {
  NQ_CHECK_LIVE("INQSymbol");
  if (RemoveQuote() == 0) return 0;
  const std::int32_t r = RemoveHistData(period);
  if (r == 0) return 0;
  if (period == Period::kTicks) return RemoveTick(tick_kind);
  // The result is dropped because it only tells whether the trades tick was held; the history
  // removal above decides the answer.
  RemoveMinData();
  return r;
}

std::int32_t CNQSymbol::AddQuoteAndTick(std::int32_t tick_kind) {
  NQ_CHECK_LIVE("INQSymbol");
  if (handle_ == 0 || AddQuote() == 0) return 0;
  return AddTick(tick_kind);
}

std::int32_t CNQSymbol::RemoveQuoteAndTick(std::int32_t tick_kind) {
  NQ_CHECK_LIVE("INQSymbol");
  RemoveQuote();
  return RemoveTick(tick_kind);
}

std::int32_t CNQSymbol::GetLotSize(std::int32_t period) {
  NQ_CHECK_LIVE("INQSymbol");
  if (handle_ == 0) return 0;
  // An unknown period is not refused here but reaches the proxy as 0.
  return NQGetSymbolLotSize(handle_, MapPeriod(period));
}

// --- Reserved slots -----------------------------------------------------------------------------

std::int32_t CNQSymbol::ReservedA() {
  NQ_CHECK_LIVE("INQSymbol");
  return 0;
}
std::int32_t CNQSymbol::ReservedB() {
  NQ_CHECK_LIVE("INQSymbol");
  return 0;
}
std::int32_t CNQSymbol::ReservedC() {
  NQ_CHECK_LIVE("INQSymbol");
  return 0;
}
void CNQSymbol::ReservedD() { NQ_CHECK_LIVE("INQSymbol"); }
void* CNQSymbol::CreateReservedA(std::int32_t, std::int32_t) {
  NQ_CHECK_LIVE("INQSymbol");
  return nullptr;
}
void* CNQSymbol::CreateReservedB(std::int32_t, std::int32_t, std::int32_t) {
  NQ_CHECK_LIVE("INQSymbol");
  return nullptr;
}

// --- Quote snapshot -----------------------------------------------------------------------------
// Constructed with this symbol; a construction that throws gives null.

INQQuote* CNQSymbol::CreateQuote() {
  NQ_CHECK_LIVE("INQSymbol");
  try {
    return new CNQQuote(this);
  } catch (...) {
    // Keeps exceptions from reaching the host, which sees only a null pointer.
    return nullptr;
  }
}

// The other view-creating slots are defined with the views (src/view/symbol_views.cpp), so that
// this folder knows nothing of the views built over it.

// --- Proxy pass-throughs ------------------------------------------------------------------------

std::int32_t CNQSymbol::GetQuote(void* buffer, const NQQuoteLayout* layout, NQCurrentIndex* index) {
  // Any nonzero proxy result becomes 1. Unlike the subscription methods, this and the queries down
  // to GetMinTick do not test the handle; a zero handle is passed on.
  return NQGetSymbolQuote(handle_, buffer, layout, index, identity_.c_str()) != 0 ? 1 : 0;
}

std::int32_t CNQSymbol::GetCurrentIndex(NQCurrentIndex* index) {
  return NQGetSymbolCurrentIndex(handle_, index);
}

std::int32_t CNQSymbol::GetHistDataCount(std::int32_t period) {
  return NQGetSymbolHistDataCount(handle_, MapPeriod(period), identity_.c_str());
}

std::int32_t CNQSymbol::GetHistDataBefore(std::int32_t period, void* buffer, std::int32_t bytes,
                                          std::int32_t a, std::int32_t b, std::int32_t count) {
  // The period is mapped first, as in the other history queries, so all of them name a period to
  // the proxy the same way.
  return NQGetSymbolHistDataBefore2(handle_, MapPeriod(period), buffer, bytes, a, b, count,
                                    identity_.c_str(), 0, 1);
}

std::int32_t CNQSymbol::GetHistAckDate(std::int32_t period) {
  return NQGetSymbolHistAckDate(handle_, MapPeriod(period));
}

std::int32_t CNQSymbol::GetMinDataUpdateRange(std::int32_t tick_kind, std::int32_t start,
                                              std::int32_t count, char* text) {
  return NQSymbolGetMinDataUpdateRange(handle_, tick_kind, start, count, text) != 0 ? 1 : 0;
}

std::int32_t CNQSymbol::GetMinTickCount(std::int32_t tick_kind) {
  return NQSymbolGetMinTickCount(handle_, tick_kind);
}

std::int32_t CNQSymbol::GetMinTick(std::int32_t tick_kind, std::int32_t first, std::int32_t count,
                                   void** block) {
  return NQSymbolGetMinTick(handle_, tick_kind, first, count, block);
}

std::int32_t CNQSymbol::ClearBuffer(std::int32_t mode) {
  if (handle_ == 0) return 0;
  return NQSymbolClearBuffer(handle_, mode, "");
}

void CNQSymbol::UpdateData(std::int32_t mode) {
  if (handle_ == 0) return;
  NQSymbolUpdateData(handle_, mode, "");
}

}  // namespace NQService
