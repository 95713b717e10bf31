/*
 * Checks how test-point multiplexers are spliced into a design table, by insertDftMux for one
 * named port and by placeDftMuxes for a random draw over st.uncontrFuPorts. The window supplies
 * probability and width as text, while the state holds the table, the counter behind the new names
 * and the list of placed ports. Expected tables are written out in full because the position of
 * each new row matters. Tests that draw at random seed the generator first. A TableEdits passed
 * along collects the changes, and undoTableEdits uses it to restore the table.
 */
#include <gtest/gtest.h>

#include "explore_test_support.h"
#include "fake_window.h"
#include "scan.h"
#include "testpoints.h"

using exploretest::rowsOf;
using exploretest::stateOf;

namespace {

// Edit10 is the probability in percent that placeDftMuxes draws with, and Edit11 the width written
// into the new ports. A direct insertDftMux call inserts even at probability 1.
FakeWindow windowWith(const std::string& probability, const std::string& width) {
  FakeWindow w;
  w.preset(Control::Edit10).text = probability;
  w.preset(Control::Edit11).text = width;
  return w;
}

}  // namespace

TEST(TestPoints, WorkedExampleAtAdderInput) {
  VardexState st = stateOf("ex1", {"CIR ex1 a(in,16) y(out,16)",
                                   "ITM R1(REG) d(in,16) q(out,16)",
                                   "ITM ADD1(ADD) a(in,16) b(in,16) q(out,16)",
                                   "ITM MUL1(MUL) a(in,16) b(in,16) q(out,16)",
                                   "LINK R1.q -> ADD1.a MUL1.b"});
  FakeWindow w = windowWith("1", "16");
  // ADD1.a leaves the fan-out of R1.q, which keeps MUL1.b. The multiplexer's q now drives ADD1.a,
  // its b input takes the old source R1.q, and a and sel hang on two new circuit ports. The item
  // row goes before the first ITM row and the links go to the end.
  insertDftMux(st, w, "ADD1.a");
  EXPECT_EQ(st.dftMuxCount, 1);
  EXPECT_EQ(rowsOf(st.designTable),
            (std::vector<std::string>{
                "CIR ex1 a(in,16) y(out,16) dft_in1(in,16) dft_sel1(sel,1)",
                "ITM dft_mux1(MUX) a(in,16) b(in,16) sel(in,1) q(out,16)",
                "ITM R1(REG) d(in,16) q(out,16)",
                "ITM ADD1(ADD) a(in,16) b(in,16) q(out,16)",
                "ITM MUL1(MUL) a(in,16) b(in,16) q(out,16)",
                "LINK R1.q -> MUL1.b",
                "LINK dft_mux1.q -> ADD1.a",
                "LINK R1.q -> dft_mux1.b",
                "LINK ex1.dft_in1 -> dft_mux1.a",
                "LINK ex1.dft_sel1 -> dft_mux1.sel",
            }));
}

TEST(TestPoints, SoleDestinationLeavesEmptyTokensAndOutputSideMovesFanOut) {
  VardexState st = stateOf("c", {"CIR c x(in,8) y(out,8)",
                                 "ITM ADD1(ADD) a(in,8) b(in,8) q(out,8)",
                                 "LINK c.x -> ADD1.a",
                                 "LINK ADD1.q -> c.y"});
  FakeWindow w = windowWith("1", "8");
  st.dftMuxCount = 4;  // numbering goes on from the counter
  insertDftMux(st, w, "ADD1.a");
  // For a port that is a source, the existing row is renamed to start from dft_mux6.q, and a new
  // row feeds ADD1.q into dft_mux6.b.
  insertDftMux(st, w, "ADD1.q");
  const std::vector<std::string> expected = {
      "CIR c x(in,8) y(out,8) dft_in5(in,8) dft_sel5(sel,1) dft_in6(in,8) dft_sel6(sel,1)",
      "ITM dft_mux6(MUX) a(in,8) b(in,8) sel(in,1) q(out,8)",
      "ITM dft_mux5(MUX) a(in,8) b(in,8) sel(in,1) q(out,8)",
      "ITM ADD1(ADD) a(in,8) b(in,8) q(out,8)",
      "   ",  // the row that linked only ADD1.a: four empty tokens
      "LINK dft_mux6.q -> c.y",
      "LINK dft_mux5.q -> ADD1.a",
      "LINK c.x -> dft_mux5.b",
      "LINK c.dft_in5 -> dft_mux5.a",
      "LINK c.dft_sel5 -> dft_mux5.sel",
      "LINK ADD1.q -> dft_mux6.b",
      "LINK c.dft_in6 -> dft_mux6.a",
      "LINK c.dft_sel6 -> dft_mux6.sel",
  };
  EXPECT_EQ(rowsOf(st.designTable), expected);
  // The emptied row stays in the table with its four tokens. The joined text shows only the three
  // blanks between them, so the count is checked separately.
  EXPECT_EQ(st.designTable.tokenCount(4), 4);
  EXPECT_EQ(st.dftMuxCount, 6);
}

