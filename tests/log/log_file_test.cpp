#include "log/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log/log_flusher.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

namespace NQService {
namespace {

using testing_support::Exists;
using testing_support::Messages;
using testing_support::ReadFile;
using testing_support::TempDir;
using Lines = std::vector<std::string>;

// A clock standing still, so that files with a flush period never become due by themselves.
std::int64_t StillClock() { return 1000; }

class LogFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Sub(name + ".log"); }
  Lines Written(const std::string& name) const { return Messages(ReadFile(Path(name))); }

  TempDir dir_;
  CLogFlusher flusher_{5, StillClock};
};

TEST_F(LogFileTest, PeriodZeroWritesEachLineAtOnceWithItsTimeStamp) {
  CLogFile log(dir_.path().c_str(), "now", 0, &flusher_);
  EXPECT_EQ(log.GetPath(), Path("now"));
  EXPECT_EQ(flusher_.EntryCount(), 0u);
  EXPECT_FALSE(flusher_.HasWorker());

  const std::time_t before = std::time(nullptr);
  log.AddLine("first %d %s", 1, "a");
  const std::time_t after = std::time(nullptr);
  std::vector<std::string> stamps;
  EXPECT_EQ(Messages(ReadFile(Path("now")), &stamps), Lines{"first 1 a"});
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_TRUE(stamps[0] == testing_support::Stamp(before) ||
              stamps[0] == testing_support::Stamp(after))
      << stamps[0];
  log.AddLine("%s", "second");
  EXPECT_EQ(Written("now"), (Lines{"first 1 a", "second"}));
  EXPECT_EQ(log.QueuedLineCount(), 0u);
}

TEST_F(LogFileTest, LinesKeepTheTimeOfAddLineNotOfTheFlush) {
  const std::time_t before = std::time(nullptr);
  std::time_t after;
  {
    CLogFile log(dir_.path().c_str(), "late", 30, &flusher_);
    log.AddLine("queued");
    after = std::time(nullptr);
    EXPECT_FALSE(Exists(Path("late")));
    while (std::time(nullptr) <= after) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }  // the destructor writes what is left
  std::vector<std::string> stamps;
  EXPECT_EQ(Messages(ReadFile(Path("late")), &stamps), Lines{"queued"});
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_TRUE(stamps[0] == testing_support::Stamp(before) ||
              stamps[0] == testing_support::Stamp(after))
      << stamps[0];
}

TEST_F(LogFileTest, FileWithoutLinesCreatesOnlyItsDirectory) {
  const std::string folder = dir_.Sub("Log");
  for (std::int32_t period : {0, 30}) {
    { CLogFile log(folder.c_str(), "empty", period, &flusher_); }
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }
  // Only the last level is created: below a missing folder nothing appears, and the line waits.
  const std::string nested = dir_.Sub("missing/Log");
  CLogFile log(nested.c_str(), "deep", 0, &flusher_);
  log.AddLine("waits");
  EXPECT_FALSE(Exists(dir_.Sub("missing")));
  EXPECT_EQ(log.QueuedLineCount(), 1u);
}

TEST_F(LogFileTest, LongMessageIsCutTo1023Characters) {
  const std::string message(2000, 'x');
  {
    CLogFile log(dir_.path().c_str(), "long", 0, &flusher_);
    log.AddLine("%s", message.c_str());
  }
  EXPECT_EQ(Written("long"), Lines{message.substr(0, 1023)});
}

TEST_F(LogFileTest, ExistingFileIsAppendedTo) {
  std::ofstream(Path("old"), std::ios::binary) << "kept\r\n";
  {
    CLogFile log(dir_.path().c_str(), "old", 0, &flusher_);
    log.AddLine("new");
  }
  EXPECT_EQ(ReadFile(Path("old")).substr(0, 6), "kept\r\n");
  EXPECT_EQ(Messages(ReadFile(Path("old")).substr(6)), Lines{"new"});
}

TEST_F(LogFileTest, TwoLogFilesOnOnePathShareTheFile) {
  CLogFile a(dir_.path().c_str(), "shared", 0, &flusher_);
  CLogFile b(dir_.path().c_str(), "shared", 30, &flusher_);
  a.AddLine("a1");
  b.AddLine("b1");
  a.AddLine("a2");
  b.Flush();
  a.AddLine("a3");
  EXPECT_EQ(Written("shared"), (Lines{"a1", "a2", "b1", "a3"}));
}

