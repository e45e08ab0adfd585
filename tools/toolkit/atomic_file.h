// An output file written whole or not at all: the text goes to a temporary file in the same folder,
// which Commit() renames over the final path. An interrupted or failed run leaves the earlier file
// (or none), never a partial one.
#ifndef NQSERVICE_TOOLS_TOOLKIT_ATOMIC_FILE_H_
#define NQSERVICE_TOOLS_TOOLKIT_ATOMIC_FILE_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace nqtools {

// Owns the temporary file until Commit(); the destructor removes it when not committed. Errors
// name the final path. Not thread-safe.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file beside `path` (the folder must exist).
  bool Open(const std::string& path, std::string* error);
  bool Write(std::string_view text, std::string* error);
  // Flushes and closes the temporary file and renames it to the path given to Open.
  bool Commit(std::string* error);

 private:
  void Discard();

  std::string path_;
  std::string temp_path_;
  std::FILE* file_ = nullptr;  // owned; null before Open and after Commit
};

}  // namespace nqtools

#endif  // NQSERVICE_TOOLS_TOOLKIT_ATOMIC_FILE_H_
