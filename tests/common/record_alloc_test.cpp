/*
 * Checks the record allocator's forced failures, zero fill and size check, and the helpers for
 * loading, storing and wrapping integers. The forced-failure setting lasts across calls, so the
 * test that uses it ends by switching it off.
 */
#include "common/record_alloc.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "common/coding.h"

namespace NQService {
namespace {

TEST(RecordAllocTest, FailsOnDemandThenRecovers) {
  // One call succeeds, the next two fail, and the fourth succeeds again.
  RecordAllocFailAfter(1, 2);
  void* first = RecordAlloc(16);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(RecordAllocZero(4, 4), nullptr);
  EXPECT_EQ(RecordRealloc(first, 64), nullptr);  // `first` stays valid
  void* third = RecordAlloc(8);
  EXPECT_NE(third, nullptr);
  RecordFree(first);
  RecordFree(third);
  RecordAllocFailNone();
}

TEST(RecordAllocTest, ZeroFillAndOverflowingProduct) {
  auto* p = static_cast<std::uint8_t*>(RecordAllocZero(3, 5));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(p[i], 0);
  RecordFree(p);
  // The product exceeds SIZE_MAX, so null is expected.
  EXPECT_EQ(RecordAllocZero(SIZE_MAX / 2, 4), nullptr);
  RecordFree(nullptr);
}

TEST(CodingTest, SignExtensionAndWrapAround) {
  const std::uint8_t bytes[] = {0xFE, 0xFF, 0xFF, 0x7F, 0x80};
  EXPECT_EQ(LoadI8(bytes), -2);
  EXPECT_EQ(LoadU8(bytes), 0xFEu);
  EXPECT_EQ(LoadI16(bytes), -2);
  EXPECT_EQ(LoadI16(bytes + 1), -1);
  EXPECT_EQ(LoadI32(bytes), 0x7FFFFFFE);
  // Bytes 1 to 4 are FF FF 7F 80, lowest first.
  EXPECT_EQ(LoadI32(bytes + 1), static_cast<std::int32_t>(0x807FFFFFu));  // unaligned
  EXPECT_EQ(WrapAdd(INT32_MAX, 1), INT32_MIN);
  EXPECT_EQ(WrapMul(65536, 65536), 0);
  EXPECT_EQ(WrapNeg(INT32_MIN), INT32_MIN);
  std::uint8_t out[4] = {};
  StoreI16(out, -2);
  EXPECT_EQ(out[0], 0xFE);
  EXPECT_EQ(out[1], 0xFF);
}

}  // namespace
}  // namespace NQService
