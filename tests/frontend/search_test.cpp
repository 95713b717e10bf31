/*
 * Checks the random search from its arithmetic up to complete runs. Plain tests pin number texts,
 * area and pin counts, overheads, fitness and the log record; the RandomSearchTest cases then call
 * randomSearch against a shell script standing in for the engine. That script reads the design the
 * search writes and leaves its figures in c.par, so a test picks the scores by picking the script.
 * Results are read back from the fake window's recorded calls, the two log files and the state. A
 * fixture test sets up its engine script and window controls and opens the logs before it
 * searches.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

#include "core_test_support.h"
#include "explore_test_support.h"
#include "fake_window.h"
#include "scan.h"
#include "search.h"
#include "test_support.h"

using exploretest::rowsOf;
using exploretest::stateOf;
using testsupport::readFile;
using testsupport::splitLines;
using testsupport::writeFile;

namespace {

// Picks the recorded window calls that begin with prefix and returns what follows it, in call
// order. With "setText Edit" the call "setText Edit2 0" comes back as "2 0". Searching backwards
// from position 0 can match at the very start only, so a prefix later in a call does not count.
std::vector<std::string> callsStartingWith(const FakeWindow& w, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& call : w.calls)
    if (call.rfind(prefix, 0) == 0) out.push_back(call.substr(prefix.size()));
  return out;
}

// A design with one register (so every scan layout is "R") and one adder.
const std::vector<std::string> DESIGN = {"CIR c x(in,8) y(out,8)",
                                         "ITM R(REG) d(in,8) q(out,8)",
                                         "ITM A(ADD) a(in,8) b(in,8) q(out,8)",
                                         "LINK c.x -> A.a A.b",
                                         "LINK A.q -> R.d",
                                         "LINK R.q -> c.y"};

// Runs randomSearch in a fresh directory with a fake engine and fixed time stamps.
class RandomSearchTest : public ::testing::Test {
 protected:
  // The base figures come from the unmodified design, since overheads are measured against them:
  // area 68 + 56 = 124 and pins 8 + 8 = 16. Window defaults are set here so that a test overrides
  // just the controls it is about, and the fixed seed and stamp make runs repeatable.
  RandomSearchTest() : cwd(dir.path()), engine("MORVEL", dir.file("engine")) {
    setTimeStampSource([] { return TimeStamp{"D", "T"}; });
    presetDefaults(w);
    st = stateOf("c", DESIGN);
    st.baseArea = designArea(st.designTable);
    st.baseNPIOs = designNPIOs(st.designTable);
    st.registerNames = {"R"};
    seedRandomWith(1);
  }
  // The time stamp source is global, so it is put back here; otherwise later tests would go on
  // reading "D, T".
  ~RandomSearchTest() override {
    closeLogs();
    setTimeStampSource(nullptr);
  }

  // An engine whose testability is the number of lines of the design it is given, in 1/1000.
  void lineCountEngine() {
    // The script counts the lines of the file passed as its first argument and pads the count to
    // three digits, so 14 lines become 0.014. This ties the score to the design actually written
    // and holds for designs below 1000 lines.
    coretest::writeFakeEngine(dir.file("engine"),
                              "n=$(wc -l < \"$1\")\n"
                              "printf \"'' 42 0.%03d 75.0 60.0 0.000 0.000 0.000 \" \"$n\" > c.par\n");
  }
  // An engine that gives the testabilities of the list in turn; "fail" ends it without results.
  void sequenceEngine(const std::vector<std::string>& values) {
    // One value per line goes to tst.txt, and the script keeps its number of starts in the file
    // count, so start n reads line n. The count lives in the test's directory and carries on
    // across several randomSearch calls; the list therefore needs a value for every expected
    // start.
    std::string list;
    for (const std::string& v : values) list += v + "\n";
    writeFile(dir.file("tst.txt"), list);
    coretest::writeFakeEngine(dir.file("engine"),
                              "n=$(cat count 2>/dev/null || echo 0); n=$((n+1)); echo $n > count\n"
                              "t=$(sed -n \"${n}p\" tst.txt)\n"
                              "[ \"$t\" = fail ] && exit 1\n"
                              "printf \"'' 42 %s 75.0 60.0 0.000 0.000 0.000 \" \"$t\" > c.par\n");
  }

  // Append mode keeps what is already in a log, and the test owns both files until closeLogs.
  void openLogs() {
    logs.all = std::fopen(dir.file("all.txt").c_str(), "a");
    logs.best = std::fopen(dir.file("best.txt").c_str(), "a");
  }
  // Resetting the struct drops the closed pointers, so that a later call cannot close the same
  // file twice.
  void closeLogs() {
    if (logs.all) std::fclose(logs.all);
    if (logs.best) std::fclose(logs.best);
    logs = SearchLogs();
  }
  // The log is still open, so buffered text has to be flushed before the file is read back by
  // name. The logs must have been opened first.
  std::string allLog() {
    std::fflush(logs.all);
    return readFile(dir.file("all.txt"));
  }
  std::string bestLog() {
    std::fflush(logs.best);
    return readFile(dir.file("best.txt"));
  }

  // Declaration order matters: cwd and engine are built from dir, so dir comes first and, as
  // members are destroyed in reverse, goes after both of them.
  testsupport::TempDir dir;
  testsupport::WorkingDirectory cwd;
  coretest::EnvironmentVariable engine;
  FakeWindow w;
  VardexState st;
  SearchLogs logs;
};

}  // namespace

TEST(SearchNumbers, NumFormIsShortestWithFifteenDigits) {
  // A locale with a decimal comma must not change any of the texts.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // A later setlocale call may overwrite the text behind the returned pointer, so the name is
  // copied before the locale changes.
  std::string saved = previous ? previous : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // Fifteen significant digits hide binary rounding: 0.1 + 0.2 gives "0.3". Trailing zeros go as
  // well, so 19.0476190476190 is written as "19.047619047619".
  const std::pair<double, const char*> cases[] = {
      {10, "10"},          {4.8, "4.8"},   {12.345, "12.345"},       {0.1 + 0.2, "0.3"},
      {1e20, "1e+20"},     {0, "0"},       {-2.5, "-2.5"},           {1.0 / 3, "0.333333333333333"},
      {19.047619047619047, "19.047619047619"}, {1e-7, "1e-07"}};
  for (const auto& [x, text] : cases) EXPECT_EQ(Num(x), text);
  EXPECT_EQ(fixed6(0.412), "0.412000");
  EXPECT_EQ(fixed6(19.047619047619047), "19.047619");
  EXPECT_EQ(fixed6(-1.5), "-1.500000");
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(SearchMeasures, AreaAndPrimaryPortBits) {
  DesignTable table = exploretest::tableOf({
      "CIR c a(in,8) b(in,16) s(sel,1) clk(clk,1) z(out,12)",
      "ITM A(ADD) a(in,8)", "ITM S(SUB)", "ITM M(MUL)", "ITM D(DIV)", "ITM C(COMP)",
      "ITM R(REG) d(in,8)", "ITM X(MUX)", "ITM Q(SREG)", "LINK A.q -> R.d",
      "CIR other p(in,3) weird(in) w(in,x)"});
  // One ITM row per weight, 982 in total. Port tokens such as a(in,8) and the LINK row add
  // nothing.
  EXPECT_EQ(designArea(table), 68 + 76 + 298 + 298 + 68 + 56 + 30 + 88);
  // Ports without a whole-number width count 0; every circuit row counts.
  EXPECT_EQ(designNPIOs(table), 8 + 16 + 1 + 1 + 12 + 3);
  EXPECT_EQ(designArea(DesignTable()), 0);
  EXPECT_EQ(designNPIOs(DesignTable()), 0);
}

// A token with several markers weighs as the first of ADD, SUB, MUL, DIV, COMP, REG, MUX, SREG
// it contains, wherever in the token it stands.
TEST(SearchMeasures, TokenWithSeveralMarkersWeighsAsTheFirstInOrder) {
  struct Case {
    const char* token;
    int weight;
  };
  // The parentheses belong to the marker. "X(SREG)" weighs 88 and not 56 because "(REG)" does not
  // occur in it, while "(S(REG)" does contain it and weighs 56. An unclosed "X(REG" matches
  // nothing.
  const Case cases[] = {
      {"X(MUX)(ADD)", 68},  {"X(SREG)(REG)", 56}, {"X(SREG)", 88},     {"X(SREG)(MUX)", 30},
      {"X(DIV)(SUB)", 76},  {"A(COMP)(MUL)", 298}, {"((REG)", 56},     {"(S(REG)", 56},
      {"X(REG", 0},         {"X(SRE)", 0},         {"(MUL)x(in,8)", 298}, {"q(out,8)", 0},
      {"(", 0},             {"X(ADD)(ADD)", 68},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(designArea(exploretest::tableOf({std::string("ITM ") + c.token})), c.weight)
        << c.token;
  }
}

TEST(SearchMeasures, OverheadsAndFitness) {
  EXPECT_NEAR(overheadPercent(500, 420), 19.047619047619, 1e-9);
  EXPECT_DOUBLE_EQ(overheadPercent(17, 16), 6.25);
  // A base of 0 yields an overhead of 0 whatever the new value, so no division by zero reaches the
  // fitness.
  EXPECT_DOUBLE_EQ(overheadPercent(17, 0), 0.0);
  EXPECT_DOUBLE_EQ(overheadPercent(0, 0), 0.0);
  // Each overhead is scored by its distance from its target: 9.047619 for the area and 1.45 for
  // the pins, so 0.412 / (1.09047619 * 1.0145) = 0.372417.
  EXPECT_EQ(fixed6(fitnessOf(0.412, 10, overheadPercent(500, 420), 4.8, overheadPercent(17, 16))),
            "0.372417");
  // Missing a target from below costs as much as missing it from above.
  EXPECT_DOUBLE_EQ(fitnessOf(0.5, 10, 0, 4.8, 4.8), fitnessOf(0.5, 10, 20, 4.8, 4.8));
}

TEST(SearchRecord, WorkedExampleLine) {
  ModificationRecord rec;
  rec.layoutText = "R3R1";
  rec.tst = 0.412;
  rec.areaOverhead = overheadPercent(500, 420);
  rec.pinOverhead = overheadPercent(17, 16);
  rec.fitness = fitnessOf(rec.tst, 10, rec.areaOverhead, 4.8, rec.pinOverhead);
  rec.run = 0;
  rec.gen = 4;
  rec.total = 4;
  rec.cRatio = 75;
  rec.oRatio = 62.5;
  rec.chains = 1;
  rec.sregs = 2;
  rec.stamp = TimeStamp{"2024-05-01", "13:45:07"};
  EXPECT_EQ(recordLine(rec),
            "---> R3R1 (tst: 0.412000, fit: 0.372417, run#: 0, iteration: 4, total: 4) aOver: "
            "19.047619 pOver: 6.250000 cRatio: 75.000000 oRatio: 62.500000, #scan_chains: 1, "
            "#scan_regs: 2, DFT muxes placed at: ---(Time-stamp: 2024-05-01, 13:45:07)\n");
  // Each port is followed by a blank, whereas the "---" for an empty list stands directly against
  // the parenthesis. Only the tail from "#scan_regs" on is compared, so clearing the layout does
  // not affect this check.
  rec.muxPorts = {"ADD_1.a", "MUL_2.b"};
  rec.layoutText.clear();
  EXPECT_EQ(recordLine(rec).substr(recordLine(rec).find("#scan_regs")),
            "#scan_regs: 2, DFT muxes placed at: ADD_1.a MUL_2.b (Time-stamp: 2024-05-01, "
            "13:45:07)\n");
  // Register names are joined without a separator; the "." entry is kept as it stands.
  EXPECT_EQ(layoutText({"R1", "R2", ".", "R5"}), "R1R2.R5");
}

TEST(SearchClock, TimeStampHasShortDateAndTime) {
  // Selects the real clock explicitly, so the test does not depend on which ones ran before. As
  // the value varies, just lengths and separators are checked.
  setTimeStampSource(nullptr);
  TimeStamp stamp = currentTimeStamp();
  ASSERT_EQ(stamp.date.size(), 10u);
  EXPECT_EQ(stamp.date[4], '-');
  EXPECT_EQ(stamp.date[7], '-');
  ASSERT_EQ(stamp.time.size(), 8u);
  EXPECT_EQ(stamp.time[2], ':');
  EXPECT_EQ(stamp.time[5], ':');
}

// Scan and a test point in every modification: the written design, the scores, the record,
// the lines in both memos, and the table as opened afterwards.
TEST_F(RandomSearchTest, ScanAndTestPointModification) {
  lineCountEngine();
  w.preset(Control::CheckBox1).checked = true;
  w.preset(Control::CheckBox2).checked = true;
  w.preset(Control::CheckBox4).checked = true;
  w.preset(Control::Edit3).text = "2";
  w.preset(Control::Edit10).text = "100";
  st.uncontrFuPorts = {"A.a"};
  // Copied before the search, which changes the table for each modification and has to give it
  // back as it was opened.
  const DesignTable opened = st.designTable;
  openLogs();
  ASSERT_TRUE(randomSearch(st, w, logs, 0));

  EXPECT_EQ(st.designTable, opened);
  // The last modified design stays on disk after the table is restored. Its 14 lines are what the
  // engine script turns into testability 0.014.
  EXPECT_EQ(readFile(dir.file("c.mod")),
            "CIR c x(in,8) y(out,8) SCAN_IN0(in,1) SCAN_OUT0(out,1) SCAN_MODE(sel,1) "
            "dft_in1(in,16) dft_sel1(sel,1)\n"
            "ITM dft_mux1(MUX) a(in,16) b(in,16) sel(in,1) q(out,16)\n"
            "ITM R(SREG) d(in,8) q(out,8) SCAN_IN(in,1) SCAN_MODE(sel,1) SCAN_OUT(out,1)\n"
            "ITM A(ADD) a(in,8) b(in,8) q(out,8)\n"
            "LINK c.x -> A.b\n"
            "LINK A.q -> R.d\n"
            "LINK R.q -> c.y\n"
            "LINK c.SCAN_MODE -> R.SCAN_MODE\n"
            "LINK c.SCAN_IN0 -> R.SCAN_IN\n"
            "LINK R.SCAN_OUT -> c.SCAN_OUT0\n"
            "LINK dft_mux1.q -> A.a\n"
            "LINK c.x -> dft_mux1.b\n"
            "LINK c.dft_in1 -> dft_mux1.a\n"
            "LINK c.dft_sel1 -> dft_mux1.sel\n");
  // Also serves as the format string for both records, so it may hold no percent sign besides the
  // two %d. The area goes from 124 to 68 + 88 + 30 = 186, 50 % more; the pins go from 16 to 36
  // with three scan ports, the 16-bit test input and its select, 125 % more.
  const std::string record =
      "---> R (tst: 0.014000, fit: 0.004541, run#: 0, iteration: %d, total: %d) aOver: "
      "50.000000 pOver: 125.000000 cRatio: 75.000000 oRatio: 60.000000, #scan_chains: 1, "
      "#scan_regs: 1, DFT muxes placed at: A.a (Time-stamp: D, T)\n";
  char first[400];
  char second[400];
  std::snprintf(first, sizeof first, record.c_str(), 0, 0);
  std::snprintf(second, sizeof second, record.c_str(), 1, 1);
  // The second modification is as fit as the first: the search log only.
  EXPECT_EQ(allLog(), std::string("Random search over circuit c\n") + first + second);
  EXPECT_EQ(bestLog(), std::string("Random search over circuit c\n") + first);
  EXPECT_EQ(w.lines(Control::Memo2),
            (std::vector<std::string>{
                "---> R (F: 0.00454, T: 0.014, Ao: 50.0 %, Po: 125.0 %, candidate 1)",
                "No. scan chains: 1, No. scan registers: 1, No. dft-muxes: 1",
                "Dft-muxes placed at:", "A.a"}));
  // The aOver and pOver of the first line are the engine's own figures, 0.000 from the script; the
  // overheads the search computes follow in the other two lines.
  const std::vector<std::string> modification = {
      "T: 0.014, nnodes: 42, conRatio: 75.0, obsRatio: 60.0, aOver: 0.000, pOver: 0.000",
      "Design area is: 186 (overhead: 50 %)",
      "Original_design nPIOs is: 36 (overhead: 125 %)"};
  std::vector<std::string> memo1 = {"Random search started...",
                                    "Design constraints reflected during exploration",
                                    "---> Modification number: 0"};
  memo1.insert(memo1.end(), modification.begin(), modification.end());
  memo1.push_back("---> Modification number: 1");
  memo1.insert(memo1.end(), modification.begin(), modification.end());
  memo1.push_back("Random search finished...");
  EXPECT_EQ(w.lines(Control::Memo1), memo1);
  // The overheads miss the targets 10 and 4.8 by 40 and 120.2, which gives the divisors 1.4 and
  // 2.202.
  EXPECT_DOUBLE_EQ(st.bestFit, 0.014 / (1.4 * 2.202));
  EXPECT_EQ(st.muxPorts, std::vector<std::string>{"A.a"});
  EXPECT_GE(w.repaints, 2);
}

// New bests extend the run by their generation; an equal fitness is no new best.
TEST_F(RandomSearchTest, NewBestsExtendTheRun) {
  // The best at generation 5 lengthens the run from 10 to 10 + 5 = 15 candidates, and the equal
  // 0.6 at generation 7 adds nothing. Twenty values are enough for all 15 starts.
  std::vector<std::string> values(20, "0.1");
  values[0] = "0.5";
  values[5] = "0.6";
  values[7] = "0.6";
  sequenceEngine(values);
  w.preset(Control::CheckBox4).checked = true;
  openLogs();
  ASSERT_TRUE(randomSearch(st, w, logs, 0));

  const std::vector<std::string> all = splitLines(allLog());
  ASSERT_EQ(all.size(), 1u + 15u);  // gens 0 to 14
  EXPECT_EQ(all[0], "Random search over circuit c");
  EXPECT_EQ(all[15],
            "--->  (tst: 0.100000, fit: 0.086745, run#: 0, iteration: 14, total: 14) aOver: "
            "0.000000 pOver: 0.000000 cRatio: 75.000000 oRatio: 60.000000, #scan_chains: 0, "
            "#scan_regs: 0, DFT muxes placed at: ---(Time-stamp: D, T)");
  const std::vector<std::string> best = splitLines(bestLog());
  ASSERT_EQ(best.size(), 3u);
  // Entry 0 is the header, so generation g stands at g + 1: the bests of generations 0 and 5 are
  // entries 1 and 6.
  EXPECT_EQ(best[1], all[1]);
  EXPECT_EQ(best[2], all[6]);
  EXPECT_EQ(w.lines(Control::Memo2),
            (std::vector<std::string>{
                "---> no scan (F: 0.434, T: 0.5, Ao: 0.0 %, Po: 0.0 %, candidate 1)",
                "No. scan chains: 0, No. scan registers: 0, No. dft-muxes: 0",
                "---> no scan (F: 0.52, T: 0.6, Ao: 0.0 %, Po: 0.0 %, candidate 6)",
                "No. scan chains: 0, No. scan registers: 0, No. dft-muxes: 0"}));
  // The status counts against the run's current length and says why it grew.
  const std::vector<std::string> status = callsStartingWith(w, "setText StatusBar1 ");
  // Entry 0 is the start message, so candidate n is entry n. Candidate 6 still reads "of 10"
  // because its status is set before its score extends the run.
  EXPECT_EQ(status.at(6), "Candidate 6 of 10");
  EXPECT_EQ(status.at(7), "Candidate 7 of 15 (extended by new bests)");
  EXPECT_EQ(status.at(15), "Candidate 15 of 15 (extended by new bests)");
  // The bar goes back when the run grows: 50 % of 10, then 6 of 15.
  EXPECT_EQ(w.progressHistory.at(5), 50);
  EXPECT_EQ(w.progressHistory.at(6), 40);
  EXPECT_EQ(w.text(Control::Edit2), "10");
  EXPECT_EQ(w.text(Control::Edit4), "4.8");
}

TEST_F(RandomSearchTest, ProgressAndStatusOverTwoRuns) {
  sequenceEngine(std::vector<std::string>(20, "0.25"));
  w.preset(Control::Edit5).text = "2";
  openLogs();
  ASSERT_TRUE(randomSearch(st, w, logs, 0));
  ASSERT_TRUE(randomSearch(st, w, logs, 1));
  std::vector<int> expected;
  // Progress counts the candidates finished over both runs: generation g of run r gives (10 * r +
  // g) * 100 / 20. The second run thus goes on from 50, and the last value is 95, set before the
  // final candidate.
  for (int p = 0; p < 100; p += 5) expected.push_back(p);
  EXPECT_EQ(w.progressHistory, expected);
  std::vector<std::string> status = {"Random search started..."};
  for (int gen = 0; gen < 10; ++gen)
    status.push_back("Candidate " + std::to_string(gen + 1) + " of 10, run 1 of 2");
  status.push_back("Random search finished...");
  status.push_back("Random search started...");
  for (int gen = 0; gen < 10; ++gen)
    status.push_back("Candidate " + std::to_string(gen + 1) + " of 10, run 2 of 2");
  status.push_back("Random search finished...");
  EXPECT_EQ(callsStartingWith(w, "setText StatusBar1 "), status);
  // Constraints off: nothing but the run headers in the logs, nothing in Memo2.
  EXPECT_EQ(allLog(), "Random search over circuit c\nRandom search over circuit c\n");
  EXPECT_EQ(bestLog(), allLog());
  EXPECT_TRUE(w.lines(Control::Memo2).empty());
  EXPECT_EQ(w.lines(Control::Memo1)[1], "Design constraints ignored during exploration");
}

TEST_F(RandomSearchTest, TotalOverheadObjectiveZeroesTargetsUntilTheEnd) {
  sequenceEngine({"0.5"});
  w.preset(Control::CheckBox4).checked = true;
  w.preset(Control::CheckBox5).checked = true;
  w.preset(Control::CheckBox8).checked = true;  // auto-search: the run header names the targets
  w.preset(Control::Edit3).text = "1";
  w.preset(Control::Edit2).text = "5";
  w.preset(Control::Edit4).text = "7.5";
  openLogs();
  ASSERT_TRUE(randomSearch(st, w, logs, 0));
  // Both targets are set to 0 for the search and afterwards to the defaults 10 and 4.8, not to the
  // 5 and 7.5 entered. The log header still names the entered values, and with no overhead against
  // targets of 0 the fitness equals the testability, 0.5.
  EXPECT_EQ(callsStartingWith(w, "setText Edit"),
            (std::vector<std::string>{"2 0", "4 0", "2 10", "4 4.8"}));
  EXPECT_EQ(allLog(),
            "\t\tRandom search over circuit c (AO-constraint: 5.000000, PO-constraint: 7.500000)\n"
            "--->  (tst: 0.500000, fit: 0.500000, run#: 0, iteration: 0, total: 0) aOver: "
            "0.000000 pOver: 0.000000 cRatio: 75.000000 oRatio: 60.000000, #scan_chains: 0, "
            "#scan_regs: 0, DFT muxes placed at: ---(Time-stamp: D, T)\n");
}

TEST_F(RandomSearchTest, ScanWithoutRegistersCarriesNoLayout) {
  sequenceEngine({"0.5"});
  st.registerNames.clear();
  st.scanLayout = {"R"};  // left from an earlier search
  w.preset(Control::CheckBox1).checked = true;
  w.preset(Control::CheckBox4).checked = true;
  w.preset(Control::Edit3).text = "1";
  openLogs();
  ASSERT_TRUE(randomSearch(st, w, logs, 0));
  // With scan chosen but no registers to place, the leftover layout must be emptied, or the record
  // would report a chain the design does not have.
  EXPECT_TRUE(st.scanLayout.empty());
  EXPECT_EQ(rowsOf(st.designTable), DESIGN);
  EXPECT_NE(allLog().find("--->  (tst: 0.500000"), std::string::npos);
  EXPECT_NE(allLog().find("#scan_chains: 0, #scan_regs: 0,"), std::string::npos);
}

TEST_F(RandomSearchTest, BaseOfZeroGivesNoOverhead) {
  sequenceEngine({"0.5"});
  st.baseArea = 0;
  st.baseNPIOs = 0;
  w.preset(Control::CheckBox1).checked = true;
  w.preset(Control::Edit3).text = "1";
  openLogs();
  ASSERT_TRUE(randomSearch(st, w, logs, 0));
  const std::vector<std::string>& memo1 = w.lines(Control::Memo1);
  // Counted from the end, where the last line is the finish message. Scanning R gives 68 + 88 =
  // 156 and 16 + 3 = 19 pins, yet both overheads read 0 because their bases are 0.
  EXPECT_EQ(memo1[memo1.size() - 3], "Design area is: 156 (overhead: 0 %)");
  EXPECT_EQ(memo1[memo1.size() - 2], "Original_design nPIOs is: 19 (overhead: 0 %)");
}

TEST_F(RandomSearchTest, EngineFailureStopsWithTableRestored) {
  sequenceEngine({"0.5", "0.6", "fail"});
  w.preset(Control::CheckBox1).checked = true;
  w.preset(Control::CheckBox4).checked = true;
  const DesignTable opened = st.designTable;
  openLogs();
  EXPECT_FALSE(randomSearch(st, w, logs, 0));
  EXPECT_EQ(st.designTable, opened);
  EXPECT_EQ(splitLines(allLog()).size(), 3u);  // header and the two records before the failure
  // Three starts show that the search ended at the failing candidate, without trying it again or
  // going on to the next.
  EXPECT_EQ(readFile(dir.file("count")), "3\n");
  EXPECT_FALSE(w.lines(Control::Memo2).empty());
  EXPECT_NE(w.lines(Control::Memo2).back().find("c.mod"), std::string::npos);
  EXPECT_NE(callsStartingWith(w, "setText StatusBar1 ").back(), "Random search finished...");
}

// Every candidate is analysed in the window's analysis mode, passed in the engine's
// environment; vardex's own setting does not reach it.
TEST_F(RandomSearchTest, EveryCandidateRunsInTheChosenAnalysisMode) {
  coretest::writeFakeEngine(dir.file("engine"),
                            "echo \"$MORVEL_ANALYSIS\" >> modes.txt\n"
                            "printf \"'' 42 0.500 75.0 60.0 0.000 0.000 0.000 \" > c.par\n");
  // Gives the test process a different mode, so an engine that merely inherited the environment
  // would write "seed" into modes.txt.
  coretest::EnvironmentVariable inherited("MORVEL_ANALYSIS", std::string("seed"));
  w.preset(Control::CheckBox1).checked = true;
  w.preset(Control::Edit3).text = "3";
  w.preset(Control::AnalysisBox).text = "sequential";
  openLogs();
  ASSERT_TRUE(randomSearch(st, w, logs, 0));
  EXPECT_EQ(readFile(dir.file("modes.txt")), "sequential\nsequential\nsequential\n");
}
