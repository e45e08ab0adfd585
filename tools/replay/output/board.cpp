/*
 * Lays out quote texts as aligned lines and sends them to a sink, as plain text or as terminal
 * frames that overwrite each other. On a terminal Frame and Show both go through Draw, which takes
 * its lines from Lines and records the frame's height and time. Due reads that time, while Draw
 * and Clear use the height to find the frame's top, so other output needs a Clear first.
 */
#include "replay/output/board.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace replay {
namespace {

constexpr std::chrono::milliseconds kFrameInterval{100};
constexpr std::string_view kUp = "\x1b[32m";
constexpr std::string_view kDown = "\x1b[31m";
constexpr std::string_view kReset = "\x1b[0m";

Clock OrDefault(Clock clock) {
  if (clock) return clock;
  return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace

Sink FdSink(int fd) {
  return [fd](std::string_view text) {
    if (fd == 1) std::fflush(stdout);
    if (fd == 2) std::fflush(stderr);
    // A write may take only part of the text, so the n bytes taken are dropped and the rest is
    // tried again.
    while (!text.empty()) {
      const ssize_t n = ::write(fd, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // a closed or full stream: the board is not worth failing the run
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  };
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

Board::Board(Sink sink, bool terminal, Clock clock)
    : sink_(std::move(sink)), terminal_(terminal), clock_(OrDefault(std::move(clock))) {}

bool Board::Due() const {
  // Clear resets drawn_ but not last_frame_, so drawn_ is what makes the next frame due at once.
  // After a frame at 0 ms, 50 ms is too soon and 100 ms is due.
  return terminal_ && (!drawn_ || clock_() - last_frame_ >= kFrameInterval);
}

void Board::Frame(std::string_view title, const std::vector<BoardRow>& rows) {
  if (terminal_) Draw(title, rows);
}

void Board::Show(std::string_view title, const std::vector<BoardRow>& rows) {
  if (terminal_) {
    Draw(title, rows);
    return;
  }
  std::string text;
  for (const std::string& line : Lines(title, rows, false)) text += line + "\n";
  text += "\n";
  sink_(text);
}

void Board::Clear() {
  if (!terminal_ || lines_drawn_ == 0) return;
  // Each drawn line ended in a newline, so the cursor stands just below the frame: after three
  // lines, 3 up is the title.
  sink_("\r\x1b[" + std::to_string(lines_drawn_) + "A\x1b[J");
  lines_drawn_ = 0;
  drawn_ = false;
}

void Board::Draw(std::string_view title, const std::vector<BoardRow>& rows) {
  const std::vector<std::string> lines = Lines(title, rows, true);
  std::string text;
  // Back to the start of the previous frame's first line; each line then overwrites one line
  // of it and clears what is left of that line.
  if (lines_drawn_ > 0) text += "\r\x1b[" + std::to_string(lines_drawn_) + "A";
  for (const std::string& line : lines) text += line + "\x1b[K\n";
  if (lines.size() < lines_drawn_) text += "\x1b[J";  // a shorter frame: clear the rest
  sink_(text);
  // The cursor now stands below the new frame even if a longer one was cleared, so the new height
  // is the distance back.
  lines_drawn_ = lines.size();
  drawn_ = true;
  last_frame_ = clock_();
}

std::vector<std::string> Board::Lines(std::string_view title, const std::vector<BoardRow>& rows,
                                      bool colour) {
  static constexpr const char* kHeader[] = {"code", "last", "change", "change %", "volume",
                                            "high", "low",  "bid",    "ask",      "time"};
  constexpr std::size_t kColumns = std::size(kHeader);
  auto cells = [](const BoardRow& row) {
    return std::vector<const std::string*>{&row.code,   &row.last, &row.change, &row.change_percent,
                                           &row.volume, &row.high, &row.low,    &row.bid,
                                           &row.ask,    &row.time};
  };
  std::size_t widths[kColumns];
  // Starting from the header sizes keeps each width at least as large as any text in its column,
  // so the unsigned subtraction for the padding can't wrap. "+0.17%" under "change %" gets 8 - 6 =
  // 2 spaces.
  for (std::size_t c = 0; c < kColumns; ++c) widths[c] = std::string_view(kHeader[c]).size();
  for (const BoardRow& row : rows) {
    const auto texts = cells(row);
    for (std::size_t c = 0; c < kColumns; ++c) widths[c] = std::max(widths[c], texts[c]->size());
  }
  // The code column is left-aligned, the numbers right-aligned; colour wraps the padded cell
  // so that escapes never count toward the width.
  auto line = [&](const std::vector<std::string_view>& texts, int direction) {
    std::string out;
    for (std::size_t c = 0; c < kColumns; ++c) {
      if (c > 0) out += "  ";
      const std::string pad(widths[c] - texts[c].size(), ' ');
      const bool coloured = colour && direction != 0 && c >= 1 && c <= 3;
      if (coloured) out += direction > 0 ? kUp : kDown;
      if (c == 0) {
        out.append(texts[c]).append(c + 1 < kColumns ? pad : "");
      } else {
        out.append(pad).append(texts[c]);
      }
      if (coloured) out += kReset;
    }
    return out;
  };
  std::vector<std::string> lines;
  lines.emplace_back(title);
  lines.push_back(line({std::begin(kHeader), std::end(kHeader)}, 0));
  for (const BoardRow& row : rows) {
    std::vector<std::string_view> texts;
    for (const std::string* text : cells(row)) texts.emplace_back(*text);
    lines.push_back(line(texts, row.direction));
  }
  return lines;
}

}  // namespace replay
