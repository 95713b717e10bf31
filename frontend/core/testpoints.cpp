/*
 * Places test multiplexers by rewriting the design table, and can take the rewriting back.
 * placeDftMuxes draws a random number per candidate port and calls insertDftMux for the chosen
 * ones, which adds the multiplexer's item and ports and reroutes the links around it. The changes
 * pass through a TableEditor, which logs them when the caller supplies a list; undoTableEdits
 * replays that list backwards. The multiplexer count restarts with each placement, so an earlier
 * placement has to be undone first or its names would repeat.
 */
#include "testpoints.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "scan.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Changes the design table and, when asked to, notes each change so it can be taken back.
class TableEditor {
 public:
  TableEditor(DesignTable& table, TableEdits* edits) : table(table), edits(edits) {}

  // Read access only: a change made past the editor would be missing from the log and spoil the
  // undo.
  const DesignTable& view() const { return table; }

  void addToken(int row, const std::string& text) {
    table.addToken(row, text);
    note(TableEdit::Kind::AddToken, row, 0, std::string());
  }
  void setToken(int row, int t, const std::string& text) {
    // The old text has to be noted before the table overwrites it.
    if (edits != nullptr) note(TableEdit::Kind::SetToken, row, t, table.token(row, t));
    table.setToken(row, t, text);
  }
  void dropLastToken(int row) {
    const int count = table.tokenCount(row);
    if (count == 0) return;
    if (edits != nullptr) note(TableEdit::Kind::DropToken, row, 0, table.token(row, count - 1));
    table.dropLastToken(row);
  }
  void addRow() {
    table.addRow();
    // No row index is needed, because undoing in reverse order makes the added row the last one
    // again.
    note(TableEdit::Kind::AddRow, 0, 0, std::string());
  }
  void insertRow(int index) {
    table.insertRow(index);
    note(TableEdit::Kind::InsertRow, index, 0, std::string());
  }

 private:
  void note(TableEdit::Kind kind, int row, int t, std::string old) {
    if (edits != nullptr) edits->push_back(TableEdit{kind, row, t, std::move(old)});
  }

  DesignTable& table;
  TableEdits* edits;
};

bool firstTokenIs(const DesignTable& table, int row, const char* keyword) {
  return table.tokenCount(row) > 0 && table.token(row, 0) == keyword;
}

void addLinkRow(TableEditor& editor, const std::string& source, const std::string& destination) {
  editor.addRow();
  int row = editor.view().rowCount() - 1;
  editor.addToken(row, "LINK");
  editor.addToken(row, source);
  editor.addToken(row, "->");
  editor.addToken(row, destination);
}

// Index of the arrow of a link row, or the token count when it has none.
int arrowIndex(const DesignTable& table, int row) {
  // Starts at 2, after the keyword and the source. Without an arrow the returned count makes a
  // search for destinations end at once.
  for (int t = 2; t < table.tokenCount(row); ++t)
    if (table.token(row, t) == "->") return t;
  return table.tokenCount(row);
}

// Removes the destination at index t of a link row, keeping the order of the others.
void removeDestination(TableEditor& editor, int row, int t) {
  const DesignTable& table = editor.view();
  const int last = table.tokenCount(row) - 1;
  // Removing index 4 from "LINK s -> a b c" moves c from 5 to 4, then the surplus last token goes.
  for (int i = t; i < last; ++i) editor.setToken(row, i, table.token(row, i + 1));
  editor.dropLastToken(row);
}

}  // namespace

void undoTableEdits(DesignTable& table, TableEdits& edits) {
  // Row indexes were noted as they stood at the time of each edit, so an inserted row may only be
  // removed after the later edits are undone.
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    switch (it->kind) {
      case TableEdit::Kind::AddToken: table.dropLastToken(it->row); break;
      case TableEdit::Kind::DropToken: table.addToken(it->row, it->old); break;
      case TableEdit::Kind::SetToken: table.setToken(it->row, it->token, it->old); break;
      case TableEdit::Kind::AddRow: table.removeLastRow(); break;
      case TableEdit::Kind::InsertRow: table.removeRow(it->row); break;
    }
  }
  edits.clear();
}

