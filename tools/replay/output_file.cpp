#include "replay/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace replay {

bool WriteFileWhole(const std::string& path, std::string_view text, std::string* error) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  std::error_code ec;
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      *error = target.parent_path().string() + ": cannot create the folder: " + ec.message();
      return false;
    }
  }
  // Same folder as the target, so the rename stays on one file system and replaces atomically.
  const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) {
    *error = temporary + ": cannot create: " + std::strerror(errno);
    return false;
  }
  // The first failure's errno names the cause; later steps still run so the file is closed.
  int failure = 0;
  auto step = [&failure](bool done) {
    if (!done && failure == 0) failure = errno != 0 ? errno : EIO;
  };
  errno = 0;
  step(std::fwrite(text.data(), 1, text.size(), file) == text.size());
  step(std::fflush(file) == 0);
  step(::fsync(::fileno(file)) == 0);
  step(std::fclose(file) == 0);
  if (failure != 0) {
    *error = temporary + ": cannot write: " + std::strerror(failure);
    std::remove(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = path + ": cannot replace: " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace replay
