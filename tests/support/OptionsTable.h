// The options table of the operator's guide, read as the manual page
// lockbridge-options(5) is made from it (man/OptionsPage.cmake): the rows
// between its two markers, five cells each.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct TOptionsTableRow {
  std::string Section, Key, Default, Range, Meaning;  // backticks removed
};

// The guide's rows; a row of another shape comes back with an empty Key.
inline std::vector<TOptionsTableRow> ReadOptionsTable() {
  std::ifstream in(std::string(LOCKBRIDGE_SOURCE_DIR) +
                   "/docs/operators-guide.md");
  const std::string guide(std::istreambuf_iterator<char>(in), {});
  const size_t begin = guide.find("<!-- The options table");
  const size_t end = guide.find("<!-- end of the options table -->");
  std::vector<TOptionsTableRow> rows;
  if (begin == std::string::npos || end == std::string::npos) return rows;
  auto clean = [](std::string cell) {
    std::string text;
    for (char c : cell)
      if (c != '`') text += c;
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string()
                                      : text.substr(first, last - first + 1);
  };
  size_t at = guide.find('\n', begin);
  while (at != std::string::npos && at < end) {
    const size_t next = guide.find('\n', at + 1);
    const std::string line = guide.substr(at + 1, next - at - 1);
    at = next;
    if (line.rfind("| `", 0) != 0) continue;  // the header, the rule, prose
    std::vector<std::string> cells;
    size_t from = 1;
    for (size_t bar; (bar = line.find('|', from)) != std::string::npos;
         from = bar + 1)
      cells.push_back(clean(line.substr(from, bar - from)));
    if (cells.size() != 5) {
      rows.push_back({line, "", "", "", ""});
      continue;
    }
    rows.push_back({cells[0], cells[1], cells[2], cells[3], cells[4]});
  }
  return rows;
}

// The value a Default cell starts with: "8886" of "8886", "12:00" of
// "12:00", "0" of "0: keep all", "" of "empty: ..." and "none: required".
inline std::string DefaultValueOf(const TOptionsTableRow& row) {
  const std::string value = row.Default.substr(0, row.Default.find(": "));
  return value == "empty" || value == "none" ? "" : value;
}
