/*
 * AddRow fits every row to the header's length, so Print can index rows by header column without
 * bounds checks.
 */
#include "toolkit/text_table.h"

#include <algorithm>
#include <utility>

namespace nqtools {

TextTable::TextTable(std::vector<std::string> header) : header_(std::move(header)) {}

void TextTable::AddRow(std::vector<std::string> cells) {
  cells.resize(header_.size());
  rows_.push_back(std::move(cells));
}

void TextTable::Print(std::FILE* out) const {
  std::vector<std::size_t> widths(header_.size());
  for (std::size_t c = 0; c < header_.size(); ++c) {
    widths[c] = header_[c].size();
    for (const auto& row : rows_) widths[c] = std::max(widths[c], row[c].size());
  }
  auto print_row = [&](const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (c > 0) line += "  ";
      line += cells[c];
      // widths[c] is the column's maximum, so the subtraction cannot wrap. With width 4, "ab" gets
      // two spaces, then the two-space gap; the last column is left unpadded.
      if (c + 1 < cells.size()) line.append(widths[c] - cells[c].size(), ' ');
    }
    std::fprintf(out, "%s\n", line.c_str());
  };
  print_row(header_);
  std::vector<std::string> rule;
  // Widths 4 and 2 give "----" and "--".
  for (std::size_t width : widths) rule.emplace_back(width, '-');
  print_row(rule);
  for (const auto& row : rows_) print_row(row);
}

}  // namespace nqtools
