// The window's handlers without Qt: start-up, opening a design (through the real engine in a
// temporary working directory), Browse and Enter, and the check-box tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "fake_window.h"
#include "handlers.h"
#include "test_designs.h"
#include "test_support.h"

using coretest::EnvironmentVariable;
using testdesigns::kSecondDesign;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::WorkingDirectory;
using testsupport::writeFile;

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Every control whose enabled state the check boxes touch.
const Control kSettings[] = {
    Control::ComboBox1, Control::Edit10,    Control::Edit11,    Control::Label17,
    Control::Label18,   Control::GroupBox4, Control::Edit2,     Control::Edit4,
    Control::Label5,    Control::Label6,    Control::CheckBox5, Control::CheckBox6,
    Control::CheckBox7, Control::CheckBox8, Control::Edit6,     Control::Edit7,
    Control::Edit8,     Control::Edit9,     Control::Label10,   Control::Label11,
    Control::Label12,   Control::Label13};

// A fake window whose check boxes raise their handlers, in the state the real window has
// once shown (start state of the controls, then FormShow).
struct Form : FakeWindow {
  // The start state goes in through preset, which leaves no trace in calls: a test that compares
  // calls right after building a Form sees nothing of this constructor. Enabled and visible are
  // set separately, since several controls are both disabled and hidden at the start.
  Form() {
    // The hook captures this, so a Form has to stay where it was built; a copy would go on running
    // the handlers against the original object.
    onClick = [this](Control c) {
      // checkBoxHandler can yield an empty handler for a control, hence the test before the call.
      // A handler may itself call setChecked, which comes back through this hook before the outer
      // handler has finished.
      if (ClickHandler handler = checkBoxHandler(c)) handler(*this);
    };
    // Sixteen controls start disabled. CheckBox3, Label3 and Button5 are not in kSettings, which
    // leaves the thirteen names of kStartOff.
    for (Control c : {Control::Label17, Control::Edit10, Control::Label18, Control::Edit11,
                      Control::Edit6, Control::Edit7, Control::Edit8, Control::Edit9,
                      Control::Label10, Control::Label11, Control::Label12, Control::Label13,
                      Control::ComboBox1, Control::CheckBox3, Control::Label3, Control::Button5})
      preset(c).enabled = false;
    for (Control c : {Control::Memo1, Control::Button2, Control::Button4, Control::Button3,
                      Control::Label7, Control::CheckBox8, Control::Edit6, Control::Edit7,
                      Control::Edit8, Control::Edit9, Control::Label10, Control::Label11,
                      Control::Label12, Control::Label13, Control::ComboBox1})
      preset(c).visible = false;
    // GroupBox4 is in kSettings but not in kStartOff, because the table test ticks CheckBox4 first
    // and that enables it again.
    preset(Control::GroupBox4).enabled = false;
    preset(Control::GroupBox4).visible = false;
  }

  // Collects names into a set, so a comparison ignores the order of kSettings and, on failure,
  // prints readable control names. It looks at the enabled flag alone; a hidden control with its
  // flag on does not appear.
  std::set<std::string> disabledSettings() const {
    std::set<std::string> names;
    for (Control c : kSettings)
      if (!enabled(c)) names.insert(controlName(c));
    return names;
  }
};

// Each case: the boxes set in order, then the settings that are disabled and auto-search's
// checked state. Every sequence starts with "Reflect design constraints" ticked.
struct BoxCase {
  const char* name;
  // Applied from left to right through setChecked, so the effects of one step are the starting
  // point of the next.
  std::vector<std::pair<Control, bool>> steps;
  // Compared for equality with disabledSettings, so a control disabled in excess fails a case just
  // as a missing one does.
  std::set<std::string> disabled;
  bool autoSearchChecked;
};

// Has to stay above kStartOff, whose initialiser copies it: namespace-scope objects of one source
// file are initialised in the order of their definitions.
const std::set<std::string> kAutoFieldsOff = {"Edit6",   "Edit7",   "Edit8",   "Edit9",
                                              "Label10", "Label11", "Label12", "Label13"};
// Thirteen names: the eight auto-search fields, the combo box that CheckBox1 releases, and the two
// edits with their labels that CheckBox2 releases.
const std::set<std::string> kStartOff = [] {
  std::set<std::string> s = kAutoFieldsOff;
  s.insert({"ComboBox1", "Edit10", "Edit11", "Label17", "Label18"});
  return s;
}();

// Takes its argument by value and merges kStartOff into that copy, so the shared constant stays
// unchanged. A name found in both sets is kept once.
std::set<std::string> startOffWith(std::set<std::string> more) {
  more.insert(kStartOff.begin(), kStartOff.end());
  return more;
}

