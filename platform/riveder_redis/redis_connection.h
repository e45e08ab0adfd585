// One connection to a Redis server over hiredis (blocking), with its login and database, one-off
// commands and pipelines.
//
// A connection that failed (refused, timed out, closed by the server, a protocol error) is closed
// at once and says why in error(); the caller opens it again. Every message names the server by
// FeedAddress::Display(), without the password.
//
// Not thread-safe: one thread uses a connection. The one exception is Interrupt(), which another
// thread may call to make a blocked read return at once (for a reader that is being stopped).
#ifndef NQSERVICE_PLATFORM_RIVEDER_REDIS_REDIS_CONNECTION_H_
#define NQSERVICE_PLATFORM_RIVEDER_REDIS_REDIS_CONNECTION_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "riveder_redis/feed_address.h"

struct redisContext;
struct redisReply;

namespace riveder::redis {

// One reply, owned. Empty (null) when the connection failed before a reply came.
class Reply {
 public:
  Reply() = default;
  explicit Reply(redisReply* reply) : reply_(reply) {}

  explicit operator bool() const { return reply_ != nullptr; }
  const redisReply* get() const { return reply_.get(); }

  bool IsError() const;
  bool IsNil() const;
  bool IsArray() const;
  // The text of a string, status or error reply; empty otherwise.
  std::string_view Text() const;
  long long Integer() const;  // 0 unless an integer reply

 private:
  struct Free {
    void operator()(redisReply* reply) const;
  };
  std::unique_ptr<redisReply, Free> reply_;
};

// The text of a string, status or error element; empty for others and for null.
std::string_view ReplyText(const redisReply* reply);

class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects (waiting at most `connect_timeout_ms`), logs in when the address has a password (AUTH
  // user password, or AUTH password for the default user) and selects the database. Each later
  // read waits at most `io_timeout_ms` (0: no limit) before the connection counts as failed. False
  // with a message in error() ("cannot reach redis://host:port/0: Connection refused", "redis://...:
  // login refused: WRONGPASS ...").
  bool Open(const FeedAddress& address, int connect_timeout_ms, int io_timeout_ms);
  void Close();
  bool connected() const { return context_ != nullptr; }
  const std::string& error() const { return error_; }
  const FeedAddress& address() const { return address_; }

  // Sends one command and waits for its reply. An empty Reply means the connection failed (it is
  // closed, error() says why); an error reply is a Reply whose IsError() is true.
  Reply Command(std::span<const std::string_view> args);
  Reply Command(std::initializer_list<std::string_view> args) {
    return Command(std::span<const std::string_view>(args.begin(), args.size()));
  }

  // Pipelining: Append queues a command (nothing is sent yet), Flush sends what is queued without
  // waiting for replies, Next waits for the reply of the oldest command sent and not yet answered.
  // False / an empty Reply when the connection failed.
  bool Append(std::span<const std::string_view> args);
  bool Append(std::initializer_list<std::string_view> args) {
    return Append(std::span<const std::string_view>(args.begin(), args.size()));
  }
  bool Flush();
  Reply Next();

  // The reply of the oldest command sent if it is there already (read without waiting), else an
  // empty Reply; connected() tells an empty Reply of a failed connection apart. For a sender that
  // drains replies without stopping.
  Reply Poll();

  // From another thread: makes a read that waits return at once with a failure. Harmless when the
  // connection is closed.
  void Interrupt();

 private:
  void Fail(const std::string& what);

  redisContext* context_ = nullptr;
  FeedAddress address_;
  std::string error_;
  // The socket of the open connection, -1 when closed. Guarded by fd_mu_, so that Interrupt on
  // another thread never shuts a socket down after Close gave its number back.
  std::mutex fd_mu_;
  int fd_ = -1;
  std::vector<std::size_t> lengths_;  // scratch for Append
  std::vector<const char*> pointers_;
};

}  // namespace riveder::redis

#endif  // NQSERVICE_PLATFORM_RIVEDER_REDIS_REDIS_CONNECTION_H_