bool parseWholeNumber(const std::string& text, long& value) {
  const char* begin = text.c_str();
  while (isBlank(*begin)) ++begin;
  // strtol would skip line feeds and other whitespace too; this check admits only blanks before
  // the number.
  if (*begin != '+' && *begin != '-' && (*begin < '0' || *begin > '9')) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  long parsed = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE) return false;
  while (isBlank(*end)) ++end;
  if (*end != '\0') return false;
  value = parsed;
  return true;
}

void placeDftMuxes(VardexState& st, Window& w, TableEdits* edits) {
  st.dftMuxCount = 0;
  st.muxPorts.clear();
  // A copy: the candidates do not change, whatever the insertions do to the state.
  const std::vector<std::string> candidates = st.uncontrFuPorts;
  for (const std::string& port : candidates) {
    // Drawn before the setting is looked at, so the number of draws depends only on the number of
    // candidates.
    int r = randomBelow(100);
    long probability = 0;
    // Text that is not a whole number counts as 0 percent.
    if (!parseWholeNumber(w.text(Control::Edit10), probability)) probability = 0;
    if (probability > r) {
      st.muxPorts.push_back(port);
      insertDftMux(st, w, port, edits);
    }
  }
}

void insertDftMux(VardexState& st, Window& w, const std::string& port, TableEdits* edits) {
  TableEditor editor(st.designTable, edits);
  const DesignTable& table = editor.view();
  const std::string k = std::to_string(++st.dftMuxCount);
  const std::string width = w.text(Control::Edit11);
  const std::string mux = "dft_mux" + k;
  const std::string& circuit = st.circuitName;

  if (table.rowCount() > 0) {
    editor.addToken(0, "dft_in" + k + "(in," + width + ")");
    editor.addToken(0, "dft_sel" + k + "(sel,1)");
  }

  // Without an ITM row the index ends at the row count and the new item goes last. The insertion
  // shifts later rows, so the links are searched only afterwards.
  int itemRow = 0;
  while (itemRow < table.rowCount() && !firstTokenIs(table, itemRow, "ITM")) ++itemRow;
  editor.insertRow(itemRow);
  editor.addToken(itemRow, "ITM");
  editor.addToken(itemRow, mux + "(MUX)");
  editor.addToken(itemRow, "a(in," + width + ")");
  editor.addToken(itemRow, "b(in," + width + ")");
  editor.addToken(itemRow, "sel(in,1)");
  editor.addToken(itemRow, "q(out," + width + ")");

  // Output side: the port feeds only the multiplexer's b input; its old fan-out hangs on q.
  for (int r = 0; r < table.rowCount(); ++r) {
    if (!firstTokenIs(table, r, "LINK") || table.tokenCount(r) < 2 || table.token(r, 1) != port)
      continue;
    // With port A1.q, "LINK A1.q -> R1.d" becomes "LINK dft_mux1.q -> R1.d", and "LINK A1.q ->
    // dft_mux1.b" is appended. The appended row also starts at the port, so without the break the
    // loop would match it and add rows forever.
    addLinkRow(editor, port, mux + ".b");
    editor.setToken(r, 1, mux + ".q");
    break;
  }

  // Input side: the port is driven by q; its old driver goes to the b input.
  for (int r = 0; r < table.rowCount(); ++r) {
    if (!firstTokenIs(table, r, "LINK")) continue;
    int found = -1;
    for (int t = arrowIndex(table, r) + 1; t < table.tokenCount(r); ++t) {
      if (table.token(r, t) == port) {
        found = t;
        break;
      }
    }
    if (found < 0) continue;
    // A copy, since the driver's name is still needed while rows are being added.
    const std::string source = table.tokenCount(r) > 1 ? table.token(r, 1) : std::string();
    addLinkRow(editor, mux + ".q", port);
    addLinkRow(editor, source, mux + ".b");
    // Four tokens mean the port was the only destination. The row is blanked and not removed,
    // which keeps the row indexes and needs only SetToken edits to undo; a longer row loses just
    // this destination.
    if (table.tokenCount(r) == 4) {
      for (int t = 0; t < 4; ++t) editor.setToken(r, t, "");
    } else {
      removeDestination(editor, r, found);
    }
    break;
  }

  // These two links are added even when no link row mentions the port.
  addLinkRow(editor, circuit + ".dft_in" + k, mux + ".a");
  addLinkRow(editor, circuit + ".dft_sel" + k, mux + ".sel");
}