TEST_F(LogFileTest, FlushOfAFileHeldElsewhereKeepsItsLines) {
  CLogFile log(dir_.path().c_str(), "held", 30, &flusher_);
  log.AddLine("one");
  log.AddLine("two");
  const int other = ::open(Path("held").c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  log.Flush();
  EXPECT_EQ(log.QueuedLineCount(), 2u);
  EXPECT_EQ(ReadFile(Path("held")), "");
  ::close(other);
  log.AddLine("three");
  log.Flush();
  EXPECT_EQ(Written("held"), (Lines{"one", "two", "three"}));
}

// Tells when anyone opens one file (inotify), so that a test lets go of a file it holds only once
// a log file's flush has reached it, instead of guessing that moment with a sleep.
class OpenWatch {
 public:
  // The file must exist; opens before the watch are not seen.
  explicit OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_CLOEXEC)) {
    if (fd_ >= 0) watch_ = ::inotify_add_watch(fd_, path.c_str(), IN_OPEN);
  }
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  bool ok() const { return fd_ >= 0 && watch_ >= 0; }
  // Waits up to 10 seconds for an open; true when one came.
  bool WaitForOpen() const {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 10000) <= 0) return false;
    alignas(inotify_event) char events[4096];
    return ::read(fd_, events, sizeof events) > 0;
  }

 private:
  int fd_ = -1;
  int watch_ = -1;
};

TEST_F(LogFileTest, DestroyedFileWaitsBrieflyForAnotherOpener) {
  auto log = std::make_unique<CLogFile>(dir_.path().c_str(), "busy", 30, &flusher_);
  log->AddLine("last words");
  const int other = ::open(Path("busy").c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  const OpenWatch watch(Path("busy"));
  ASSERT_TRUE(watch.ok());
  // Let go once the final flush has the file open and finds it held.
  std::thread release([other, &watch] {
    EXPECT_TRUE(watch.WaitForOpen());
    ::close(other);
  });
  log.reset();
  release.join();
  EXPECT_EQ(Written("busy"), Lines{"last words"});
}

// Permission bits do not stop root, so the "folder" is a regular file: nothing can be created in
// it by anyone.
TEST_F(LogFileTest, UnwritableFolderKeepsEveryLineQueued) {
  const std::string folder = dir_.Sub("plain");
  std::ofstream(folder) << "not a folder";
  for (std::int32_t period : {0, 30}) {
    SCOPED_TRACE(period);
    CLogFile log(folder.c_str(), "lost", period, &flusher_);
    for (int i = 0; i < 3; ++i) log.AddLine("line %d", i);
    log.Flush();
    log.Flush();
    EXPECT_EQ(log.QueuedLineCount(), 3u);
    ASSERT_TRUE(std::filesystem::remove(folder));
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    log.Flush();
    EXPECT_EQ(log.QueuedLineCount(), 0u);
    EXPECT_EQ(Messages(ReadFile(folder + "/lost.log")), (Lines{"line 0", "line 1", "line 2"}));
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "not a folder";
  }
  // Destroyed while still unwritable: the lines go with it (nothing leaks, nothing is written).
  {
    CLogFile log(folder.c_str(), "gone", 30, &flusher_);
    log.AddLine("dropped");
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(folder));
  // Closed while still unwritable: the lines are discarded, and Close says so.
  for (std::int32_t period : {0, 30}) {
    SCOPED_TRACE(period);
    CLogFile log(folder.c_str(), "closed", period, &flusher_);
    log.AddLine("dropped");
    EXPECT_FALSE(log.Close());
    EXPECT_EQ(log.QueuedLineCount(), 0u);
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(folder));
}

// Every path below the test's folder, relative to it.
std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    paths.insert(std::filesystem::relative(entry.path(), root).string());
  }
  return paths;
}

