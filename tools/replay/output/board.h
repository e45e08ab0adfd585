// The quote board: one row per instrument with its last price, change, volume, range, bid, ask
// and time. On a terminal it is redrawn in place; elsewhere it is printed as plain lines at each
// day end and at the end of the run.
#ifndef NQSERVICE_TOOLS_REPLAY_OUTPUT_BOARD_H_
#define NQSERVICE_TOOLS_REPLAY_OUTPUT_BOARD_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

// Where a frame's text goes: one call per frame, so that a terminal never shows half a frame.
using Sink = std::function<void(std::string_view text)>;
// A steady clock, injectable for tests.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

// Writes every byte to file descriptor `fd` (retrying short and interrupted writes), after
// flushing stdio's stdout (fd 1) or stderr (fd 2) so that earlier printf output comes first.
Sink FdSink(int fd);
// Whether `fd` is a terminal.
bool IsTerminal(int fd);

// One board row; every text is made by the caller (the library's formatter shows the prices and
// volumes). `direction` is the sign of the change: > 0 up, < 0 down, 0 unchanged or unknown.
struct BoardRow {
  std::string code;
  std::string last;
  std::string change;
  std::string change_percent;
  std::string volume;
  std::string high;
  std::string low;
  std::string bid;
  std::string ask;
  std::string time;
  int direction = 0;
};

// Draws boards to one sink. On a terminal each frame moves the cursor back over the previous
// frame and overwrites it (ANSI escapes, colours for up and down), at most ten frames a second;
// otherwise Show prints plain lines without escapes and Frame prints nothing. Not thread-safe.
class Board {
 public:
  // `clock` defaults to std::chrono::steady_clock::now.
  Board(Sink sink, bool terminal, Clock clock = nullptr);

  bool terminal() const { return terminal_; }

  // Whether a frame drawn now would be shown: on a terminal when none was drawn in the last
  // 100 milliseconds; never elsewhere.
  bool Due() const;
  // A frame of the running board (terminal only; nothing otherwise). The caller asks Due first.
  void Frame(std::string_view title, const std::vector<BoardRow>& rows);
  // A board that must be seen, at a day end and at the end of the run: a frame on a terminal
  // (whether due or not), else the title, the header and the rows as plain lines.
  void Show(std::string_view title, const std::vector<BoardRow>& rows);
  // Terminal: erases the last frame and leaves the cursor where it began, so that other output
  // (a warning) can take its place; the next frame is drawn below that output, at once. Nothing
  // elsewhere, or when no frame is shown.
  void Clear();

  // The lines of a board (title, header, rows), columns aligned, with colour escapes or without.
  static std::vector<std::string> Lines(std::string_view title, const std::vector<BoardRow>& rows,
                                        bool colour);

 private:
  void Draw(std::string_view title, const std::vector<BoardRow>& rows);

  // Set at construction.
  Sink sink_;
  bool terminal_;
  Clock clock_;

  std::size_t lines_drawn_ = 0;  // lines of the last terminal frame
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_frame_{};
};

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_OUTPUT_BOARD_H_
