// The cells of one CSV line: a separator (given, or found from the header line) and RFC 4180
// quoting, as spreadsheets and data tools write it.
//
// A cell may be quoted: it starts (after blanks) with a double quote and runs to the next lone
// double quote; inside, the separator is text and a doubled quote ("") is one quote. Blanks
// (spaces and tabs) around a cell, and around a quoted cell's quotes, are not part of it. A quoted
// cell may not hold a line break (a trades file has no use for one): a quote still open at the
// line's end is a bad line, as is text between a closing quote and the next separator.
#ifndef NQSERVICE_TOOLS_REPLAY_INPUT_CSV_CELLS_H_
#define NQSERVICE_TOOLS_REPLAY_INPUT_CSV_CELLS_H_

#include <string>
#include <string_view>
#include <vector>

namespace replay {

// The separators that detection considers, in the order that breaks a tie.
inline constexpr char kSeparatorCandidates[] = {',', ';', '\t', '|'};

// The separator of a file whose header line is `header`: the candidate that occurs most often in
// it outside quotes (a tie goes to the earlier candidate), ',' when none does.
char DetectSeparator(std::string_view header);

enum class CellsResult {
  kOk,
  kOpenQuote,      // a quoted cell still open at the end of the line
  kTextAfterQuote  // text between a closing quote and the separator
};

// Splits `line` into its cells (reusing `cells`' storage). Views point into `line`, or into
// `*scratch` for quoted cells that held a doubled quote; both must outlive the views (`scratch` is
// cleared and reserved to the line's size, so it does not move while the cells are made). At most
// `max_cells` cells are made; `*count` is the number the line holds all the same.
CellsResult SplitCells(std::string_view line, char separator, std::size_t max_cells,
                       std::vector<std::string_view>* cells, std::size_t* count,
                       std::string* scratch);

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_INPUT_CSV_CELLS_H_
