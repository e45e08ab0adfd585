#include "proxy_dump.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "proxy/riveder.h"

namespace riveder::redis::testing {
namespace {

using NQService::NQCurrentIndex;
using NQService::NQQuoteLayout;
using NQService::NQSymbolBaseAttr;
using NQService::NQTickRequest;

std::int32_t I16(const void* p, int offset) {
  std::int16_t v;
  std::memcpy(&v, static_cast<const std::uint8_t*>(p) + offset, 2);
  return v;
}
std::int32_t I32(const void* p, int offset) {
  std::int32_t v;
  std::memcpy(&v, static_cast<const std::uint8_t*>(p) + offset, 4);
  return v;
}
void Put16(void* p, int offset, std::int32_t v) {
  const auto b = static_cast<std::int16_t>(v);
  std::memcpy(static_cast<std::uint8_t*>(p) + offset, &b, 2);
}
void Put32(void* p, int offset, std::int32_t v) {
  std::memcpy(static_cast<std::uint8_t*>(p) + offset, &v, 4);
}

void Hex(std::string* out, const void* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    out->push_back(kDigits[p[i] >> 4]);
    out->push_back(kDigits[p[i] & 15]);
  }
}

void Line(std::string* out, const std::string& head, const void* data = nullptr,
          std::size_t size = 0) {
  *out += head;
  if (data != nullptr) {
    *out += ' ';
    Hex(out, data, size);
  }
  *out += '\n';
}

void DumpSymbol(const std::string& code, std::string* out) {
  Line(out, "== " + code);
  const std::int32_t h = NQGetSymbol(code.c_str());
  if (h == 0) {
    Line(out, "unknown");
    return;
  }
  NQSymbolBaseAttr attr{};
  Line(out, "attr " + std::to_string(NQGetSymbolBaseAttr(h, &attr)), attr.bytes, sizeof attr.bytes);
  std::string lots = "lot";
  for (int p = 0; p <= 17; ++p) lots += ' ' + std::to_string(NQGetSymbolLotSize(h, p));
  Line(out, lots);

  // The quote as a snapshot lays it out: the quote record, then each carried tick kind's newest.
  NQQuoteLayout layout{};
  const std::int32_t quote_size = I16(attr.bytes, NQSymbolBaseAttr::kQuoteRecordSize);
  Put16(layout.bytes, NQQuoteLayout::kQuoteRecordSize, quote_size);
  std::int32_t carried = 0;
  std::int64_t total = quote_size > 0 ? quote_size : 0;
  for (int i = 0; i < NQService::kMaxTickKinds; ++i) {
    if (I32(attr.bytes, NQSymbolBaseAttr::kInQuote + 4 * i) == 0) continue;
    const std::int32_t size = I16(attr.bytes, NQSymbolBaseAttr::kTickRecordSize + 2 * i);
    Put16(layout.bytes, NQQuoteLayout::kTickKinds + 2 * carried,
          I16(attr.bytes, NQSymbolBaseAttr::kTickKind + 2 * i));
    Put16(layout.bytes, NQQuoteLayout::kTickSizes + 2 * carried, size);
    total += size > 0 ? size : 0;
    ++carried;
  }
  Put32(layout.bytes, NQQuoteLayout::kCarriedCount, carried);
  std::string quote(static_cast<std::size_t>(total), '\0');
  NQCurrentIndex index{};
  const std::int32_t got = NQGetSymbolQuote(h, quote.data(), &layout, &index, "dump");
  Line(out, "quote " + std::to_string(got), quote.data(), quote.size());
  Line(out, "index", index.bytes, sizeof index.bytes);

  const std::int32_t kinds = I16(attr.bytes, NQSymbolBaseAttr::kTickKindCount);
  for (int i = 0; i < kinds && i < NQService::kMaxTickKinds; ++i) {
    const std::int32_t kind = I16(attr.bytes, NQSymbolBaseAttr::kTickKind + 2 * i);
    const std::int32_t size = I16(attr.bytes, NQSymbolBaseAttr::kTickRecordSize + 2 * i);
    const std::int32_t count = I32(index.bytes, NQCurrentIndex::kIndexes + 4 * i);
    Line(out, "tick kind " + std::to_string(kind) + " count " + std::to_string(count));
    if (count > 0 && size > 0) {
      std::string records(static_cast<std::size_t>(count) * static_cast<std::size_t>(size), '\0');
      NQTickRequest request{};
      Put16(request.bytes, NQTickRequest::kTickKind, kind);
      Put32(request.bytes, NQTickRequest::kStart, 1);
      Put32(request.bytes, NQTickRequest::kCount, count);
      Put16(request.bytes, NQTickRequest::kRecordSize, size);
      const std::int32_t last = NQGetSymbolTick(h, records.data(), &request, "dump");
      Line(out, "fetched " + std::to_string(last));
      for (std::int32_t n = 0; n < count; ++n) {
        Line(out, "t" + std::to_string(n + 1),
             records.data() + static_cast<std::size_t>(n) * static_cast<std::size_t>(size),
             static_cast<std::size_t>(size));
      }
    }
    const std::int32_t windows[][2] = {{1, count}, {count, 1}, {count / 2 + 1, count / 2 + 1}};
    for (const auto& w : windows) {
      char text[260] = {};
      const std::int32_t r = NQSymbolGetMinDataUpdateRange(h, kind, w[0], w[1], text);
      Line(out, "range " + std::to_string(w[0]) + "," + std::to_string(w[1]) + " -> " +
                    std::to_string(r) + " " + text);
    }
    const std::int32_t minutes = NQSymbolGetMinTickCount(h, kind);
    void* block = nullptr;
    const std::int32_t n = NQSymbolGetMinTick(h, kind, 1, 0, &block);
    Line(out, "minutes " + std::to_string(minutes) + " block " + std::to_string(n), block,
         block != nullptr && n > 0 ? static_cast<std::size_t>(n) * 40 : 0);
    std::free(block);
  }

  for (int p = 1; p <= 16; ++p) {
    const std::int32_t count = NQGetSymbolHistDataCount(h, p, "dump");
    const std::int32_t ack = NQGetSymbolHistAckDate(h, p);
    const std::size_t size = p == 1 ? 40 : 64;
    std::string records(static_cast<std::size_t>(count > 0 ? count : 0) * size, '\0');
    const std::int32_t got_records =
        count > 0 ? NQGetSymbolHistDataBefore2(h, p, records.data(),
                                               static_cast<std::int32_t>(records.size()), -1, 0,
                                               count, "dump", 0, 1)
                  : 0;
    Line(out, "hist " + std::to_string(p) + " count " + std::to_string(count) + " ack " +
                  std::to_string(ack) + " got " + std::to_string(got_records));
    for (std::int32_t r = 0; r < got_records; ++r) {
      Line(out, "h" + std::to_string(r + 1), records.data() + static_cast<std::size_t>(r) * size,
           size);
    }
  }
  NQReleaseSymbol(h);
}

}  // namespace

std::string DumpProxy(const std::vector<std::string>& codes) {
  std::string out;
  for (const std::string& code : codes) DumpSymbol(code, &out);
  NQService::SpreadRule* rows = nullptr;
  std::int32_t count = 0;
  const std::int32_t r = NQGetSpreadRule(&rows, &count);
  Line(&out, "spread " + std::to_string(r) + " rows " + std::to_string(count), rows,
       rows != nullptr && count > 0 ? static_cast<std::size_t>(count) * sizeof(NQService::SpreadRule)
                                    : 0);
  std::free(rows);
  return out;
}

}  // namespace riveder::redis::testing
