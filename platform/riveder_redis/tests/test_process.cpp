/*
 * Starts programs with posix_spawnp, wires their input and output to files or pipes, and reaps
 * them, so that tests can drive helpers and a real redis-server. RunProcess, Child and RedisServer
 * all go through Spawn and differ in the descriptors they hand it and in when they wait. Child and
 * RedisServer hold a pid above 0 while a child is still to be reaped and set it back to -1 once
 * waitpid has taken it, so that a later signal cannot reach an unrelated process that got the same
 * id.
 */
#include "test_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace riveder::redis::testing {
namespace {

// Milliseconds on the steady clock, so that a change of the wall clock neither shortens nor
// stretches a deadline; only differences between two calls mean anything.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The environment of a child: the process's own with `changes` applied.
std::vector<std::string> ChildEnvironment(const Environment& changes) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // Inherited entries whose name appears in `changes` are dropped here and the new values
    // appended below, so an override never sits beside the old value. A name mapped to kUnset is
    // dropped and not added back.
    if (changes.count(name) == 0) out.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (value != kUnset) out.push_back(name + "=" + value);
  }
  return out;
}

// The null-terminated array that posix_spawnp expects. It points into the strings of `texts`,
// which must stay alive and unchanged for as long as the array is used.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Waits for the child's exit, at most `timeout_ms` (then SIGKILL); its exit code.
int WaitExit(pid_t pid, int timeout_ms) {
  const std::int64_t until = NowMs() + timeout_ms;
  int status = 0;
  while (true) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    // There is no such child to wait for, for example because it was reaped before.
    if (r < 0) return -1;
    if (NowMs() > until) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught or ignored, so this blocking wait ends, and it leaves no zombie
      // behind.
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // The shell's convention: a child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Returns the child's pid, or -1 when it could not be started. A negative descriptor skips its
// action, so the child inherits the parent's stream. `argv` must hold at least the program name,
// which is looked up on PATH.
pid_t Spawn(const std::vector<std::string>& argv, const Environment& env, int in_fd, int out_fd,
            int err_fd, int close_a, int close_b) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the child in the order added, so the copies to 0, 1 and 2 are made before
  // the closes. A copy made by dup2 does not carry close-on-exec, which lets it survive although
  // the callers open their descriptors with O_CLOEXEC.
  if (in_fd >= 0) posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  if (close_a >= 0) posix_spawn_file_actions_addclose(&actions, close_a);
  if (close_b >= 0) posix_spawn_file_actions_addclose(&actions, close_b);
  // Local copies, because the argument arrays need writable char pointers; they live until
  // posix_spawnp has returned.
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = ChildEnvironment(env);
  std::vector<char*> arg_pointers = Pointers(args);
  std::vector<char*> env_pointers = Pointers(envs);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, arg_pointers.data(),
                   env_pointers.data()) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

std::string TempDir(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp replaces the six X characters in place, so `pattern` then holds the real name. Failure
  // gives an empty string.
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

void RemoveTree(const std::string& path) {
  // With an error code passed in, remove_all reports failure there instead of throwing, which
  // matters since a destructor calls this.
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

// A file that cannot be opened reads as empty text, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Flushing before the test brings out write errors that buffering would otherwise hide until the
  // file closes.
  return static_cast<bool>(file.flush());
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const Environment& env,
                         int timeout_ms) {
  ProcessResult result;
  const std::string dir = TempDir("nq-run");
  // Output goes to files rather than pipes: the parent reads nothing until the child has ended,
  // and a child with much output would block on a full pipe.
  const std::string out_path = dir + "/out", err_path = dir + "/err";
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = Spawn(argv, env, null_in, out, err, -1, -1);
  close(out);
  close(err);
  close(null_in);
  if (pid > 0) result.code = WaitExit(pid, timeout_ms);
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  RemoveTree(dir);
  return result;
}

Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGCONT);
    kill(pid_, SIGKILL);
    // Reaps the killed child so that it does not stay as a zombie.
    waitpid(pid_, nullptr, 0);
  }
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
}

bool Child::Start(const std::vector<std::string>& argv, const Environment& env,
                  const std::string& stderr_path) {
  int to_child[2], from_child[2];
  // Close-on-exec keeps these pipe ends out of children started later; a stray copy of a write end
  // would hold back end-of-file.
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return false;
  const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_ = Spawn(argv, env, to_child[0], from_child[1], err, to_child[1], from_child[0]);
  // The parent gives up the child's ends. If it kept the write end of `from_child`, ReadLine would
  // never see end-of-file when the child exits.
  close(to_child[0]);
  close(from_child[1]);
  close(err);
  in_ = to_child[1];
  out_ = from_child[0];
  return pid_ > 0;
}