// Works on a copy of kStartOff. Erasing a name that is not there does nothing, so a misspelt name
// goes unnoticed here and shows up only as a mismatch in the case that uses it.
std::set<std::string> startOffWithout(const std::set<std::string>& fewer) {
  std::set<std::string> s = kStartOff;
  for (const std::string& n : fewer) s.erase(n);
  return s;
}

// Runs the real handlers over a table of click sequences and compares the end state, not the calls
// in between. The on-and-off cases check that unticking a box brings back exactly the settings
// that were enabled before.
TEST(CheckBoxes, FollowTheTables) {
  const Control C5 = Control::CheckBox5, C6 = Control::CheckBox6, C7 = Control::CheckBox7,
                C8 = Control::CheckBox8;
  // For "total on", the thirteen names of kStartOff and seven more make 20 of the 22 settings,
  // leaving CheckBox5 and GroupBox4 enabled. "Auto-search on" is written out in full because it
  // both adds names and removes the eight auto-search fields from the start set.
  const BoxCase cases[] = {
      {"reflect only", {}, kStartOff, false},
      {"total on",
       {{C5, true}},
       startOffWith({"Edit2", "Edit4", "Label5", "Label6", "CheckBox6", "CheckBox7", "CheckBox8"}),
       false},
      {"total on and off", {{C5, true}, {C5, false}}, kStartOff, false},
      {"area on keeps the pin field",
       {{C6, true}},
       startOffWith({"Edit2", "Label5", "Label6", "CheckBox5", "CheckBox7", "CheckBox8"}),
       false},
      {"pin on keeps the area field",
       {{C7, true}},
       startOffWith({"Edit4", "Label5", "Label6", "CheckBox5", "CheckBox6", "CheckBox8"}),
       false},
      {"area and pin on and off", {{C6, true}, {C6, false}, {C7, true}, {C7, false}}, kStartOff,
       false},
      {"setting a box to its state raises nothing",
       {{C5, true}, {C5, true}},
       startOffWith({"Edit2", "Edit4", "Label5", "Label6", "CheckBox6", "CheckBox7", "CheckBox8"}),
       false},
      {"unchecking an unchecked box raises nothing", {{C5, false}, {C8, false}}, kStartOff, false},
      {"auto-search on",
       {{C8, true}},
       {"ComboBox1", "Edit10", "Edit11", "Label17", "Label18", "Edit2", "Edit4", "Label5",
        "Label6", "CheckBox5", "CheckBox6", "CheckBox7"},
       true},
      {"auto-search on and off", {{C8, true}, {C8, false}}, kStartOff, false},
      {"scan on", {{Control::CheckBox1, true}}, startOffWithout({"ComboBox1"}), false},
      {"scan on and off", {{Control::CheckBox1, true}, {Control::CheckBox1, false}}, kStartOff,
       false},
      {"test points on",
       {{Control::CheckBox2, true}},
       startOffWithout({"Edit10", "Edit11", "Label17", "Label18"}),
       false},
      {"test points on and off", {{Control::CheckBox2, true}, {Control::CheckBox2, false}},
       kStartOff, false},
  };
  for (const BoxCase& c : cases) {
    // A new window for each case, so no ticked box carries over from the case before.
    Form form;
    // Ticked before the steps, as the expected sets count on GroupBox4 being enabled. Without this
    // click it would turn up in the disabled set of all cases.
    form.setChecked(Control::CheckBox4, true);
    for (const auto& [box, on] : c.steps) form.setChecked(box, on);
    EXPECT_EQ(form.disabledSettings(), c.disabled) << c.name;
    EXPECT_EQ(form.checked(C8), c.autoSearchChecked) << c.name;
  }
}

TEST(CheckBoxes, ObjectiveUnticksAutoSearchThroughItsHandler) {
  // Auto-search ticked, then an objective set by the program: auto-search is unticked, and
  // its own handler releases the constraint fields it had frozen.
  Form form;
  form.setChecked(Control::CheckBox4, true);
  form.setChecked(Control::CheckBox8, true);
  // Drops the calls made while setting up, so that the list below starts with the click under
  // test.
  form.calls.clear();
  // Auto-search has disabled CheckBox5 by now, but setChecked still changes it and raises its
  // handler: a program can set a box that a user could not click.
  form.setChecked(Control::CheckBox5, true);
  EXPECT_FALSE(form.checked(Control::CheckBox8));
  // The order shows the nesting. CheckBox5's handler first disables seven controls, then unticks
  // CheckBox8, whose handler runs at once and enables Edit2, Edit4, Label5, Label6 and the three
  // objective boxes again. Unticking before disabling would leave those fields frozen. CheckBox8
  // itself stays disabled, as nothing in the list enables it again.
  EXPECT_EQ(form.calls, (Lines{"setChecked CheckBox5 1", "setEnabled Edit2 0", "setEnabled Edit4 0",
                               "setEnabled Label5 0", "setEnabled Label6 0",
                               "setEnabled CheckBox6 0", "setEnabled CheckBox7 0",
                               "setEnabled CheckBox8 0", "setChecked CheckBox8 0",
                               "setEnabled Edit6 0", "setEnabled Edit7 0", "setEnabled Edit8 0",
                               "setEnabled Edit9 0", "setEnabled Label10 0",
                               "setEnabled Label11 0", "setEnabled Label12 0",
                               "setEnabled Label13 0", "setEnabled Edit2 1", "setEnabled Edit4 1",
                               "setEnabled Label5 1", "setEnabled Label6 1",
                               "setEnabled CheckBox5 1", "setEnabled CheckBox6 1",
                               "setEnabled CheckBox7 1"}));
}

