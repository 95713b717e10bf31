// The register and functional-unit lists of a design, and the uncontrollable functional-unit
// ports read from the engine's text report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_test_support.h"
#include "design_io.h"
#include "fake_window.h"
#include "summaries.h"
#include "test_support.h"

using coretest::EnvironmentVariable;
using coretest::writeFakeEngine;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::WorkingDirectory;
using testsupport::writeFile;

namespace {

using Lines = std::vector<std::string>;

// The row is appended first, so that its index is rowCount() - 1 when the tokens go in. An empty
// list leaves a row without tokens.
void addRow(DesignTable& t, const std::vector<std::string>& tokens) {
  t.addRow();
  for (const std::string& token : tokens) t.addToken(t.rowCount() - 1, token);
}

// A name is the part of the token before its first parenthesis, and tokens of LINK rows count too:
// "odd(REG)(ADD)" lands in both lists and R1 appears twice. R2 is missing because "(SREG)" is not
// "(REG)", and a multiplexer is no functional unit.
TEST(Summaries, RegistersAndFunctionalUnitsInTableOrder) {
  VardexState st;
  DesignTable& t = st.designTable;
  addRow(t, {"CIR", "c", "a(in,8)"});
  addRow(t, {"ITM", "R1(REG)", "d(in,8)"});
  addRow(t, {"ITM", "R2(SREG)", "d(in,8)"});
  addRow(t, {"ITM", "ADD_1(ADD)", "a(in,8)"});
  addRow(t, {"ITM", "MUX_1(MUX)", "s(sel,1)"});
  addRow(t, {"ITM", "CMP_1(COMP)"});
  addRow(t, {"ITM", "S(SUB)x", "M(MUL)", "D(DIV)"});
  addRow(t, {"LINK", "odd(REG)(ADD)", "->", "R1(REG)"});
  addRow(t, {});
  // Filled beforehand to show that collectRegisters appends and does not clear the list.
  st.registerNames = {"kept"};
  collectRegisters(st);
  collectFUs(st);
  EXPECT_EQ(st.registerNames, (Lines{"kept", "R1", "odd", "R1"}));
  EXPECT_EQ(st.fuNames, (Lines{"ADD_1", "CMP_1", "S", "M", "D", "odd"}));

  // isFU compares whole names and case, so neither "add_1" nor the prefix "ADD_" matches.
  EXPECT_TRUE(isFU(st, "ADD_1"));
  EXPECT_TRUE(isFU(st, "D"));
  EXPECT_FALSE(isFU(st, "add_1"));
  EXPECT_FALSE(isFU(st, "ADD_"));
  EXPECT_FALSE(isFU(st, "R1"));
  EXPECT_FALSE(isFU(st, ""));
}

// Runs findTest with a stand-in engine that leaves the given text report.
struct FindTestRun {
  // dir is declared before cwd, whose initialiser needs its path. The constructor body runs after
  // both, so its relative file names fall into the fresh directory.
  TempDir dir;
  WorkingDirectory cwd{dir.path()};
  VardexState st;
  FakeWindow w;