std::string Child::ReadLine(int timeout_ms) {
  const std::int64_t until = NowMs() + timeout_ms;
  while (true) {
    // One read may bring several lines or part of one, so the buffer is searched before waiting;
    // what follows the newline stays for the next call.
    const std::size_t newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    const std::int64_t left = until - NowMs();
    if (left <= 0 || out_ < 0) return {};
    pollfd p{out_, POLLIN, 0};
    // A time-out or an interrupted poll goes back to the top, where the time left decides.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return {};
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

// Answers are matched to commands by order alone: a line still unread from earlier is returned
// first. An empty result also stands for a failed or partial write.
std::string Child::Ask(const std::string& command, int timeout_ms) {
  const std::string line = command + "\n";
  if (in_ < 0 || write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    return {};
  }
  return ReadLine(timeout_ms);
}

void Child::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

int Child::Finish(int timeout_ms) {
  if (pid_ <= 0) return -1;
  // A child stopped through Signal could neither read "quit" nor exit, so it is resumed first.
  kill(pid_, SIGCONT);
  if (in_ >= 0) {
    const std::string quit = "quit\n";
    [[maybe_unused]] const ssize_t n = write(in_, quit.data(), quit.size());
    // Closing the pipe gives end-of-file to a child that reads until its input ends.
    close(in_);
    in_ = -1;
  }
  const int code = WaitExit(pid_, timeout_ms);
  pid_ = -1;
  return code;
}

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back; 0 means
// failure. The port is not reserved once the socket closes.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
  }
  close(fd);
  return port;
}

bool RedisServer::Available() {
  return RunProcess({"redis-server", "--version"}, {}, 10000).code == 0;
}

RedisServer::~RedisServer() {
  // The server must be gone before its folder is removed, or it could still be writing there.
  Stop(true);
  RemoveTree(dir_);
}

std::string RedisServer::Url(const std::string& password) const {
  // A non-empty argument takes the place of the configured password; with neither, the URL carries
  // no login part.
  const std::string& p = password.empty() ? options_.password : password;
  return "redis://" + (p.empty() ? std::string() : ":" + p + "@") + "127.0.0.1:" +
         std::to_string(port_) + "/0";
}

FeedAddress RedisServer::Address() const {
  FeedAddress address;
  address.port = port_;
  address.password = options_.password;
  return address;
}

bool RedisServer::Connect(Connection* connection) const {
  return connection->Open(Address(), 2000, 10000);
}

bool RedisServer::Start(const Options& options, std::string* error) {
  // Kept for Launch, which Restart calls again with the same settings.
  options_ = options;
  dir_ = TempDir("nq-redis");
  if (dir_.empty()) {
    *error = "cannot make a temporary folder";
    return false;
  }
  // Another process may take the port between FreePort and the server's bind, so each attempt
  // picks a new one. `error` keeps the reason of the last attempt.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreePort();
    if (Launch(error)) return true;
  }
  return false;
}

bool RedisServer::Launch(std::string* error) {
  // Staying in the foreground keeps the server a direct child, so `pid_` is its own process and
  // waitpid works on it.
  std::vector<std::string> argv = {"redis-server", "--port", std::to_string(port_), "--bind",
                                   "127.0.0.1", "--dir", dir_, "--save", "", "--daemonize", "no",
                                   "--logfile", dir_ + "/redis.log", "--protected-mode", "no"};
  if (options_.persistence) {
    for (const char* a : {"--appendonly", "yes", "--appendfsync", "always"}) argv.push_back(a);
  } else {
    for (const char* a : {"--appendonly", "no"}) argv.push_back(a);
  }
  if (!options_.password.empty()) {
    argv.push_back("--requirepass");
    argv.push_back(options_.password);
  }
  argv.insert(argv.end(), options_.extra.begin(), options_.extra.end());
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_ = Spawn(argv, {}, null_fd, null_fd, null_fd, -1, -1);
  close(null_fd);
  if (pid_ <= 0) {
    *error = "cannot run redis-server";
    return false;
  }
  const std::int64_t until = NowMs() + 10000;
  while (NowMs() < until) {
    Connection c;
    if (Connect(&c)) return true;
    // Noticing an early exit, such as a port already taken, saves waiting out the ten seconds; the
    // log holds the reason, since the standard streams go to /dev/null.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      *error = "redis-server exited at start: " + ReadFile(dir_ + "/redis.log");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  *error = "redis-server did not answer on port " + std::to_string(port_);
  Stop(true);
  return false;
}

void RedisServer::Stop(bool kill_it) {
  if (pid_ <= 0) return;
  if (!kill_it) {
    Connection c;
    if (Connect(&c)) c.Command({"SHUTDOWN"});
    // WaitExit kills a server still running after ten seconds and then returns 137, so this branch
    // covers that case too; only a failed wait goes on to the SIGKILL below.
    if (WaitExit(pid_, 10000) >= 0) {
      pid_ = -1;
      return;
    }
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool RedisServer::Restart(std::string* error, bool kill_it) {
  // Goes to Launch rather than Start, so the port and folder stay and an append-only file written
  // before is loaded again.
  Stop(kill_it);
  return Launch(error);
}

}  // namespace riveder::redis::testing