TEST(TestPoints, MiddleOfFanOutAndTwoCandidatesOnOneRow) {
  VardexState st = stateOf("c", {"CIR c s(in,4)",
                                 "ITM A(ADD) a(in,4) b(in,4) q(out,4)",
                                 "LINK c.s -> A.b A.a X.d"});
  FakeWindow w = windowWith("100", "4");
  // The candidates are worked through in this order, not in that of the link row: the row shrinks
  // first to "A.b X.d" and then to "X.d", and A.a gets number 1.
  st.uncontrFuPorts = {"A.a", "A.b"};
  seedRandomWith(1);
  placeDftMuxes(st, w);
  EXPECT_EQ(st.muxPorts, (std::vector<std::string>{"A.a", "A.b"}));
  EXPECT_EQ(rowsOf(st.designTable),
            (std::vector<std::string>{
                "CIR c s(in,4) dft_in1(in,4) dft_sel1(sel,1) dft_in2(in,4) dft_sel2(sel,1)",
                "ITM dft_mux2(MUX) a(in,4) b(in,4) sel(in,1) q(out,4)",
                "ITM dft_mux1(MUX) a(in,4) b(in,4) sel(in,1) q(out,4)",
                "ITM A(ADD) a(in,4) b(in,4) q(out,4)",
                "LINK c.s -> X.d",
                "LINK dft_mux1.q -> A.a",
                "LINK c.s -> dft_mux1.b",
                "LINK c.dft_in1 -> dft_mux1.a",
                "LINK c.dft_sel1 -> dft_mux1.sel",
                "LINK dft_mux2.q -> A.b",
                "LINK c.s -> dft_mux2.b",
                "LINK c.dft_in2 -> dft_mux2.a",
                "LINK c.dft_sel2 -> dft_mux2.sel",
            }));
}

TEST(TestPoints, PortWithoutLinksStillGetsItsMultiplexer) {
  VardexState st = stateOf("c", {"CIR c", "ITM A(ADD) a(in,4)"});
  FakeWindow w = windowWith("1", "x7");  // the width goes in as typed
  insertDftMux(st, w, "A.a");
  // No row names A.a, so there is no source to reroute, and the links from q and to b are left
  // out. The item, the two circuit ports and their links are added all the same.
  EXPECT_EQ(rowsOf(st.designTable),
            (std::vector<std::string>{"CIR c dft_in1(in,x7) dft_sel1(sel,1)",
                                      "ITM dft_mux1(MUX) a(in,x7) b(in,x7) sel(in,1) q(out,x7)",
                                      "ITM A(ADD) a(in,4)", "LINK c.dft_in1 -> dft_mux1.a",
                                      "LINK c.dft_sel1 -> dft_mux1.sel"}));
}

TEST(TestPoints, EmptyTableDoesNotBreak) {
  VardexState st;
  st.circuitName = "c";
  FakeWindow w = windowWith("1", "4");
  insertDftMux(st, w, "A.a");
  // The item row and the two links for a and sel; there is no CIR row to extend.
  EXPECT_EQ(st.designTable.rowCount(), 3);
}

