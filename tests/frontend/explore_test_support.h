// Helpers for the tests of scan insertion, test points and the search: design tables written
// as one text line per row.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "design_table.h"
#include "state.h"

namespace exploretest {

// A table with one row per line, tokens separated by blanks.
inline DesignTable tableOf(const std::vector<std::string>& lines) {
  DesignTable table;
  for (const std::string& line : lines) {
    table.addRow();
    std::istringstream in(line);
    std::string token;
    while (in >> token) table.addToken(table.rowCount() - 1, token);
  }
  return table;
}

// The rows of a table, tokens joined by one blank.
inline std::vector<std::string> rowsOf(const DesignTable& table) {
  std::vector<std::string> rows;
  for (int r = 0; r < table.rowCount(); ++r) {
    std::string line;
    for (int t = 0; t < table.tokenCount(r); ++t) line += (t ? " " : "") + table.token(r, t);
    rows.push_back(line);
  }
  return rows;
}

// A state holding a design as opened: its table, circuit name and last row.
inline VardexState stateOf(const std::string& circuit, const std::vector<std::string>& lines) {
  VardexState st;
  st.designTable = tableOf(lines);
  st.circuitName = circuit;
  st.lastRow = st.designTable.rowCount() - 1;
  return st;
}

}  // namespace exploretest
