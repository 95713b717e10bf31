// What the window's handlers do, without Qt: starting up, opening a design, and the check boxes
// that enable, disable, show and hide other controls. TForm1's handlers call these.
#pragma once

#include "state.h"
#include "window.h"

// The constructor's part: the file field's hint (a placeholder, not its text), an empty details log, and the analysis
// mode named by vardex's own MORVEL_ANALYSIS (the seed's analysis otherwise).
void initWindow(Window& w);

// FormShow: status bar text, empty scan layout and register list, the design constraints group
// hidden and disabled, the random generator seeded.
void formShow(VardexState& st, Window& w);

// Reads st.inputFileName into the design table, collects the lists, and has the engine analyse
// the design; then enables Run and shows "Clear all". A file that cannot be opened or a design
// the engine rejects stops the flow after its message; Run is then left as it was. Returns
// whether the design is open.
bool openDesign(VardexState& st, Window& w);

// Button1Click (Browse): lets the user choose a file starting in the working directory, makes
// the file's folder the working directory and opens the file.
// Both ways of opening take a Verilog file (".v", or ".sv" for SystemVerilog) too: it is
// imported into <circuit>.cir in its own folder (the importer's lines go to Memo1), and that
// file is opened as st.inputFileName while Edit1 keeps the Verilog file's path. When the import
// fails, the reason goes to Memo2 and the status bar, and the open design, st.inputFileName and
// Run stay as they were. Returns whether a design was opened (or tried and not opened): the
// previous design is then gone.
bool browseForDesign(VardexState& st, Window& w);

// Edit1KeyPress: Enter (character 13) opens the design named in Edit1 (an empty field only asks
// for a name in the status bar); other keys do nothing.
// Returns whether a design was opened or tried, as browseForDesign.
bool fileFieldKeyPress(VardexState& st, Window& w, char key);

// The check boxes, each raised when its box changes state.
void scanClick(Window& w);              // CheckBox1Click, "Scan"
void testPointsClick(Window& w);        // CheckBox2Click, "Test point insertion"
void reflectConstraintsClick(Window& w);  // CheckBox4Click
void totalOverheadClick(Window& w);     // CheckBox5Click
void areaOverheadClick(Window& w);      // CheckBox6Click
void pinOverheadClick(Window& w);       // CheckBox7Click
void autoSearchClick(Window& w);        // CheckBox8Click

// The check box handler for a control, or nullptr when the box has none (CheckBox3).
using ClickHandler = void (*)(Window&);
ClickHandler checkBoxHandler(Control box);

// AnalysisBoxChange: the analysis mode changed. An open design is analysed again in the new
// mode (its uncontrollable functional-unit ports with it), so the circuit view and the next
// search see that mode's values; the status bar says so. Returns whether a new analysis ran
// and succeeded (false with no design open, the runner having reported a failure otherwise).
bool analysisModeChanged(VardexState& st, Window& w);

// Button2Click, "Clear details": empties Memo1. Button4Click, "Clear all": empties Memo2.
void clearDetails(Window& w);
void clearAll(Window& w);
