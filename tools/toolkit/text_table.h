// A text table with a header row, columns padded to their widest cell.
#ifndef NQSERVICE_TOOLS_TOOLKIT_TEXT_TABLE_H_
#define NQSERVICE_TOOLS_TOOLKIT_TEXT_TABLE_H_

#include <cstdio>
#include <string>
#include <vector>

namespace nqtools {

// Collects rows, then prints them aligned. Plain value; not thread-safe.
class TextTable {
 public:
  explicit TextTable(std::vector<std::string> header);

  // A row with as many cells as the header; missing cells print empty, extra cells are dropped.
  void AddRow(std::vector<std::string> cells);
  void Print(std::FILE* out) const;

 private:
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace nqtools

#endif  // NQSERVICE_TOOLS_TOOLKIT_TEXT_TABLE_H_