TEST(CheckBoxes, ReflectShowsTheConstraintsAndTheAutoSearchFields) {
  Form form;
  form.setChecked(Control::CheckBox4, true);
  // The log begins with the click itself, followed by what the handler did. GroupBox4 is enabled
  // and shown, while the eight auto-search fields are only made visible.
  EXPECT_EQ(form.calls,
            (Lines{"setChecked CheckBox4 1", "setEnabled GroupBox4 1", "setVisible GroupBox4 1",
                   "setVisible Edit6 1", "setVisible Edit7 1", "setVisible Edit8 1",
                   "setVisible Edit9 1", "setVisible Label10 1", "setVisible Label11 1",
                   "setVisible Label12 1", "setVisible Label13 1", "setVisible Label7 1",
                   "setVisible CheckBox8 1"}));
  // The fields stay disabled until auto-search is ticked.
  EXPECT_FALSE(form.enabled(Control::Edit6));
  // Unticking has to hide the same eleven controls that ticking showed, and disable the group
  // again.
  form.setChecked(Control::CheckBox4, false);
  for (Control c : {Control::GroupBox4, Control::Edit6, Control::Edit7, Control::Edit8,
                    Control::Edit9, Control::Label10, Control::Label11, Control::Label12,
                    Control::Label13, Control::Label7, Control::CheckBox8})
    EXPECT_FALSE(form.visible(c)) << controlName(c);
  EXPECT_FALSE(form.enabled(Control::GroupBox4));
}

// Enabled and visible are independent: CheckBox1 releases the combo box but must not bring it into
// view.
TEST(CheckBoxes, ScanKeepsTheComboBoxHidden) {
  Form form;
  form.setChecked(Control::CheckBox1, true);
  EXPECT_TRUE(form.enabled(Control::ComboBox1));
  EXPECT_FALSE(form.visible(Control::ComboBox1));
}

// Uses a plain FakeWindow, without Form's presets, because the start-up functions themselves are
// under test here.
TEST(Startup, ConstructorAndFormShow) {
  FakeWindow w;
  w.preset(Control::Memo1).lines = {"old"};
  // Unset before initWindow runs, so that a value in the tester's own shell cannot change the
  // expected "seed".
  EnvironmentVariable mode("MORVEL_ANALYSIS", std::nullopt);
  initWindow(w);
  VardexState st;
  // Leftovers planted to see what formShow resets: it empties scanLayout and registerNames but
  // leaves fuNames alone.
  st.scanLayout = {"r1", "."};
  st.registerNames = {"r1"};
  st.fuNames = {"add1"};
  formShow(st, w);
  EXPECT_EQ(w.calls, (Lines{"setPlaceholder Edit1 name and path of an input file", "clearLines Memo1",
                            "setText AnalysisBox seed", "setText StatusBar1 Welcome to Vardex!", "setEnabled GroupBox4 0",
                            "setVisible GroupBox4 0"}));
  EXPECT_TRUE(st.scanLayout.empty());
  EXPECT_TRUE(st.registerNames.empty());
  EXPECT_EQ(st.fuNames, Lines{"add1"});
}

// vardex started with MORVEL_ANALYSIS=sequential starts in that mode.
TEST(Startup, AnalysisModeFromTheEnvironment) {
  FakeWindow w;
  // Must exist before initWindow, which is where the mode gets into AnalysisBox; formShow is not
  // needed for it.
  EnvironmentVariable mode("MORVEL_ANALYSIS", std::string("sequential"));
  initWindow(w);
  EXPECT_EQ(w.text(Control::AnalysisBox), "sequential");
}

