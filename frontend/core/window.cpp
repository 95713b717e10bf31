/*
 * Turns a Control into its designer name by indexing a constant table with the enumerator's value,
 * so the table must list the names in the enum's order.
 */
#include "window.h"

const char* controlName(Control c) {
  static const char* const names[] = {
      "Label1", "Label2", "Label3", "Label4", "Label5", "Label6", "Label7", "Label8", "Label9", "Label10",
      "Label11", "Label12", "Label13", "Label14", "Label15", "Label16", "Label17", "Label18",
      "Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6", "Edit7", "Edit8", "Edit9", "Edit10", "Edit11",
      "Memo1", "Memo2",
      "CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4", "CheckBox5", "CheckBox6", "CheckBox7", "CheckBox8",
      "Button1", "Button2", "Button3", "Button4", "Button5",
      "GroupBox1", "GroupBox2", "GroupBox3", "GroupBox4",
      "ComboBox1", "ProgressBar1", "StatusBar1", "OpenDialog1",
      "AnalysisBox", "StopButton"};
  // Stops the build when a name is missing or extra; two swapped names still compile.
  static_assert(sizeof names / sizeof names[0] == kControlCount);
  return names[static_cast<int>(c)];
}
