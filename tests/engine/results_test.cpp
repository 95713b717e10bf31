// The parameter, evaluation and propagation files, compared as whole files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "engine_support.h"
#include "error.h"
#include "model.h"
#include "test_support.h"

namespace fs = std::filesystem;
using enginetest::captureConsole;
using enginetest::Console;
using enginetest::readCircuitText;
using testsupport::readFile;
using testsupport::TempDir;

namespace {

// Runs the writers inside a fresh directory, since result files go to the working directory.
struct InTempDir {
  // Takes a bare name such as t.par and looks it up in dir, the same folder the writers use
  // through cwd, so call it only after the writers have run.
  std::string read(const char* name) const { return readFile(dir.file(name)); }

  // Must stay declared before cwd: members are initialised in declaration order, so dir.path()
  // needs a finished dir, and they are destroyed in reverse, so cwd goes before the folder it was
  // built from.
  TempDir dir;
  testsupport::WorkingDirectory cwd{dir.path()};
};

// Adder into register: NP = 13, NC = 1. By hand:
//   con: add1.o = 1 - 4/14 = 0.714286 (from add1.i2, the first of two equal inputs),
//        r1.q = (1 - 5/14) x 0.5 = 0.321429, t.y = 1 (primary to primary);
//   obs: r1.d = (1 - 1/14) x 0.5 = 0.464286, add1.i1 = add1.i2 = (1 - 5/14) x 0.5 = 0.321429,
//        t.a = 1 from t.y, met before add1.i1 is observable.
//   N = 17 + 12 + 9 = 38, CN = 38, ON = 36 (the clocks are not observable);
//   con = 7.071429 / 9, obs = 5.892857 / 9, GT = 0.892857 x 0.783835.
const char* const kCircuit =
    "CIR t a(in,4) b(in,4) clk(clk,1) y(out,4) z(out,4)\n"
    "ITM add1(ADD) i1(in,4) i2(in,4) o(out,4)\n"
    "ITM r1(REG) d(in,4) c(clk,1) q(out,4)\n"
    "LINK t.a -> add1.i1 t.y\n"
    "LINK t.b -> add1.i2\n"
    "LINK add1.o -> r1.d\n"
    "LINK t.clk -> r1.c\n"
    "LINK r1.q -> t.z\n";

const char* const kCircuitPro =
    "R O r1.q r1.d(0.321429) t.z(1.000000);\n"
    "R C r1.c t.clk(1.000000) -(0.000000);\n"
    "R I r1.d add1.o(0.714286) r1.q(1.000000);\n"
    "F O add1.o add1.i2(0.714286) r1.d(0.464286);\n"
    "F I add1.i2 t.b(1.000000) add1.o(0.464286);\n"
    "F I add1.i1 t.a(1.000000) add1.o(0.464286);\n"
    "U O t.z -(0.0) O(0.0);\n"
    "U O t.y I(0.0) O(0.0);\n"
    "U C t.clk I(0.0) -(0.0);\n"
    "U I t.b I(0.0) -(0.0);\n"
    "U I t.a I(0.0) O(0.0);\n";

}  // namespace

// In both one-line files 0.700 is GT, 100.0 is CN / N = 38 / 38 and 94.7 is ON / N = 36 / 38, in
// percent. Only t.eva has the two means, con 7.071429 / 9 = 0.786 and obs 5.892857 / 9 = 0.655;
// only t.par has the notation, the overheads and the fitness.
TEST(ResultFiles, WholeFilesOfASmallCircuit) {
  auto c = readCircuitText(kCircuit);
  ASSERT_NE(c, nullptr);
  InTempDir here;
  const Console run = captureConsole([&] {
    c->testability_analysisFULL();
    c->dumpResults();
    c->dumpResults2();
  });
  EXPECT_EQ(run.err, "");
  // The carriage return sends the cursor back to the line start, and the trailing blanks cover
  // what is left of the progress text. The comparison is exact, so the blanks count.
  EXPECT_EQ(run.out,
            "Running testability analysis (current part: \rTestability analysis done.            "
            "                                       \n"
            "Writing propagation info to 't.pro' (ASCII text format)...\n"
            "Writing circuit parameters to 't.par' (ASCII text format)...\n"
            "Writing circuit parameters to 't.eva' (ASCII text format)...\n");
  EXPECT_EQ(here.read("t.pro"), kCircuitPro);
  EXPECT_EQ(here.read("t.par"), "'' 38 0.700 100.0 94.7 0.000 0.000 0.000 ");
  EXPECT_EQ(here.read("t.eva"), "38 0.700 0.786 0.655 100.0 94.7 ");
}

TEST(ResultFiles, ParameterLineShowsNotationOverheadsAndFitness) {
  auto c = readCircuitText(kCircuit);
  ASSERT_NE(c, nullptr);
  InTempDir here;
  // Runs before the fields below are set by hand, so that the file shows those values as
  // dumpResults finds them.
  captureConsole([&] { c->testability_analysisFULL(); });
  std::strcpy(c->notation, "0.1");
  c->origNPIOs = 16;   // 17 pins now: 6.25 % more
  c->origArea = 100;   // area 124 now: 24 % more
  c->fitness = 0.25;
  captureConsole([&] { c->dumpResults(); });
  EXPECT_EQ(here.read("t.par"), "'0.1' 38 0.700 100.0 94.7 6.250 24.000 0.250 ");
}

