/*
 * Runs one blocking hiredis connection: it connects, logs in, queues commands and hands out
 * replies in the order the commands were sent. Command is one round trip; Append, Flush and Next
 * or Poll split it up for pipelining or for messages the server pushes. A transport or protocol
 * failure on an open connection goes through Fail, which records the reason and closes, so later
 * calls return empty or false until Open succeeds again. `fd_` repeats the context's socket under
 * `fd_mu_`, so that Interrupt never touches `context_`.
 */
#include "riveder_redis/redis_connection.h"

#include <hiredis/hiredis.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>

namespace riveder::redis {
namespace {

timeval Timeval(int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return tv;
}

}  // namespace

// Frees nested elements too, so a view from Text() or a pointer to an array element must not
// outlive its Reply.
void Reply::Free::operator()(redisReply* reply) const { freeReplyObject(reply); }

bool Reply::IsError() const { return reply_ && reply_->type == REDIS_REPLY_ERROR; }
bool Reply::IsNil() const { return reply_ && reply_->type == REDIS_REPLY_NIL; }
bool Reply::IsArray() const { return reply_ && reply_->type == REDIS_REPLY_ARRAY; }
std::string_view Reply::Text() const { return ReplyText(reply_.get()); }
// Any other reply type also gives 0, so a result of 0 alone does not prove an integer reply.
long long Reply::Integer() const {
  return reply_ && reply_->type == REDIS_REPLY_INTEGER ? reply_->integer : 0;
}

std::string_view ReplyText(const redisReply* reply) {
  if (reply == nullptr) return {};
  if (reply->type != REDIS_REPLY_STRING && reply->type != REDIS_REPLY_STATUS &&
      reply->type != REDIS_REPLY_ERROR) {
    return {};
  }
  return std::string_view(reply->str, reply->len);
}

Connection::~Connection() { Close(); }

// `what` is a string of its own, so a caller may pass the context's errstr although Close frees
// that context.
void Connection::Fail(const std::string& what) {
  error_ = address_.Display() + ": " + what;
  Close();
}

bool Connection::Open(const FeedAddress& address, int connect_timeout_ms, int io_timeout_ms) {
  Close();
  address_ = address;
  error_.clear();
  redisContext* c = redisConnectWithTimeout(address.host.c_str(), address.port,
                                            Timeval(connect_timeout_ms));
  if (c == nullptr) {
    error_ = "cannot reach " + address.Display() + ": out of memory";
    return false;
  }
  // hiredis reports a failed connect in a context that still has to be freed, and errstr lives
  // inside it, so the message is built first.
  if (c->err != 0) {
    error_ = "cannot reach " + address.Display() + ": " + c->errstr;
    redisFree(c);
    return false;
  }
  if (io_timeout_ms > 0) redisSetTimeout(c, Timeval(io_timeout_ms));
  redisEnableKeepAlive(c);
  context_ = c;
  {
    std::lock_guard<std::mutex> hold(fd_mu_);
    fd_ = c->fd;
  }

  // AUTH comes before SELECT because a server that wants a login refuses other commands until
  // then. Without a user name the one-argument form logs in the default user.
  if (!address.password.empty()) {
    Reply reply = address.user.empty() ? Command({"AUTH", address.password})
                                       : Command({"AUTH", address.user, address.password});
    if (!reply) return false;  // Fail named the cause
    if (reply.IsError()) {
      const std::string why(reply.Text());
      Fail("login refused: " + why);
      return false;
    }
  }
  // A new connection starts in database 0, so that one needs no SELECT.
  if (address.db != 0) {
    const std::string db = std::to_string(address.db);
    Reply reply = Command({"SELECT", db});
    if (!reply) return false;
    if (reply.IsError()) {
      const std::string why(reply.Text());
      Fail("cannot select database " + db + ": " + why);
      return false;
    }
  }
  // A server that wants a login answers the first command with NOAUTH: say so here rather than
  // at the first read.
  Reply ping = Command({"PING"});
  if (!ping) return false;
  if (ping.IsError()) {
    const std::string why(ping.Text());
    Fail(why.rfind("NOAUTH", 0) == 0 ? "the server wants a password: " + why : why);
    return false;
  }
  return true;
}

void Connection::Close() {
  if (context_ == nullptr) return;
  {
    // `fd_` is cleared before redisFree closes the socket; otherwise Interrupt could shut down a
    // descriptor number already reused for something else.
    std::lock_guard<std::mutex> hold(fd_mu_);
    fd_ = -1;
  }
  redisFree(context_);
  context_ = nullptr;
}

// Next returns the oldest unread reply, so replies to earlier Append calls must be read first or
// this returns one of theirs.
Reply Connection::Command(std::span<const std::string_view> args) {
  if (!Append(args)) return Reply();
  return Next();
}

bool Connection::Append(std::span<const std::string_view> args) {
  if (context_ == nullptr) {
    if (error_.empty()) error_ = address_.Display() + ": not connected";
    return false;
  }
  pointers_.resize(args.size());
  lengths_.resize(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    pointers_[i] = args[i].data();
    lengths_[i] = args[i].size();
  }
  // Only formats the command into the output buffer, copying the arguments, so the views need not
  // outlive this call. The explicit lengths let values hold zero bytes.
  if (redisAppendCommandArgv(context_, static_cast<int>(args.size()), pointers_.data(),
                             lengths_.data()) != REDIS_OK) {
    Fail(context_->errstr);
    return false;
  }
  return true;
}

bool Connection::Flush() {
  if (context_ == nullptr) return false;
  int done = 0;
  // One write may send only part of the buffer; `done` becomes 1 once it is empty.
  while (done == 0) {
    if (redisBufferWrite(context_, &done) != REDIS_OK) {
      Fail(context_->err == REDIS_ERR_EOF ? "the server closed the connection"
                                          : std::string(context_->errstr));
      return false;
    }
  }
  return true;
}

Reply Connection::Next() {
  if (context_ == nullptr) return Reply();
  void* reply = nullptr;
  // Sends whatever is still queued before it waits, so Flush is not required first. An error reply
  // from the server is a normal result here, seen through IsError.
  if (redisGetReply(context_, &reply) != REDIS_OK || reply == nullptr) {
    if (reply != nullptr) freeReplyObject(reply);
    std::string why = context_->errstr;
    if (context_->err == REDIS_ERR_EOF) why = "the server closed the connection";
    // A timeout closes the connection like any other failure, since a late answer would otherwise
    // be taken for the reply to the next command.
    if (context_->err == REDIS_ERR_IO && (why.find("Resource temporarily") != std::string::npos ||
                                          why.find("timed out") != std::string::npos)) {
      why = "no answer in time";
    }
    Fail(why);
    return Reply();
  }
  return Reply(static_cast<redisReply*>(reply));
}

Reply Connection::Poll() {
  if (context_ == nullptr) return Reply();
  void* reply = nullptr;
  // One read can bring in several replies, so those already buffered are handed out before the
  // socket is looked at.
  if (redisGetReplyFromReader(context_, &reply) != REDIS_OK) {
    Fail(context_->errstr);
    return Reply();
  }
  if (reply != nullptr) return Reply(static_cast<redisReply*>(reply));
  pollfd p{context_->fd, POLLIN, 0};
  // The zero timeout keeps the read below from blocking. An empty Reply here leaves the connection
  // open and means nothing has arrived yet.
  if (::poll(&p, 1, 0) <= 0) return Reply();
  if (redisBufferRead(context_) != REDIS_OK) {
    Fail(context_->err == REDIS_ERR_EOF ? "the server closed the connection"
                                        : std::string(context_->errstr));
    return Reply();
  }
  if (redisGetReplyFromReader(context_, &reply) != REDIS_OK) {
    Fail(context_->errstr);
    return Reply();
  }
  // `reply` is still null when only part of a message came in; the reader keeps that part for the
  // next call.
  return Reply(static_cast<redisReply*>(reply));
}

void Connection::Interrupt() {
  std::lock_guard<std::mutex> hold(fd_mu_);
  // shutdown wakes a thread blocked in a read, which then sees end of stream and closes through
  // Fail; the descriptor itself stays owned by the context.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace riveder::redis