  explicit FindTestRun(const std::string& report) {
    writeFile("report", report);
    writeFile("design.cir", "CIR c1\n");
    st.circuitName = "c1";
    st.inputFileName = "design.cir";
    st.fuNames = {"ADD_1", "CMP_1"};
    // A leftover entry: the tests that expect an empty list show that findTest clears it, even
    // when the engine fails.
    st.uncontrFuPorts = {"stale.a"};
  }
  // The default engine copies the prepared report to c1.txt and writes c1.par. Both are needed for
  // a full result: without c1.txt there are no ports to read, and without c1.par the call fails.
  // The environment variable is set only for the duration of this call.
  bool find(const std::string& engineBody = "cp report c1.txt\nprintf \"'' 1 0.000 0.0 0.0 0.000 0.000 0.000 \" > c1.par\n") {
    EnvironmentVariable env("MORVEL", writeFakeEngine(dir.file("engine"), engineBody));
    return findTest(st, w);
  }
};

// Four lines, as many as findTest skips before it reads ports.
const std::string kHeader =
    "------------------------------------------------------------\n"
    "\t'c1' testability results\n"
    "------------------------------------------------------------\n"
    "Port_name(bit_width) Con Obs Tst\n";

TEST(FindTest, UncontrollableFunctionalUnitPortsInReportOrder) {
  FindTestRun run(kHeader +
                  "ADD_1.q(8) 0.000000 1.000000 0.000000\n"
                  "ADD_1.a(8) 0.000000 0.500000 0.000000\n"
                  "ADD_1.b(8) 0.250000 0.000000 0.000000\n"
                  "R1.d(8) 0.000000 0.500000 0.000000\n"
                  "CMP_1.x(1) -0.0 0.5 0.0\n"
                  "ADD_1.c(8)  0.000000 0.500000 0.000000\n"
                  "ADD_10.a(8) 0.000000 0.500000 0.000000\n"
                  "ADD_1.d(8)\t0.000000\t0.5\t0.0\n"
                  "c1.a(8) 0.000000 0.000000 0.000000\n"
                  "#Nodes(Total=92) C(0/0.0%) O(0/0.0%) T(0/0.0%)\n"
                  "GlobalMeasures 0.000000 0.000000 0.000000\n"
                  "ADD_1.e(8) 0.000000 0.5 0.0");
  EXPECT_TRUE(run.find());
  // ADD_1.b has a controllability above 0, R1 and c1 are no functional units, and ADD_10 is
  // another name than ADD_1. The doubled blank keeps ADD_1.c out without a message, while tabs are
  // accepted for ADD_1.d. -0.0 counts as zero, and ADD_1.e comes after the summary lines.
  EXPECT_EQ(run.st.uncontrFuPorts, (Lines{"ADD_1.q", "ADD_1.a", "CMP_1.x", "ADD_1.d"}));
  EXPECT_EQ(run.w.lines(Control::Memo1), Lines{"find-test"});
}

TEST(FindTest, HeaderOnlyReport) {
  FindTestRun run(kHeader);
  EXPECT_TRUE(run.find());
  EXPECT_TRUE(run.st.uncontrFuPorts.empty());
}

// The first four lines are skipped by count, whatever they hold, so three well-formed port lines
// are lost here and only the fifth line is read.
TEST(FindTest, HeaderLinesAreNotPortLines) {
  FindTestRun run("ADD_1.a(8) 0.000000 0.5 0.0\nADD_1.b(8) 0.000000 0.5 0.0\nx\nADD_1.c(8) 0.0 0.5 0.0\n"
                  "ADD_1.d(8) 0.0 0.5 0.0\n");
  EXPECT_TRUE(run.find());
  EXPECT_EQ(run.st.uncontrFuPorts, Lines{"ADD_1.d"});
}

// The whole text must be a number, so "0.0x" is refused as well. R1.d brings no message although
// its value is just as bad, because ports outside the functional units are not reported. Reading
// goes on after a skipped port.
TEST(FindTest, ControllabilityThatIsNotANumberIsSkipped) {
  FindTestRun run(kHeader +
                  "ADD_1.a(8) zero 0.5 0.0\n"
                  "ADD_1.b(8) 0.0x 0.5 0.0\n"
                  "R1.d(8) zero 0.5 0.0\n"
                  "ADD_1.c(8) 0.000000 0.5 0.0\n");
  EXPECT_TRUE(run.find());
  EXPECT_EQ(run.st.uncontrFuPorts, Lines{"ADD_1.c"});
  EXPECT_EQ(run.w.lines(Control::Memo1),
            (Lines{"find-test", "Controllability 'zero' of port 'ADD_1.a' in 'c1.txt' is not a number; port skipped",
                   "Controllability '0.0x' of port 'ADD_1.b' in 'c1.txt' is not a number; port skipped"}));
}

TEST(FindTest, NoReport) {
  FindTestRun run(kHeader + "ADD_1.a(8) 0.000000 0.5 0.0\n");
  // The engine delivers its results but no c1.txt. That counts as success with an empty list and
  // no message.
  EXPECT_TRUE(run.find("printf \"'' 1 0.000 0.0 0.0 0.000 0.000 0.000 \" > c1.par\n"));
  EXPECT_TRUE(run.st.uncontrFuPorts.empty());
  EXPECT_EQ(run.w.lines(Control::Memo1), Lines{"find-test"});
}

TEST(FindTest, EngineFailure) {
  FindTestRun run(kHeader + "ADD_1.a(8) 0.000000 0.5 0.0\n");
  // Exit status 0 does not help: without c1.par the run has failed. The report that was left
  // behind is not used.
  EXPECT_FALSE(run.find("cp report c1.txt\nexit 0\n"));
  EXPECT_TRUE(run.st.uncontrFuPorts.empty());
  const std::string line =
      "ERROR: The engine '" + run.dir.file("engine") + "' ended without results for design 'design.cir'!";
  EXPECT_EQ(run.w.lines(Control::Memo1), (Lines{"find-test", line}));
  EXPECT_EQ(run.w.lines(Control::Memo2), Lines{line});
}

// A design opened the way the window opens it, analysed by the real engine: the adder's
// second input is driven by nothing, so it and the adder's output are uncontrollable.
TEST(FindTest, RealEngineFindsUncontrollablePorts) {
  TempDir dir;
  WorkingDirectory cwd(dir.path());
  EnvironmentVariable env("MORVEL", MORVEL_PATH);
  writeFile("open.cir",
            "CIR c a(in,8) z(out,8)\n"
            "ITM add1(ADD) i1(in,8) i2(in,8) o(out,8)\n"
            "ITM sub1(SUB) i1(in,8) i2(in,8) o(out,8)\n"
            "ITM r1(REG) d(in,8) c(clk,1) q(out,8)\n"
            "LINK c.a -> add1.i1 sub1.i1 sub1.i2\n"
            "LINK add1.o -> c.z\n");
  VardexState st;
  st.inputFileName = "open.cir";
  FakeWindow w;
  ASSERT_TRUE(readDesign(st, w, st.inputFileName));
  collectRegisters(st);
  // findTest filters the ports by fuNames, so the units have to be collected before it runs.
  collectFUs(st);
  EXPECT_EQ(st.registerNames, Lines{"r1"});
  EXPECT_EQ(st.fuNames, (Lines{"add1", "sub1"}));
  // Removes whatever opening the design wrote, so that only findTest's own line is compared.
  w.clearLines(Control::Memo1);
  EXPECT_TRUE(findTest(st, w));
  // The order is that of the engine's report, with the output ahead of the input. sub1 is absent
  // because c.a drives both of its inputs.
  EXPECT_EQ(st.uncontrFuPorts, (Lines{"add1.o", "add1.i2"}));
  EXPECT_EQ(w.lines(Control::Memo1), Lines{"find-test"});
  EXPECT_EQ(st.parResult.nnodes, "81");
}

}  // namespace