TEST(ClearButtons, EmptyTheirMemo) {
  FakeWindow w;
  w.preset(Control::Memo1).lines = {"a"};
  w.preset(Control::Memo2).lines = {"b"};
  clearDetails(w);
  // clearDetails may touch Memo1 alone, so the text in Memo2 has to survive until clearAll.
  EXPECT_TRUE(w.lines(Control::Memo1).empty());
  EXPECT_EQ(w.lines(Control::Memo2), Lines{"b"});
  clearAll(w);
  EXPECT_TRUE(w.lines(Control::Memo2).empty());
}

// Opening designs through the real engine, in a fresh working directory.
class OpenDesign : public ::testing::Test {
 protected:
  // Member order matters. cwd is built from dir's path, and since members are destroyed in
  // reverse, cwd goes before the directory it was given.
  TempDir dir;
  WorkingDirectory cwd{dir.path()};
  // Names the engine for the whole life of the fixture. A test can put its own EnvironmentVariable
  // on top; being a local of the test body, that one is undone first and restores this value.
  EnvironmentVariable engine{"MORVEL", std::string(MORVEL_PATH)};
  VardexState st;
  // A Form and not a bare FakeWindow, so Button5 starts disabled and Button4 hidden. Without that,
  // the checks that a failed opening leaves them so would prove nothing.
  Form w;
  const std::string example = std::string(EXAMPLES_DIR) + "/example.cir";
};

TEST_F(OpenDesign, ExampleIsReadAnalysedAndEnablesRun) {
  st.inputFileName = example;
  EXPECT_TRUE(openDesign(st, w));
  // The whole log is compared, which pins the order: the file is read and the circuit named before
  // the engine starts, and Button5 and Button4 are released only after the analysis has succeeded.
  EXPECT_EQ(w.calls, (Lines{"clearLines Memo2", "setProgress 0",
                            "appendLine Memo1 Design successfully opened from '" + example +
                                "' file",
                            "appendLine Memo1 Filling rows from the file...",
                            "appendLine Memo1 Circuit name: c1", "appendLine Memo1 Done",
                            "appendLine Memo1 ", "setText Label14 c1",
                            "setText StatusBar1 Analysing circuit c1 with the engine...",
                            "appendLine Memo1 find-test",
                            "setText StatusBar1 Circuit c1 opened and analysed",
                            "setEnabled Button5 1", "setVisible Button4 1"}));
  EXPECT_EQ(st.circuitName, "c1");
  EXPECT_EQ(st.designTable.rowCount(), 11);
  // lastRow is an index, not a count: 11 rows give 10.
  EXPECT_EQ(st.lastRow, 10);
  EXPECT_EQ(st.registerNames, Lines{"r1"});
  EXPECT_EQ(st.fuNames, Lines{"add1"});
  EXPECT_TRUE(st.uncontrFuPorts.empty());
  // The result is kept as text, so it is compared with a string and not a number.
  EXPECT_EQ(st.parResult.nnodes, "92");
  // The engine analysed the opened file and wrote its results here.
  EXPECT_TRUE(fs::exists(dir.file("c1.par")));
  // The output files take the circuit's name, c1, and not that of the design file, example.cir.
  EXPECT_TRUE(fs::exists(dir.file("c1.txt")));
}

TEST_F(OpenDesign, SecondDesignLeavesNothingOfTheFirst) {
  st.inputFileName = example;
  // An ASSERT, since the rest of the test means nothing unless a first design is really open.
  ASSERT_TRUE(openDesign(st, w));
  // Traces such as a search on the first design would leave: a scan layout, a best value and a
  // result line. Opening the next design has to wipe all three.
  st.scanLayout = {"r1"};
  st.bestFit = 0.5;
  w.appendLine(Control::Memo2, "---> r1 (F: 0.5, T: 0.69, Ao: 20.8 %, Po: 11.5 %, candidate 1)");
  // Written into the temporary directory, which is also the working directory, so the bare name
  // below finds it.
  writeFile(dir.file("two.cir"), kSecondDesign);
  st.inputFileName = "two.cir";
  EXPECT_TRUE(openDesign(st, w));
  EXPECT_EQ(st.circuitName, "top");
  EXPECT_EQ(w.text(Control::Label14), "top");
  EXPECT_EQ(st.designTable.rowCount(), 9);
  EXPECT_EQ(st.designTable.row(0),
            (DesignTable::Row{"CIR", "top", "x(in,4)", "ck(clk,1)", "y(out,4)"}));
  EXPECT_EQ(st.registerNames, (Lines{"ra", "rb"}));
  EXPECT_EQ(st.fuNames, Lines{"sub1"});
  // Ports are written as item.port, and the vector comparison fixes their order too.
  EXPECT_EQ(st.uncontrFuPorts, (Lines{"sub1.o", "sub1.b"}));
  EXPECT_TRUE(st.scanLayout.empty());
  EXPECT_EQ(st.bestFit, 0.0);
  EXPECT_TRUE(w.lines(Control::Memo2).empty());
  EXPECT_EQ(w.text(Control::StatusBar1), "Circuit top opened and analysed");
}

