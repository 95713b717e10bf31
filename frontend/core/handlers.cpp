#include "handlers.h"

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <system_error>

#include "design_io.h"
#include "scan.h"
#include "summaries.h"

namespace {

void setEnabledAll(Window& w, std::initializer_list<Control> controls, bool on) {
  for (Control c : controls) w.setEnabled(c, on);
}

void setVisibleAll(Window& w, std::initializer_list<Control> controls, bool on) {
  for (Control c : controls) w.setVisible(c, on);
}

void invertEnabled(Window& w, std::initializer_list<Control> controls) {
  for (Control c : controls) w.setEnabled(c, !w.enabled(c));
}

// The common end of the three objective boxes: auto-search is offered exactly while no
// objective is chosen, and choosing one unticks it.
void objectiveChanged(Window& w, Control box) {
  w.setEnabled(Control::CheckBox8, !w.enabled(Control::CheckBox8));
  if (w.checked(box)) w.setChecked(Control::CheckBox8, false);
}

// Tells the user in the message area and the status bar that a design was not opened. The
// reader has written the details to Memo1, and the reason for a refused design to Memo2 too.
void reportNotOpened(Window& w, const std::string& fileName) {
  std::error_code ec;
  bool readable = !std::filesystem::is_directory(fileName, ec) &&
                  std::ifstream(fileName, std::ios::binary).is_open();
  if (readable) {
    w.setText(Control::StatusBar1, "ERROR: The design in file '" + fileName + "' is not opened!");
    return;
  }
  std::string line = "ERROR: Cannot open file '" + fileName + "' for reading!";
  w.appendLine(Control::Memo2, line);
  w.setText(Control::StatusBar1, line);
}

}  // namespace

void initWindow(Window& w) {
  w.setText(Control::Edit1, "name and path of an input file");
  w.clearLines(Control::Memo1);
}

void formShow(VardexState& st, Window& w) {
  w.setText(Control::StatusBar1, "Welcome to Vardex!");
  st.scanLayout.clear();
  st.registerNames.clear();
  w.setEnabled(Control::GroupBox4, false);
  w.setVisible(Control::GroupBox4, false);
  seedRandom();
}

bool openDesign(VardexState& st, Window& w) {
  st.bestFit = 0.0;
  st.designTable.clearTable();
  st.registerNames.clear();
  st.fuNames.clear();
  st.scanLayout.clear();
  st.uncontrFuPorts.clear();
  // The name comes from the new file alone: a file that fails to open, or holds no circuit
  // row, must not show or analyse the previous design's name.
  st.circuitName.clear();
  st.lastRow = -1;

  if (!readDesign(st, w, st.inputFileName)) {
    w.setText(Control::Label14, "");
    reportNotOpened(w, st.inputFileName);
    return false;
  }
  collectRegisters(st);
  collectFUs(st);
  w.setText(Control::Label14, st.circuitName);
  if (!findTest(st, w)) return false;  // the runner has told the user why

  w.setEnabled(Control::Button5, true);
  w.setVisible(Control::Button4, true);
  return true;
}

void browseForDesign(VardexState& st, Window& w) {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  std::string chosen = w.chooseFile(ec ? std::string() : cwd.string());
  if (!chosen.empty()) {
    // Keep the path valid after the working directory moves to the file's folder.
    std::filesystem::path file = std::filesystem::absolute(chosen, ec);
    if (!ec) {
      chosen = file.string();
      std::filesystem::current_path(file.parent_path(), ec);
    }
  }
  st.inputFileName = chosen;
  w.setText(Control::Edit1, st.inputFileName);
  openDesign(st, w);
}

void fileFieldKeyPress(VardexState& st, Window& w, char key) {
  if (key != 13) return;
  st.designTable.clearTable();
  st.inputFileName = w.text(Control::Edit1);
  openDesign(st, w);
}

void scanClick(Window& w) { w.setEnabled(Control::ComboBox1, w.checked(Control::CheckBox1)); }

void testPointsClick(Window& w) {
  setEnabledAll(w, {Control::Edit10, Control::Edit11, Control::Label17, Control::Label18},
                w.checked(Control::CheckBox2));
}

void reflectConstraintsClick(Window& w) {
  bool on = w.checked(Control::CheckBox4);
  w.setEnabled(Control::GroupBox4, on);
  w.setVisible(Control::GroupBox4, on);
  setVisibleAll(w,
                {Control::Edit6, Control::Edit7, Control::Edit8, Control::Edit9, Control::Label10,
                 Control::Label11, Control::Label12, Control::Label13, Control::Label7,
                 Control::CheckBox8},
                on);
}

void totalOverheadClick(Window& w) {
  setEnabledAll(w,
                {Control::Edit2, Control::Edit4, Control::Label5, Control::Label6,
                 Control::CheckBox6, Control::CheckBox7},
                !w.checked(Control::CheckBox5));
  objectiveChanged(w, Control::CheckBox5);
}

void areaOverheadClick(Window& w) {
  setEnabledAll(w,
                {Control::Edit2, Control::Label5, Control::Label6, Control::CheckBox5,
                 Control::CheckBox7},
                !w.checked(Control::CheckBox6));
  objectiveChanged(w, Control::CheckBox6);
}

void pinOverheadClick(Window& w) {
  setEnabledAll(w,
                {Control::Edit4, Control::Label5, Control::Label6, Control::CheckBox5,
                 Control::CheckBox6},
                !w.checked(Control::CheckBox7));
  objectiveChanged(w, Control::CheckBox7);
}

void autoSearchClick(Window& w) {
  setEnabledAll(w,
                {Control::Edit6, Control::Edit7, Control::Edit8, Control::Edit9, Control::Label10,
                 Control::Label11, Control::Label12, Control::Label13},
                w.checked(Control::CheckBox8));
  invertEnabled(w, {Control::Edit2, Control::Edit4, Control::Label5, Control::Label6,
                    Control::CheckBox5, Control::CheckBox6, Control::CheckBox7});
}

ClickHandler checkBoxHandler(Control box) {
  switch (box) {
    case Control::CheckBox1: return scanClick;
    case Control::CheckBox2: return testPointsClick;
    case Control::CheckBox4: return reflectConstraintsClick;
    case Control::CheckBox5: return totalOverheadClick;
    case Control::CheckBox6: return areaOverheadClick;
    case Control::CheckBox7: return pinOverheadClick;
    case Control::CheckBox8: return autoSearchClick;
    default: return nullptr;
  }
}

void clearDetails(Window& w) { w.clearLines(Control::Memo1); }

void clearAll(Window& w) { w.clearLines(Control::Memo2); }
