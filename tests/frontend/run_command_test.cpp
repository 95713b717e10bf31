// The Run command end to end: the real engine analyses every modification in a fresh directory,
// with a fixed VARDEX_SEED and fixed time stamps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "core_test_support.h"
#include "design_io.h"
#include "engine_runner.h"
#include "fake_window.h"
#include "run_command.h"
#include "scan.h"
#include "search.h"
#include "summaries.h"
#include "test_support.h"

using testsupport::listFiles;
using testsupport::readFile;
using testsupport::splitLines;
using testsupport::writeFile;

namespace {

// Three registers, an adder with an unconnected input and a multiplier: area 534, 17 port bits.
const char* const SMALL_DESIGN =
    "CIR d a(in,8) clk(clk,1) z(out,8)\n"
    "ITM R1(REG) d(in,8) c(clk,1) q(out,8)\n"
    "ITM R2(REG) d(in,8) c(clk,1) q(out,8)\n"
    "ITM R3(REG) d(in,8) c(clk,1) q(out,8)\n"
    "ITM ADD1(ADD) i1(in,8) i2(in,8) o(out,8)\n"
    "ITM MUL1(MUL) i1(in,8) i2(in,8) o(out,8)\n"
    "LINK d.a -> R1.d ADD1.i1\n"
    "LINK R1.q -> R2.d\n"
    "LINK d.clk -> R1.c R2.c R3.c\n"
    "LINK R2.q -> MUL1.i1\n"
    "LINK ADD1.o -> R3.d\n"
    "LINK R3.q -> MUL1.i2\n"
    "LINK MUL1.o -> d.z\n";
// The design is small enough to count by hand. The pin total comes straight from the CIR line: a
// has 8 bits, clk 1 and z 8, so 8 + 1 + 8 = 17.
constexpr int BASE_AREA = 534;
constexpr int BASE_PINS = 17;

// One record line of a log, taken apart.
struct Record {
  // The fitness and both overheads stay as text, so tests can compare them digit for digit with a
  // string built by fixed6. The testability is a number because the expected fitness is calculated
  // from it.
  std::string line;
  std::string layout;
  double tst = 0;
  std::string fit;
  long run = 0, iteration = 0, total = 0;
  std::string aOver, pOver;
  long chains = 0, regs = 0;
  std::string muxes;
};

// Matches the whole line, so headers, time stamps and separators return false and leave rec as it
// was. The layout group may be empty, since a design without scan chains logs two spaces after the
// arrow. The two ratios are checked for form but not captured. The pattern also demands the fixed
// stamp "D, T", so it works only while the fixture's time stamp source is installed.
bool parseRecord(const std::string& line, Record& rec) {
  static const std::regex pattern(
      "---> (\\S*) \\(tst: ([0-9.]+), fit: ([0-9.]+), run#: (\\d+), iteration: (\\d+), "
      "total: (\\d+)\\) aOver: (-?[0-9.]+) pOver: (-?[0-9.]+) cRatio: [0-9.]+ oRatio: "
      "[0-9.]+, #scan_chains: (\\d+), #scan_regs: (\\d+), DFT muxes placed at: (.*)"
      "\\(Time-stamp: D, T\\)");
  std::smatch m;
  if (!std::regex_match(line, m, pattern)) return false;
  rec.line = line;
  rec.layout = m[1];
  rec.tst = std::strtod(m[2].str().c_str(), nullptr);
  rec.fit = m[3];
  rec.run = std::stol(m[4]);
  rec.iteration = std::stol(m[5]);
  rec.total = std::stol(m[6]);
  rec.aOver = m[7];
  rec.pOver = m[8];
  rec.chains = std::stol(m[9]);
  rec.regs = std::stol(m[10]);
  rec.muxes = m[11];
  return true;
}

// Each test starts from a design that is already read and analysed, inside its own directory,
// which is what runCommand expects to find. Because setup can fail, the outcome is kept in opened
// and each test asserts it first.
class RunCommandTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, not the order written here: the directory
  // must exist before cwd enters it, and the engine and seed variables must be set before the
  // constructor body runs.
  RunCommandTest()
      : cwd(dir.path()), engine("MORVEL", std::string(MORVEL_PATH)), seed("VARDEX_SEED", "2024") {
    setTimeStampSource([] { return TimeStamp{"D", "T"}; });
    // Has to come after the seed member has set VARDEX_SEED, so that the layouts drawn repeat from
    // one test run to the next.
    seedRandom();
    writeFile(dir.file("small.cir"), SMALL_DESIGN);
    presetDefaults(w);
    st.inputFileName = "small.cir";
    opened = readDesign(st, w, st.inputFileName);
    collectRegisters(st);
    collectFUs(st);
    // Short-circuiting skips the analysis when the design could not be read. On success it fills
    // st.parResult, the unmodified design's testability and ratios, which later tests use as their
    // expected values.
    opened = opened && findTest(st, w);
    // Opening the design has already written to the window. Dropping those calls and lines lets
    // tests compare the memos and the call list with what runCommand alone produced.
    w.calls.clear();
    w.preset(Control::Memo1).lines.clear();
    w.preset(Control::Memo2).lines.clear();
  }
  // The time stamp source is shared by the whole process, so it is reset here to keep the fixed
  // stamp out of tests that do not use this fixture.
  ~RunCommandTest() override { setTimeStampSource(nullptr); }