TEST_F(OpenDesign, MissingFileStopsAfterTheMessage) {
  st.inputFileName = "missing.cir";
  EXPECT_FALSE(openDesign(st, w));
  const std::string line = "ERROR: Cannot open file 'missing.cir' for reading!";
  // The same message goes to both memos and the status bar. No "Analysing" line appears in the
  // log, so opening stopped before the engine step.
  EXPECT_EQ(w.calls, (Lines{"clearLines Memo2", "setProgress 0", "appendLine Memo1 " + line, "appendLine Memo1 ",
                            "setText Label14 ", "appendLine Memo2 " + line,
                            "setText StatusBar1 " + line}));
  EXPECT_FALSE(w.enabled(Control::Button5));
  EXPECT_FALSE(w.visible(Control::Button4));
}

TEST_F(OpenDesign, FailureAfterAGoodDesignKeepsRunAndDropsTheOldName) {
  st.inputFileName = example;
  ASSERT_TRUE(openDesign(st, w));
  st.inputFileName = dir.path();  // a folder is not a design
  EXPECT_FALSE(openDesign(st, w));
  // What belonged to the earlier design is dropped: its label, name, table and registers. Button5
  // and Button4 keep the state that the first opening gave them.
  EXPECT_EQ(w.text(Control::Label14), "");
  EXPECT_EQ(st.circuitName, "");
  EXPECT_EQ(st.designTable.rowCount(), 0);
  EXPECT_TRUE(st.registerNames.empty());
  EXPECT_TRUE(w.enabled(Control::Button5));
  EXPECT_TRUE(w.visible(Control::Button4));
}

TEST_F(OpenDesign, RefusedDesignIsReportedOnceInTheMessageArea) {
  writeFile(dir.file("long.cir"), "CIR c " + std::string(300, 'a') + "\n");
  st.inputFileName = "long.cir";
  EXPECT_FALSE(openDesign(st, w));
  // The status bar carries a general message with the file name, while Memo2 holds just the
  // reader's single line. An ASSERT, as the number of lines is the point of the test.
  ASSERT_EQ(w.lines(Control::Memo2).size(), 1u);  // the reader's reason
  EXPECT_EQ(w.text(Control::StatusBar1), "ERROR: The design in file 'long.cir' is not opened!");
  EXPECT_EQ(w.text(Control::Label14), "");
  EXPECT_FALSE(w.enabled(Control::Button5));
}

TEST_F(OpenDesign, DesignTheEngineRejectsLeavesRunDisabled) {
  writeFile(dir.file("bad.cir"), "CIR bad a(in,8)\nITM x(FOO) q(out,8)\nLINK bad.a -> x.q\n");
  st.inputFileName = "bad.cir";
  EXPECT_FALSE(openDesign(st, w));
  // The name is already on the label, so the rows were read and the failure came later, in
  // contrast to a file that the reader refuses, which leaves the label empty.
  EXPECT_EQ(w.text(Control::Label14), "bad");
  EXPECT_EQ(w.lines(Control::Memo2).size(), 1u);
  EXPECT_EQ(w.text(Control::StatusBar1), w.lines(Control::Memo2).back());
  // Only the file name is looked for, which leaves the rest of the message free to change.
  EXPECT_NE(w.text(Control::StatusBar1).find("bad.cir"), std::string::npos);
  EXPECT_FALSE(w.enabled(Control::Button5));
  EXPECT_FALSE(w.visible(Control::Button4));
}

TEST_F(OpenDesign, FileWithoutCircuitRowGetsNoNameOfAnEarlierDesign) {
  st.inputFileName = example;
  ASSERT_TRUE(openDesign(st, w));
  // One item row and no CIR row, so there is nothing to take a circuit name from.
  writeFile(dir.file("nocir.cir"), "ITM r1(REG) d(in,8) c(clk,1) q(out,8)\n");
  st.inputFileName = "nocir.cir";
  // The first opening logged "setEnabled Button5 1"; without clearing, the loop at the end would
  // find that call.
  w.calls.clear();
  EXPECT_FALSE(openDesign(st, w));
  EXPECT_EQ(st.circuitName, "");
  EXPECT_EQ(w.text(Control::Label14), "");
  // The engine was not started on the earlier design's name.
  EXPECT_NE(w.text(Control::StatusBar1).find("'nocir.cir'"), std::string::npos);
  // Looks at the calls and not at the button, because the first opening has already enabled it and
  // its state could not tell whether this one did so again.
  for (const std::string& call : w.calls) EXPECT_NE(call, "setEnabled Button5 1");
}

