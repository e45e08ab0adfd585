// Output files written whole or not at all: the text goes to a temporary name in the target's
// folder first and is renamed over the target only when every byte is on disk, so an interrupted
// run never leaves a half file that looks complete.
#ifndef NQSERVICE_TOOLS_REPLAY_OUTPUT_OUTPUT_FILE_H_
#define NQSERVICE_TOOLS_REPLAY_OUTPUT_OUTPUT_FILE_H_

#include <string>
#include <string_view>

namespace replay {

// Writes `text` to `path`, creating the missing folders of its parent. On failure returns false,
// leaves any earlier file at `path` as it was, removes the temporary file and puts a message
// naming the file in `error`.
bool WriteFileWhole(const std::string& path, std::string_view text, std::string* error);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_OUTPUT_OUTPUT_FILE_H_