  std::string allLog() { return readFile(dir.file("d_seach_all.txt")); }
  std::string bestLog() { return readFile(dir.file("d_search_best.txt")); }

  // The scores a record must carry for its scan layout and testability, at targets ao and po.
  static double expectedFitness(const Record& rec, double ao, double po) {
    // Each scanned register adds 32 to the area. With one register the area goes from 534 to 566,
    // about 6 % overhead.
    double aOver = overheadPercent(BASE_AREA + 32 * static_cast<int>(rec.regs), BASE_AREA);
    // Each chain costs two pins, and one more is shared by all chains. One chain gives 17 + 3 = 20
    // pins and two give 22. Without chains the shared pin is not needed either, so the overhead
    // must be 0.
    double pOver = overheadPercent(BASE_PINS + (rec.chains ? 2 * static_cast<int>(rec.chains) + 1 : 0),
                                   BASE_PINS);
    return fitnessOf(rec.tst, ao, aOver, po, pOver);
  }

  // Declared before cwd so that it is destroyed after it; the working directory object never
  // outlives the directory it refers to.
  testsupport::TempDir dir;
  testsupport::WorkingDirectory cwd;
  coretest::EnvironmentVariable engine;
  coretest::EnvironmentVariable seed;
  FakeWindow w;
  VardexState st;
  bool opened = false;
};

// The records of one block of a log: the lines between its run header and its time stamp.
std::vector<Record> recordsOf(const std::vector<std::string>& lines, size_t from, size_t to) {
  std::vector<Record> out;
  for (size_t i = from; i < to; ++i) {
    Record rec;
    // A line that does not parse is reported but still adds a default record, so the index of each
    // record keeps matching its position in the log.
    EXPECT_TRUE(parseRecord(lines[i], rec)) << lines[i];
    out.push_back(rec);
  }
  return out;
}

}  // namespace

