// A log file that collects time-stamped text lines and appends them to disk.
#ifndef NQSERVICE_LOG_LOG_FILE_H_
#define NQSERVICE_LOG_LOG_FILE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace NQService {

class CLogFlusher;

// One log file "<directory>/<name>.log" with its queue of finished lines. Each line reads
// "[HH:MM:SS] - <message>\r\n" with the local time of its AddLine call. With a flush period of 0
// every AddLine writes at once; otherwise lines wait for the flush thread, which starts writing the
// file `flush period` seconds after construction and then writes it at every tick, and for Close
// (or the destructor), which writes what is left.
//
// The file stays inside its folder. The name must be a plain file name: not empty, no "/", not
// "." or "..". A log file with another name, or with an empty directory, is refused (IsRefused):
// it creates no folder, registers nowhere, never touches the disk, and drops every line it is
// given, so that Close answers false once it was given one. Each flush opens the folder without
// following a symbolic link at its last level (the levels above it are the caller's), then the
// file inside it without following a link; a link in either place, or anything but a regular file
// under the name, makes the flush fail and the lines stay queued. Trailing "/" characters of the
// directory are dropped.
//
// Each flush opens the file, appends all queued lines and closes it again, holding an exclusive
// advisory lock (flock) from open to close. The file only ever holds whole lines: a write that
// lands part of a line and then fails is undone (the file is cut back to where that line began),
// and that line and the ones after it stay queued. A flush that cannot open or lock the file
// (another log file or process holds it, the folder is missing or not writable) keeps every line
// queued for the next one. The final flush of Close waits up to 2 seconds for another opener to
// let go of the file; lines that still cannot be written then are discarded, and Close says so.
//
// The flusher is not owned and must outlive the log file. Safe for concurrent use: lock_ guards the
// queue and the whole of a flush, so lines added during a flush wait for it. The flusher's locks
// are never taken while lock_ is held. Close and the destructor are the owner's: no other call may
// overlap the destructor.
class CLogFile {
 public:
  // Stores the three values, creates `directory` (one level; failures, an existing folder
  // included, are ignored) and registers with the process-wide flusher. Null texts count as empty.
  // `flush_period` is in seconds. Throws std::bad_alloc when the texts cannot be copied.
  CLogFile(const char* directory, const char* name, std::int32_t flush_period);
  // The same with another flusher; null registers nowhere (no timed flushing).
  CLogFile(const char* directory, const char* name, std::int32_t flush_period,
           CLogFlusher* flusher);
  // Close, with its result unseen.
  virtual ~CLogFile();
  CLogFile(const CLogFile&) = delete;
  CLogFile& operator=(const CLogFile&) = delete;

  // Formats the message printf-style (at most 1023 characters are kept), stamps it and queues the
  // line; with a flush period of 0 it then flushes. A finished text is passed as the argument of
  // "%s", never as the format. A line that cannot be stored for lack of memory, or that comes to
  // a refused or closed log file, is dropped (Close then answers false).
  void AddLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Appends every queued line to the file; does nothing (creates no file) when the queue is empty.
  void Flush();
  // The final flush: writes the queued lines (waiting up to 2 seconds for another opener of the
  // file), discards what still cannot be written and unregisters from the flusher. True when every
  // line given to AddLine so far reached the file, also when there was none; false when a line
  // was dropped or discarded. Afterwards the log file is closed: AddLine drops its lines, Flush
  // does nothing, a later Close only answers again, and the destructor has nothing left to do.
  bool Close();

  // True when the directory or the name was refused (see the class comment).
  bool IsRefused() const { return refused_; }
  std::int32_t GetFlushPeriod() const { return flush_period_; }
  // "<directory>/<name>.log".
  const std::string& GetPath() const { return path_; }
  // Lines waiting to be written.
  std::size_t QueuedLineCount() const;

 private:
  // Flush that waits up to `wait_ms` milliseconds for another opener to release the file. Called
  // with lock_ held.
  void FlushLocked(int wait_ms);
  // Opens and locks the file for appending; -1 when it cannot be had.
  int OpenLocked(int wait_ms) const;

  // Set at construction.
  const std::string directory_;
  const std::string file_name_;  // "<name>.log"
  const std::string path_;
  const std::int32_t flush_period_;
  const bool refused_;
  CLogFlusher* const flusher_;

  // Guarded by lock_: the queue, the two marks, and the file while a flush has it open.
  mutable std::mutex lock_;
  std::deque<std::string> queue_;
  bool lost_ = false;    // a line given to AddLine will never reach the file
  bool closed_ = false;  // Close has run
};

// Test hook: the next `count` writes of any log file's flush land at most `bytes` bytes (at least
// 1) of what they are given, as the system may cut a write short; the writes after them land
// whole. A count of 0 turns it off. Safe for concurrent use; costs one atomic load per write.
void ShortenLogWrites(std::size_t bytes, int count);

}  // namespace NQService

#endif  // NQSERVICE_LOG_LOG_FILE_H_
