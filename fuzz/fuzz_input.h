// What the fuzz targets share: the input read as a stream of choices, the one symbol code they
// define, the proxy answers and faults every view target draws, and small helpers that check,
// read and release what the library hands back.
#ifndef NQSERVICE_FUZZ_FUZZ_INPUT_H_
#define NQSERVICE_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/coding.h"
#include "riveder/riveder_feed.h"

namespace NQService::fuzzing {

inline constexpr const char* kCode = "FZ";

// The fuzz input as a stream of choices: each read takes the next bytes, and zeros once the input
// is used up. A fork draws from a generator seeded by four bytes of its parent instead. Plain
// value; one thread.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // An input drawing from a generator seeded by four bytes of this one: for bulk records, which
  // would otherwise use up the bytes that choose the operations.
  FuzzInput Fork() {
    FuzzInput fork(nullptr, 0);
    fork.state_ = Word() | 1u;
    fork.generated_ = true;
    return fork;
  }
  bool empty() const { return !generated_ && size_ == 0; }
  std::uint32_t Byte() {
    if (generated_) {
      state_ = state_ * 1664525u + 1013904223u;
      return state_ >> 24;
    }
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  std::uint32_t Word() { return Byte() | Byte() << 8 | Byte() << 16 | Byte() << 24; }
  // 0 .. n - 1
  std::uint32_t Below(std::uint32_t n) { return n == 0 ? 0 : (Byte() | Byte() << 8) % n; }
  // Any 32-bit value, for what sizes nothing (fetch results, current-index copies of kinds 30/31).
  std::int32_t Any() { return static_cast<std::int32_t>(Word()); }
  // A record number, index or count: mostly small, sometimes one that no buffer can hold (also
  // at one byte per record), sometimes negative. Never in between: such a number would make a
  // view allocate gigabytes, which is allowed but not what one input should spend its time on.
  std::int32_t Count(std::int32_t small) {
    switch (Byte() % 8) {
      case 0:
        return INT32_MAX;
      case 1:
        return INT32_MAX - 500;
      case 2:
        return -static_cast<std::int32_t>(Below(5));
      default:
        return static_cast<std::int32_t>(Below(static_cast<std::uint32_t>(small) + 1));
    }
  }
  // A count that sizes a buffer: small, or beyond 2^31 bytes even at 40 bytes per record.
  std::int32_t SizingCount(std::int32_t small) {
    switch (Byte() % 6) {
      case 0:
        return INT32_MAX;
      case 1:
        return 60000000;
      case 2:
        return -static_cast<std::int32_t>(Below(5));
      default:
        return static_cast<std::int32_t>(Below(static_cast<std::uint32_t>(small) + 1));
    }
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  bool generated_ = false;
  std::uint32_t state_ = 0;
};

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// Reads every byte of a record so that the sanitizer sees each read.
inline std::uint32_t Touch(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum += bytes[i];
  return sum;
}

// Releases a view (or anything with Release) and forgets it.
template <typename T>
void Drop(T*& view) {
  if (view != nullptr) view->Release();
  view = nullptr;
}

// A tick record of 0 to 64 bytes, its bytes a pattern of its number `n` and their offsets.
inline std::vector<std::uint8_t> Record(FuzzInput& in, std::int32_t n) {
  std::vector<std::uint8_t> record(in.Below(65));
  for (std::size_t i = 0; i < record.size(); ++i) {
    record[i] = static_cast<std::uint8_t>(n * 31 + static_cast<std::int32_t>(i) * 7);
  }
  return record;
}

// The tick kind count of a base attribute block as the proxy may state it: beyond the table,
// negative, or as built.
inline void MisstateTickKindCount(FuzzInput& in, NQSymbolBaseAttr* attr) {
  const std::uint32_t raw = in.Byte() % 8;
  if (raw == 0) StoreI16(At(attr->bytes, NQSymbolBaseAttr::kTickKindCount), 23);
  if (raw == 1) StoreI16(At(attr->bytes, NQSymbolBaseAttr::kTickKindCount), -1);
}

// Sometimes answers the next minute block fetch with fewer records than asked, or a failure. A
// minute block's count is the proxy's answer: answering more than the block holds would be a
// proxy breaking its contract, so only fewer (or a failure) is answered.
inline void MaybeShortMinuteBlock(FuzzInput& in) {
  if ((in.Byte() & 3) == 0) {
    riveder::Answer(riveder::Fn::SymbolGetMinTick, static_cast<std::int32_t>(in.Below(4)) - 2, "",
                    1);
  }
}

// Makes the next one to three calls of one of the fetches the tick, minute and history views make
// fail.
inline void FailOneFetch(FuzzInput& in) {
  using riveder::Fn;
  static constexpr Fn kFailed[] = {Fn::GetSymbolTick,
                                   Fn::GetSymbolCurrentIndex,
                                   Fn::GetSymbolQuote,
                                   Fn::SymbolGetMinTick,
                                   Fn::SymbolGetMinTickCount,
                                   Fn::SymbolGetMinDataUpdateRange,
                                   Fn::GetSymbolHistDataBefore2,
                                   Fn::GetSymbolHistDataCount};
  riveder::Fail(kFailed[in.Below(8)], "", 1 + static_cast<int>(in.Below(3)));
}

// A minute update-range text "first[,count]": each number below `below`, or one that is small,
// negative, saturating, beyond 2^31 bytes of minutes, or no number at all.
inline std::string MinuteRangeText(FuzzInput& in, std::uint32_t below) {
  static const char* const kNumbers[] = {
      "0", "1", "-3", "60000000", "2147483647", "-2147483648", "99999999999", " +7", "x"};
  const auto number = [&] {
    return (in.Byte() & 1) != 0 ? std::string(kNumbers[in.Below(9)])
                                : std::to_string(in.Below(below));
  };
  std::string text = number();
  if ((in.Byte() & 3) != 0) text += "," + number();
  return text;
}

}  // namespace NQService::fuzzing

#endif  // NQSERVICE_FUZZ_FUZZ_INPUT_H_