// A name that could reach outside the folder is refused: the log file touches nothing on disk,
// drops its lines and reports them lost. Dots and blanks inside a plain name are fine.
TEST_F(LogFileTest, NamesThatLeaveTheFolderAreRefused) {
  const std::string folder = dir_.Sub("Log");
  ASSERT_TRUE(std::filesystem::create_directories(folder + "/a"));
  const std::string unique = "nqtest-refused-" + std::to_string(::getpid());
  struct Case {
    const char* directory;  // below the test's folder
    const char* name;       // null: a null text
  };
  const Case refused[] = {
      {"Log", "../escape"}, {"Log", "/abs"}, {"Log", "a/b"},   {"Log", "a/"},     {"Log", "."},
      {"Log", ".."},        {"Log", ""},     {"Log", nullptr}, {"Fresh", "../x"},
  };
  const std::set<std::string> before = Tree(dir_.path());
  for (std::int32_t period : {0, 30}) {
    for (const Case& c : refused) {
      SCOPED_TRACE(std::string(c.directory) + " / " + (c.name != nullptr ? c.name : "(null)"));
      const std::string directory = dir_.Sub(c.directory);
      CLogFile log(directory.c_str(), c.name, period, &flusher_);
      EXPECT_TRUE(log.IsRefused());
      EXPECT_EQ(flusher_.EntryCount(), 0u);
      log.AddLine("line");
      log.Flush();
      EXPECT_EQ(log.QueuedLineCount(), 0u);
      EXPECT_FALSE(log.Close());
      EXPECT_FALSE(log.Close());
    }
    // No folder at all (empty or null): "/<name>.log" would land at the root of the file system.
    for (const char* directory : {"", static_cast<const char*>(nullptr)}) {
      CLogFile log(directory, unique.c_str(), period, &flusher_);
      EXPECT_TRUE(log.IsRefused());
      log.AddLine("line");
      EXPECT_FALSE(log.Close());
    }
    // A refused log file that was given no line has lost nothing.
    CLogFile quiet(folder.c_str(), "../quiet", period, &flusher_);
    EXPECT_TRUE(quiet.Close());
  }
  EXPECT_EQ(Tree(dir_.path()), before);
  EXPECT_FALSE(Exists("/" + unique + ".log"));
  EXPECT_FALSE(Exists(unique + ".log"));

  for (const char* name :
       {"plain", "x..y", "...", "with space", "back\\slash", "20240611-AB C-7"}) {
    SCOPED_TRACE(name);
    CLogFile log((folder + "/").c_str(), name, 0, &flusher_);
    EXPECT_FALSE(log.IsRefused());
    EXPECT_EQ(log.GetPath(), folder + "/" + name + ".log");
    log.AddLine("kept");
    EXPECT_TRUE(log.Close());
    EXPECT_EQ(Messages(ReadFile(folder + "/" + name + ".log")), Lines{"kept"});
  }
}

