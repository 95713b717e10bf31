#include "handlers.h"

#include <cctype>
#include <chrono>
#include <filesystem>
#include <future>
#include <fstream>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

#include "design_io.h"
#include "engine_runner.h"
#include "scan.h"
#include "search.h"
#include "summaries.h"

#ifdef VARDEX_HAS_IMPORTER
#include "import_api.h"
#include "process.h"
#endif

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

// A Verilog (".v") or SystemVerilog (".sv") source, in any letter case.
bool isVerilogFile(const std::string& fileName) {
  std::string extension = std::filesystem::path(fileName).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".v" || extension == ".sv";
}

#ifdef VARDEX_HAS_IMPORTER
// Runs the importer on a thread of its own while the window repaints (and takes Stop) at least
// every 50 ms. A stop (Stop, or the window closing) ends a running Yosys at once; the importer
// then fails and removes its temporary folder.
bool importWhileRepainting(Window& w, const std::string& file, std::string& cirPath,
                           std::vector<std::string>& messages) {
  v2c::allowChildren();
  std::future<bool> job = std::async(std::launch::async, [&file, &cirPath, &messages] {
    return importVerilog(file, cirPath, messages);
  });
  bool stopped = false;
  while (job.wait_for(std::chrono::milliseconds(40)) != std::future_status::ready) {
    w.processEvents();
    if (!stopped && searchStopRequested()) {
      stopped = true;
      v2c::stopChildren();
    }
  }
  const bool ok = job.get();
  v2c::allowChildren();
  return ok;
}

// Yosys' own error line ("bad.v:2: ERROR: syntax error, ..."), which names the file and line,
// or an empty text when it wrote none.
std::string yosysError(const std::vector<std::string>& messages) {
  const std::string prefix = "verilog2cir: ";
  for (auto it = messages.rbegin(); it != messages.rend(); ++it)
    if (it->compare(0, prefix.size(), prefix) != 0 && it->find("ERROR") != std::string::npos)
      return *it;
  return "";
}
#endif

// When st.inputFileName names a Verilog file, imports it into <circuit>.cir in its folder, with
// the importer's lines in the details log, and points st.inputFileName at the written file.
// On failure st.inputFileName is restored, the open design stays as it was and the user is
// told why. Any other file is left to openDesign.
bool importIfVerilog(VardexState& st, Window& w, const std::string& previousFileName) {
  if (!isVerilogFile(st.inputFileName)) return true;
  std::string reason;
#ifdef VARDEX_HAS_IMPORTER
  std::string cirPath;
  std::vector<std::string> messages;
  w.setText(Control::StatusBar1, "Importing '" + st.inputFileName + "' with Yosys...");
  bool ok = importWhileRepainting(w, st.inputFileName, cirPath, messages);
  for (const std::string& line : messages) w.appendLine(Control::Memo1, line);
  if (ok && !cirPath.empty() && !searchStopRequested()) {
    st.inputFileName = cirPath;
    return true;
  }
  const std::string prefix = "verilog2cir: ";
  if (ok) {
    reason = "stopped; '" + cirPath + "' was written but not opened";
  } else if (searchStopRequested()) {
    reason = searchStopRequest() == StopRequest::ByUser ? "stopped by the user; nothing written"
                                                        : "stopped: the window is closing; nothing written";
  } else if (!messages.empty()) {
    reason = messages.back();
    if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
    // Yosys' own line says where in the source the problem is.
    const std::string yosys = yosysError(messages);
    if (!yosys.empty() && yosys != messages.back()) reason += ". Yosys: " + yosys;
  }
#else
  reason = "this vardex is built without the Verilog importer";
#endif
  std::string line = "ERROR: Cannot import the Verilog file '" + st.inputFileName + "'";
  line += reason.empty() ? std::string("!") : ": " + reason;
#ifndef VARDEX_HAS_IMPORTER
  w.appendLine(Control::Memo1, line);
#endif
  w.appendLine(Control::Memo2, line);
  w.setText(Control::StatusBar1, line);
  st.inputFileName = previousFileName;
  return false;
}

}  // namespace