TEST_F(RunCommandTest, DefaultsWithConstraintsReflected) {
  ASSERT_TRUE(opened);
  ASSERT_EQ(st.registerNames, (std::vector<std::string>{"R1", "R2", "R3"}));
  // CheckBox1 turns on the scan technique, and CheckBox4 makes the search take the overhead
  // targets into account.
  w.preset(Control::CheckBox1).checked = true;
  w.preset(Control::CheckBox4).checked = true;
  // The search modifies the design for every candidate, so this copy shows that the opened design
  // is put back afterwards.
  const DesignTable before = st.designTable;
  runCommand(st, w);

  EXPECT_EQ(st.designTable, before);
  EXPECT_EQ(st.baseArea, BASE_AREA);
  EXPECT_EQ(st.baseNPIOs, BASE_PINS);
  const std::vector<std::string> all = splitLines(allLog());
  // Four header lines, at least ten records and two closing lines make 16. This is an ASSERT
  // because the lines below index into the vector.
  ASSERT_GE(all.size(), 16u);
  EXPECT_EQ(all[0], "Started on D, T");
  EXPECT_EQ(all[1], "Random search over circuit d (aOver constraint: 10.0, pOver constraint: 4.8)");
  EXPECT_EQ(all[2], "#############");
  EXPECT_EQ(all[3], "Random search over circuit d");
  EXPECT_EQ(all[all.size() - 2], "Time-stamp: D, T");
  EXPECT_EQ(all.back(), "--------");
  const std::vector<Record> records = recordsOf(all, 4, all.size() - 2);

  // Every record is consistent with its layout; the run is extended by each new best's gen.
  double best = 0;
  // The search starts with ten iterations and grows by the index of each new best. Bests at 0, 3
  // and 7 would give 10 + 0 + 3 + 7 = 20 records. The loop below replays this rule and compares
  // the sum with the length of the log.
  long G = 10;
  std::vector<std::string> bestLines;
  std::string bestText;
  // The layout as the message area shows it: "R2R1.R3" is "R2, R1; R3".
  auto display = [](const std::string& layout) {
    std::string text;
    for (std::size_t i = 0; i < layout.size(); ++i) {
      if (layout[i] == '.') {
        text += "; ";
      } else {
        // Every register name in this design starts with R and has no other R in it, so an R marks
        // the start of a name. It needs a comma unless it opens a chain.
        if (layout[i] == 'R' && i > 0 && layout[i - 1] != '.') text += ", ";
        text += layout[i];
      }
    }
    return text;
  };
  std::vector<std::string> memo2 = {"---> Evolution of best results for 'd' circuit",
                                    "(design constraints reflected:",
                                    "searching best-testable DFT-organization",
                                    "fulfilling given constraints)"};
  for (size_t i = 0; i < records.size(); ++i) {
    const Record& rec = records[i];
    EXPECT_EQ(rec.run, 0);
    // With a single repetition the iteration within the run and the running total are the same
    // number, both counted from 0.
    EXPECT_EQ(rec.iteration, static_cast<long>(i));
    EXPECT_EQ(rec.total, static_cast<long>(i));
    long regs = 0;
    long breaks = 0;
    // Both counters are updated through the comma operator. Chains are separated by dots, so
    // "R2R1.R3" has three registers and one break, hence two chains.
    for (char c : rec.layout) regs += c == 'R', breaks += c == '.';
    EXPECT_EQ(rec.regs, regs);
    // This holds only for a layout that is not empty, so it also checks that each candidate scans
    // at least one register.
    EXPECT_EQ(rec.chains, breaks + 1);
    EXPECT_EQ(rec.muxes, "---");
    EXPECT_GT(rec.tst, 0.0);
    double fitness = expectedFitness(rec, 10, 4.8);
    // The search scores the engine's full-precision testability; the record shows six decimals.
    EXPECT_NEAR(textToNumber(rec.fit), fitness, 2e-6) << rec.line;
    // The area overhead depends on whole numbers only, not on the engine's result, so it can be
    // compared exactly as text.
    EXPECT_EQ(rec.aOver, fixed6(overheadPercent(BASE_AREA + 32 * static_cast<int>(regs), BASE_AREA)));
    // The comparison is strict: a candidate that only equals the best is not logged as an
    // improvement and does not extend the run.
    if (fitness > best) {
      best = fitness;
      G += static_cast<long>(i);
      bestLines.push_back(rec.line);
      // The message area counts candidates from 1 while the log counts iterations from 0, hence i
      // + 1.
      bestText = display(rec.layout) + " (F: " + scoreText(fitness) + ", T: " + scoreText(rec.tst) +
                 ", Ao: " + percentText(overheadPercent(BASE_AREA + 32 * static_cast<int>(regs), BASE_AREA)) +
                 " %, Po: " + percentText(overheadPercent(BASE_PINS + 2 * static_cast<int>(rec.chains) + 1, BASE_PINS)) +
                 " %, candidate " + std::to_string(i + 1) + ")";
      memo2.push_back("---> " + bestText);
      memo2.push_back("No. scan chains: " + std::to_string(rec.chains) +
                      ", No. scan registers: " + std::to_string(regs) + ", No. dft-muxes: 0");
    }
  }
  EXPECT_EQ(static_cast<long>(records.size()), G);
  EXPECT_NEAR(st.bestFit, best, 2e-6);
  memo2.push_back("Best of " + std::to_string(records.size()) + " candidates: " + bestText);
  EXPECT_EQ(w.lines(Control::Memo2), memo2);

  std::string expectedBest =
      "Started on D, T\n"
      "Random search over circuit d (aOver constraint: 10.0, pOver constraint: 4.8)\n"
      "#############\n"
      "Random search over circuit d\n";
  // The best log has the same frame as the full log but holds only the records that raised the
  // best fitness, in the order they were found.
  for (const std::string& line : bestLines) expectedBest += line + "\n";
  expectedBest += "Time-stamp: D, T\n--------\n";
  EXPECT_EQ(bestLog(), expectedBest);

  // The last modification's design is left behind; the engine agrees with its record.
  ASSERT_TRUE(testsupport::fileExists(dir.file("d.mod")));
  // The engine is started below with the circuit name "d", so the modified design is copied to a
  // file of that name. It belongs to the last candidate tried, which need not be the best one, so
  // the result is compared with the last record.
  std::filesystem::copy_file(dir.file("d.mod"), dir.file("d"));
  {
    // The search ran the seed's analysis (the window names no mode).
    coretest::EnvironmentVariable seedAnalysis("MORVEL_ANALYSIS", std::nullopt);
    testsupport::runProgram(MORVEL_PATH, {"d", "-n", "0", "-1"}, dir.path());
  }
  double tst = 0;
  ASSERT_TRUE(readJsonTestability("d", tst));
  EXPECT_EQ(fixed6(tst), fixed6(records.back().tst));

  const std::vector<std::string>& memo1 = w.lines(Control::Memo1);
  EXPECT_EQ(memo1[0], "Original_design area is: 534");
  EXPECT_EQ(memo1[1], "Original_design nPIOs is: 17");
  EXPECT_EQ(w.text(Control::Edit2), "10");
  EXPECT_EQ(w.text(Control::Edit4), "4.8");
  // The first thing the command does to the window is clear Memo2, so results of an earlier search
  // do not mix with the new ones.
  EXPECT_EQ(w.calls.front(), "clearLines Memo2");
}