// A link planted at the file's path or in place of the folder, or something other than a
// regular file under the name, is never written through: the flush fails and the lines stay
// queued until Close discards them.
TEST_F(LogFileTest, LinksAndOtherFilesAtThePathAreNotFollowed) {
  enum class Plant { kFileLink, kDanglingLink, kFolderLink, kFolderLinkWithSlash, kFifo };
  struct Case {
    const char* what;
    Plant plant;
  };
  const Case cases[] = {
      {"link to an existing file", Plant::kFileLink},
      {"link to a missing file", Plant::kDanglingLink},
      {"folder is a link", Plant::kFolderLink},
      {"folder is a link, named with a trailing slash", Plant::kFolderLinkWithSlash},
      {"fifo under the name", Plant::kFifo},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    namespace fs = std::filesystem;
    const std::string base = dir_.Sub("case" + std::to_string(round++));
    const std::string folder = base + "/Log";
    const std::string target = base + "/precious.txt";
    const std::string elsewhere = base + "/elsewhere";
    ASSERT_TRUE(fs::create_directories(elsewhere));
    std::ofstream(target, std::ios::binary) << "precious\n";
    std::string directory = folder;
    switch (c.plant) {
      case Plant::kFileLink:
        fs::create_directory(folder);
        fs::create_symlink(target, folder + "/app.log");
        break;
      case Plant::kDanglingLink:
        fs::create_directory(folder);
        fs::create_symlink(base + "/created.txt", folder + "/app.log");
        break;
      case Plant::kFolderLink:
        fs::create_directory_symlink(elsewhere, folder);
        break;
      case Plant::kFolderLinkWithSlash:
        fs::create_directory_symlink(elsewhere, folder);
        directory += "/";
        break;
      case Plant::kFifo:
        fs::create_directory(folder);
        ASSERT_EQ(::mkfifo((folder + "/app.log").c_str(), 0666), 0);
        break;
    }
    {
      CLogFile log(directory.c_str(), "app", 0, &flusher_);
      EXPECT_FALSE(log.IsRefused());
      log.AddLine("redirected?");
      log.Flush();
      EXPECT_EQ(log.QueuedLineCount(), 1u);
      EXPECT_FALSE(log.Close());
    }
    EXPECT_EQ(ReadFile(target), "precious\n");
    EXPECT_FALSE(Exists(base + "/created.txt"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
}

// A write that lands only part of a line (here: the file size limit is reached in the middle of
// it) leaves no fragment: the file is cut back to the line's start and the line stays queued, so
// the next flush writes it whole instead of gluing it onto the fragment. The limit is set in a
// child process, where it cannot disturb anything else.
TEST_F(LogFileTest, LineThatIsOnlyPartlyWrittenIsUndone) {
  const std::string path = Path("cut");
  std::ofstream(path, std::ios::binary) << "kept\r\n";
  constexpr off_t kKept = 6;
  auto message = [](int i) {
    std::string text = "line " + std::to_string(i) + " ";
    text.resize(40, '.');
    return text;
  };
  constexpr off_t kLine = 13 + 40 + 2;  // "[HH:MM:SS] - " + message + "\r\n"
  struct Report {
    long queued_after_cut = -1;
    long long size_after_cut = -1;
    long queued_after_lift = -1;
    int closed_whole = -1;
    long long size_after_close = -1;
  };
  int report_pipe[2];
  ASSERT_EQ(::pipe(report_pipe), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Beyond the limit a write fails with EFBIG instead of raising SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit original{};
    ::getrlimit(RLIMIT_FSIZE, &original);
    auto limit = [&original](rlim_t bytes) {
      rlimit changed = original;
      changed.rlim_cur = bytes;
      return ::setrlimit(RLIMIT_FSIZE, &changed) == 0;
    };
    auto size = [&path] {
      struct stat status {};
      return ::stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1LL;
    };
    Report report;
    int status = 0;
    {
      CLogFile log(dir_.path().c_str(), "cut", 30, nullptr);
      for (int i = 0; i < 5; ++i) log.AddLine("%s", message(i).c_str());
      if (!limit(kKept + 2 * kLine + kLine / 2)) status = 2;
      log.Flush();
      report.queued_after_cut = static_cast<long>(log.QueuedLineCount());
      report.size_after_cut = size();
      if (!limit(original.rlim_cur)) status = 3;
      log.Flush();
      report.queued_after_lift = static_cast<long>(log.QueuedLineCount());
      // The final flush cut short the same way: the part goes, and Close reports the loss.
      log.AddLine("%s", message(5).c_str());
      if (!limit(static_cast<rlim_t>(size() + kLine / 2))) status = 4;
      report.closed_whole = log.Close() ? 1 : 0;
      report.size_after_close = size();
      if (!limit(original.rlim_cur)) status = 5;
    }
    if (::write(report_pipe[1], &report, sizeof report) != sizeof report) status = 6;
    ::_exit(status);
  }
  ::close(report_pipe[1]);
  Report report;
  const ssize_t got = ::read(report_pipe[0], &report, sizeof report);
  ::close(report_pipe[0]);
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof report));

  EXPECT_EQ(report.queued_after_cut, 3);
  EXPECT_EQ(report.size_after_cut, kKept + 2 * kLine);
  EXPECT_EQ(report.queued_after_lift, 0);
  EXPECT_EQ(report.closed_whole, 0);
  EXPECT_EQ(report.size_after_close, kKept + 5 * kLine);
  const std::string content = ReadFile(path);
  EXPECT_EQ(content.substr(0, kKept), "kept\r\n");
  Lines expected;
  for (int i = 0; i < 5; ++i) expected.push_back(message(i));
  EXPECT_EQ(Messages(content.substr(kKept)), expected);
}

// Writes that land only part of what they were given, followed by writes that land whole (the
// system may cut any write short): each write goes on from the byte where the last one stopped,
// so the file holds every line exactly once and whole, in order.
TEST_F(LogFileTest, ShortWritesGoOnWhereTheyStopped) {
  auto message = [](int i) {
    std::string text = "line " + std::to_string(i) + " ";
    text.resize(40, '.');
    return text;
  };
  constexpr std::size_t kLine = 13 + 40 + 2;  // "[HH:MM:SS] - " + message + "\r\n"
  constexpr int kLines = 4;
  struct Case {
    std::size_t bytes;  // what each short write lands
    int count;          // how many writes are cut short
  };
  const Case cases[] = {
      {7, 1},          // part of the first line, then the rest
      {7, 3},          // the first line in three pieces before the rest
      {kLine - 1, 1},  // all of the first line but its last byte
      {kLine, 2},      // exactly one line, twice
      {kLine + 5, 2},  // a line and part of the next, twice
      {1, 150},        // a byte at a time, well into the third line
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " x " + std::to_string(c.count));
    const std::string name = "short" + std::to_string(round++);
    CLogFile log(dir_.path().c_str(), name.c_str(), 30, &flusher_);
    Lines expected;
    for (int i = 0; i < kLines; ++i) {
      log.AddLine("%s", message(i).c_str());
      expected.push_back(message(i));
    }
    ShortenLogWrites(c.bytes, c.count);
    log.Flush();
    ShortenLogWrites(1, 0);
    EXPECT_EQ(log.QueuedLineCount(), 0u);
    const std::string content = ReadFile(Path(name));
    EXPECT_EQ(content.size(), kLines * kLine);
    EXPECT_EQ(Messages(content), expected);
    EXPECT_TRUE(log.Close());
  }
}

