#include <gtest/gtest.h>

#include "support/time_zone.h"

int main(int argc, char** argv) {
  // Every test sees the same local time zone, whatever the machine's.
  NQService::testing_support::SetTimeZone("Asia/Taipei");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
