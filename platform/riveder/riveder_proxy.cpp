// The 27 proxy functions over the in-memory store. Each one locks the store for its whole run,
// asks the fault table what to do, does its work unless told to fail, and journals the call.
// A store source (another build of this library that fills the store from elsewhere) is given
// its chance to load before a symbol or the spread rules are looked up.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "riveder/riveder_store.h"

using NQService::kMaxTickKinds;
using NQService::NQCurrentIndex;
using NQService::NQQuoteLayout;
using NQService::NQSymbolBaseAttr;
using NQService::NQTickRequest;
using NQService::SpreadRule;
using riveder::Fn;
using riveder::Gate;
using riveder::LoadI16;
using riveder::LoadI32;
using riveder::Store;
using riveder::Symbol;

namespace {

// Counts the closing NUL. NQSymbolGetMinDataUpdateRange copies up to this many bytes to its
// caller, so the caller's text must have room for 260 bytes when a long range text is stored.
constexpr int kUpdateRangeTextSize = 260;

// The common shape of the subscription and plain handle calls: nonzero `ok` with an open handle
// runs `action` and answers 1.
template <typename Action>
std::int32_t HandleCall(Fn fn, std::int32_t h, std::initializer_list<std::int64_t> args,
                        const char* text, Action action) {
  // The action runs with the store locked and the mutex is not recursive, so an action must not
  // call another proxy function. When it answers false the result is 0, the same as for a handle
  // that is not open, and Finish is reached either way.
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  Symbol* sym = s.Find(h);
  const Gate gate = s.CheckSymbol(fn, sym);
  std::int32_t r = 0;
  if (!gate.fail && sym != nullptr) r = action(*sym) ? 1 : 0;
  return s.Finish(fn, args, text, r, gate);
}

// Both history subscription calls test this before they subscript hist_subs, so a period of 0 or
// 17 touches no counter and gives the result 0.
bool ValidPeriod(std::int32_t period) { return period >= 1 && period <= 16; }

// Writes `value` as printf's "%d" does, without a terminator, and answers the characters written
// (at most 11).
std::size_t DecimalText(std::int32_t value, char* out) {
  // Ten places are enough: the largest magnitude, 2147483648, has ten digits, and the sign goes
  // straight to `out`.
  char digits[10];
  std::size_t n = 0;
  // In unsigned arithmetic, so that the smallest value has a magnitude too.
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  // For -2147483648 the cast gives 2147483648, and 0u minus that wraps round to 2147483648 again,
  // which is the magnitude wanted.
  if (value < 0) magnitude = 0u - magnitude;
  // The digits come out lowest first and are copied back in reverse: 120 fills `digits` with 0, 2,
  // 1 and `out` gets 1, 2, 0. The test stands at the end so that the value 0 still yields one
  // digit.
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t at = 0;
  if (value < 0) out[at++] = '-';
  while (n > 0) out[at++] = digits[--n];
  return at;
}

// "a,b" as "%d,%d" prints it, without a terminator; at most 23 characters.
std::size_t PairText(std::int32_t a, std::int32_t b, char* out) {
  // The length of the first number is also the place of the comma: for -5 and 12, n is 2, the
  // comma goes to index 2 and the whole text has 5 characters.
  std::size_t n = DecimalText(a, out);
  out[n++] = ',';
  return n + DecimalText(b, out + n);
}

// A remove without a matching add leaves the count at 0 instead of below it, so the next add
// brings it to 1 as usual.
void Decrement(int& n) {
  if (n > 0) --n;
}

}  // namespace

