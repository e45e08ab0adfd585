#include "replay/output/output_file.h"

#include <filesystem>
#include <system_error>

#include "toolkit/atomic_file.h"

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
  nqtools::AtomicFile file;
  return file.Open(path, error) && file.Write(text, error) && file.Commit(error);
}

}  // namespace replay
