// Where the Redis feed is and how to log in: the address a subscriber's proxy and the publisher
// connect to.
//
// Written as redis://[user:password@]host[:port][/db] (user and password percent-decoded, so that a
// password may hold ':' or '@' as %3A and %40; host a name, an IPv4 address or an IPv6 address in
// brackets; port 6379 and db 0 when left out). Taken from NQ_FEED, else from the first line of the
// file NQ_FEED_FILE names (a file readable by its owner only keeps the password out of the
// environment), else redis://127.0.0.1:6379/0.
//
// The password is never part of a text meant to be shown: Display() and every error message name
// the address without it.
#ifndef NQSERVICE_PLATFORM_RIVEDER_REDIS_FEED_ADDRESS_H_
#define NQSERVICE_PLATFORM_RIVEDER_REDIS_FEED_ADDRESS_H_

#include <optional>
#include <string>
#include <string_view>

namespace riveder::redis {

inline constexpr const char* kDefaultFeedUrl = "redis://127.0.0.1:6379/0";

// A parsed feed address. Plain data.
struct FeedAddress {
  std::string host = "127.0.0.1";
  int port = 6379;
  int db = 0;
  std::string user;      // empty: the default user
  std::string password;  // empty: no AUTH

  // redis://user@host:port/db: the address as it may be shown or logged (no password; "user:***@"
  // when a password is given, so a reader sees that one is used).
  std::string Display() const;
};

// Parses a feed URL. On failure returns nullopt and leaves in `error` a message that quotes the
// text with any password masked.
std::optional<FeedAddress> ParseFeedUrl(std::string_view url, std::string* error);

// The text with the password of its user part (between the first ':' after "//" and the last '@'
// before the path) replaced by "***"; the text unchanged when it holds none.
std::string MaskPassword(std::string_view url);

// The address from NQ_FEED / NQ_FEED_FILE / the default, as described above. `getenv` is the
// environment lookup (for tests); null uses the process's environment.
std::optional<FeedAddress> FeedAddressFromEnvironment(std::string* error,
                                                      const char* (*getenv)(const char*) = nullptr);

}  // namespace riveder::redis

#endif  // NQSERVICE_PLATFORM_RIVEDER_REDIS_FEED_ADDRESS_H_