// Auto-search without DFT techniques: every modification is the design as opened, so the
// logs are known line by line.
TEST_F(RunCommandTest, AutoSearchStepsThroughEighteenSettings) {
  ASSERT_TRUE(opened);
  w.preset(Control::CheckBox4).checked = true;
  w.preset(Control::CheckBox8).checked = true;
  // One iteration per setting. A new best at index 0 extends the run by 0, so each setting logs
  // exactly one record.
  w.preset(Control::Edit3).text = "1";
  const double tst = st.parResult.tst;
  const std::string cRatio = fixed6(textToNumber(st.parResult.conRatio));
  const std::string oRatio = fixed6(textToNumber(st.parResult.obsRatio));
  runCommand(st, w);

  std::string header = "Started on D, T\nRandom search over circuit d\n#############\n";
  std::string all = header;
  std::string best = header;
  std::vector<std::string> pairs;
  std::vector<std::string> memo2Settings;
  // Area targets 5, 10 and 15 form the outer loop and pin targets 5 to 30 the inner one: 3 * 6 =
  // 18 settings, with the pin target changing fastest.
  for (int ao = 5; ao <= 15; ao += 5) {
    for (int po = 5; po <= 30; po += 5) {
      pairs.push_back(std::to_string(ao) + "," + std::to_string(po));
      memo2Settings.push_back("ao: " + std::to_string(ao) + ", po: " + std::to_string(po));
      std::string block = "\t### Change of parameters: AO, PO ###\n"
                          "\t\tRandom search over circuit d (AO-constraint: " + fixed6(ao) +
                          ", PO-constraint: " + fixed6(po) + ")\n";
      std::string record = "--->  (tst: " + fixed6(tst) + ", fit: " +
                           fixed6(tst / ((1 + 0.01 * ao) * (1 + 0.01 * po))) +
                           ", run#: 0, iteration: 0, total: 0) aOver: 0.000000 pOver: 0.000000 "
                           "cRatio: " + cRatio + " oRatio: " + oRatio +
                           ", #scan_chains: 0, #scan_regs: 0, DFT muxes placed at: ---"
                           "(Time-stamp: D, T)\n";
      all += block + record + "Time-stamp: D, T\n";
      // Only the first setting, with the smallest targets, gives a new best.
      best += block + (ao == 5 && po == 5 ? record : "") + "Time-stamp: D, T\n";
    }
  }
  // Each setting closes with its own time stamp, but the dashes that end the command are written
  // once, after the last setting.
  all += "--------\n";
  best += "--------\n";
  EXPECT_EQ(allLog(), all);
  EXPECT_EQ(bestLog(), best);

  // Before each setting the target fields show its pair.
  std::vector<std::string> shown;
  std::string area;
  std::string pin;
  // Replays the recorded window calls in order, keeping the latest text of both target fields and
  // sampling the pair whenever a setting's separator line appears. The prefix "setText Edit2 " is
  // 14 characters long, so substr(14) yields the value.
  for (const std::string& call : w.calls) {
    if (call.rfind("setText Edit2 ", 0) == 0) area = call.substr(14);
    if (call.rfind("setText Edit4 ", 0) == 0) pin = call.substr(14);
    if (call == "appendLine Memo2 -----------") shown.push_back(area + "," + pin);
  }
  EXPECT_EQ(shown, pairs);
  std::vector<std::string> settings;
  for (const std::string& line : w.lines(Control::Memo2))
    if (line.rfind("ao: ", 0) == 0) settings.push_back(line);
  EXPECT_EQ(settings, memo2Settings);
  // The last setting was 15 and 30, so these values show that the fields return to the defaults
  // once the search is over.
  EXPECT_EQ(w.text(Control::Edit2), "10");
  EXPECT_EQ(w.text(Control::Edit4), "4.8");
}

