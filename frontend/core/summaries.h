// Lists drawn from the open design: its registers, its functional units, and the
// functional-unit ports the engine finds uncontrollable.
#pragma once

#include <string>

#include "state.h"
#include "window.h"

// Appends the item names of tokens holding "(REG)" to st.registerNames.
void collectRegisters(VardexState& st);
// Appends the item names of tokens holding "(ADD)", "(SUB)", "(MUL)", "(DIV)" or "(COMP)" to
// st.fuNames.
void collectFUs(VardexState& st);
// Whether name is an entry of st.fuNames (exact comparison).
bool isFU(const VardexState& st, const std::string& name);
// Runs the engine on the open design and fills st.uncontrFuPorts from its ".txt" report.
// Returns false when the engine run failed.
bool findTest(VardexState& st, Window& w);
// Appends to st.uncontrFuPorts the functional-unit ports whose controllability in the text
// report txtFile is zero, in report order; nothing when the file cannot be read. A
// controllability that is not a number is noted in Memo1 and its port skipped.
void readUncontrolledPorts(VardexState& st, Window& w, const std::string& txtFile);