// With no ports every total and port count is zero, so the means and percentages have nothing to
// divide by; they must come out as plain zeros. The propagation file has one line for each port
// and is therefore empty.
TEST(ResultFiles, CircuitWithoutPortsWritesZeros) {
  auto c = readCircuitText("CIR e \n");
  ASSERT_NE(c, nullptr);
  InTempDir here;
  const Console run = captureConsole([&] {
    c->testability_analysisFULL();
    c->dumpResults();
    c->dumpResults2();
  });
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(here.read("e.pro"), "");
  EXPECT_EQ(here.read("e.par"), "'' 0 0.000 0.0 0.0 0.000 0.000 0.000 ");
  EXPECT_EQ(here.read("e.eva"), "0 0.000 0.000 0.000 0.0 0.0 ");
}

TEST(ResultFiles, UnreachedPortsAndOtherKindsInPropagationFile) {
  // An unreached scan register, a primary output that is observable but not fully
  // controllable, and item kinds without rules with their letters.
  Circuit c("k");
  Port* a = c.addPrimaryPort("a", 1, IN);
  Port* z = c.addPrimaryPort("z", 1, OUT);
  Item* s = c.addItem("s", SREG);
  s->addPort("io", 2, INOUT);
  s->addPort("q", 2, OUT);
  Item* b = c.addItem("b", BILBO);
  b->addPort("x", 1, IN);
  Item* l = c.addItem("l", LFSR);
  l->addPort("c", 1, CIN_CLK);
  InTempDir here;
  // No port is linked, so the analysis leaves the item ports at zero. The values set afterwards
  // must come later than this call and apply only to the two primary ports.
  captureConsole([&] { c.testability_analysisFULL(); });
  a->setCon(1.0);
  z->setCon(0.5);
  z->setObs(1.0);
  captureConsole([&] { c.dumpPropagInfo(); });
  // The second letter is the port direction: I, O, C for a clock input and B for INOUT. B in first
  // place is the BILBO item instead. Items come last added first, as do the ports within each.
  EXPECT_EQ(here.read("k.pro"),
            "L C l.c -(0.000000) -(0.000000);\n"
            "B I b.x -(0.000000) -(0.000000);\n"
            "S O s.q -(0.000000) -(0.000000);\n"
            "S B s.io -(0.000000) -(0.000000);\n"
            "U O k.z -(0.0) O(0.0);\n"
            "U I k.a I(0.0) -(0.0);\n");
}

TEST(ResultFiles, ItemOfUnknownKindIsReportedAndWrittenWithoutLetter) {
  Circuit c("k");
  // Output from building the circuit is captured and dropped, so that only what dumpPropagInfo
  // prints is compared below.
  captureConsole([&] { c.addItem("u", I_UNKNOWN)->addPort("p", 1, IN); });
  InTempDir here;
  // Error messages carry a running number that earlier tests may have raised, so the expected
  // number is counted from here, after the item has been added.
  const int n = nerrors;
  const Console run = captureConsole([&] { c.dumpPropagInfo(); });
  EXPECT_EQ(run.err,
            "ERROR(" + std::to_string(n + 1) + "): Circuit::dumpPropagInfo - Unknown item type");
  EXPECT_EQ(here.read("k.pro"), "I u.p -(0.000000) -(0.000000);\n");
}

TEST(ResultFiles, UnwritableFilesAreReportedAndTheOthersStillWritten) {
  auto c = readCircuitText(kCircuit);
  ASSERT_NE(c, nullptr);
  InTempDir here;
  fs::create_directory(here.dir.file("t.par"));  // a directory cannot be opened as a file
  fs::create_directory(here.dir.file("t.pro"));
  const int n = nerrors;
  const Console run = captureConsole([&] {
    c->testability_analysisFULL();
    c->dumpResults();
    c->dumpResults2();
  });
  // The numbers follow the writing order, t.pro before t.par. One failed file must not stop the
  // next, so exactly two errors are counted.
  EXPECT_EQ(run.err, "ERROR(" + std::to_string(n + 1) + "): Can't write to 't.pro'!\n" +
                         "ERROR(" + std::to_string(n + 2) + "): Can't write to 't.par'!\n");
  EXPECT_EQ(nerrors, n + 2);
  // The progress lines are the same as in a successful run, since each file is announced even if
  // it cannot be opened.
  EXPECT_EQ(run.out,
            "Running testability analysis (current part: \rTestability analysis done.            "
            "                                       \n"
            "Writing propagation info to 't.pro' (ASCII text format)...\n"
            "Writing circuit parameters to 't.par' (ASCII text format)...\n"
            "Writing circuit parameters to 't.eva' (ASCII text format)...\n");
  EXPECT_EQ(here.read("t.eva"), "38 0.700 0.786 0.655 100.0 94.7 ");
}

// Checks that the command line gives the same text as the direct calls above. The results are
// named after the circuit t in the CIR line, not after in.cir.
TEST(ResultFiles, EngineRunWritesTheSameFiles) {
  TempDir dir;
  testsupport::writeFile(dir.file("in.cir"), kCircuit);
  const auto r = enginetest::runEngine({"in.cir", "-n", "0", "-1"}, dir.path(),
                                         nullptr, "morvel");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readFile(dir.file("t.pro")), kCircuitPro);
  EXPECT_EQ(readFile(dir.file("t.par")), "'' 38 0.700 100.0 94.7 0.000 0.000 0.000 ");
  EXPECT_EQ(readFile(dir.file("t.eva")), "38 0.700 0.786 0.655 100.0 94.7 ");
}