// Every repetition of a setting searches at the setting's targets, not at the defaults that
// the end of the previous run put back into the fields.
TEST_F(RunCommandTest, RepetitionsKeepTheTargetsOfTheirSetting) {
  ASSERT_TRUE(opened);
  w.preset(Control::CheckBox4).checked = true;
  w.preset(Control::Edit3).text = "1";
  // Two repetitions of one iteration each, without any DFT technique, so both records describe the
  // same design and can differ only through the targets used.
  w.preset(Control::Edit5).text = "2";
  w.preset(Control::Edit2).text = "20";
  w.preset(Control::Edit4).text = "0";
  runCommand(st, w);
  const std::vector<std::string> all = splitLines(allLog());
  // With targets 20 and 0 and no overhead, the divisor is 1.20 * 1.00.
  const std::string fit = fixed6(st.parResult.tst / 1.2);
  std::vector<std::string> fits;
  for (const std::string& line : all) {
    Record rec;
    if (parseRecord(line, rec)) fits.push_back(rec.fit);
  }
  EXPECT_EQ(fits, (std::vector<std::string>{fit, fit}));

  w.preset(Control::CheckBox8).checked = true;
  // End values equal to the first step leave a single setting, 5 and 5, which is still repeated
  // twice.
  w.preset(Control::Edit8).text = "5";
  w.preset(Control::Edit9).text = "5";
  runCommand(st, w);
  const std::vector<std::string> lines = splitLines(allLog());
  ASSERT_GE(lines.size(), 8u);
  // The second command appends to the same log, so its part is read from the end: the parameter
  // heading, then header, record and time stamp for each of the two repetitions, then the closing
  // dashes.
  const std::vector<std::string> block(lines.end() - 8, lines.end());
  EXPECT_EQ(block[0], "\t### Change of parameters: AO, PO ###");
  EXPECT_EQ(block[1], "\t\tRandom search over circuit d (AO-constraint: 5.000000, PO-constraint: 5.000000)");
  EXPECT_EQ(block[4], block[1]);
  Record first;
  Record second;
  ASSERT_TRUE(parseRecord(block[2], first));
  ASSERT_TRUE(parseRecord(block[5], second));
  // If the second repetition had taken the restored defaults 10 and 4.8, its divisor would be 1.10
  // * 1.048 instead of 1.1025 and the two fitness texts would differ.
  EXPECT_EQ(first.fit, fixed6(st.parResult.tst / (1.05 * 1.05)));
  EXPECT_EQ(second.fit, first.fit);
}

