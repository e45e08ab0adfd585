#include "log/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <new>
#include <thread>

#include "log/log_flusher.h"

namespace NQService {
namespace {

constexpr std::size_t kMessageChars = 1024;
constexpr std::size_t kStampChars = 128;

// The local time of day of this second as "%H:%M:%S" (empty when it cannot be had). localtime_r
// takes the C library's time zone lock on every call while the text changes once a second, so
// each thread keeps the text of the last second it asked for.
const char* LocalStamp() {
  thread_local std::time_t cached_second = -1;
  thread_local char cached[kStampChars] = "";
  const std::time_t now = std::time(nullptr);
  if (now != cached_second) {
    std::tm local;
    if (::localtime_r(&now, &local) == nullptr ||
        std::strftime(cached, sizeof cached, "%H:%M:%S", &local) == 0) {
      cached[0] = '\0';
      cached_second = -1;
    } else {
      cached_second = now;
    }
  }
  return cached;
}
// Lines handed to one writev call.
constexpr int kLinesPerWrite = 64;
// How long the final flush of a closed log file waits for another opener of the same file
// (another log file's flush, or another process) to let go, instead of discarding its lines.
constexpr int kFinalFlushWaitMs = 2000;

std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// The folder without trailing separators, so that opening it without following links also holds
// for "Log/" (a trailing "/" makes the system follow a link at the last level). "/" stays "/".
std::string FolderText(const char* text) {
  std::string folder = Text(text);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// A name that keeps "<name>.log" a file directly inside its folder.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// ShortenLogWrites: writes still to cut short, and how many bytes each lands.
std::atomic<int> g_short_writes{0};
std::atomic<std::size_t> g_short_bytes{1};

// When a shortened write is pending, cuts `parts` down to the hook's byte count in all; answers
// the number of parts to hand to the write.
int ShortenParts(iovec* parts, int used) {
  int pending = g_short_writes.load(std::memory_order_relaxed);
  if (pending == 0) return used;
  while (pending > 0 &&
         !g_short_writes.compare_exchange_weak(pending, pending - 1, std::memory_order_relaxed)) {
  }
  if (pending <= 0) return used;
  std::size_t left = g_short_bytes.load(std::memory_order_relaxed);
  for (int i = 0; i < used; ++i) {
    if (parts[i].iov_len >= left) {
      parts[i].iov_len = left;
      return i + 1;
    }
    left -= parts[i].iov_len;
  }
  return used;
}

// Cuts the file back to `size` bytes, retrying when a signal interrupts.
bool TruncateTo(int fd, off_t size) {
  for (;;) {
    if (::ftruncate(fd, size) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

int CLogFile::OpenLocked(int wait_ms) const {
  // The folder's last level must be a real folder, not a link to one elsewhere; the file is then
  // opened relative to it, so a link swapped in for the folder after this point changes nothing.
  const int folder = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return -1;
  // An existing file is opened without following a link; a missing one is created exclusively, so
  // that a link planted in the meantime is not followed either. When another opener creates the
  // file between the two steps, the existing file is opened on the second round.
  int fd = -1;
  for (int round = 0; round < 2 && fd < 0; ++round) {
    fd = ::openat(folder, file_name_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) break;
    fd = ::openat(folder, file_name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  ::close(folder);
  if (fd < 0) return -1;
  // Only a regular file is a log file: a fifo or a device planted under the name is left alone.
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  bool locked = false;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      locked = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!locked) {
    ::close(fd);
    return -1;
  }
  return fd;
}

CLogFile::CLogFile(const char* directory, const char* name, std::int32_t flush_period)
    : CLogFile(directory, name, flush_period, &LogFlusher()) {}

CLogFile::CLogFile(const char* directory, const char* name, std::int32_t flush_period,
                   CLogFlusher* flusher)
    : directory_(FolderText(directory)),
      file_name_(Text(name) + ".log"),
      path_(directory_ + "/" + file_name_),
      flush_period_(flush_period),
      refused_(directory_.empty() || !IsPlainFileName(Text(name))),
      flusher_(refused_ ? nullptr : flusher) {
  if (refused_) return;
  ::mkdir(directory_.c_str(), 0777);
  if (flusher_ != nullptr) flusher_->AddFile(this);
}

CLogFile::~CLogFile() { Close(); }

void CLogFile::AddLine(const char* format, ...) {
  char message[kMessageChars];
  message[0] = '\0';
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(message, sizeof message, format, args) < 0) message[0] = '\0';
    va_end(args);
  }

  const char* stamp = LocalStamp();

  std::string line;
  try {
    const std::size_t message_length = std::char_traits<char>::length(message);
    const std::size_t stamp_length = std::char_traits<char>::length(stamp);
    line.reserve(stamp_length + message_length + 7);
    line.append(1, '[').append(stamp, stamp_length).append("] - ", 4);
    line.append(message, message_length).append("\r\n", 2);
  } catch (const std::bad_alloc&) {
    std::lock_guard<std::mutex> hold(lock_);
    lost_ = true;
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (refused_ || closed_) {
      lost_ = true;
      return;
    }
    try {
      queue_.push_back(std::move(line));
    } catch (const std::bad_alloc&) {
      lost_ = true;
      return;
    }
  }
  if (flush_period_ == 0) Flush();
}

void CLogFile::Flush() {
  std::lock_guard<std::mutex> hold(lock_);
  FlushLocked(0);
}

bool CLogFile::Close() {
  bool unregister = false;
  bool complete = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!closed_) {
      FlushLocked(kFinalFlushWaitMs);
      if (!queue_.empty()) {
        lost_ = true;
        queue_.clear();
      }
      closed_ = true;
      unregister = true;
    }
    complete = !lost_;
  }
  // lock_ is released: a tick holding the flusher's lock may be waiting for it.
  if (unregister && flusher_ != nullptr) flusher_->RemoveFile(this);
  return complete;
}

void CLogFile::FlushLocked(int wait_ms) {
  if (queue_.empty()) return;
  const int fd = OpenLocked(wait_ms);
  if (fd < 0) return;
  off_t line_start = ::lseek(fd, 0, SEEK_END);  // where the first queued line begins in the file
  if (line_start < 0) {
    ::close(fd);
    return;
  }

  // Bytes of the first queued line already in the file; a short write goes on with the rest.
  std::size_t head_written = 0;
  while (!queue_.empty()) {
    iovec parts[kLinesPerWrite];
    int used = 0;
    for (auto it = queue_.begin(); it != queue_.end() && used < kLinesPerWrite; ++it, ++used) {
      const std::size_t skip = used == 0 ? head_written : 0;
      parts[used].iov_base = const_cast<char*>(it->data() + skip);
      parts[used].iov_len = it->size() - skip;
    }
    const ssize_t written = ::writev(fd, parts, ShortenParts(parts, used));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // Part of the first line is in the file: cut it away so that the file keeps whole lines and
      // the line can be written whole later. Should even that fail, the part gets its line end,
      // so that what follows starts a line of its own.
      if (head_written > 0 && !TruncateTo(fd, line_start)) {
        (void)!::write(fd, "\r\n", 2);
      }
      break;
    }
    auto left = static_cast<std::size_t>(written);
    while (left > 0) {
      const std::size_t rest = queue_.front().size() - head_written;
      if (left < rest) {
        head_written += left;
        break;
      }
      left -= rest;
      line_start += static_cast<off_t>(queue_.front().size());
      head_written = 0;
      queue_.pop_front();
    }
  }
  ::close(fd);  // also releases the lock
}

void ShortenLogWrites(std::size_t bytes, int count) {
  g_short_bytes.store(bytes < 1 ? 1 : bytes, std::memory_order_relaxed);
  g_short_writes.store(count < 0 ? 0 : count, std::memory_order_relaxed);
}

std::size_t CLogFile::QueuedLineCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return queue_.size();
}

}  // namespace NQService