// Close answers whether every line given to the log file reached it.
TEST_F(LogFileTest, CloseReportsWhetherEveryLineReachedTheFile) {
  {
    CLogFile log(dir_.path().c_str(), "none", 30, &flusher_);
    EXPECT_TRUE(log.Close());
    EXPECT_TRUE(log.Close());
    EXPECT_FALSE(Exists(Path("none")));
  }
  {
    CLogFile log(dir_.path().c_str(), "all", 30, &flusher_);
    log.AddLine("one");
    log.AddLine("two");
    EXPECT_EQ(flusher_.EntryCount(), 1u);
    EXPECT_TRUE(log.Close());
    EXPECT_EQ(Written("all"), (Lines{"one", "two"}));
    // Closed: unregistered (the flush thread can stop), and later lines are lost.
    EXPECT_EQ(flusher_.EntryCount(), 0u);
    EXPECT_FALSE(flusher_.HasWorker());
    log.AddLine("late");
    log.Flush();
    EXPECT_EQ(log.QueuedLineCount(), 0u);
    EXPECT_FALSE(log.Close());
  }  // the destructor writes nothing more
  EXPECT_EQ(Written("all"), (Lines{"one", "two"}));

  // Earlier lines reached the file, the last one cannot: the folder became a regular file.
  const std::string folder = dir_.Sub("Log");
  CLogFile log(folder.c_str(), "partly", 0, &flusher_);
  log.AddLine("written");
  ASSERT_EQ(Messages(ReadFile(folder + "/partly.log")), Lines{"written"});
  std::filesystem::remove_all(folder);
  std::ofstream(folder) << "not a folder";
  log.AddLine("stuck");
  EXPECT_EQ(log.QueuedLineCount(), 1u);
  EXPECT_FALSE(log.Close());
}

// The final flush of Close waits a while for another opener of the file; one that lets go in time
// leaves every line written, one that keeps holding it makes Close discard the lines and say so.
TEST_F(LogFileTest, CloseWaitsBrieflyForAnotherOpener) {
  for (bool let_go : {true, false}) {
    SCOPED_TRACE(let_go);
    const std::string name = let_go ? "released" : "kept-held";
    CLogFile log(dir_.path().c_str(), name.c_str(), 30, &flusher_);
    log.AddLine("last words");
    const int other = ::open(Path(name).c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    const OpenWatch watch(Path(name));
    ASSERT_TRUE(watch.ok());
    std::thread release;
    if (let_go) {
      // Lets go once the final flush has the file open and finds it held.
      release = std::thread([other, &watch] {
        EXPECT_TRUE(watch.WaitForOpen());
        ::close(other);
      });
    }
    EXPECT_EQ(log.Close(), let_go);
    if (let_go) {
      release.join();
      EXPECT_EQ(Written(name), Lines{"last words"});
    } else {
      ::close(other);
      EXPECT_EQ(ReadFile(Path(name)), "");
    }
    EXPECT_EQ(log.QueuedLineCount(), 0u);
  }
}

}  // namespace
}  // namespace NQService
