// The feed address: what a URL means, what is refused, and that no text meant to be shown carries
// the password.
#include "riveder_redis/feed_address.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace riveder::redis {
namespace {

TEST(FeedAddress, ParsesTheFormsOfTheUrl) {
  struct Case {
    const char* url;
    const char* host;
    int port;
    int db;
    const char* user;
    const char* password;
    const char* shown;
  };
  const Case cases[] = {
      {"redis://127.0.0.1:6379/0", "127.0.0.1", 6379, 0, "", "", "redis://127.0.0.1:6379/0"},
      {"redis://feed.local", "feed.local", 6379, 0, "", "", "redis://feed.local:6379/0"},
      {"redis://10.0.0.5:7000/3", "10.0.0.5", 7000, 3, "", "", "redis://10.0.0.5:7000/3"},
      {"redis://:pw@h:1/2", "h", 1, 2, "", "pw", "redis://:***@h:1/2"},
      {"redis://desk:pa%3Ass%40w@h:6380", "h", 6380, 0, "desk", "pa:ss@w",
       "redis://desk:***@h:6380/0"},
      {"redis://desk:p@ss@h:6380/1", "h", 6380, 1, "desk", "p@ss", "redis://desk:***@h:6380/1"},
      {"redis://reader@h/0", "h", 6379, 0, "reader", "", "redis://reader@h:6379/0"},
      {"redis://[::1]:6390/0", "::1", 6390, 0, "", "", "redis://[::1]:6390/0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string error;
    const auto address = ParseFeedUrl(c.url, &error);
    ASSERT_TRUE(address.has_value()) << error;
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->db, c.db);
    EXPECT_EQ(address->user, c.user);
    EXPECT_EQ(address->password, c.password);
    EXPECT_EQ(address->Display(), c.shown);
  }
}

TEST(FeedAddress, RefusesBadUrlsWithoutShowingThePassword) {
  struct Case {
    const char* url;
    const char* reason;
  };
  const Case cases[] = {
      {"http://h:1/0", "must start with redis://"},
      {"redis://:secret@h:99999/0", "port '99999'"},
      {"redis://:secret@h:abc/0", "port 'abc'"},
      {"redis://:secret@h:1/x", "database 'x'"},
      {"redis://:secret@/0", "no host"},
      {"redis://:sec%zzret@h:1/0", "bad %-escape in the password"},
      {"redis://:secret@h st:1/0", "not allowed"},
      {"redis://:secret@[::1:1/0", "lacks its ']'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string error;
    EXPECT_FALSE(ParseFeedUrl(c.url, &error).has_value());
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    EXPECT_EQ(error.find("sec%zzret"), std::string::npos) << error;
  }
}

std::map<std::string, std::string>* g_env = nullptr;
const char* FakeGetenv(const char* name) {
  const auto it = g_env->find(name);
  return it == g_env->end() ? nullptr : it->second.c_str();
}

TEST(FeedAddress, ComesFromTheEnvironmentThenTheFileThenTheDefault) {
  std::map<std::string, std::string> env;
  g_env = &env;
  std::string error;
  EXPECT_EQ(FeedAddressFromEnvironment(&error, FakeGetenv)->Display(), "redis://127.0.0.1:6379/0");

  const std::string path = ::testing::TempDir() + "/feed-url";
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("\n  redis://desk:hidden@feed:7001/2  \n", f);
  std::fclose(f);
  env["NQ_FEED_FILE"] = path;
  const auto from_file = FeedAddressFromEnvironment(&error, FakeGetenv);
  ASSERT_TRUE(from_file.has_value()) << error;
  EXPECT_EQ(from_file->password, "hidden");
  EXPECT_EQ(from_file->Display(), "redis://desk:***@feed:7001/2");

  env["NQ_FEED"] = "redis://other:7002";  // the variable wins over the file
  EXPECT_EQ(FeedAddressFromEnvironment(&error, FakeGetenv)->port, 7002);

  env.erase("NQ_FEED");
  env["NQ_FEED_FILE"] = path + ".missing";
  EXPECT_FALSE(FeedAddressFromEnvironment(&error, FakeGetenv).has_value());
  EXPECT_NE(error.find("cannot read NQ_FEED_FILE"), std::string::npos) << error;
  std::remove(path.c_str());
}

TEST(FeedAddress, MasksThePasswordOfAnyText) {
  EXPECT_EQ(MaskPassword("redis://u:p@h:1/0"), "redis://u:***@h:1/0");
  EXPECT_EQ(MaskPassword("redis://:p@h"), "redis://:***@h");
  EXPECT_EQ(MaskPassword("redis://h:1/0"), "redis://h:1/0");
  EXPECT_EQ(MaskPassword("redis://u@h:1"), "redis://u@h:1");
  EXPECT_EQ(MaskPassword("nonsense"), "nonsense");
}

}  // namespace
}  // namespace riveder::redis