TEST_F(RunCommandTest, NoRunsGiveTheHeaderBlockOnly) {
  ASSERT_TRUE(opened);
  struct Case {
    const char* name;
    bool autoSearch;
    Control field;
    const char* text;
    const char* description;
  };
  // Both cases are valid settings that leave nothing to search. In the second the first area
  // target would be 5, already past the end value 3, so the loop over settings never starts.
  const Case cases[] = {
      {"repetitions 0", false, Control::Edit5, "0",
       " (aOver constraint: 10.0, pOver constraint: 4.8)"},
      {"AO-end below AO-step", true, Control::Edit8, "3", ""},
  };
  for (const Case& c : cases) {
    testsupport::TempDir run;
    writeFile(run.file("small.cir"), SMALL_DESIGN);
    // Each case gets its own directory because the logs are appended to; otherwise the second case
    // would also see the lines of the first.
    testsupport::WorkingDirectory inRun(run.path());
    FakeWindow win;
    presetDefaults(win);
    win.preset(Control::CheckBox4).checked = true;
    win.preset(Control::CheckBox8).checked = c.autoSearch;
    win.preset(c.field).text = c.text;
    runCommand(st, win);
    const std::string expected = std::string("Started on D, T\nRandom search over circuit d") +
                                 c.description + "\n#############\n--------\n";
    EXPECT_EQ(readFile(run.file("d_seach_all.txt")), expected) << c.name;
    EXPECT_EQ(readFile(run.file("d_search_best.txt")), expected) << c.name;
    // The listing has no d.mod, which shows that no modified design was written when there was no
    // candidate to try.
    EXPECT_EQ(listFiles(run.path()),
              (std::vector<std::string>{"d_seach_all.txt", "d_search_best.txt", "small.cir"}))
        << c.name;
    EXPECT_EQ(win.lines(Control::Memo2),
              (std::vector<std::string>{"---> Evolution of best results for 'd' circuit",
                                        "(design constraints reflected:",
                                        "searching best-testable DFT-organization",
                                        "fulfilling given constraints)", "No candidate was scored"}));
  }
}

TEST_F(RunCommandTest, ConstraintDescriptions) {
  ASSERT_TRUE(opened);
  struct Case {
    bool reflect, total, area, pin;
    const char* description;
  };
  // In the first case reflection is off, so the ticked total objective has no effect on the text.
  // In the last one two objectives are ticked and their descriptions appear one after the other.
  const Case cases[] = {
      {false, true, false, false, " (design constraints off, searching best testable modification)"},
      {true, true, false, false, " (maximal testability at minimal total overhead)"},
      {true, false, true, true,
       " (maximal testability at minimal area overhead) (maximal testability at minimal pin "
       "overhead)"},
  };
  for (const Case& c : cases) {
    testsupport::TempDir run;
    testsupport::WorkingDirectory inRun(run.path());
    FakeWindow win;
    presetDefaults(win);
    // Zero repetitions still write the header, which is all this test needs, so the engine has no
    // candidate to analyse.
    win.preset(Control::Edit5).text = "0";
    win.preset(Control::CheckBox4).checked = c.reflect;
    win.preset(Control::CheckBox5).checked = c.total;
    win.preset(Control::CheckBox6).checked = c.area;
    win.preset(Control::CheckBox7).checked = c.pin;
    runCommand(st, win);
    EXPECT_EQ(splitLines(readFile(run.file("d_seach_all.txt")))[1],
              std::string("Random search over circuit d") + c.description);
    EXPECT_EQ(win.lines(Control::Memo2)[1],
              c.reflect ? "(design constraints reflected:" : "(design constraints ignored:");
  }
}

TEST_F(RunCommandTest, TwoRunCommandsWithoutReopening) {
  ASSERT_TRUE(opened);
  w.preset(Control::CheckBox1).checked = true;
  w.preset(Control::CheckBox4).checked = true;
  w.preset(Control::Edit3).text = "4";
  runCommand(st, w);
  // The best fitness stays in the state between commands, so the second search starts from this
  // value and can only keep or raise it.
  const double firstBest = st.bestFit;
  runCommand(st, w);
  EXPECT_GE(st.bestFit, firstBest);

  for (const std::string& log : {allLog(), bestLog()}) {
    const std::vector<std::string> lines = splitLines(log);
    int blocks = 0;
    int ends = 0;
    for (const std::string& line : lines) blocks += line == "Started on D, T", ends += line == "--------";
    EXPECT_EQ(blocks, 2);
    EXPECT_EQ(ends, 2);
  }
  // The second block of the best log holds only records above every earlier best.
  const std::vector<std::string> best = splitLines(bestLog());
  size_t second = 0;
  for (size_t i = 1; i < best.size(); ++i)
    if (best[i] == "Started on D, T") second = i;
  double earlier = 0;
  for (size_t i = 0; i < best.size(); ++i) {
    Record rec;
    if (!parseRecord(best[i], rec)) continue;
    double fitness = expectedFitness(rec, 10, 4.8);
    // The second command may find nothing better, and then its block has no records and this check
    // is not reached.
    if (i > second) {
      EXPECT_GT(fitness, firstBest) << best[i];
    }
    EXPECT_GT(fitness, earlier) << best[i];
    earlier = fitness;
  }
}

