/*
 * Checks how scan chains are drawn at random, inserted into a design table and taken out again. A
 * layout is a list of register names in which "." ends one chain and starts the next. Insertion
 * turns the listed registers from REG to SREG, adds ports to the circuit row and appends link
 * rows; removal reads the same layout from the state to undo this, so the layout must stay
 * unchanged between the two calls. Drawing uses one shared random generator, which the tests seed
 * first to get repeatable layouts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core_test_support.h"
#include "explore_test_support.h"
#include "scan.h"

using exploretest::rowsOf;
using exploretest::stateOf;

namespace {

// Row 0 is the circuit row, which gets the scan ports. A layout may leave registers out: the
// worked example does not list R3, which therefore stays a REG.
const std::vector<std::string> EX1 = {
    "CIR ex1 a(in,8) clk(clk,1) y(out,8)",
    "ITM R1(REG) d(in,8) c(clk,1) q(out,8)",
    "ITM R2(REG) d(in,8) c(clk,1) q(out,8)",
    "ITM R3(REG) d(in,8) c(clk,1) q(out,8)",
    "ITM R5(REG) d(in,8) c(clk,1) q(out,8)",
    "ITM ADD1(ADD) a(in,8) b(in,8) q(out,8)",
    "LINK ex1.a -> R1.d ADD1.a",
    "LINK R1.q -> R2.d",
    "LINK R2.q -> R3.d ADD1.b",
    "LINK ADD1.q -> R5.d",
    "LINK R5.q -> ex1.y",
    "LINK ex1.clk -> R1.c R2.c R3.c R5.c",
};

}  // namespace

TEST(ScanInsertion, WorkedExampleTwoChains) {
  VardexState st = stateOf("ex1", EX1);
  // This gives chain 0 through R1 and R2 and chain 1 through R5. Chain 0 runs SCAN_IN0, R1, R2,
  // SCAN_OUT0, and chain 1 runs SCAN_IN1, R5, SCAN_OUT1. All three registers share a single
  // SCAN_MODE port, which is added with the first chain only.
  st.scanLayout = {"R1", "R2", ".", "R5"};
  insertScanLayout(st);
  const std::vector<std::string> expected = {
      "CIR ex1 a(in,8) clk(clk,1) y(out,8) SCAN_IN0(in,1) SCAN_OUT0(out,1) SCAN_MODE(sel,1) "
      "SCAN_IN1(in,1) SCAN_OUT1(out,1)",
      "ITM R1(SREG) d(in,8) c(clk,1) q(out,8) SCAN_IN(in,1) SCAN_MODE(sel,1) SCAN_OUT(out,1)",
      "ITM R2(SREG) d(in,8) c(clk,1) q(out,8) SCAN_IN(in,1) SCAN_MODE(sel,1) SCAN_OUT(out,1)",
      "ITM R3(REG) d(in,8) c(clk,1) q(out,8)",
      "ITM R5(SREG) d(in,8) c(clk,1) q(out,8) SCAN_IN(in,1) SCAN_MODE(sel,1) SCAN_OUT(out,1)",
      "ITM ADD1(ADD) a(in,8) b(in,8) q(out,8)",
      "LINK ex1.a -> R1.d ADD1.a",
      "LINK R1.q -> R2.d",
      "LINK R2.q -> R3.d ADD1.b",
      "LINK ADD1.q -> R5.d",
      "LINK R5.q -> ex1.y",
      "LINK ex1.clk -> R1.c R2.c R3.c R5.c",
      "LINK ex1.SCAN_MODE -> R1.SCAN_MODE R2.SCAN_MODE R5.SCAN_MODE",
      "LINK ex1.SCAN_IN0 -> R1.SCAN_IN",
      "LINK R1.SCAN_OUT -> R2.SCAN_IN",
      "LINK R2.SCAN_OUT -> ex1.SCAN_OUT0",
      "LINK ex1.SCAN_IN1 -> R5.SCAN_IN",
      "LINK R5.SCAN_OUT -> ex1.SCAN_OUT1",
  };
  EXPECT_EQ(rowsOf(st.designTable), expected);
  EXPECT_EQ(scanChainCount(st.scanLayout), 2);
  EXPECT_EQ(scanRegisterCount(st.scanLayout), 3);

  removeScanLayout(st);
  EXPECT_EQ(rowsOf(st.designTable), EX1);
}

TEST(ScanInsertion, SingleRegisterAndSingleRegisterChains) {
  struct Case {
    std::vector<std::string> layout;
    std::vector<std::string> newRows;
    std::string circuitPorts;
  };
  // Each case lists the rows expected after the design's own rows and the text expected at the end
  // of the circuit row. The mode link comes first, then the links chain by chain.
  const Case cases[] = {
      {{"R"},
       {"LINK c.SCAN_MODE -> R.SCAN_MODE", "LINK c.SCAN_IN0 -> R.SCAN_IN",
        "LINK R.SCAN_OUT -> c.SCAN_OUT0"},
       " SCAN_IN0(in,1) SCAN_OUT0(out,1) SCAN_MODE(sel,1)"},
      // A chain of one register between two separators gets both of its circuit links.
      {{"R", ".", "S", ".", "T"},
       {"LINK c.SCAN_MODE -> R.SCAN_MODE S.SCAN_MODE T.SCAN_MODE", "LINK c.SCAN_IN0 -> R.SCAN_IN",
        "LINK R.SCAN_OUT -> c.SCAN_OUT0", "LINK c.SCAN_IN1 -> S.SCAN_IN",
        "LINK S.SCAN_OUT -> c.SCAN_OUT1", "LINK c.SCAN_IN2 -> T.SCAN_IN",
        "LINK T.SCAN_OUT -> c.SCAN_OUT2"},
       " SCAN_IN0(in,1) SCAN_OUT0(out,1) SCAN_MODE(sel,1) SCAN_IN1(in,1) SCAN_OUT1(out,1)"
       " SCAN_IN2(in,1) SCAN_OUT2(out,1)"},
  };
  const std::vector<std::string> design = {
      "CIR c x(in,4)", "ITM R(REG) d(in,4) q(out,4)", "ITM S(REG) d(in,4) q(out,4)",
      "ITM T(REG) d(in,4) q(out,4)", "LINK c.x -> R.d"};
  for (const Case& c : cases) {
    VardexState st = stateOf("c", design);
    st.scanLayout = c.layout;
    insertScanLayout(st);
    std::vector<std::string> rows = rowsOf(st.designTable);
    // This has to be an ASSERT: with fewer rows than the design has, the iterator range below
    // would start past the end.
    ASSERT_EQ(rows.size(), design.size() + c.newRows.size());
    EXPECT_EQ(rows[0], design[0] + c.circuitPorts);
    EXPECT_EQ(std::vector<std::string>(rows.begin() + design.size(), rows.end()), c.newRows);
    removeScanLayout(st);
    EXPECT_EQ(rowsOf(st.designTable), design);
  }
}

TEST(ScanInsertion, EmptyLayoutLeavesTableUntouched) {
  VardexState st = stateOf("ex1", EX1);
  insertScanLayout(st);
  EXPECT_EQ(rowsOf(st.designTable), EX1);
  removeScanLayout(st);
  EXPECT_EQ(rowsOf(st.designTable), EX1);
}

TEST(ScanInsertion, NameThatEndsWithAnotherRegistersName) {
  // AR1 comes first, so a plain text search for "R1(" would hit the wrong row. The name has to
  // match from its beginning.
  DesignTable table = exploretest::tableOf({"ITM AR1(REG) d(in,1)", "ITM R1(REG) d(in,1)"});
  regToSreg(table, "R1");
  EXPECT_EQ(rowsOf(table), (std::vector<std::string>{
                               "ITM AR1(REG) d(in,1)",
                               "ITM R1(SREG) d(in,1) SCAN_IN(in,1) SCAN_MODE(sel,1) SCAN_OUT(out,1)"}));
  sregToReg(table, "R1");
  EXPECT_EQ(rowsOf(table), (std::vector<std::string>{"ITM AR1(REG) d(in,1)", "ITM R1(REG) d(in,1)"}));
}

// insertScanLayout and removeScanLayout find the register tokens once per call; the rows they
// give are those of turning the layout's registers one by one with regToSreg and sregToReg.
// The design has names that end with others (AR1, R1), a register twice in one row, two layout
// registers in one row, a scan register of its own under a layout name and a row whose scan
// register loses its neighbour when the first one is turned back.
TEST(ScanInsertion, LayoutConvertsAsRegisterByRegister) {
  const std::vector<std::string> design = {
      "CIR c x(in,1)",
      "ITM AR1(REG) d(in,1)",
      "ITM R1(REG) d(in,1)",
      "ITM R1(REG) R1(REG) d(in,1)",
      "ITM A(REG) B(REG) d(in,1)",
      "ITM R1(SREG) d(in,1) SCAN_IN(in,1) SCAN_MODE(sel,1) SCAN_OUT(out,1)",
      "ITM A(SREG) B(SREG)",
      "LINK c.x -> R1.d AR1.d",
  };
  // The layouts vary the order of names within a row, the order of AR1 and R1, and whether a name
  // is listed twice. The last one turns only A and leaves its neighbour B.
  const std::vector<std::vector<std::string>> layouts = {
      {"R1", ".", "B", "A", "AR1"}, {"AR1", "R1"}, {"B", "A", ".", "R1", "R1"}, {"A", "B"}, {"A"}};
  for (const std::vector<std::string>& layout : layouts) {
    VardexState st = stateOf("c", design);
    st.scanLayout = layout;
    insertScanLayout(st);

    DesignTable expected = exploretest::tableOf(design);
    for (const std::string& entry : layout)
      if (entry != ".") regToSreg(expected, entry);
    // Row 0 is left out because insertion adds the scan ports there, while regToSreg, used for the
    // expected table, is applied for the registers only.
    for (int r = 1; r <= st.lastRow; ++r)
      EXPECT_EQ(st.designTable.row(r), expected.row(r)) << "row " << r << ", " << layout[0];

    // Conversion above runs once per layout entry, but turning back runs once per name: for a
    // layout with R1 twice, insert().second is true only the first time.
    std::set<std::string> reverted;
    for (const std::string& entry : layout)
      if (entry != "." && reverted.insert(entry).second) sregToReg(expected, entry);
    removeScanLayout(st);
    for (int r = 1; r <= st.lastRow; ++r)
      EXPECT_EQ(st.designTable.row(r), expected.row(r)) << "row " << r << ", " << layout[0];
    // The ports must be gone from the circuit row and the appended links from the end of the
    // table.
    EXPECT_EQ(st.designTable.row(0), exploretest::tableOf(design).row(0));
    EXPECT_EQ(st.designTable.rowCount(), static_cast<int>(design.size()));
  }
}

TEST(ScanInsertion, TableWithoutCircuitRowIsLeftAlone) {
  // Without a circuit row there is nowhere to put the scan ports. The register must then stay a
  // REG too, so that no half-made chain is left.
  VardexState st = stateOf("c", {"ITM R(REG) d(in,4) q(out,4)"});
  st.scanLayout = {"R"};
  insertScanLayout(st);
  EXPECT_EQ(rowsOf(st.designTable), std::vector<std::string>{"ITM R(REG) d(in,4) q(out,4)"});
  removeScanLayout(st);
  EXPECT_EQ(rowsOf(st.designTable), std::vector<std::string>{"ITM R(REG) d(in,4) q(out,4)"});
}

// Insertion followed by removal gives back the table exactly, for many random layouts, also for
// a design that holds scan registers of its own and lists a register twice.
TEST(ScanInsertion, InsertThenRemoveIsIdentityOverRandomLayouts) {
  std::vector<std::string> design = EX1;
  // S9 stands between R5 and ADD1 and is not among the names to draw from. Removal must therefore
  // leave it an SREG with its scan ports.
  design.insert(design.begin() + 5,
                "ITM S9(SREG) d(in,8) c(clk,1) q(out,8) SCAN_IN(in,1) SCAN_MODE(sel,1) SCAN_OUT(out,1)");
  // This row begins just like the mode link that insertion appends, so removal must not drop rows
  // by that beginning alone.
  design.push_back("LINK ex1.SCAN_MODE -> S9.SCAN_MODE");
  const std::vector<std::string> names = {"R1", "R2", "R3", "R5"};
  seedRandomWith(7);
  std::set<std::vector<std::string>> seen;
  for (int i = 0; i < 300; ++i) {
    VardexState st = stateOf("ex1", design);
    st.registerNames = names;
    // randomBelow(4) gives 0 to 3, so 1 to 4 registers are drawn.
    drawScanLayout(st, randomBelow(static_cast<int>(names.size())) + 1);
    seen.insert(st.scanLayout);
    const DesignTable before = st.designTable;
    insertScanLayout(st);
    // Without this check, an insertion that does nothing would pass the comparison below.
    ASSERT_NE(st.designTable, before);
    removeScanLayout(st);
    ASSERT_EQ(st.designTable, before) << "layout #" << i;
  }
  // Guards against a generator that keeps giving the same few layouts, which would make the 300
  // rounds worth little.
  EXPECT_GT(seen.size(), 50u);
}

TEST(ScanInsertion, DuplicateRegisterNameRevertsCleanly) {
  const std::vector<std::string> design = {"CIR c x(in,1)", "ITM R(REG) d(in,1)",
                                           "ITM R(REG) d(in,1)"};
  VardexState st = stateOf("c", design);
  // The name stands on two rows and twice in the layout, so insertion and removal both meet it
  // again after it has been handled once.
  st.scanLayout = {"R", "R"};
  insertScanLayout(st);
  removeScanLayout(st);
  EXPECT_EQ(rowsOf(st.designTable), design);
}

TEST(ScanDraw, FullCountTakesEveryRegisterOnceAndKeepsInvariants) {
  VardexState st;
  st.registerNames = {"A", "B", "C", "D", "E", "F", "G", "H"};
  seedRandomWith(3);
  int breaks = 0;
  int gaps = 0;
  for (int i = 0; i < 400; ++i) {
    drawScanLayout(st, 8);
    const std::vector<std::string>& layout = st.scanLayout;
    ASSERT_FALSE(layout.empty());
    ASSERT_NE(layout.front(), ".");
    ASSERT_NE(layout.back(), ".");
    // Together with the checks on both ends, this rules out an empty chain: each separator has a
    // register on either side.
    for (size_t k = 1; k < layout.size(); ++k) ASSERT_FALSE(layout[k] == "." && layout[k - 1] == ".");
    std::vector<std::string> regs;
    for (const std::string& e : layout)
      if (e != ".") regs.push_back(e);
    std::sort(regs.begin(), regs.end());
    // The names in registerNames are already in order, so the sorted draw must equal them. A
    // register left out or taken twice would show up here.
    ASSERT_EQ(regs, st.registerNames);
    // What exceeds the 8 registers is the number of separators. They can stand only in the 7 gaps
    // between registers, so 400 draws offer 2800 gaps.
    breaks += static_cast<int>(layout.size()) - 8;
    gaps += 7;
  }
  // A chain break follows a register with a chance of 30 in 100.
  double share = static_cast<double>(breaks) / gaps;
  // About 840 breaks are expected in 2800 gaps. The standard deviation of the share is about
  // 0.009, so 0.04 to either side leaves ample room for chance.
  EXPECT_GT(share, 0.26);
  EXPECT_LT(share, 0.34);
}

TEST(ScanDraw, CountsAndEmptyPool) {
  VardexState st;
  st.registerNames = {"A", "B", "C"};
  seedRandomWith(11);
  drawScanLayout(st, 2);
  EXPECT_EQ(scanRegisterCount(st.scanLayout), 2);
  // More than there are registers, or none at all: as many as the list holds.
  drawScanLayout(st, 5);
  EXPECT_EQ(scanRegisterCount(st.scanLayout), 3);
  st.registerNames.clear();
  // With no names to draw from, the layout must be empty and not keep the one drawn before. It
  // then counts as 0 chains, although a layout without separators otherwise holds one.
  drawScanLayout(st, 1);
  EXPECT_TRUE(st.scanLayout.empty());
  EXPECT_EQ(scanChainCount(st.scanLayout), 0);
}

TEST(Random, BelowBoundsAndZero) {
  seedRandomWith(5);
  // A limit of zero or less has no value below it to choose from, so the result is defined as 0.
  EXPECT_EQ(randomBelow(0), 0);
  EXPECT_EQ(randomBelow(-3), 0);
  std::set<int> values;
  for (int i = 0; i < 1000; ++i) {
    int v = randomBelow(10);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 10);
    values.insert(v);
  }
  // In 1000 draws the chance that one of the ten values never appears is negligible, so a smaller
  // set means that part of the range is not reached.
  EXPECT_EQ(values.size(), 10u);
}

TEST(Random, SeedFromEnvironment) {
  // Each call takes 20 numbers and moves the shared generator on, so two calls agree only if the
  // generator was seeded alike before each.
  auto draws = [] {
    std::vector<int> v;
    for (int i = 0; i < 20; ++i) v.push_back(randomBelow(1000000));
    return v;
  };
  seedRandomWith(12345);
  const std::vector<int> fixed = draws();
  {
    coretest::EnvironmentVariable seed("VARDEX_SEED", std::string("12345"));
    seedRandom();
    EXPECT_EQ(draws(), fixed);
    // Seeding again must restart the sequence and not carry on after the 20 numbers just drawn.
    seedRandom();
    EXPECT_EQ(draws(), fixed);
  }
  // Not a whole number: the clock seeds the generator, not a number read from the text.
  struct Case {
    const char* text;
    unsigned long misread;
  };
  // The second member is the number that a lenient reader would take from the text, such as 12
  // from "12x" or 0 from "abc". The sequence of that seed is what must not appear.
  for (const Case& c : {Case{"abc", 0}, Case{"12x", 12}, Case{"", 0}, Case{"1.5", 1}}) {
    seedRandomWith(c.misread);
    const std::vector<int> misread = draws();
    coretest::EnvironmentVariable seed("VARDEX_SEED", std::string(c.text));
    seedRandom();
    // Two different seeds would hardly give the same 20 numbers below a million, so equality means
    // that the text was read as a number after all.
    EXPECT_NE(draws(), misread) << c.text;
  }
}
