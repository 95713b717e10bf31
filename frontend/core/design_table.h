// The open design as rows of text tokens, one row per CIR, ITM or LINK statement.
// A copy is independent of the table it was made from.
#pragma once

#include <string>
#include <vector>

class DesignTable {
 public:
  using Row = std::vector<std::string>;

  void clearTable() { rows.clear(); }
  void addRow() { rows.emplace_back(); }
  void addToken(int row, const std::string& text) { rows.at(row).push_back(text); }
  // The row must not be empty.
  void dropLastToken(int row) {
    Row& r = rows.at(row);
    if (!r.empty()) r.pop_back();
  }
  // Inserts an empty row before index (index == rowCount() appends).
  void insertRow(int index) { rows.insert(rows.begin() + index, Row()); }
  void removeLastRow() {
    if (!rows.empty()) rows.pop_back();
  }
  // Removes the row at index, moving the later rows up; an index out of range changes nothing.
  void removeRow(int index) {
    if (index >= 0 && index < rowCount()) rows.erase(rows.begin() + index);
  }

  int rowCount() const { return static_cast<int>(rows.size()); }
  int tokenCount(int row) const { return static_cast<int>(rows.at(row).size()); }
  const std::string& token(int row, int t) const { return rows.at(row).at(t); }
  void setToken(int row, int t, const std::string& text) { rows.at(row).at(t) = text; }
  const Row& row(int r) const { return rows.at(r); }

  bool operator==(const DesignTable&) const = default;

 private:
  std::vector<Row> rows;
};
