/*
 * Checks through a real folder that output appears under its final name only after Commit, that
 * dropping an uncommitted file keeps the earlier content, and that a failed Open leaves the object
 * refusing further calls.
 */
#include "toolkit/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace nqtools {
namespace {

using NQService::testing_support::ReadFile;
using NQService::testing_support::TempDir;

// Counts hidden files too, since directory_iterator skips only "." and "..", so a leftover
// temporary file shows up.
std::size_t Entries(const std::string& dir) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++count;
  return count;
}

// Until Commit the old file stays as it was; an abandoned file leaves nothing behind.
TEST(AtomicFile, ReplacesTheFileOnlyOnCommit) {
  TempDir dir;
  const std::string path = dir.Sub("report.html");
  std::string error;
  {
    AtomicFile file;
    ASSERT_TRUE(file.Open(path, &error)) << error;
    ASSERT_TRUE(file.Write("first", &error)) << error;
    EXPECT_FALSE(NQService::testing_support::Exists(path));
    ASSERT_TRUE(file.Commit(&error)) << error;
  }
  EXPECT_EQ(ReadFile(path), "first");
  {
    AtomicFile file;
    ASSERT_TRUE(file.Open(path, &error)) << error;
    ASSERT_TRUE(file.Write("second, cut short", &error)) << error;
    // The committed report and the temporary file beside it.
    EXPECT_EQ(Entries(dir.path()), 2u);
  }
  EXPECT_EQ(ReadFile(path), "first");
  EXPECT_EQ(Entries(dir.path()), 1u);

  AtomicFile file;
  EXPECT_FALSE(file.Open(dir.Sub("absent/report.html"), &error));
  EXPECT_NE(error.find("absent/report.html: cannot create a temporary file beside it"),
            std::string::npos)
      << error;
  // With no open stream, both calls must return false.
  EXPECT_FALSE(file.Write("x", &error));
  EXPECT_FALSE(file.Commit(&error));
}

}  // namespace
}  // namespace nqtools
