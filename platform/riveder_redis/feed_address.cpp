#include "riveder_redis/feed_address.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace riveder::redis {
namespace {

constexpr std::string_view kScheme = "redis://";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX decoding; false on a '%' not followed by two hex digits.
bool Unescape(std::string_view text, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: "%4" has size 2 and fails at i = 0 (2 >= 2), while
    // "%40" has size 3 and gives 4 * 16 + 0 = 64, '@'.
    if (i + 2 >= text.size()) return false;
    const int hi = HexDigit(text[i + 1]);
    const int lo = HexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

// The number must fill the whole text, so "12x" and " 12" fail, and a value too large for int
// fails through `ec`. `*out` is written only on success, which leaves a caller's default intact
// otherwise.
bool ParseInt(std::string_view text, int lowest, int highest, int* out) {
  if (text.empty()) return false;
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lowest || v > highest) {
    return false;
  }
  *out = v;
  return true;
}

std::string Trim(std::string text) {
  // std::getline removes only '\n', so '\r' counts as blank to let a file with CRLF line ends give
  // the same address.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  std::size_t b = 0;
  while (b < text.size() && blank(text[b])) ++b;
  return text.substr(b);
}

}  // namespace

std::string FeedAddress::Display() const {
  std::string text(kScheme);
  if (!user.empty() || !password.empty()) {
    text += user;
    if (!password.empty()) text += ":***";
    text += '@';
  }
  const bool v6 = host.find(':') != std::string::npos;
  text += v6 ? "[" + host + "]" : host;
  text += ':' + std::to_string(port) + '/' + std::to_string(db);
  return text;
}

std::string MaskPassword(std::string_view url) {
  const std::size_t slashes = url.find("//");
  if (slashes == std::string_view::npos) return std::string(url);
  const std::size_t start = slashes + 2;
  std::size_t path = url.find('/', start);
  if (path == std::string_view::npos) path = url.size();
  const std::size_t at = url.rfind('@', path);
  if (at == std::string_view::npos || at < start) return std::string(url);
  const std::size_t colon = url.find(':', start);
  if (colon == std::string_view::npos || colon > at) return std::string(url);
  std::string out(url.substr(0, colon + 1));
  out += "***";
  out += url.substr(at);
  return out;
}

std::optional<FeedAddress> ParseFeedUrl(std::string_view url, std::string* error) {
  const auto fail = [&](const std::string& why) -> std::optional<FeedAddress> {
    *error = "bad feed address '" + MaskPassword(url) + "': " + why;
    return std::nullopt;
  };
  if (url.substr(0, kScheme.size()) != kScheme) {
    return fail("it must start with redis://");
  }
  std::string_view rest = url.substr(kScheme.size());
  FeedAddress address;

  // The path: /db.
  const std::size_t slash = rest.find('/');
  // The first '/' ends everything before the path, so a '/' in a password must be written %2F. A
  // bare trailing '/' keeps database 0.
  if (slash != std::string_view::npos) {
    const std::string_view db = rest.substr(slash + 1);
    if (!db.empty() && !ParseInt(db, 0, 1 << 20, &address.db)) {
      return fail("the database '" + std::string(db) + "' is not a number");
    }
    rest = rest.substr(0, slash);
  }
  // The user part: user:password@ (the last '@' ends it, so a raw '@' in the password still works).
  const std::size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = rest.substr(0, at);
    // Split before decoding, so an escaped colon stays part of its field: "a%3Ab:c" gives user
    // "a:b" and password "c". Without a colon, substr takes the whole text as the user.
    const std::size_t colon = userinfo.find(':');
    const std::string_view user = userinfo.substr(0, colon);
    if (!Unescape(user, &address.user)) return fail("bad %-escape in the user name");
    if (colon != std::string_view::npos &&
        !Unescape(userinfo.substr(colon + 1), &address.password)) {
      return fail("bad %-escape in the password");
    }
    rest = rest.substr(at + 1);
  }
  // host[:port], the host an IPv6 address in brackets or a name or IPv4 address.
  std::string_view host;
  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return fail("an IPv6 host lacks its ']'");
    host = rest.substr(1, close - 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail("text after the IPv6 host");
      port = after.substr(1);
      if (port.empty()) return fail("an empty port");
    }
  } else {
    // An IPv6 address without brackets is cut at its first colon and then refused: "::1" leaves no
    // host, and "fe80::1" leaves the port ":1".
    const std::size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = rest.substr(colon + 1);
      if (port.empty()) return fail("an empty port");
    }
  }
  if (host.empty()) return fail("no host");
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_' || c == ':';
    if (!ok) return fail("the host '" + std::string(host) + "' holds a character not allowed");
  }
  address.host = std::string(host);
  // An empty `port` here means none was written, because the branches above already refused a ':'
  // with nothing after it.
  if (!port.empty() && !ParseInt(port, 1, 65535, &address.port)) {
    return fail("the port '" + std::string(port) + "' is not a number in 1..65535");
  }
  return address;
}

std::optional<FeedAddress> FeedAddressFromEnvironment(std::string* error,
                                                      const char* (*getenv)(const char*)) {
  const auto lookup = [getenv](const char* name) -> const char* {
    if (getenv != nullptr) return getenv(name);
    return std::getenv(name);
  };
  const char* url = lookup("NQ_FEED");
  // The first variable that is set and not empty decides. A malformed NQ_FEED is an error and does
  // not fall through to the file or the default.
  if (url != nullptr && url[0] != '\0') return ParseFeedUrl(url, error);
  const char* file = lookup("NQ_FEED_FILE");
  if (file != nullptr && file[0] != '\0') {
    std::ifstream in(file);
    if (!in) {
      *error = std::string("cannot read NQ_FEED_FILE '") + file + "': " + std::strerror(errno);
      return std::nullopt;
    }
    std::string line;
    // Leading blank lines are skipped and whatever follows the address is ignored. A file with
    // blank lines only leaves `line` empty for the check below.
    while (std::getline(in, line)) {
      line = Trim(line);
      if (!line.empty()) break;
    }
    if (line.empty()) {
      *error = std::string("NQ_FEED_FILE '") + file + "' holds no address";
      return std::nullopt;
    }
    return ParseFeedUrl(line, error);
  }
  return ParseFeedUrl(kDefaultFeedUrl, error);
}

}  // namespace riveder::redis