TEST_F(OpenDesign, EnterOpensTheTypedPathOtherKeysDoNothing) {
  w.preset(Control::Edit1).text = example;
  // Calls the handler directly with an ordinary character; the empty log shows that neither
  // reading nor messages were started.
  fileFieldKeyPress(st, w, 'a');
  EXPECT_TRUE(w.calls.empty());
  st.designTable.addRow();  // Enter starts from an empty table
  // 13 is the carriage return code that Enter sends. The table must end with 11 rows, not 12, so
  // the row added above is gone.
  fileFieldKeyPress(st, w, 13);
  EXPECT_EQ(st.inputFileName, example);
  EXPECT_EQ(st.designTable.rowCount(), 11);
  EXPECT_TRUE(w.enabled(Control::Button5));
}

// The untouched field is empty (its hint is a placeholder): Enter asks for a name, and opens
// nothing.
TEST_F(OpenDesign, EnterOnTheEmptyFieldAsksForAName) {
  initWindow(w);
  // A field holding nothing but blanks is treated like an empty one.
  for (const char* typed : {"", "  "}) {
    w.preset(Control::Edit1).text = typed;
    // Removes the calls of initWindow in the first round, and those of the previous round in the
    // second.
    w.calls.clear();
    EXPECT_FALSE(fileFieldKeyPress(st, w, 13));
    EXPECT_EQ(w.calls, (Lines{"setText StatusBar1 Type the name and path of a design file, or "
                              "choose one with Browse"}));
  }
}

TEST_F(OpenDesign, BrowseStartsHereAndMovesToTheChosenFilesFolder) {
  fs::create_directory(dir.file("designs"));
  writeFile(dir.file("designs/ex.cir"), readFile(example));
  const std::string here = fs::current_path().string();
  // Resolved with canonical so that the expected text also matches current_path when the temporary
  // directory is reached through a symbolic link.
  const std::string chosen = (fs::canonical(dir.path()) / "designs" / "ex.cir").string();
  w.nextChosenFile = chosen;
  browseForDesign(st, w);
  const std::string folder = fs::canonical(dir.file("designs")).string();
  EXPECT_EQ(w.calls.front(), "chooseFile " + here);
  // The working directory moves to the chosen file's folder before the engine runs, which is why
  // c1.par is expected there and not in the directory where the test began.
  EXPECT_EQ(fs::current_path().string(), folder);
  EXPECT_EQ(st.inputFileName, chosen);
  EXPECT_EQ(w.text(Control::Edit1), chosen);
  EXPECT_TRUE(w.enabled(Control::Button5));
  EXPECT_TRUE(fs::exists(fs::path(folder) / "c1.par"));

  // A cancelled dialog opens the path it returned last again.
  w.calls.clear();
  // Removed so that finding it again below proves a second analysis, not a leftover of the first.
  fs::remove(fs::path(folder) / "c1.par");
  browseForDesign(st, w);
  EXPECT_EQ(w.calls.front(), "chooseFile " + folder);
  EXPECT_EQ(st.inputFileName, chosen);
  EXPECT_TRUE(fs::exists(fs::path(folder) / "c1.par"));
}

// With no earlier choice to fall back on, a cancelled dialog ends in the ordinary message for a
// file that cannot be opened, and Button5 stays disabled.
TEST_F(OpenDesign, BrowseCancelledAtFirstUseOpensNothing) {
  browseForDesign(st, w);
  EXPECT_EQ(st.inputFileName, "");
  EXPECT_EQ(w.lines(Control::Memo1), (Lines{"ERROR: Cannot open file '' for reading!", ""}));
  EXPECT_FALSE(w.enabled(Control::Button5));
}

// Verilog designs: imported into <circuit>.cir next to the source, which is then opened.
#ifdef VARDEX_HAS_IMPORTER

