/*
 * Writes a text to a file by way of a temporary file and a rename. WriteFileWhole splits a path
 * and hands it to WriteFileUnder, which checks the relative name, walks down to the target's
 * folder one descriptor at a time, writes and syncs the temporary file there, and then renames it.
 * After the output folder is opened, each step works from the descriptor of the folder reached so
 * far, so the joined path texts serve only for messages. The order of write, sync, close and
 * rename is what keeps a partial text from appearing under the final name.
 */
#include "replay/output/output_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace replay {
namespace {

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  // A negative value means that no descriptor is held.
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Two owners would close the same number twice, and by the second close it could belong to
  // another file.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Closes the descriptor held before taking the other's, so moving down a folder tree keeps only
  // the newest folder open.
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  // Closes now and answers whether close succeeded.
  bool Close() {
    // The member is cleared before closing, so the destructor does not close the number again,
    // even when close fails.
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::string Joined(const std::string& root, std::string_view relative) {
  return root.empty() || root.back() == '/' ? root + std::string(relative)
                                            : root + "/" + std::string(relative);
}

// Why the folder `name` inside `parent` cannot be entered, after openat refused it with `error`.
std::string FolderTrouble(int parent, const std::string& name, int error) {
  struct stat status;
  // Looks at the entry itself, not at a link's target. The error code alone is not enough, since
  // opening with O_DIRECTORY and O_NOFOLLOW can give ENOTDIR for a link as well as for a plain
  // file.
  if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(status.st_mode)) {
      return "it is a symbolic link, and the folders inside the output folder are not followed";
    }
    if (!S_ISDIR(status.st_mode)) return "it is not a folder";
  }
  return std::strerror(error);
}

// One write may take only part of the text, so the part taken is cut off and the rest is tried
// again; a call interrupted by a signal is repeated. On false, errno still holds the cause. An
// empty text succeeds without a write.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Six letters or digits that differ from one call to the next within the process.
std::string TempSuffix() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t x =
      (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1) ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    // A multiply-and-add step modulo 2^64. The letter comes from the high bits because the low
    // bits of such a sequence repeat after short cycles.
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    suffix += kLetters[(x >> 33) % (sizeof kLetters - 1)];
  }
  return suffix;
}

}  // namespace

bool WriteFileUnder(const std::string& root, std::string_view relative, std::string_view text,
                    std::string* error) {
  const std::string path = Joined(root, relative);
  std::vector<std::string> parts;
  // Runs while at <= size, so an empty name or a trailing slash still yields a last, empty part:
  // "bars/" gives "bars" and "". The check below then refuses it, and parts.back() has something
  // to return.
  for (std::size_t at = 0; at <= relative.size();) {
    const std::size_t slash = std::min(relative.find('/', at), relative.size());
    parts.emplace_back(relative.substr(at, slash - at));
    at = slash + 1;
  }
  // Done before anything is created, so a refused name leaves the disk as it was.
  for (const std::string& part : parts) {
    if (part.empty() || part == "." || part == "..") {
      *error = fmt::format("{}: not a name inside the output folder", path);
      return false;
    }
  }

  const std::string base = root.empty() ? std::string(".") : root;
  std::error_code ec;
  std::filesystem::create_directories(base, ec);
  if (ec) {
    *error = fmt::format("{}: cannot create the folder: {}", base, ec.message());
    return false;
  }
  Fd folder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    *error = fmt::format("{}: cannot open the folder: {}", base, std::strerror(errno));
    return false;
  }
  std::string reached = base;
  // Stops before the last part, the file name: "days/20240603/GC-1m.csv" enters two folders.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& name = parts[i];
    reached = Joined(reached, name);
    // EEXIST says only that the name is taken, perhaps by a link or a file; the openat below
    // decides whether it can be entered.
    if (::mkdirat(folder.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = fmt::format("{}: cannot create the folder: {}", reached, std::strerror(errno));
      return false;
    }
    // O_NOFOLLOW guards only the last name of a path, which is why the folders are opened one name
    // at a time.
    Fd next(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      // Saved at once, since the fstatat in FolderTrouble may change errno.
      const int cause = errno;
      *error = fmt::format("{}: cannot write into {}: {}", path, reached,
                           FolderTrouble(folder.get(), name, cause));
      return false;
    }
    folder = std::move(next);
  }

  // The temporary file is hidden beside the final one, so that the rename stays in one folder. It
  // is created afresh (O_EXCL) and never through a link; the mode goes through the umask.
  const std::string& name = parts.back();
  std::string temp;
  Fd file;
  // Only a name already taken is worth another suffix; other errors end the loop. Their errno
  // survives the assignment because an empty Fd closes nothing.
  for (int attempt = 0; attempt < 100 && file.get() < 0; ++attempt) {
    temp = "." + name + "." + TempSuffix();
    file = Fd(::openat(folder.get(), temp.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.get() < 0 && errno != EEXIST) break;
  }
  if (file.get() < 0) {
    *error =
        fmt::format("{}: cannot create a temporary file beside it: {}", path, std::strerror(errno));
    return false;
  }
  // Synced before the rename; otherwise a crash could leave the final name on a file whose data
  // had not reached the disk.
  const bool written = WriteAll(file.get(), text) && ::fsync(file.get()) == 0;
  const int write_error = errno;
  // Close can still report a delayed write error, so its result counts too. The earlier errno is
  // kept above because this call may overwrite it.
  const bool closed = file.Close();
  if (!written || !closed) {
    *error =
        fmt::format("{}: write failed: {}", path, std::strerror(written ? errno : write_error));
    ::unlinkat(folder.get(), temp.c_str(), 0);
    return false;
  }
  if (::renameat(folder.get(), temp.c_str(), folder.get(), name.c_str()) != 0) {
    *error = fmt::format("{}: cannot rename the temporary file into place: {}", path,
                         std::strerror(errno));
    ::unlinkat(folder.get(), temp.c_str(), 0);
    return false;
  }
  return true;
}

// "c.txt" goes under ".", "/c.txt" under "/", and "a/b/c.txt" under "a/b". A path ending in a
// slash leaves an empty name, which WriteFileUnder refuses.
bool WriteFileWhole(const std::string& path, std::string_view text, std::string* error) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return WriteFileUnder(".", path, text, error);
  return WriteFileUnder(slash == 0 ? std::string("/") : path.substr(0, slash),
                        std::string_view(path).substr(slash + 1), text, error);
}

}  // namespace replay
