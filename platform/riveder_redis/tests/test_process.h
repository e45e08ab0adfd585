// Child processes and a real redis-server for the feed tests.
#ifndef NQSERVICE_PLATFORM_RIVEDER_REDIS_TESTS_TEST_PROCESS_H_
#define NQSERVICE_PLATFORM_RIVEDER_REDIS_TESTS_TEST_PROCESS_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "riveder_redis/redis_connection.h"

namespace riveder::redis::testing {

// Environment changes for a child: a value sets the variable, an empty optional-like "\x01" value
// removes it.
using Environment = std::map<std::string, std::string>;
inline constexpr const char* kUnset = "\x01";

struct ProcessResult {
  int code = -1;  // exit code; 128 + signal when killed; -1 when it could not start
  std::string out;
  std::string err;
};

// Runs a program to its end (killed after `timeout_ms`) and collects its output.
ProcessResult RunProcess(const std::vector<std::string>& argv, const Environment& env = {},
                         int timeout_ms = 120000);

// A child that reads commands on stdin and answers one line each on stdout; its stderr goes to a
// file. Killed (SIGKILL) when destroyed if still running.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Start(const std::vector<std::string>& argv, const Environment& env,
             const std::string& stderr_path);
  // The next line the child writes, waiting at most `timeout_ms`; empty on a time-out or its end.
  std::string ReadLine(int timeout_ms = 30000);
  // Sends a command and returns the line that answers it.
  std::string Ask(const std::string& command, int timeout_ms = 30000);
  void Signal(int signal);
  // Closes stdin (or sends "quit") and waits for the exit code; kills after `timeout_ms`.
  int Finish(int timeout_ms = 30000);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// A redis-server on a free port of 127.0.0.1 with a folder of its own; stopped and its folder
// removed when destroyed.
class RedisServer {
 public:
  struct Options {
    bool persistence = false;  // append-only file, fsync at every write
    std::string password;      // requirepass
    std::vector<std::string> extra;  // further command-line settings, e.g. {"--io-threads", "4"}
  };

  RedisServer() = default;
  ~RedisServer();
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;

  // False with a reason when redis-server is missing or does not come up.
  bool Start(const Options& options, std::string* error);
  // Stops it: SHUTDOWN (the append-only file is complete) or, with `kill`, SIGKILL.
  void Stop(bool kill = false);
  // Stops and starts it again on the same port and folder.
  bool Restart(std::string* error, bool kill = false);

  int port() const { return port_; }
  const std::string& dir() const { return dir_; }
  std::string Url(const std::string& password = "") const;
  FeedAddress Address() const;
  // A connection logged in with the server's password.
  bool Connect(Connection* connection) const;

  // True when redis-server can be run here.
  static bool Available();

 private:
  bool Launch(std::string* error);

  Options options_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string dir_;
};

// A free TCP port on 127.0.0.1 (nobody listens on it right after this returns).
int FreePort();

// A fresh temporary folder (removed by RemoveTree).
std::string TempDir(const std::string& prefix);
void RemoveTree(const std::string& path);
std::string ReadFile(const std::string& path);
// Writes `text` to `path`; false on failure.
bool WriteText(const std::string& path, const std::string& text);

}  // namespace riveder::redis::testing

#endif  // NQSERVICE_PLATFORM_RIVEDER_REDIS_TESTS_TEST_PROCESS_H_