TEST_F(OpenDesign, BrowseImportsAVerilogFileAndOpensTheDescriptionItWrote) {
  fs::create_directory(dir.file("rtl"));
  // Works on a copy, since the importer writes its result beside the source and would otherwise
  // add files to the examples folder.
  writeFile(dir.file("rtl/accumulator.v"), readFile(std::string(EXAMPLES_DIR) + "/accumulator.v"));
  const std::string folder = fs::canonical(dir.file("rtl")).string();
  const std::string chosen = folder + "/accumulator.v";
  const std::string cir = folder + "/accumulator.cir";
  w.nextChosenFile = chosen;
  browseForDesign(st, w);
  // The importer's own report comes first, then the same lines as for a .cir file. Its totals can
  // be checked against row 0 below: CIR, the name and six ports make eight tokens.
  EXPECT_EQ(w.lines(Control::Memo1),
            (Lines{"verilog2cir: wrote " + cir +
                       ": circuit accumulator, 4 items (ADD 1, COMP 1, REG 1, MUX 1), 6 primary "
                       "ports, 11 links",
                   "Design successfully opened from '" + cir + "' file",
                   "Filling rows from the file...", "Circuit name: accumulator", "Done", "",
                   "find-test"}));
  EXPECT_TRUE(w.lines(Control::Memo2).empty());
  // From here on the program works with the generated description, while the field still shows the
  // Verilog source.
  EXPECT_EQ(st.inputFileName, cir);
  EXPECT_EQ(w.text(Control::Edit1), chosen);  // the field keeps what the user chose
  EXPECT_EQ(w.text(Control::Label14), "accumulator");
  EXPECT_EQ(st.circuitName, "accumulator");
  EXPECT_EQ(st.designTable.row(0),
            (DesignTable::Row{"CIR", "accumulator", "clk(clk,1)", "clear(in,1)", "load(in,1)",
                              "data(in,8)", "total(out,8)", "full(out,1)"}));
  EXPECT_EQ(st.registerNames, Lines{"total"});
  EXPECT_TRUE(w.enabled(Control::Button5));
  EXPECT_TRUE(w.visible(Control::Button4));
  EXPECT_EQ(fs::current_path().string(), folder);
  EXPECT_TRUE(fs::exists(fs::path(folder) / "accumulator.par"));
}

TEST_F(OpenDesign, EnterImportsASystemVerilogFileByItsExtension) {
  // "logic" and always_ff are SystemVerilog only: the file is read as such.
  writeFile(dir.file("counter.sv"),
            "module counter (input logic clk, input logic en, output logic [3:0] count);\n"
            "  always_ff @(posedge clk)\n"
            "    if (en) count <= count + 4'd1;\n"
            "endmodule\n");
  // A bare name, so the generated file is reported and opened under a relative name too,
  // counter.cir and not a full path.
  w.preset(Control::Edit1).text = "counter.sv";
  fileFieldKeyPress(st, w, 13);
  EXPECT_EQ(w.lines(Control::Memo1),
            (Lines{"verilog2cir: wrote counter.cir: circuit counter, 2 items (ADD 1, REG 1), 3 "
                   "primary ports, 5 links",
                   "Design successfully opened from 'counter.cir' file",
                   "Filling rows from the file...", "Circuit name: counter", "Done", "",
                   "find-test"}));
  EXPECT_EQ(st.inputFileName, "counter.cir");
  EXPECT_EQ(w.text(Control::Edit1), "counter.sv");
  EXPECT_EQ(w.text(Control::Label14), "counter");
  // The register takes the name of the signal it drives.
  EXPECT_EQ(st.registerNames, Lines{"count"});
  EXPECT_TRUE(w.enabled(Control::Button5));
  EXPECT_TRUE(fs::exists(dir.file("counter.par")));
}

TEST_F(OpenDesign, VerilogThatFailsToImportLeavesTheWindowAsItWas) {
  // The faulty expression is on the second line of the source, which is where the ":2:" in the
  // expected messages comes from.
  writeFile(dir.file("broken.v"),
            "module broken(input a, output b);\n  assign b = a &&& ;\nendmodule\n");
  const Lines importerLines = {
      "broken.v:2: ERROR: syntax error, unexpected TOK_IGNORED_SPECIFY_AND",
      "verilog2cir: Yosys could not read the Verilog files; nothing written"};
  // The reason, with Yosys' own line naming the file and line.
  const std::string line =
      "ERROR: Cannot import the Verilog file 'broken.v': Yosys could not read the Verilog files; "
      "nothing written. Yosys: " + importerLines[0];

  // Nothing open yet: the reason is shown and Run stays disabled.
  w.preset(Control::Edit1).text = "broken.v";
  fileFieldKeyPress(st, w, 13);
  // There is no "clearLines Memo2" or "setText Label14" here, the calls with which an opening
  // starts or fails: a failed import ends before openDesign touches the window.
  EXPECT_EQ(w.calls, (Lines{"setText StatusBar1 Importing 'broken.v' with Yosys...",
                            "appendLine Memo1 " + importerLines[0],
                            "appendLine Memo1 " + importerLines[1], "appendLine Memo2 " + line,
                            "setText StatusBar1 " + line}));
  EXPECT_FALSE(w.enabled(Control::Button5));
  EXPECT_EQ(st.inputFileName, "");

  // With a design open, it stays open and Run stays enabled.
  st.inputFileName = example;
  ASSERT_TRUE(openDesign(st, w));
  w.calls.clear();
  // A full path, as a file dialog would give. The importer repeats the path it was handed, so this
  // time the message holds the full path twice.
  const std::string chosen = fs::absolute("broken.v").string();
  w.nextChosenFile = chosen;
  browseForDesign(st, w);
  EXPECT_EQ(w.lines(Control::Memo2).back(),
            "ERROR: Cannot import the Verilog file '" + chosen +
                "': Yosys could not read the Verilog files; nothing written. Yosys: " + chosen +
                ":2: ERROR: syntax error, unexpected TOK_IGNORED_SPECIFY_AND");
  EXPECT_EQ(w.text(Control::StatusBar1), w.lines(Control::Memo2).back());
  // The state still describes the example in full, including the name of its input file, so later
  // actions go on working with that design.
  EXPECT_EQ(st.inputFileName, example);
  EXPECT_EQ(st.circuitName, "c1");
  EXPECT_EQ(w.text(Control::Label14), "c1");
  EXPECT_EQ(st.designTable.rowCount(), 11);
  EXPECT_EQ(st.registerNames, Lines{"r1"});
  EXPECT_TRUE(w.enabled(Control::Button5));
  // rfind with position 0 returns 0 only when the call begins with the prefix. Checking the log as
  // well as the text also rules out a label that was cleared and then set back.
  for (const std::string& call : w.calls) EXPECT_NE(call.rfind("setText Label14", 0), 0u) << call;
  // Nothing was written beside the source.
  EXPECT_FALSE(fs::exists(dir.file("broken.cir")));
}