void initWindow(Window& w) {
  w.setPlaceholder(Control::Edit1, "name and path of an input file");
  w.clearLines(Control::Memo1);
  w.setText(Control::AnalysisBox, analysisModeName(analysisModeFromEnvironment()));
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

  // Nothing the message area said about the previous design stays, nor its search's progress.
  w.clearLines(Control::Memo2);
  w.setProgress(0);

  if (!readDesign(st, w, st.inputFileName)) {
    w.setText(Control::Label14, "");
    reportNotOpened(w, st.inputFileName);
    return false;
  }
  collectRegisters(st);
  collectFUs(st);
  w.setText(Control::Label14, st.circuitName);
  w.setText(Control::StatusBar1, "Analysing circuit " + st.circuitName + " with the engine...");
  if (!findTest(st, w)) return false;  // the runner has told the user why

  w.setText(Control::StatusBar1, "Circuit " + st.circuitName + " opened and analysed");
  w.setEnabled(Control::Button5, true);
  w.setVisible(Control::Button4, true);
  return true;
}

bool browseForDesign(VardexState& st, Window& w) {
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
  std::string previous = st.inputFileName;
  st.inputFileName = chosen;
  w.setText(Control::Edit1, st.inputFileName);
  if (!importIfVerilog(st, w, previous)) return false;
  openDesign(st, w);
  return true;
}

bool fileFieldKeyPress(VardexState& st, Window& w, char key) {
  if (key != 13) return false;
  const std::string typed = w.text(Control::Edit1);
  if (typed.find_first_not_of(" \t") == std::string::npos) {
    w.setText(Control::StatusBar1, "Type the name and path of a design file, or choose one with Browse");
    return false;
  }
  std::string previous = st.inputFileName;
  st.inputFileName = typed;
  // A Verilog file that fails to import leaves the open design as it is.
  if (!importIfVerilog(st, w, previous)) return false;
  st.designTable.clearTable();
  openDesign(st, w);
  return true;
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

namespace {

// An objective box: ticking it disables the controls the objective leaves out.
void objectiveClick(Window& w, Control box, std::initializer_list<Control> leftOut) {
  setEnabledAll(w, leftOut, !w.checked(box));
  objectiveChanged(w, box);
}

}  // namespace

void totalOverheadClick(Window& w) {
  objectiveClick(w, Control::CheckBox5,
                 {Control::Edit2, Control::Edit4, Control::Label5, Control::Label6,
                  Control::CheckBox6, Control::CheckBox7});
}

void areaOverheadClick(Window& w) {
  objectiveClick(w, Control::CheckBox6,
                 {Control::Edit2, Control::Label5, Control::Label6, Control::CheckBox5,
                  Control::CheckBox7});
}

void pinOverheadClick(Window& w) {
  objectiveClick(w, Control::CheckBox7,
                 {Control::Edit4, Control::Label5, Control::Label6, Control::CheckBox5,
                  Control::CheckBox6});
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

bool analysisModeChanged(VardexState& st, Window& w) {
  const std::string mode = analysisModeName(analysisModeSetting(w));
  if (st.circuitName.empty() || st.designTable.rowCount() == 0) return false;
  w.setText(Control::StatusBar1, "Analysing circuit " + st.circuitName + " in " + mode + " mode...");
  if (!findTest(st, w)) return false;
  w.setText(Control::StatusBar1, "Circuit " + st.circuitName + " analysed in " + mode + " mode");
  // A design whose first analysis failed is open once an analysis succeeds.
  w.setEnabled(Control::Button5, true);
  w.setVisible(Control::Button4, true);
  return true;
}

void clearDetails(Window& w) { w.clearLines(Control::Memo1); }

void clearAll(Window& w) { w.clearLines(Control::Memo2); }
