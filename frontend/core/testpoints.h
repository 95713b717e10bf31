// Test-point insertion: two-input multiplexers placed at uncontrollable functional-unit ports.
#pragma once

#include <string>
#include <vector>

#include "state.h"
#include "window.h"

// One change test-point insertion made to the design table, with what it takes to take it back.
struct TableEdit {
  enum class Kind { AddToken, DropToken, SetToken, AddRow, InsertRow };
  Kind kind;
  int row = 0;
  int token = 0;
  std::string old;  // the token a DropToken or SetToken replaced
};
// The changes in the order they were made.
using TableEdits = std::vector<TableEdit>;

// Takes back the edits, the last first, so the table is exactly as before the first of them
// (as long as nothing else changed it in between), and empties the list.
void undoTableEdits(DesignTable& table, TableEdits& edits);

// Resets st.dftMuxCount and st.muxPorts, then gives each port of st.uncontrFuPorts, in order, a
// multiplexer with the chance in percent of "dft-mux prob." (Edit10, a whole number). With
// edits, every change to the design table is also appended there.
void placeDftMuxes(VardexState& st, Window& w, TableEdits* edits = nullptr);

// Inserts multiplexer number ++st.dftMuxCount at port (item name "." port name), its data ports
// as wide as the text of "dft-mux width" (Edit11) as typed. With edits, every change to the
// design table is also appended there.
void insertDftMux(VardexState& st, Window& w, const std::string& port,
                  TableEdits* edits = nullptr);

// Whether the whole text (blanks around it allowed) is a whole decimal number that fits a long;
// sets value when it is.
bool parseWholeNumber(const std::string& text, long& value);