#else

TEST_F(OpenDesign, VerilogIsRefusedWithoutTheImporter) {
  writeFile(dir.file("a.v"), "module a(input x, output y); assign y = x; endmodule\n");
  w.preset(Control::Edit1).text = "a.v";
  fileFieldKeyPress(st, w, 13);
  const std::string line =
      "ERROR: Cannot import the Verilog file 'a.v': this vardex is built without the Verilog "
      "importer";
  // The refusal comes before any clearing, so these three calls are all the window sees and an
  // open design would not be disturbed.
  EXPECT_EQ(w.calls, (Lines{"appendLine Memo1 " + line, "appendLine Memo2 " + line,
                            "setText StatusBar1 " + line}));
  EXPECT_FALSE(w.enabled(Control::Button5));
}

#endif

}  // namespace

namespace {

// Another analysis mode analyses the open design again in that mode (the engine, the real one
// behind a script that notes its mode, gets it in its environment); with no design open
// nothing runs.
TEST_F(OpenDesign, AnotherAnalysisModeAnalysesTheDesignAgain) {
  // The script adds its mode as one line to modes.txt in the working directory, then uses exec to
  // become the real engine, with the arguments passed on unchanged and the engine's own exit
  // status returned.
  const std::string engine = coretest::writeFakeEngine(
      dir.file("noting-engine"),
      "echo \"$MORVEL_ANALYSIS\" >> modes.txt\nexec '" + std::string(MORVEL_PATH) + "' \"$@\"\n");
  EnvironmentVariable noting("MORVEL", engine);
  w.preset(Control::AnalysisBox).text = "sequential";
  // preset only changes the text, so the test calls the handler itself. The missing modes.txt
  // shows that no engine was started.
  EXPECT_FALSE(analysisModeChanged(st, w));
  EXPECT_TRUE(w.calls.empty());
  EXPECT_FALSE(fs::exists(dir.file("modes.txt")));

  // Back to "seed" before opening, so that the first run has a known mode to tell apart from the
  // second.
  w.preset(Control::AnalysisBox).text = "seed";
  st.inputFileName = example;
  ASSERT_TRUE(openDesign(st, w));
  w.calls.clear();
  // Removed so that its return can only come from the analysis in the new mode.
  fs::remove(dir.file("c1.par"));
  w.preset(Control::AnalysisBox).text = "sequential";
  EXPECT_TRUE(analysisModeChanged(st, w));
  // No lines about opening or filling rows: the design already in memory is analysed again without
  // being read anew.
  EXPECT_EQ(w.calls, (Lines{"setText StatusBar1 Analysing circuit c1 in sequential mode...",
                            "appendLine Memo1 find-test",
                            "setText StatusBar1 Circuit c1 analysed in sequential mode",
                            "setEnabled Button5 1", "setVisible Button4 1"}));
  // Exactly two engine runs: "seed" from openDesign and "sequential" from the change of mode. Each
  // got the text that AnalysisBox held at the time.
  EXPECT_EQ(readFile(dir.file("modes.txt")), "seed\nsequential\n");
  EXPECT_TRUE(fs::exists(dir.file("c1.par")));
  EXPECT_EQ(st.parResult.nnodes, "92");
}

}  // namespace