TEST_F(RunCommandTest, BadSettingsRefuseToStart) {
  ASSERT_TRUE(opened);
  struct Case {
    Control field;
    const char* text;
    Control box;  // ticked for the case (CheckBox3 has no meaning here)
    const char* message;
  };
  // Each case ticks the box that makes its field matter: the mux probability counts only with
  // CheckBox2, and the steps and ends only with CheckBox8. The number must fill the whole field,
  // so "10,0" and "1%" fail, and so does "1e999", which is beyond the range of a double.
  const Case cases[] = {
      {Control::Edit3, "ten", Control::CheckBox3,
       "Cannot start the search: '# iterations' must be a whole number (it is 'ten')"},
      {Control::Edit5, "1.5", Control::CheckBox3,
       "Cannot start the search: '# repetitions' must be a whole number (it is '1.5')"},
      {Control::Edit2, "10,0", Control::CheckBox3,
       "Cannot start the search: 'Area overhead (%)' must be a number (it is '10,0')"},
      {Control::Edit4, "", Control::CheckBox3,
       "Cannot start the search: 'Pin overhead (%)' must be a number (it is '')"},
      {Control::Edit4, "1e999", Control::CheckBox3,
       "Cannot start the search: 'Pin overhead (%)' must be a number (it is '1e999')"},
      {Control::Edit10, "1%", Control::CheckBox2,
       "Cannot start the search: 'dft-mux prob.' must be a whole number (it is '1%')"},
      {Control::Edit7, "0", Control::CheckBox8,
       "Cannot start the search: 'AO-step (%)' must be greater than 0 (it is '0')"},
      {Control::Edit6, "-5", Control::CheckBox8,
       "Cannot start the search: 'PO-step (%)' must be greater than 0 (it is '-5')"},
      {Control::Edit9, "x", Control::CheckBox8,
       "Cannot start the search: 'PO-end (%)' must be a number (it is 'x')"},
      {Control::Edit7, "1e-300", Control::CheckBox8,
       "Cannot start the search: 'AO-step (%)' is too small to reach 'AO-end (%)'"},
  };
  const std::vector<std::string> files = listFiles(dir.path());
  for (const Case& c : cases) {
    FakeWindow win;
    presetDefaults(win);
    win.preset(Control::Memo2).lines = {"earlier results"};
    win.preset(c.field).text = c.text;
    win.preset(c.box).checked = true;
    runCommand(st, win);
    // Settings are checked before the window is cleared, so a refused start keeps the earlier
    // results and adds its message below them.
    EXPECT_EQ(win.lines(Control::Memo2), (std::vector<std::string>{"earlier results", c.message}));
    EXPECT_EQ(win.text(Control::StatusBar1), c.message);
    // No log is created or extended by a refused start.
    EXPECT_EQ(listFiles(dir.path()), files) << c.message;
  }
  // A target that an objective or auto-search overwrites is not read as typed.
  FakeWindow win;
  presetDefaults(win);
  win.preset(Control::Edit5).text = "0";
  win.preset(Control::Edit2).text = "n/a";
  // The minimal area objective sets the area target itself, so the "n/a" typed in Edit2 must not
  // block the start. The log's existence shows that the command went ahead.
  win.preset(Control::CheckBox6).checked = true;
  runCommand(st, win);
  EXPECT_TRUE(testsupport::fileExists(dir.file("d_seach_all.txt")));
}

TEST(RunCommand, RefusesWithoutAnOpenDesign) {
  testsupport::TempDir dir;
  testsupport::WorkingDirectory cwd(dir.path());
  FakeWindow w;
  presetDefaults(w);
  // A fresh state that no design was ever read into, which is why this test does not use the
  // fixture.
  VardexState st;
  runCommand(st, w);
  EXPECT_EQ(w.lines(Control::Memo2),
            std::vector<std::string>{"Cannot start the search: no design is open"});
  EXPECT_TRUE(listFiles(dir.path()).empty());
}

TEST_F(RunCommandTest, LogThatCannotBeOpenedRefusesToStart) {
  ASSERT_TRUE(opened);
  // A directory with the log's name makes opening it as a file fail. It is created before the
  // listing is taken, so it counts among the files expected afterwards.
  std::filesystem::create_directory(dir.file("d_search_best.txt"));
  const std::vector<std::string> files = listFiles(dir.path());
  runCommand(st, w);
  EXPECT_EQ(w.lines(Control::Memo2),
            std::vector<std::string>{"Cannot start the search: the log 'd_search_best.txt' "
                                     "cannot be opened for appending"});
  // The search log it had opened first is not left behind.
  EXPECT_EQ(listFiles(dir.path()), files);
}