TEST(TestPoints, ProbabilityZeroAndHundred) {
  const std::vector<std::string> design = {"CIR c i(in,8)",
                                           "ITM R(REG) d(in,8) q(out,8)",
                                           "ITM A(ADD) a(in,8) b(in,8) q(out,8)",
                                           "ITM M(MUL) a(in,8) b(in,8) q(out,8)",
                                           "LINK c.i -> A.a",
                                           "LINK R.q -> A.b M.a"};
  const std::vector<std::string> candidates = {"A.a", "A.b", "M.a"};
  struct Case {
    const char* probability;
    size_t placed;
  };
  // Values below 0 act like 0 and values above 100 like 100.
  for (const Case& c : {Case{"0", 0}, Case{"-5", 0}, Case{"100", 3}, Case{"250", 3}}) {
    VardexState st = stateOf("c", design);
    st.uncontrFuPorts = candidates;
    // Leftovers from an earlier placement: placeDftMuxes restarts the counter and the port list,
    // even when it places nothing.
    st.dftMuxCount = 9;
    st.muxPorts = {"old"};
    FakeWindow w = windowWith(c.probability, "8");
    seedRandomWith(2);
    placeDftMuxes(st, w);
    EXPECT_EQ(st.muxPorts.size(), c.placed) << c.probability;
    EXPECT_EQ(st.dftMuxCount, static_cast<int>(c.placed));
    if (c.placed == 0) {
      EXPECT_EQ(rowsOf(st.designTable), design);
      continue;
    }
    // At full probability each candidate is taken, in the order of the list. Each new item row
    // goes in front of the earlier ones, so number 3 ends up on top.
    EXPECT_EQ(st.muxPorts, candidates);
    // The item rows stand in reverse order before the design's first item row.
    EXPECT_EQ(st.designTable.token(1, 1), "dft_mux3(MUX)");
    EXPECT_EQ(st.designTable.token(2, 1), "dft_mux2(MUX)");
    EXPECT_EQ(st.designTable.token(3, 1), "dft_mux1(MUX)");
    EXPECT_EQ(st.designTable.token(4, 1), "R(REG)");
  }
}

TEST(TestPoints, DefaultProbabilityTakesAboutOneInHundred) {
  VardexState st = stateOf("c", {"CIR c", "ITM A(ADD) a(in,8)"});
  // The same port 5000 times: each entry is drawn separately, so about 50 are expected at 1
  // percent. The bounds 25 and 80 lie more than three standard deviations (about 7 each) away.
  st.uncontrFuPorts.assign(5000, "A.a");
  FakeWindow w = windowWith("1", "8");
  seedRandomWith(4);
  VardexState probe = st;
  placeDftMuxes(probe, w);
  EXPECT_GT(probe.muxPorts.size(), 25u);
  EXPECT_LT(probe.muxPorts.size(), 80u);
}

// The edits test-point insertion notes give the table back exactly when taken back, whatever
// was placed: two candidates on one link row, a sole destination, a port without links, and a
// port named like the multiplexer's own input.
TEST(TestPoints, NotedEditsTakeTheTableBackExactly) {
  // One link row stands above the item rows, so inserting items shifts the later link rows but not
  // this one. Undoing has to get both cases right.
  const std::vector<std::string> design = {"CIR c i(in,8) y(out,8)",
                                           "LINK R.q -> A.b M.a",
                                           "ITM R(REG) d(in,8) q(out,8)",
                                           "ITM A(ADD) a(in,8) b(in,8) q(out,8)",
                                           "ITM M(MUL) a(in,8) b(in,8) q(out,8)",
                                           "LINK c.i -> A.a",
                                           "LINK A.q -> c.y R.d",
                                           "LINK M.q -> dft_mux1.b"};
  // With six candidates at 50 percent, nothing is placed in about 1 of 64 rounds, some 3 of the
  // 200, so the bound of 150 below leaves ample room.
  FakeWindow w = windowWith("50", "8");
  seedRandomWith(6);
  int placedSome = 0;
  for (int i = 0; i < 200; ++i) {
    VardexState st = stateOf("c", design);
    st.uncontrFuPorts = {"A.a", "A.b", "M.a", "M.b", "A.q", "dft_mux1.b"};
    const DesignTable before = st.designTable;
    TableEdits edits;
    placeDftMuxes(st, w, &edits);
    if (!st.muxPorts.empty()) {
      ++placedSome;
      // Makes sure there was a change to undo; otherwise the comparison below would prove nothing.
      ASSERT_NE(st.designTable, before);
    }
    // Undoing also empties the notes, as the check at the end of the loop shows.
    undoTableEdits(st.designTable, edits);
    ASSERT_EQ(st.designTable, before) << "placement #" << i;
    EXPECT_TRUE(edits.empty());
  }
  EXPECT_GT(placedSome, 150);

  // Nothing to take back on an empty table either.
  VardexState empty;
  empty.circuitName = "c";
  TableEdits edits;
  insertDftMux(empty, w, "A.a", &edits);
  // The three rows added to the empty table must all go again.
  undoTableEdits(empty.designTable, edits);
  EXPECT_EQ(empty.designTable, DesignTable());
}
