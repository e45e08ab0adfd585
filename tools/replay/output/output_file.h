// Output files written whole or not at all, and only inside the output folder: the text goes to a
// temporary name in the target's folder first and is renamed over the target only when every byte
// is on disk, so an interrupted run never leaves a half file that looks complete; and the folders
// below the output folder are made and entered without following symbolic links, so that a link
// planted as "bars" or "days/20240603" never leads a write elsewhere.
#ifndef NQSERVICE_TOOLS_REPLAY_OUTPUT_OUTPUT_FILE_H_
#define NQSERVICE_TOOLS_REPLAY_OUTPUT_OUTPUT_FILE_H_

#include <string>
#include <string_view>

namespace replay {

// Writes `text` to `root`/`relative`. `root` (the output folder, "." when empty) is created when
// missing and taken as it is, links included: it is the user's choice. Each folder of `relative`
// ("bars/GC-1m.csv", "days/20240603/GC-1m.csv") is created inside it when missing and opened
// without following a link; a link or anything but a folder there fails the write. The file is
// created under a temporary name beside its final one (never through a link) and renamed over
// it; a link under the final name is replaced, not followed. `relative` must not be empty or hold
// empty, "." or ".." parts. On failure returns false, leaves any earlier file as it was, removes
// the temporary file and puts a message naming the file and the cause in `error`.
bool WriteFileUnder(const std::string& root, std::string_view relative, std::string_view text,
                    std::string* error);

// WriteFileUnder of the folder part of `path` (its missing folders created, links followed) and
// its file name.
bool WriteFileWhole(const std::string& path, std::string_view text, std::string* error);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_OUTPUT_OUTPUT_FILE_H_
