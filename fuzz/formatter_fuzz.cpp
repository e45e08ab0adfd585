// Fuzz target: every formatter operation with arbitrary arguments (texts, integers, doubles
// including NaN and infinities, null or non-null pointers, attribute blocks) and an arbitrary
// spread rule table. Besides the sanitizers' checks it asserts the bounds the callers rely on.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "format/formatter.h"
#include "nqservice/types.h"
#include "riveder/riveder_feed.h"

namespace {

using NQService::CNQFormatter;
using NQService::NQSymbolInfo;
using NQService::SpreadRule;

// Aborts instead of using assert, so the check also holds in builds with NDEBUG, and libFuzzer
// keeps the input as a crash.
void Require(bool condition) {
  if (!condition) std::abort();
}

// Picks one of four sources: raw bits, whole numbers, finite values within 1e12 of zero, or the
// full finite range. Only the first can give a NaN or an infinity.
double AnyDouble(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: {  // any bit pattern: NaNs, infinities, subnormals
      std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
      double v;
      // Copying the bits reinterprets them without breaking the aliasing rules, which a pointer
      // cast would do.
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
    case 1:
      return static_cast<double>(in.ConsumeIntegral<std::int32_t>());
    case 2:
      return in.ConsumeFloatingPointInRange(-1e12, 1e12);
    default:
      return in.ConsumeFloatingPoint<double>();
  }
}

std::int32_t AnyInt(FuzzedDataProvider& in) {
  // Small values reach the interesting branches more often than the full 32-bit range does.
  return in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int32_t>(-40, 40)
                          : in.ConsumeIntegral<std::int32_t>();
}

// Starts from a zeroed block, because ConsumeBytes returns fewer than kSize bytes when the input
// runs short; the tail then stays zero rather than uninitialized.
NQSymbolInfo AnyInfo(FuzzedDataProvider& in) {
  NQSymbolInfo info{};
  const std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(NQSymbolInfo::kSize);
  // An empty vector may return a null data(), which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy(info.bytes, bytes.data(), bytes.size());
  if (in.ConsumeBool()) {  // keep the fields the formatter reads in a meaningful range
    const std::int32_t kind = in.ConsumeIntegralInRange(0, 18);
    const std::int32_t decimals = in.ConsumeIntegralInRange(-3, 12);
    // The same -2 to 4 range that LoadAnyTable uses for row ids, so a block's rule often matches a
    // loaded row and sometimes matches none.
    const std::int16_t rule = in.ConsumeIntegralInRange<std::int16_t>(-2, 4);
    std::memcpy(info.bytes + NQSymbolInfo::kMarketKind, &kind, 4);
    std::memcpy(info.bytes + NQSymbolInfo::kPriceDecimals, &decimals, 4);
    std::memcpy(info.bytes + NQSymbolInfo::kSpreadRuleId, &rule, 2);
  }
  return info;
}

// Sets the feed's answer first and then has the formatter load it, so the later operations run
// against this table.
void LoadAnyTable(FuzzedDataProvider& in, CNQFormatter& formatter) {
  const int rows = in.ConsumeIntegralInRange(0, 4);
  std::vector<SpreadRule> table(static_cast<std::size_t>(rows));
  for (SpreadRule& row : table) {
    const std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(sizeof row);
    // Clears the whole row first, so bytes that a short input does not supply are zero.
    std::memset(&row, 0, sizeof row);
    if (!bytes.empty()) std::memcpy(&row, bytes.data(), bytes.size());
    if (in.ConsumeBool()) row.id = in.ConsumeIntegralInRange<std::int16_t>(-2, 4);
  }
  // The feed is global and libFuzzer runs many inputs in one process, so answers left by an
  // earlier input are dropped before new ones are set.
  riveder::Reset();
  if (in.ConsumeBool()) {
    riveder::SetSpreadRules(table);
  } else {  // any answer the proxy might give, negative counts included
    // The stated count may be below the table's size but never above it: with 3 rows it lies
    // between -3 and 3.
    riveder::SetSpreadRuleAnswer(in.ConsumeIntegralInRange(0, 1), table,
                                 in.ConsumeIntegralInRange(-3, rows), in.ConsumeBool());
  }
  formatter.LoadSpreadRules();
  // Starts at -1 so that the check below fails if the call leaves the count unset.
  std::int32_t count = -1;
  const SpreadRule* loaded = formatter.GetSpreadRuleTable(&count);
  Require(count >= 0 && (count == 0) == (loaded == nullptr));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  CNQFormatter formatter;
  if (in.ConsumeBool()) LoadAnyTable(in, formatter);

  // Ends because the operation choice alone uses up at least one byte per round.
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange(0, 15)) {
      case 0: {
        const std::int32_t d = AnyInt(in);
        const std::string t = formatter.FormatPrice(AnyInt(in), AnyInt(in), AnyInt(in), d);
        Require(!t.empty() && t.size() <= 12 + 101);
        break;
      }
      case 1:
        formatter.PriceTextValue(AnyInt(in), AnyInt(in), AnyInt(in), AnyInt(in));
        break;
      case 2:
        formatter.FormatCount(AnyDouble(in), in.ConsumeIntegral<std::int32_t>(), AnyInt(in));
        break;
      case 3: {
        const std::int32_t time = in.ConsumeIntegral<std::int32_t>();
        formatter.FormatDateFromTime(time, AnyInt(in));
        break;
      }
      case 4:
        formatter.FormatDate(in.ConsumeIntegral<std::int32_t>(), AnyInt(in));
        break;
      case 5:
        formatter.FormatTime(in.ConsumeIntegral<std::int32_t>(), AnyInt(in));
        break;
      case 6:
        Require(!formatter.FormatVolume(AnyDouble(in), AnyInt(in)).empty());
        break;
      case 7: {
        const std::int32_t decimals = AnyInt(in);
        // Drawn into locals because the call takes their addresses. Each pointer is passed or
        // nulled on its own, so all eight combinations with decimals can occur.
        const double b1 = AnyDouble(in), b2 = AnyDouble(in);
        formatter.FormatScaled(AnyDouble(in), AnyDouble(in), in.ConsumeBool() ? &decimals : nullptr,
                               in.ConsumeBool() ? &b1 : nullptr, in.ConsumeBool() ? &b2 : nullptr,
                               AnyInt(in), AnyInt(in));
        break;
      }
      case 8: {
        const NQSymbolInfo info = AnyInfo(in);
        const double b1 = AnyDouble(in), b2 = AnyDouble(in), r = AnyDouble(in);
        formatter.FormatAmount(in.ConsumeBool() ? &info : nullptr, AnyDouble(in),
                               in.ConsumeBool() ? &b1 : nullptr, in.ConsumeBool() ? &b2 : nullptr,
                               in.ConsumeBool() ? &r : nullptr, AnyInt(in), AnyInt(in));
        break;
      }
      case 9: {
        const double b1 = AnyDouble(in), b2 = AnyDouble(in), r = AnyDouble(in);
        // The block is always null here, whereas FormatAmount above also gets a filled one.
        formatter.FormatDivided(nullptr, AnyDouble(in), AnyDouble(in),
                                in.ConsumeBool() ? &r : nullptr, in.ConsumeBool() ? &b1 : nullptr,
                                in.ConsumeBool() ? &b2 : nullptr, AnyInt(in), AnyInt(in));
        break;
      }
      case 10: {
        const NQSymbolInfo info = AnyInfo(in);
        // A negative start exposes a call that was given the pointer but never wrote through it.
        std::int32_t decimals = -1;
        const bool with_info = in.ConsumeBool();
        const bool with_decimals = in.ConsumeBool();
        const std::int32_t tick = formatter.GetTickSize(with_info ? &info : nullptr, AnyInt(in),
                                                        with_decimals ? &decimals : nullptr);
        Require(tick >= 1);
        // Applies only when the pointer was passed; otherwise decimals still holds its initial -1.
        Require(!with_decimals || decimals >= 0);
        break;
      }
      case 11: {
        const std::string original = in.ConsumeRandomLengthString(64);
        std::string text = original;
        formatter.TrimZeros(text);
        // The result must be a prefix of the original: "1.500" cut to "1.5" passes, while "1.6" or
        // a longer text aborts.
        Require(original.compare(0, text.size(), text) == 0);
        break;
      }
      case 12: {
        const std::string original = in.ConsumeRandomLengthString(64);
        std::string text = original;
        formatter.FixDecimals(text, AnyInt(in));
        // The text may grow by at most 4 characters however large the requested integer is: 3
        // characters can become 7 at most.
        Require(text.size() <= original.size() + 4);
        break;
      }
      case 13: {
        std::string text = in.ConsumeRandomLengthString(64);
        const std::int32_t count = formatter.CountDecimals(text);
        // The sign is tested first, since a negative count cast to size_t would turn into a huge
        // number.
        Require(count >= 0 && static_cast<std::size_t>(count) <= text.size());
        break;
      }
      case 14: {
        const NQSymbolInfo info = AnyInfo(in);
        formatter.FormatPriceDiff(in.ConsumeBool() ? &info : nullptr, AnyInt(in), AnyInt(in));
        break;
      }
      default:
        formatter.PriceDiff(nullptr, AnyInt(in), AnyInt(in));
        break;
    }
  }
  // libFuzzer expects 0 from an input that ran normally.
  return 0;
}