extern "C" {

std::int32_t NQGetSymbol(const char* code) {
  Store& s = Store::Get();
  // The source is called before the lock is taken. If it fills the store under the same mutex,
  // calling it with the lock held would block this thread on itself.
  if (riveder::StoreSource* source = s.source.load()) source->BeforeLookup();
  std::lock_guard<std::mutex> lock(s.mu);
  const std::string text = code ? code : "";
  const Gate gate = s.Check(Fn::GetSymbol, std::span<const std::string>(&text, 1));
  std::int32_t h = 0;
  // A null code is not looked up at all, so it cannot match a symbol whatever the store holds.
  Symbol* sym = code != nullptr ? s.FindCode(text) : nullptr;
  if (!gate.fail && sym != nullptr) {
    // Every successful call uses up a number, even for a symbol that is open already, so one
    // symbol can have several handles that are closed one by one. After INT32_MAX the numbers
    // start at 1 again and skip 0, which is the result when no handle was opened.
    h = s.next_handle;
    s.next_handle = s.next_handle == INT32_MAX ? 1 : s.next_handle + 1;
    s.OpenHandle(h, sym);
  }
  return s.Finish(Fn::GetSymbol, {}, code, h, gate);
}

std::int32_t NQGetSymbolBaseAttr(std::int32_t h, NQSymbolBaseAttr* attr) {
  return HandleCall(Fn::GetSymbolBaseAttr, h, {h}, nullptr, [&](Symbol& sym) {
    if (attr == nullptr) return false;
    *attr = sym.attr();
    return true;
  });
}

std::int32_t NQReleaseSymbol(std::int32_t h) {
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  // The symbol is wanted only for the fault check. CloseHandle decides by the number alone whether
  // the handle was open, so releasing the same handle twice gives 1 and then 0.
  const Gate gate = s.CheckSymbol(Fn::ReleaseSymbol, s.Find(h));
  std::int32_t r = 0;
  if (!gate.fail) r = s.CloseHandle(h) ? 1 : 0;
  return s.Finish(Fn::ReleaseSymbol, {h}, nullptr, r, gate);
}

// Subscriptions are counted, not flagged: two adds need two removes before the count is back at 0.
// `flag` has no effect on the count and is only passed on with the arguments.
std::int32_t NQSymbolAddQuote(std::int32_t h, std::int32_t flag) {
  return HandleCall(Fn::SymbolAddQuote, h, {h, flag}, nullptr, [](Symbol& sym) {
    ++sym.quote_subs;
    return true;
  });
}

std::int32_t NQSymbolRemoveQuote(std::int32_t h, std::int32_t flag) {
  return HandleCall(Fn::SymbolRemoveQuote, h, {h, flag}, nullptr, [](Symbol& sym) {
    Decrement(sym.quote_subs);
    return true;
  });
}

std::int32_t NQSymbolAddTick(std::int32_t h, std::int32_t tick_kind, std::int32_t flag) {
  return HandleCall(Fn::SymbolAddTick, h, {h, tick_kind, flag}, nullptr, [&](Symbol& sym) {
    // Only a kind that the symbol's attributes list is counted. Testing first also keeps tick_subs
    // from being subscripted with whatever number the caller passed.
    if (!sym.ListsTickKind(tick_kind)) return false;
    ++sym.tick_subs[tick_kind];
    return true;
  });
}

std::int32_t NQSymbolRemoveTick(std::int32_t h, std::int32_t tick_kind, std::int32_t flag) {
  return HandleCall(Fn::SymbolRemoveTick, h, {h, tick_kind, flag}, nullptr, [&](Symbol& sym) {
    if (!sym.ListsTickKind(tick_kind)) return false;
    Decrement(sym.tick_subs[tick_kind]);
    return true;
  });
}

std::int32_t NQSymbolAddHistData(std::int32_t h, std::int32_t period) {
  return HandleCall(Fn::SymbolAddHistData, h, {h, period}, nullptr, [&](Symbol& sym) {
    if (!ValidPeriod(period)) return false;
    ++sym.hist_subs[period];
    return true;
  });
}

std::int32_t NQSymbolRemoveHistData(std::int32_t h, std::int32_t period) {
  return HandleCall(Fn::SymbolRemoveHistData, h, {h, period}, nullptr, [&](Symbol& sym) {
    if (!ValidPeriod(period)) return false;
    Decrement(sym.hist_subs[period]);
    return true;
  });
}

std::int32_t NQSymbolAddMinData(std::int32_t h, std::int32_t flag) {
  return HandleCall(Fn::SymbolAddMinData, h, {h, flag}, nullptr, [](Symbol& sym) {
    ++sym.min_subs;
    return true;
  });
}

std::int32_t NQSymbolRemoveMinData(std::int32_t h, std::int32_t flag) {
  return HandleCall(Fn::SymbolRemoveMinData, h, {h, flag}, nullptr, [](Symbol& sym) {
    Decrement(sym.min_subs);
    return true;
  });
}

std::int32_t NQGetSymbolLotSize(std::int32_t h, std::int32_t period) {
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  Symbol* sym = s.Find(h);
  const Gate gate = s.CheckSymbol(Fn::GetSymbolLotSize, sym);
  std::int32_t r = 0;
  if (!gate.fail && sym != nullptr) {
    auto it = sym->lot_sizes.find(period);
    // A size stored for the asked period wins, and the one under key 0 stands in for periods that
    // have none. With 100 under 0 and 10 under 5, period 5 gives 10 and period 7 gives 100; with
    // neither entry the result stays 0.
    if (it == sym->lot_sizes.end()) it = sym->lot_sizes.find(0);
    if (it != sym->lot_sizes.end()) r = it->second;
  }
  return s.Finish(Fn::GetSymbolLotSize, {h, period}, nullptr, r, gate);
}

std::int32_t NQGetSymbolQuote(std::int32_t h, void* buffer, const NQQuoteLayout* layout,
                              NQCurrentIndex* index, const char* id) {
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  Symbol* sym = s.Find(h);
  const Gate gate = s.CheckSymbol(Fn::GetSymbolQuote, sym);
  std::int32_t carried = 0;
  std::int32_t quote_size = 0;
  // These are read whatever the gate says, because they are among the arguments given to Finish
  // even for a failing call. The clamp holds the loops below to kMaxTickKinds entries whatever
  // count the caller wrote, and a negative size counts as 0.
  if (layout != nullptr) {
    carried = std::clamp(LoadI32(layout->bytes, NQQuoteLayout::kCarriedCount), 0, kMaxTickKinds);
    quote_size = std::max(0, LoadI16(layout->bytes, NQQuoteLayout::kQuoteRecordSize));
  }
  std::int32_t r = 0;
  if (!gate.fail && sym != nullptr && layout != nullptr) {
    // This first pass adds up the bytes to be written, so that a null buffer is refused only when
    // there is something to write. A quote of 64 bytes with tick sizes 32, 0 and 40 makes 136, and
    // the buffer must have room for all of it.
    std::int64_t total = quote_size;
    for (int j = 0; j < carried; ++j) {
      total += std::max(0, LoadI16(layout->bytes, NQQuoteLayout::kTickSizes + 2 * j));
    }
    if (buffer != nullptr || total == 0) {
      auto* out = static_cast<std::uint8_t*>(buffer);
      std::size_t offset = 0;
      if (quote_size > 0) {
        riveder::CopyPadded(out, static_cast<std::size_t>(quote_size), sym->quote);
        offset += static_cast<std::size_t>(quote_size);
      }
      // The records lie back to back in layout order. With a quote of 64 bytes and tick sizes 32,
      // 0 and 40, the ticks start at 64 and 96, and the kind of size 0 takes no room.
      for (int j = 0; j < carried; ++j) {
        const std::int32_t kind = LoadI16(layout->bytes, NQQuoteLayout::kTickKinds + 2 * j);
        const std::int32_t size =
            std::max(0, LoadI16(layout->bytes, NQQuoteLayout::kTickSizes + 2 * j));
        if (size == 0) continue;
        // A kind without a series still takes up its `size` bytes: CopyPadded gets an empty record
        // and the offset moves on, so the later records stay where the layout puts them.
        const riveder::TickSeries* series = sym->Ticks(kind);
        riveder::CopyPadded(out + offset, static_cast<std::size_t>(size),
                            series != nullptr ? series->Newest() : std::span<const std::uint8_t>());
        offset += static_cast<std::size_t>(size);
      }
      // The index is optional and does not depend on the buffer: a null buffer with a total of 0
      // still fills it and gives 1.
      if (index != nullptr) sym->FillCurrentIndex(index);
      r = 1;
    }
  }
  return s.Finish(Fn::GetSymbolQuote, {h, carried, quote_size}, id, r, gate, layout,
                  sizeof(NQQuoteLayout));
}

std::int32_t NQGetSymbolCurrentIndex(std::int32_t h, NQCurrentIndex* index) {
  return HandleCall(Fn::GetSymbolCurrentIndex, h, {h}, nullptr, [&](Symbol& sym) {
    if (index == nullptr) return false;
    sym.FillCurrentIndex(index);
    return true;
  });
}

std::int32_t NQGetSymbolTick(std::int32_t h, void* destination, const NQTickRequest* request,
                             const char* id) {
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  Symbol* sym = s.Find(h);
  const Gate gate = s.CheckSymbol(Fn::GetSymbolTick, sym);
  std::int32_t kind = 0, start = 0, count = 0, size = 0;
  if (request != nullptr) {
    kind = LoadI16(request->bytes, NQTickRequest::kTickKind);
    start = LoadI32(request->bytes, NQTickRequest::kStart);
    count = LoadI32(request->bytes, NQTickRequest::kCount);
    size = LoadI16(request->bytes, NQTickRequest::kRecordSize);
  }
  std::int32_t r = 0;
  if (!gate.fail && sym != nullptr && request != nullptr && destination != nullptr && count > 0 &&
      start >= 1 && size > 0) {
    const riveder::TickSeries* series = sym->Ticks(kind);
    const std::int64_t stored = series == nullptr ? 0 : series->Count();
    // Ticks are numbered from 1 and the window must lie wholly within the stored ones. With 100
    // stored, start 91 and count 10 end at 100 and are copied, while count 11 copies nothing. The
    // sum is made in 64 bits because two large 32-bit values would overflow.
    const std::int64_t last = static_cast<std::int64_t>(start) + count - 1;
    // A missing series has `stored` at 0 while `last` is at least 1 here, so this test also keeps
    // a null `series` from being used.
    if (last <= stored) {
      series->CopyWindow(start, last, static_cast<std::uint8_t*>(destination),
                         static_cast<std::size_t>(size));
      // The result is the number of the last tick copied, not how many were copied: start 91 and
      // count 10 give 100.
      r = static_cast<std::int32_t>(last);
    }
  }
  return s.Finish(Fn::GetSymbolTick, {h, kind, start, count, size}, id, r, gate, request,
                  sizeof(NQTickRequest));
}

std::int32_t NQGetSymbolHistDataCount(std::int32_t h, std::int32_t period, const char* id) {
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  Symbol* sym = s.Find(h);
  const Gate gate = s.CheckSymbol(Fn::GetSymbolHistDataCount, sym);
  std::int32_t r = 0;
  if (!gate.fail && sym != nullptr) {
    const auto it = sym->hist.find(period);
    if (it != sym->hist.end()) {
      // Each period's records are held as one run of bytes, so the count is a division, and a rest
      // shorter than a record is not counted.
      r = static_cast<std::int32_t>(it->second.size() / riveder::HistRecordSize(period));
    }
  }
  return s.Finish(Fn::GetSymbolHistDataCount, {h, period}, id, r, gate);
}

std::int32_t NQGetSymbolHistDataBefore2(std::int32_t h, std::int32_t period, void* buffer,
                                        std::int32_t bytes, std::int32_t a, std::int32_t b,
                                        std::int32_t count, const char* id, std::int32_t c,
                                        std::int32_t d) {
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  Symbol* sym = s.Find(h);
  const Gate gate = s.CheckSymbol(Fn::GetSymbolHistDataBefore2, sym);
  std::int32_t r = 0;
  if (!gate.fail && sym != nullptr && buffer != nullptr && bytes > 0 && count > 0) {
    const auto it = sym->hist.find(period);
    if (it != sym->hist.end()) {
      const auto size = static_cast<std::int64_t>(riveder::HistRecordSize(period));
      const std::int64_t stored = static_cast<std::int64_t>(it->second.size()) / size;
      // The smallest of what was asked for, what is held and what fits into `bytes` decides. With
      // 500 records of 40 bytes held, a count of 300 and 4000 bytes of room give n = 100.
      const std::int64_t n = std::min({static_cast<std::int64_t>(count), stored, bytes / size});
      if (n > 0) {
        // Takes the last n records held, in their stored order: for 100 of 500 records of 40 bytes
        // the copy starts at byte 16000.
        std::memcpy(buffer, it->second.data() + (stored - n) * size,
                    static_cast<std::size_t>(n * size));
        r = static_cast<std::int32_t>(n);
      }
    }
  }
  // The parameters a, b, c and d play no part in choosing the records; they are only passed on
  // with the other arguments.
  return s.Finish(Fn::GetSymbolHistDataBefore2, {h, period, bytes, a, b, count, c, d}, id, r, gate);
}

std::int32_t NQGetSymbolHistAckDate(std::int32_t h, std::int32_t period) {
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  Symbol* sym = s.Find(h);
  const Gate gate = s.CheckSymbol(Fn::GetSymbolHistAckDate, sym);
  std::int32_t r = 0;
  if (!gate.fail && sym != nullptr) {
    r = sym->AckDate(period);
  }
  return s.Finish(Fn::GetSymbolHistAckDate, {h, period}, nullptr, r, gate);
}

std::int32_t NQSymbolGetMinDataUpdateRange(std::int32_t h, std::int32_t tick_kind,
                                           std::int32_t start, std::int32_t count, char* text) {
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  Symbol* sym = s.Find(h);
  const Gate gate = s.CheckSymbol(Fn::SymbolGetMinDataUpdateRange, sym);
  std::int32_t r = 0;
  // Built apart from the caller's `text` because Finish is given it even when `text` is null or
  // the call is told to fail; it is then the empty text.
  char written[kUpdateRangeTextSize];
  written[0] = '\0';
  if (!gate.fail && sym != nullptr && text != nullptr) {
    std::size_t n = 0;
    const auto it = sym->min_ranges.find(tick_kind);
    const riveder::TickSeries* series = sym->Ticks(tick_kind);
    // Three sources are tried in order: a text set for this kind, the minute numbers of the ticks,
    // and last the window as it was asked for, so that start 5 and count 3 give "5,3". A set text
    // is cut to 259 characters to leave room for the NUL.
    if (it != sym->min_ranges.end()) {
      n = std::min(it->second.size(), sizeof(written) - 1);
      std::memcpy(written, it->second.data(), n);
      written[n] = '\0';
      n = std::strlen(written);  // a text set with a NUL inside ends there
    } else if (series != nullptr && series->HasMinuteNumbers()) {
      // The minute records that the window's ticks went into; the window is cut to the ticks held.
      const auto [first, number] =
          series->MinuteRange(start, static_cast<std::int64_t>(start) + count - 1);
      n = PairText(first, number, written);
    } else {
      n = PairText(start, count, written);
    }
    written[n] = '\0';
    std::memcpy(text, written, n + 1);
    r = 1;
  }
  return s.Finish(Fn::SymbolGetMinDataUpdateRange, {h, tick_kind, start, count}, written, r, gate);
}

std::int32_t NQSymbolGetMinTickCount(std::int32_t h, std::int32_t tick_kind) {
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  Symbol* sym = s.Find(h);
  const Gate gate = s.CheckSymbol(Fn::SymbolGetMinTickCount, sym);
  std::int32_t r = 0;
  if (!gate.fail && sym != nullptr) {
    const auto it = sym->minutes.find(tick_kind);
    if (it != sym->minutes.end()) r = static_cast<std::int32_t>(it->second.size());
  }
  return s.Finish(Fn::SymbolGetMinTickCount, {h, tick_kind}, nullptr, r, gate);
}

std::int32_t NQSymbolGetMinTick(std::int32_t h, std::int32_t tick_kind, std::int32_t first,
                                std::int32_t count, void** block) {
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  Symbol* sym = s.Find(h);
  const Gate gate = s.CheckSymbol(Fn::SymbolGetMinTick, sym);
  // Cleared before any test, so that a call without a result never leaves an old pointer for the
  // caller to free.
  if (block != nullptr) *block = nullptr;
  std::int32_t r = 0;
  if (!gate.fail && sym != nullptr && block != nullptr && first >= 1) {
    const auto it = sym->minutes.find(tick_kind);
    const std::int64_t stored =
        it == sym->minutes.end() ? 0 : static_cast<std::int64_t>(it->second.size());
    if (first <= stored) {
      const std::int64_t available = stored - first + 1;
      // A count of 0 or less asks for everything from `first` on. With 240 records held and
      // `first` at 231, 10 are available: count 4 gives 4, and both 0 and 50 give 10.
      const std::int64_t n = count <= 0 ? available : std::min<std::int64_t>(count, available);
      const std::size_t size = static_cast<std::size_t>(n) * NQService::NQMinTickRecord::kSize;
      // The block passes to the caller, who has to release it with free. If malloc fails, *block
      // stays null and the result 0.
      void* p = std::malloc(size);
      if (p != nullptr) {
        // One copy covers all n records, which relies on their lying next to each other and on
        // each being exactly kSize bytes.
        std::memcpy(p, it->second[static_cast<std::size_t>(first - 1)].bytes, size);
        *block = p;
        r = static_cast<std::int32_t>(n);
      }
    }
  }
  return s.Finish(Fn::SymbolGetMinTick, {h, tick_kind, first, count}, nullptr, r, gate);
}

// An open handle is all that this call and NQSymbolUpdateData need for a 1. They change no stored
// data; `mode` and `text` are only passed on to Finish.
std::int32_t NQSymbolClearBuffer(std::int32_t h, std::int32_t mode, const char* text) {
  return HandleCall(Fn::SymbolClearBuffer, h, {h, mode}, text, [](Symbol&) { return true; });
}

std::int32_t NQSymbolUpdateData(std::int32_t h, std::int32_t mode, const char* text) {
  return HandleCall(Fn::SymbolUpdateData, h, {h, mode}, text, [](Symbol&) { return true; });
}

std::int32_t NQAddQuote(const char* codes, std::int32_t a, std::int32_t b) {
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  const std::string text = codes ? codes : "";
  // Only the fault check needs the separate codes, so the list is split just when there are
  // faults. A default Gate is also what CheckFaults answers when no fault applies.
  const Gate gate = s.HasFaults() ? s.Check(Fn::AddQuote, riveder::SplitCodes(text)) : Gate{};
  std::int32_t r = 0;
  if (!gate.fail && codes != nullptr) {
    // The list is kept as one text under a new number, and the numbers wrap from INT32_MAX to 1 as
    // handles do. After a wrap, a number still in use is taken over by the new list. Null `codes`
    // use up no number.
    r = s.next_registration;
    s.next_registration = s.next_registration == INT32_MAX ? 1 : s.next_registration + 1;
    s.registrations[r] = text;
  }
  return s.Finish(Fn::AddQuote, {a, b}, codes, r, gate);
}

std::int32_t NQUpdateQuote(std::int32_t registration, const char* codes, std::int32_t a,
                           std::int32_t b) {
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  const std::string text = codes ? codes : "";
  const auto it = s.registrations.find(registration);
  Gate gate;
  if (s.HasFaults()) {
    // The check sees the new codes as well as those registered so far, so a fault set for a code
    // that this update drops still applies. It must come before the old text is overwritten below.
    std::vector<std::string> named = riveder::SplitCodes(text);
    if (it != s.registrations.end()) {
      for (auto& code : riveder::SplitCodes(it->second)) named.push_back(std::move(code));
    }
    gate = s.Check(Fn::UpdateQuote, named);
  }
  std::int32_t r = 0;
  if (!gate.fail && codes != nullptr && it != s.registrations.end()) {
    // The new list replaces the old one as a whole; nothing is merged.
    it->second = text;
    r = 1;
  }
  return s.Finish(Fn::UpdateQuote, {registration, a, b}, codes, r, gate);
}

std::int32_t NQRemoveQuote(std::int32_t registration, std::int32_t a, std::int32_t b) {
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  const auto it = s.registrations.find(registration);
  Gate gate;
  if (s.HasFaults()) {
    // The caller names only a number, so the codes to check come from the registration about to be
    // erased. An unknown number is checked with no codes, and then only a fault without a code can
    // apply.
    gate = s.Check(Fn::RemoveQuote, it == s.registrations.end() ? std::vector<std::string>{}
                                                                : riveder::SplitCodes(it->second));
  }
  std::int32_t r = 0;
  if (!gate.fail && it != s.registrations.end()) {
    s.registrations.erase(it);
    r = 1;
  }
  return s.Finish(Fn::RemoveQuote, {registration, a, b}, nullptr, r, gate);
}

std::int32_t NQGetSpreadRule(SpreadRule** rows, std::int32_t* count) {
  Store& s = Store::Get();
  if (riveder::StoreSource* source = s.source.load()) source->BeforeLookup();
  std::lock_guard<std::mutex> lock(s.mu);
  const Gate gate = s.Check(Fn::GetSpreadRule, {});
  // Each output is cleared by itself, so a caller who passes only one of them still gets it
  // cleared, with the result 0.
  if (rows != nullptr) *rows = nullptr;
  if (count != nullptr) *count = 0;
  std::int32_t r = 0;
  if (!gate.fail && rows != nullptr && count != nullptr) {
    // A prepared answer takes the place of spread_rules altogether. Its count and result are
    // handed out as they were set, so they need not agree with the block: two rows with a count of
    // 5 give a block of two rows and say 5.
    if (s.spread_answer) {
      const riveder::SpreadRuleAnswer& ans = *s.spread_answer;
      if (ans.hand_block) {
        // At least one zeroed row is allocated, because calloc may answer null for a size of 0 and
        // an answer without rows is still to hand over a block.
        const std::size_t n = std::max<std::size_t>(ans.rows.size(), 1);
        auto* p = static_cast<SpreadRule*>(std::calloc(n, sizeof(SpreadRule)));
        if (p != nullptr && !ans.rows.empty()) {
          std::memcpy(p, ans.rows.data(), ans.rows.size() * sizeof(SpreadRule));
        }
        *rows = p;
      }
      *count = ans.count;
      r = ans.result;
    } else if (!s.spread_rules.empty()) {
      const std::size_t bytes = s.spread_rules.size() * sizeof(SpreadRule);
      auto* p = static_cast<SpreadRule*>(std::malloc(bytes));
      // Pointer, count and result are set together, so a failed malloc leaves null, 0 and 0. As
      // with the tick block, the caller frees the rows.
      if (p != nullptr) {
        std::memcpy(p, s.spread_rules.data(), bytes);
        *rows = p;
        *count = static_cast<std::int32_t>(s.spread_rules.size());
        r = 1;
      }
    }
  }
  return s.Finish(Fn::GetSpreadRule, {}, nullptr, r, gate);
}

}  // extern "C"
