/*
 * Writes output through a hidden temporary file that Open creates, Write extends and Commit
 * renames over the final path. Discard closes the stream and removes the file, and does nothing
 * when neither exists, so the destructor, a second Open and the failure paths share it. After a
 * failed Write or Commit the object is unopened again.
 */
#include "toolkit/atomic_file.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace nqtools {

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_path_.empty()) {
    std::remove(temp_path_.c_str());
    temp_path_.clear();
  }
}

bool AtomicFile::Open(const std::string& path, std::string* error) {
  Discard();
  path_ = path;
  // Hidden beside the final file, so the rename stays within one file system.
  const std::size_t slash = path.rfind('/');
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  // "out/report.html" gives "out/.report.html.XXXXXX"; mkstemp then replaces the X's in place, so
  // `pattern` ends up holding the real name.
  std::string pattern = path.substr(0, name_at) + "." + path.substr(name_at) + ".XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    *error =
        fmt::format("{}: cannot create a temporary file beside it: {}", path, std::strerror(errno));
    return false;
  }
  // Set before fdopen, so that Discard removes the file if that fails.
  temp_path_ = pattern;
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    *error = fmt::format("{}: {}", path, std::strerror(errno));
    ::close(fd);
    Discard();
    return false;
  }
  return true;
}

bool AtomicFile::Write(std::string_view text, std::string* error) {
  if (file_ == nullptr) {
    *error = fmt::format("{}: not open for writing", path_);
    return false;
  }
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
    *error = fmt::format("{}: write failed: {}", path_, std::strerror(errno));
    Discard();
    return false;
  }
  return true;
}

bool AtomicFile::Commit(std::string* error) {
  if (file_ == nullptr) {
    *error = fmt::format("{}: not open for writing", path_);
    return false;
  }
  // Files made by mkstemp are private; an output file gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(::fileno(file_), 0666 & ~mask);
  // The data is synced before the rename, so the final name does not point to unwritten content.
  const bool flushed = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
  const bool closed = std::fclose(file_) == 0;
  // fclose ends the stream even when it fails; Discard must not close it again.
  file_ = nullptr;
  if (!flushed || !closed) {
    *error = fmt::format("{}: write failed: {}", path_, std::strerror(errno));
    Discard();
    return false;
  }
  if (std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    *error = fmt::format("{}: cannot rename the temporary file into place: {}", path_,
                         std::strerror(errno));
    Discard();
    return false;
  }
  // The temporary name is gone, so the destructor has nothing to remove.
  temp_path_.clear();
  return true;
}

}  // namespace nqtools
