#include "replay/output/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace replay {
namespace {

using NQService::testing_support::ReadFile;
using NQService::testing_support::TempDir;
namespace fs = std::filesystem;

// Entries of a folder, by name.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputFileTest, WritesWholeFilesIntoFoldersItMakes) {
  TempDir dir;
  const std::string out = dir.Sub("out");
  std::string error;
  ASSERT_TRUE(WriteFileUnder(out, "days/20240603/GC-1m.csv", "a,b\n", &error)) << error;
  ASSERT_TRUE(WriteFileUnder(out, "days/20240603/GC-1m.csv", "c,d\n", &error)) << error;
  ASSERT_TRUE(WriteFileUnder(out, "report.html", "<p/>", &error)) << error;
  EXPECT_EQ(ReadFile(out + "/days/20240603/GC-1m.csv"), "c,d\n");
  EXPECT_EQ(Names(out + "/days/20240603"), std::vector<std::string>{"GC-1m.csv"});
  EXPECT_EQ(ReadFile(out + "/report.html"), "<p/>");
  // The usual permissions, not a temporary file's private ones.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(fs::status(out + "/report.html").permissions(), static_cast<fs::perms>(0666 & ~mask));
  ASSERT_TRUE(WriteFileWhole(dir.Sub("a/b/c.txt"), "x", &error)) << error;
  EXPECT_EQ(ReadFile(dir.Sub("a/b/c.txt")), "x");

  // Names that would leave the folder are refused.
  for (const char* bad : {"", "../x.csv", "bars/../../x.csv", "bars//x.csv", "./x.csv", "bars/"}) {
    error.clear();
    EXPECT_FALSE(WriteFileUnder(out, bad, "x", &error)) << bad;
    EXPECT_NE(error.find("not a name inside the output folder"), std::string::npos) << error;
  }
  EXPECT_FALSE(fs::exists(dir.Sub("x.csv")));
}

// A link inside the output folder, as a subfolder at any depth, is not followed: the write fails
// with the cause named and nothing reaches the link's target. A link under the final name is
// replaced by the file; its target is left alone. The output folder itself may be a link.
TEST(OutputFileTest, LinksInsideTheOutputFolderAreNotFollowed) {
  TempDir dir;
  const std::string out = dir.Sub("out");
  const std::string elsewhere = dir.Sub("elsewhere");
  fs::create_directories(out + "/days");
  fs::create_directories(elsewhere);
  fs::create_symlink(elsewhere, out + "/bars");
  fs::create_symlink(elsewhere, out + "/days/20240603");
  std::string error;
  for (const char* relative : {"bars/GC-1m.csv", "days/20240603/GC-1m.csv"}) {
    SCOPED_TRACE(relative);
    error.clear();
    EXPECT_FALSE(WriteFileUnder(out, relative, "x", &error));
    EXPECT_NE(error.find(out + "/" + relative), std::string::npos) << error;
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  }
  EXPECT_TRUE(fs::is_empty(elsewhere));

  std::ofstream(elsewhere + "/target.csv") << "keep";
  fs::create_symlink(elsewhere + "/target.csv", out + "/GC-1d.csv");
  ASSERT_TRUE(WriteFileUnder(out, "GC-1d.csv", "new", &error)) << error;
  EXPECT_FALSE(fs::is_symlink(out + "/GC-1d.csv"));
  EXPECT_EQ(ReadFile(out + "/GC-1d.csv"), "new");
  EXPECT_EQ(ReadFile(elsewhere + "/target.csv"), "keep");

  // A file where a folder belongs.
  std::ofstream(out + "/notes") << "a file";
  error.clear();
  EXPECT_FALSE(WriteFileUnder(out, "notes/x.csv", "x", &error));
  EXPECT_NE(error.find("not a folder"), std::string::npos) << error;

  const std::string linked = dir.Sub("linked-out");
  fs::create_symlink(elsewhere, linked);
  ASSERT_TRUE(WriteFileUnder(linked, "report.html", "r", &error)) << error;
  EXPECT_EQ(ReadFile(elsewhere + "/report.html"), "r");
}

// A folder that cannot be made fails with the path named.
TEST(OutputFileTest, AFolderThatCannotBeMadeIsNamed) {
  TempDir dir;
  const std::string blocker = dir.Sub("file");
  std::ofstream(blocker) << "not a folder";
  std::string error;
  EXPECT_FALSE(WriteFileUnder(blocker, "bars/x.csv", "x", &error));
  EXPECT_NE(error.find(blocker), std::string::npos) << error;
}

// A folder that cannot be written: the old file stays, no temporary file is left.
TEST(OutputFileTest, AReadOnlyFolderKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir dir;
  std::string error;
  const std::string locked = dir.Sub("locked");
  fs::create_directories(locked + "/bars");
  std::ofstream(locked + "/bars/GC-1m.csv") << "old";
  fs::permissions(locked + "/bars", fs::perms::owner_read | fs::perms::owner_exec);
  error.clear();
  EXPECT_FALSE(WriteFileUnder(locked, "bars/GC-1m.csv", "new", &error));
  EXPECT_NE(error.find(locked + "/bars/GC-1m.csv"), std::string::npos) << error;
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(locked + "/bars/GC-1m.csv"), "old");
  EXPECT_EQ(Names(locked + "/bars"), std::vector<std::string>{"GC-1m.csv"});
  fs::permissions(locked + "/bars", fs::perms::owner_all);
}

}  // namespace
}  // namespace replay
