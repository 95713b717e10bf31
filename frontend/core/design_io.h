// Reading a design file into the design table and writing the table back as a design file.
#pragma once

#include <string>

#include "state.h"
#include "window.h"

// Reads fileName into st.designTable (which should be empty), setting st.circuitName and
// st.lastRow and writing progress lines to Memo1. Returns false when the file could not be
// opened or the design was refused (too long a token, a circuit name that is not a plain file
// name); the table is then left empty and the lines are already written.
bool readDesign(VardexState& st, Window& w, const std::string& fileName);

// Writes the whole table to fileName, one line per row, tokens joined by one blank. Returns
// false when the file could not be written (a line is written to Memo1).
bool writeDesign(VardexState& st, Window& w, const std::string& fileName);
