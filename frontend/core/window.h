// What the front end needs of its window: a small set of operations on controls named by their
// designer names. The Qt window implements it; tests use a fake that records every call.
#pragma once

#include <string>

enum class Control {
  Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9, Label10,
  Label11, Label12, Label13, Label14, Label15, Label16, Label17, Label18,
  Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10, Edit11,
  Memo1, Memo2,
  CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6, CheckBox7, CheckBox8,
  Button1, Button2, Button3, Button4, Button5,
  GroupBox1, GroupBox2, GroupBox3, GroupBox4,
  ComboBox1, ProgressBar1, StatusBar1, OpenDialog1,
  // Controls beyond the designer's form: the analysis mode of every engine run ("seed" or
  // "sequential"), and Stop beside Run, which stops a search or a long engine run.
  AnalysisBox, StopButton
};
constexpr int kControlCount = static_cast<int>(Control::StopButton) + 1;

// The designer name of a control ("Edit1", "Memo2", ...).
const char* controlName(Control c);

class Window {
 public:
  virtual ~Window() = default;

  // Text of an edit field; caption of a label, button or check box; text of the status bar.
  virtual std::string text(Control c) const = 0;
  virtual void setText(Control c, const std::string& text) = 0;
  // The grey hint an empty edit field shows (not its text).
  virtual void setPlaceholder(Control edit, const std::string& text) = 0;

  // Memos.
  virtual void appendLine(Control memo, const std::string& line) = 0;
  virtual void clearLines(Control memo) = 0;

  virtual bool enabled(Control c) const = 0;
  virtual void setEnabled(Control c, bool on) = 0;
  virtual void setVisible(Control c, bool on) = 0;

  // Check boxes: setting the state raises the box's click handler when the state changes.
  virtual bool checked(Control c) const = 0;
  virtual void setChecked(Control c, bool on) = 0;

  virtual void setProgress(int position) = 0;

  // Modal file-open dialog starting in initialDir; returns the chosen path, or the path it
  // returned last when cancelled (empty at the first use).
  virtual std::string chooseFile(const std::string& initialDir) = 0;

  // Lets the window repaint while the logic waits; of the user's input only Stop (and the
  // closing of the window) gets through, which the search and the engine runner then see as a
  // stop request.
  virtual void processEvents() = 0;
};