TEST_F(RunCommandTest, EngineFailureStopsTheCommandCleanly) {
  ASSERT_TRUE(opened);
  // Replaces the engine only after the fixture has analysed the design with the real one, so the
  // failure hits the first candidate of the search and not the setup.
  coretest::EnvironmentVariable broken(
      "MORVEL", coretest::writeFakeEngine(dir.file("broken"), "exit 1\n"));
  w.preset(Control::CheckBox1).checked = true;
  w.preset(Control::CheckBox4).checked = true;
  const DesignTable before = st.designTable;
  runCommand(st, w);
  // The modified design must be undone on the failure path too, not only after a complete search.
  EXPECT_EQ(st.designTable, before);
  // The logs stop after the search header: no record, no time stamp and no closing dashes. Header
  // lines written before the failure are kept.
  const std::string expected =
      "Started on D, T\n"
      "Random search over circuit d (aOver constraint: 10.0, pOver constraint: 4.8)\n"
      "#############\n"
      "Random search over circuit d\n";
  EXPECT_EQ(allLog(), expected);
  EXPECT_EQ(bestLog(), expected);
  const std::vector<std::string>& memo2 = w.lines(Control::Memo2);
  ASSERT_GE(memo2.size(), 3u);
  EXPECT_EQ(memo2[memo2.size() - 2],
            "Random search stopped: the modified design 'd.mod' could not be evaluated; the logs "
            "keep what was written so far");
  EXPECT_EQ(memo2.back(), "No candidate was scored");
  // The line before the two closing messages carries the details of the failure. Only the file
  // name in it is checked, not its wording.
  EXPECT_NE(memo2[memo2.size() - 3].find("d.mod"), std::string::npos);
  EXPECT_EQ(w.text(Control::StatusBar1), "Random search stopped...");
}

TEST(DeveloperTest, WritesTheDesignBeforeAndAfterATestPointAtAdd12) {
  testsupport::TempDir dir;
  testsupport::WorkingDirectory cwd(dir.path());
  coretest::EnvironmentVariable engine("MORVEL", std::string(MORVEL_PATH));
  const std::string design =
      "CIR t a(in,4) b(in,4) z(out,4)\n"
      "ITM ADD_12(ADD) a(in,4) b(in,4) q(out,4)\n"
      "LINK t.a -> ADD_12.a\n"
      "LINK t.b -> ADD_12.b\n"
      "LINK ADD_12.q -> t.z\n";
  writeFile(dir.file("t.cir"), design);
  FakeWindow w;
  presetDefaults(w);
  VardexState st;
  st.inputFileName = "t.cir";
  ASSERT_TRUE(readDesign(st, w, st.inputFileName));
  collectFUs(st);
  const DesignTable opened = st.designTable;
  // A count left over from other work. The expected file below still names the mux dft_mux1, so
  // the numbering must not continue from 7.
  st.dftMuxCount = 7;
  developerTest(st, w);
  EXPECT_EQ(readFile(dir.file("1.txt")), design);
  // The mux is put into the path to ADD_12.a: t.a now feeds its b input and its output drives the
  // adder. The replaced link leaves a blank line in its place, while the new links go to the end.
  // The mux data ports are 16 bits wide although the adder's are 4.
  EXPECT_EQ(readFile(dir.file("2.txt")),
            "CIR t a(in,4) b(in,4) z(out,4) dft_in1(in,16) dft_sel1(sel,1)\n"
            "ITM dft_mux1(MUX) a(in,16) b(in,16) sel(in,1) q(out,16)\n"
            "ITM ADD_12(ADD) a(in,4) b(in,4) q(out,4)\n"
            "   \n"
            "LINK t.b -> ADD_12.b\n"
            "LINK ADD_12.q -> t.z\n"
            "LINK dft_mux1.q -> ADD_12.a\n"
            "LINK t.a -> dft_mux1.b\n"
            "LINK t.dft_in1 -> dft_mux1.a\n"
            "LINK t.dft_sel1 -> dft_mux1.sel\n");
  // The open design is left as it was.
  EXPECT_EQ(st.designTable, opened);
  EXPECT_TRUE(testsupport::fileExists(dir.file("t.txt")));
}
