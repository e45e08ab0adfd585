#include "replay/input/csv_cells.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <cstring>

namespace replay {
namespace {

// Lines of more cells are split the slow way (the plain split makes room for every cell).
constexpr std::size_t kMostPlainCells = 4096;

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

inline std::string_view TrimBlanks(const char* begin, const char* end) {
  // Most cells have no blank around them: one test of each end says so.
  if (begin == end ||
      (static_cast<unsigned char>(*begin) > ' ' && static_cast<unsigned char>(end[-1]) > ' ')) {
    return std::string_view(begin, static_cast<std::size_t>(end - begin));
  }
  while (begin < end && IsBlank(*begin)) ++begin;
  while (end > begin && IsBlank(end[-1])) --end;
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

// Bytes of `word` equal to `pattern`'s: the top bit of each such byte set, and no other bit.
inline std::uint64_t EqualBytes(std::uint64_t word, std::uint64_t pattern) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t x = word ^ pattern;  // zero bytes where equal
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// A line without quotes: cells between separators, found eight bytes at a time. False, with
// `cells` in no particular state, when the line holds a quote after all.
bool SplitPlain(std::string_view line, char separator, std::size_t max_cells,
                std::vector<std::string_view>* cells, std::size_t* count) {
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  const std::uint64_t pattern = 0x0101010101010101ull * static_cast<unsigned char>(separator);
  constexpr std::uint64_t kQuotes = 0x0101010101010101ull * '"';
  // Written by index into room for max_cells cells, then cut to the cells made.
  if (cells->size() != max_cells) cells->resize(max_cells);
  std::string_view* const out = cells->data();
  const char* cell = begin;
  std::size_t n = 0;
  const auto emit = [&](const char* stop) {
    if (n < max_cells) out[n] = TrimBlanks(cell, stop);
    ++n;
    cell = stop + 1;
  };
  const char* p = begin;
#if defined(__SSE2__)
  // Sixteen bytes at a time where the processor has the instructions (every x86-64 does).
  const __m128i separators = _mm_set1_epi8(separator);
  const __m128i quotes = _mm_set1_epi8('"');
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quotes)) != 0) return false;
    for (unsigned found =
             static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, separators)));
         found != 0; found &= found - 1) {
      emit(p + std::countr_zero(found));
    }
  }
#endif
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    if (EqualBytes(word, kQuotes) != 0) return false;
    for (std::uint64_t found = EqualBytes(word, pattern); found != 0; found &= found - 1) {
      emit(p + (std::countr_zero(found) >> 3));
    }
  }
  for (; p < end; ++p) {
    if (*p == '"') return false;
    if (*p == separator) emit(p);
  }
  if (n < max_cells) out[n] = TrimBlanks(cell, end);
  *count = n + 1;
  if (*count < max_cells) cells->resize(*count);
  return true;
}

}  // namespace

char DetectSeparator(std::string_view header) {
  std::size_t counts[sizeof kSeparatorCandidates] = {};
  bool quoted = false;
  for (char c : header) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    for (std::size_t i = 0; i < sizeof kSeparatorCandidates; ++i) {
      counts[i] += c == kSeparatorCandidates[i] ? 1 : 0;
    }
  }
  std::size_t best = 0;
  for (std::size_t i = 1; i < sizeof kSeparatorCandidates; ++i) {
    if (counts[i] > counts[best]) best = i;
  }
  return counts[best] > 0 ? kSeparatorCandidates[best] : ',';
}

CellsResult SplitCells(std::string_view line, char separator, std::size_t max_cells,
                       std::vector<std::string_view>* cells, std::size_t* count,
                       std::string* scratch) {
  if (max_cells <= kMostPlainCells && SplitPlain(line, separator, max_cells, cells, count)) {
    return CellsResult::kOk;
  }
  cells->clear();
  scratch->clear();
  scratch->reserve(line.size());
  const char* p = line.data();
  const char* const end = p + line.size();
  std::size_t n = 0;
  for (;;) {
    const char* start = p;
    while (start < end && IsBlank(*start)) ++start;
    std::string_view cell;
    const char* stop = start;
    if (start < end && *start == '"') {
      // Quoted: to the closing quote; a doubled quote is one quote, kept in the scratch text.
      const char* q = start + 1;
      bool doubled = false;
      for (;;) {
        const void* found = std::memchr(q, '"', static_cast<std::size_t>(end - q));
        if (found == nullptr) return CellsResult::kOpenQuote;
        q = static_cast<const char*>(found);
        if (q + 1 < end && q[1] == '"') {
          doubled = true;
          q += 2;
          continue;
        }
        break;
      }
      if (doubled) {
        const std::size_t at = scratch->size();
        for (const char* c = start + 1; c < q; ++c) {
          scratch->push_back(*c);
          if (*c == '"') ++c;  // the second quote of the pair
        }
        cell = std::string_view(scratch->data() + at, scratch->size() - at);
      } else {
        cell = std::string_view(start + 1, static_cast<std::size_t>(q - start - 1));
      }
      stop = q + 1;
      while (stop < end && IsBlank(*stop)) ++stop;
      if (stop < end && *stop != separator) return CellsResult::kTextAfterQuote;
    } else {
      while (stop < end && *stop != separator) ++stop;
      cell = TrimBlanks(p, stop);
    }
    if (n < max_cells) cells->push_back(cell);
    ++n;
    if (stop >= end) break;
    p = stop + 1;
  }
  *count = n;
  return CellsResult::kOk;
}

}  // namespace replay
