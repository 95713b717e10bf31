// faultcov end to end: real Yosys runs on a small design of our own, in a temporary folder;
// the summary, every output file, pattern files read back, scan layouts from an engine result
// file, and every way a run can fail.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testsupport::listFiles;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::runProgram;
using testsupport::TempDir;
using testsupport::writeFile;

// Fixtures are read from the source tree through FAULTCOV_FIXTURES_DIR, so a test gets its own
// copy to work on and leaves the original alone.
std::string fixture(const std::string& name) { return readFile(std::string(FAULTCOV_FIXTURES_DIR) + "/" + name); }

// The program runs with the test's folder as its working directory, so the bare file names in
// args, inputs and outputs alike, mean files in that folder. The null argument stands for no text
// on standard input.
RunResult faultcov(const TempDir& dir, const std::vector<std::string>& args) {
  return runProgram(FAULTCOV_PATH, args, dir.path(), nullptr, "faultcov");
}

// The time line varies from run to run.
std::string withoutTimes(const std::string& text) {
  // The part [^)]* takes whatever follows the synthesis time inside the parentheses, so a line
  // that lists further times there also becomes "time: T".
  std::string s = std::regex_replace(text, std::regex("time: [0-9.]+ s \\(synthesis [0-9.]+ s[^)]*\\)"), "time: T");
  // The optional group keeps the word before "seconds", so "atpg_seconds": 0.02 becomes
  // "atpg_seconds": T and plain "seconds" works too. The number may have an exponent, such as
  // 4e-05. Only times are masked; a changed count still fails the comparison.
  return std::regex_replace(s, std::regex("\"([a-z]+_)?seconds\": [0-9.e-]+"), "\"$1seconds\": T");
}

// Gates, flip-flops and fault totals are fixed here because scanning does not change them for this
// design. Coverage is detected over collapsed faults, not over the total: 78 of 88 gives 88.64.
// The argument detected carries the whole rest of its line, and tests carries the cycle count as
// well.
std::string summary(const char* scanned, const char* detected, const char* coverage, const char* tests) {
  return std::string("design: pair (top module pair)\n"
                     "gates: 16 (NOT 2, AND 1, ANDNOT 4, MUX 9)\n") +
         "flip-flops: " + scanned + " of 4\n" + "faults: 102 total, 88 collapsed\n" + "detected: " + detected + "\n" +
         "coverage: " + coverage + "%\n" + "tests: " + tests + "\n" + "time: T\n";
}

// One folder with the design for every test that only reads it.
class Faultcov : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each TEST_F, so each test starts with a folder that
  // holds only pair.v, and file names can be used again in another test.
  void SetUp() override { writeFile(dir.file("pair.v"), fixture("pair.v")); }
  TempDir dir;
};

// Runs the same 20 random tests' worth of work under different options and compares the whole
// output. The expected numbers depend on the default seed and on how Yosys maps pair.v to gates,
// so a change in either shows up here as changed counts rather than as an error.
TEST_F(Faultcov, SummaryUnderNoPartialAndFullScan) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // Cycles are tests times capture cycles, plus one for the initialisation that --reset asks for:
  // 20 x 1 + 1 = 21, with --capture 3 it is 20 x 3 + 1 = 61, and without --reset just 20. Loading
  // the scanned registers is not counted, so full scan also gives 21.
  const Case cases[] = {
      {{"--reset", "rst=1"}, summary("0 scanned", "78, possibly detected: 0, undetected: 10", "88.64", "20, cycles: 21")},
      {{"--reset", "rst=1", "--scan-all"}, summary("4 scanned", "79, possibly detected: 0, undetected: 9", "89.77", "20, cycles: 21")},
      {{"--reset", "rst=1", "--scan", "held", "--capture", "3"},
       summary("2 scanned", "79, possibly detected: 0, undetected: 9", "89.77", "20, cycles: 61")},
      // Counting never enabled: the counter and everything behind it stays untested.
      {{"--reset", "rst=1", "--hold", "en=0"}, summary("0 scanned", "29, possibly detected: 0, undetected: 59", "32.95", "20, cycles: 21")},
      // Without the initialisation the random resets still bring the registers out of x.
      {{}, summary("0 scanned", "51, possibly detected: 0, undetected: 37", "57.95", "20, cycles: 20")},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // The options added here also give the case without options a first argument, so args[0] below
    // is valid for every case.
    args.insert(args.end(), {"--tests", "20", "pair.v"});
    RunResult r = faultcov(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(withoutTimes(r.out), c.expected) << args[0];
  }
  // Without an output option a run leaves nothing behind in its working folder, temporary files
  // included.
  EXPECT_EQ(listFiles(dir.path()), std::vector<std::string>{"pair.v"});
}

const char* const kPatterns = R"(inputs rst en load
scan count[0] count[1]
I 100
T 00
C 011
T 00
C 011
T 01
C 001
T 00
C 000
T 01
C 001
T 00
C 010
T 01
C 001
T 11
C 001
)";

// Compared as text after withoutTimes, so key order, indentation and rounding are all part of the
// check; with T in place of the times it is not valid JSON and can't be parsed. The curve is
// cumulative and sampled at 1, 2, 4 and 8 tests; its last point repeats the totals, 61 of 88 being
// 69.32.
const char* const kJson = R"({
  "format_version": 1,
  "design": "pair",
  "top_module": "pair",
  "gates": {
    "total": 16,
    "BUF": 0,
    "NOT": 2,
    "AND": 1,
    "NAND": 0,
    "OR": 0,
    "NOR": 0,
    "XOR": 0,
    "XNOR": 0,
    "ANDNOT": 4,
    "ORNOT": 0,
    "MUX": 9
  },
  "flip_flops": {
    "total": 4,
    "scanned": 2
  },
  "faults": {
    "total": 102,
    "collapsed": 88,
    "detected": 61,
    "possibly_detected": 0,
    "undetected": 27
  },
  "coverage": 69.32,
  "tests": 8,
  "cycles": 9,
  "seconds": T,
  "synthesis_seconds": T,
  "curve": [
    {
      "tests": 1,
      "detected": 27,
      "coverage": 30.68
    },
    {
      "tests": 2,
      "detected": 31,
      "coverage": 35.23
    },
    {
      "tests": 4,
      "detected": 52,
      "coverage": 59.09
    },
    {
      "tests": 8,
      "detected": 61,
      "coverage": 69.32
    }
  ]
}
)";

// Every fault line: a site, the value, the status and the first test (of at most lastTest).
void expectFaultLines(const std::string& text, int count, int lastTest = 8) {
  // An ASSERT in a helper returns from the helper only: the calling test goes on after a failure
  // here, with the failure recorded.
  std::vector<std::string> lines = testsupport::splitLines(text);
  ASSERT_EQ(static_cast<int>(lines.size()), count);
  // Group 4 is the test number after DT and group 5 the one after PD; group 2 is the pin letter
  // inside the site. Adding a group before them moves these numbers, which the lines below rely
  // on.
  const std::regex line("(n[0-9]+|\\S+/(A|B|S|D)) sa[01] (DT ([0-9]+)|PD ([0-9]+)|UD -)");
  for (const auto& l : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    const std::string test = m[4].matched ? m[4].str() : m[5].str();
    // A UD line matches neither number group, so test is empty and must not reach std::stoi, which
    // would throw.
    if (!test.empty()) {
      EXPECT_TRUE(std::stoi(test) >= 1 && std::stoi(test) <= lastTest) << l;
    }
  }
}

// Each scanned bit <register>[i] names bit i of the netlist's net <register>, which is the Q of
// a flip-flop.
void expectScanBitsInNetlist(const std::string& netlistText, const std::vector<std::string>& scanBits) {
  // Works on the netlist JSON as Yosys lays it out, where each bit of a net is a number shared by
  // everything connected to it. The helper collects the numbers on the flip-flops' Q pins and then
  // checks that each named scan bit has one of them.
  nlohmann::json netlist = nlohmann::json::parse(netlistText);
  const auto& module = netlist["modules"]["pair"];
  std::set<int> flipFlopOutputs;
  for (const auto& cell : module["cells"])
    if (cell["type"] == "$_DFF_P_") flipFlopOutputs.insert(cell["connections"]["Q"][0].get<int>());
  // For count[1] the regex gives the net name count and the index 1, and the index is used
  // directly on the net's list of bits, which starts at bit 0.
  for (const auto& bit : scanBits) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(bit, m, std::regex("(\\w+)\\[([0-9]+)\\]"))) << bit;
    // Must come before the lookup below: module is a const reference, and nlohmann's operator[] on
    // a const object does not handle a missing key.
    ASSERT_TRUE(module["netnames"].contains(m[1].str())) << bit;
    int q = module["netnames"][m[1].str()]["bits"][std::stoi(m[2].str())].get<int>();
    EXPECT_TRUE(flipFlopOutputs.count(q)) << bit;
  }
}

// Checks each output file of one run, then uses that run as the reference for two others: a replay
// of its pattern file and a repeat on eight threads. The first run is pinned to one thread so that
// the reference does not depend on the machine.
TEST_F(Faultcov, WritesNetlistPatternsFaultsAndJson) {
  RunResult r = faultcov(dir, {"--tests", "8", "--reset", "rst=1", "--scan", "count", "--json", "r.json", "--write-faults",
                               "f.txt", "--write-patterns", "p.txt", "--write-netlist", "n.json", "--threads", "1", "pair.v"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(withoutTimes(r.out), summary("2 scanned", "61, possibly detected: 0, undetected: 27", "69.32", "8, cycles: 9"));
  EXPECT_EQ(readFile(dir.file("p.txt")), kPatterns);
  EXPECT_EQ(withoutTimes(readFile(dir.file("r.json"))), kJson);
  // Kept as read from the first run, since both later runs compare their own fault files with it.
  // The 88 lines are one for each collapsed fault.
  const std::string faults = readFile(dir.file("f.txt"));
  expectFaultLines(faults, 88);
  expectScanBitsInNetlist(readFile(dir.file("n.json")), {"count[0]", "count[1]"});

  // The same tests read back, and the same run on eight threads, give the same faults.
  r = faultcov(dir, {"--scan", "count", "--patterns", "p.txt", "--write-faults", "f2.txt", "pair.v"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(withoutTimes(r.out), summary("2 scanned", "61, possibly detected: 0, undetected: 27", "69.32", "8, cycles: 9"));
  EXPECT_EQ(readFile(dir.file("f2.txt")), faults);
  r = faultcov(dir, {"--tests", "8", "--reset", "rst=1", "--scan", "count", "--threads", "8", "--write-faults", "f8.txt",
                     "--json", "r8.json", "pair.v"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir.file("f8.txt")), faults);
  EXPECT_EQ(withoutTimes(readFile(dir.file("r8.json"))), kJson);
}

// Like summary, but coverage is passed as complete lines, because a run with --atpg prints two of
// them, fault coverage and test coverage.
std::string atpgSummary(const char* scanned, const char* detected, const char* coverage, const char* tests) {
  return std::string("design: pair (top module pair)\n"
                     "gates: 16 (NOT 2, AND 1, ANDNOT 4, MUX 9)\n") +
         "flip-flops: " + scanned + " of 4\n" + "faults: 102 total, 88 collapsed\n" + "detected: " + detected + "\n" +
         coverage + "tests: " + tests + "\n" + "time: T\n";
}

// The faults file of the same tests replayed without --atpg: the same detections, every
// fault not detected UD, and no phase.
std::string asReplayed(const std::string& faults) {
  // A line such as "n5 sa0 UT -" becomes "n5 sa0 UD -", and "n7 sa1 DT 3 atpg" becomes "n7 sa1 DT
  // 3". The line end in the second pattern restricts it to the last word of a line.
  std::string s = std::regex_replace(faults, std::regex(" (UT|AB) -"), " UD -");
  return std::regex_replace(s, std::regex(" (random|atpg)\n"), "\n");
}

// The result of the full-scan case with --tests 0, hence no random tests and a null depth. Fault
// coverage is 87 of 88, 98.86; test coverage leaves the one untestable fault out of the divisor,
// 87 of 87, 100.0. The curve doubles its test count and then ends at the last test, so it goes 1,
// 2, 4, 7.
const char* const kAtpgJson = R"({
  "format_version": 1,
  "design": "pair",
  "top_module": "pair",
  "gates": {
    "total": 16,
    "BUF": 0,
    "NOT": 2,
    "AND": 1,
    "NAND": 0,
    "OR": 0,
    "NOR": 0,
    "XOR": 0,
    "XNOR": 0,
    "ANDNOT": 4,
    "ORNOT": 0,
    "MUX": 9
  },
  "flip_flops": {
    "total": 4,
    "scanned": 4
  },
  "faults": {
    "total": 102,
    "collapsed": 88,
    "detected": 87,
    "possibly_detected": 0,
    "undetected": 1
  },
  "coverage": 98.86,
  "tests": 7,
  "cycles": 8,
  "seconds": T,
  "synthesis_seconds": T,
  "atpg": {
    "depth": null,
    "conflict_limit": 10000,
    "detected_random": 0,
    "detected_atpg": 87,
    "untestable": 1,
    "not_detected_within_depth": 0,
    "aborted": 0,
    "fault_coverage": 98.86,
    "test_coverage": 100.0,
    "tests_random": 0,
    "tests_generated": 63,
    "tests_before_compaction": 63,
    "tests_after_compaction": 7,
    "random_seconds": T,
    "atpg_seconds": T,
    "compaction_seconds": T
  },
  "curve": [
    {
      "tests": 1,
      "detected": 33,
      "coverage": 37.5
    },
    {
      "tests": 2,
      "detected": 50,
      "coverage": 56.82
    },
    {
      "tests": 4,
      "detected": 71,
      "coverage": 80.68
    },
    {
      "tests": 7,
      "detected": 87,
      "coverage": 98.86
    }
  ]
}
)";

// Generated tests under full, partial and no scan: the summary; the same files on one and on
// eight threads; the written patterns replayed detect the same faults.
TEST_F(Faultcov, AtpgUnderFullPartialAndNoScan) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
    std::vector<std::string> scan;  // the scan options, for the replay
  };
  // The statuses add up to the 88 collapsed faults: in the second case 80 detected and 8
  // undetected, of which 1 UT and 7 UD. Its fault coverage is 80 of 88, 90.91, and its test
  // coverage 80 of 87, 91.95. Its 21 tests take 26 cycles, one of them the reset, so without scan
  // some generated tests last more than one cycle.
  const Case cases[] = {
      // Under full scan a test sets the reset where a fault on its paths needs it: only a
      // fault that no cycle can show is untestable, and test coverage is complete.
      {{"--tests", "0", "--scan-all"},
       atpgSummary("4 scanned", "87 (random 0, ATPG 87), possibly detected: 0, undetected: 1 (UT 1, UD 0, AB 0)",
                   "fault coverage: 98.86%\ntest coverage: 100.00%\n", "7 after compaction of 63 (random 0, ATPG 63), cycles: 8"),
       {"--scan-all"}},
      {{"--tests", "20"},
       atpgSummary("0 scanned", "80 (random 78, ATPG 2), possibly detected: 0, undetected: 8 (UT 1, UD 7, AB 0)",
                   "fault coverage: 90.91%\ntest coverage: 91.95%\n", "21 after compaction of 22 (random 20, ATPG 2), cycles: 26"),
       {}},
      {{"--tests", "20", "--scan", "count", "--depth", "2"},
       atpgSummary("2 scanned", "85 (random 78, ATPG 7), possibly detected: 0, undetected: 3 (UT 1, UD 2, AB 0)",
                   "fault coverage: 96.59%\ntest coverage: 97.70%\n", "21 after compaction of 25 (random 20, ATPG 5), cycles: 24"),
       {"--scan", "count"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // The options common to all cases go after the case's own, which keeps the value of --tests at
    // args[1], where the check against kAtpgJson looks for it.
    args.insert(args.end(), {"--atpg", "--reset", "rst=1", "pair.v"});
    std::vector<std::string> one = args, eight = args;
    // The two runs differ only in the thread count and the output names. The names are used again
    // by the next case, so each case has to read its files before the loop moves on.
    one.insert(one.end(), {"--threads", "1", "--write-faults", "f1.txt", "--write-patterns", "p1.txt", "--json", "j1.json"});
    eight.insert(eight.end(), {"--threads", "8", "--write-faults", "f8.txt", "--write-patterns", "p8.txt", "--json", "j8.json"});
    RunResult r = faultcov(dir, one);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(withoutTimes(r.out), c.expected) << args[0];
    r = faultcov(dir, eight);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(withoutTimes(r.out), c.expected) << args[0];
    const std::string faults = readFile(dir.file("f1.txt"));
    // asReplayed comes first because the line pattern knows neither UT, AB nor a phase word. The
    // limit of 30 is only a loose bound: test numbers refer to the compacted tests, at most 21
    // here.
    expectFaultLines(asReplayed(faults), 88, 30);
    EXPECT_EQ(readFile(dir.file("f8.txt")), faults);
    EXPECT_EQ(readFile(dir.file("p8.txt")), readFile(dir.file("p1.txt")));
    EXPECT_EQ(withoutTimes(readFile(dir.file("j8.json"))), withoutTimes(readFile(dir.file("j1.json"))));
    // args[1] is "0" only for the full-scan case, the one kAtpgJson describes. The other cases
    // have their JSON compared between thread counts but not with a fixed text.
    if (c.args[1] == "0") {
      EXPECT_EQ(withoutTimes(readFile(dir.file("j1.json"))), kAtpgJson);
    }

    // The replay has neither --atpg nor --reset, since --patterns excludes both. It shows that the
    // compacted tests detect by plain simulation all that the generating run claimed, with the
    // same first test for each fault.
    std::vector<std::string> replay = c.scan;
    replay.insert(replay.end(), {"--patterns", "p1.txt", "--write-faults", "replayed.txt", "pair.v"});
    r = faultcov(dir, replay);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir.file("replayed.txt")), asReplayed(faults)) << args[0];
  }
}

// A run from the netlist another run wrote: no Yosys, and the same results and files.
TEST_F(Faultcov, RunsFromAWrittenNetlist) {
  const std::vector<std::string> args = {"--atpg", "--tests", "10", "--reset", "rst=1", "--scan", "count"};
  std::vector<std::string> first = args, second = args;
  first.insert(first.end(), {"--write-netlist", "n.json", "--write-faults", "a.txt", "--write-patterns", "a.pat",
                             "--json", "a.json", "pair.v"});
  // No Verilog file here: --netlist gives the design and refuses one. The run writes the netlist
  // once more, so that the last comparison can show that reading and writing it changes no byte.
  second.insert(second.end(), {"--netlist", "n.json", "--write-netlist", "n2.json", "--write-faults", "b.txt",
                               "--write-patterns", "b.pat", "--json", "b.json"});
  RunResult a = faultcov(dir, first);
  ASSERT_EQ(a.status, 0) << a.err;
  // Without Yosys on the path.
  second.insert(second.begin(), {"PATH=/nonexistent", FAULTCOV_PATH});
  RunResult b = runProgram("/usr/bin/env", second, dir.path());
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(withoutTimes(b.out), withoutTimes(a.out));
  EXPECT_EQ(readFile(dir.file("b.txt")), readFile(dir.file("a.txt")));
  EXPECT_EQ(readFile(dir.file("b.pat")), readFile(dir.file("a.pat")));
  EXPECT_EQ(withoutTimes(readFile(dir.file("b.json"))), withoutTimes(readFile(dir.file("a.json"))));
  EXPECT_EQ(readFile(dir.file("n2.json")), readFile(dir.file("n.json")));
  // The section that names the registers comes first; Yosys' own text follows as it was.
  nlohmann::ordered_json netlist = nlohmann::ordered_json::parse(readFile(dir.file("n.json")));
  // This needs ordered_json, which keeps the keys in file order; plain nlohmann::json sorts them,
  // and begin() would then say nothing about the file.
  EXPECT_EQ(netlist.begin().key(), "faultcov");
  // The registers carry a net name of their own because it can differ from the register's: held is
  // found on held$ff, count on count.
  EXPECT_EQ(netlist["faultcov"].dump(),
            R"({"format_version":1,"design":"pair","top_module":"pair","registers":[{"name":"held","net":"held$ff"},)"
            R"({"name":"count","net":"count"}]})");
}

// Random tests are simulated and written in batches, and drawn again batch by batch by the
// compaction of --atpg; a --patterns file is read in batches: a run in batches of 64 tests
// (FAULTCOV_BATCH, for tests only), on other threads, gives every output as one batch does.
TEST_F(Faultcov, RunsInSmallBatchesAsInOne) {
  // This run is only for its netlist, so one test is enough. Every later run starts from n.json
  // and so skips the synthesis.
  ASSERT_EQ(faultcov(dir, {"--tests", "1", "--write-netlist", "n.json", "pair.v"}).status, 0);
  // Pattern files with two capture cycles per test (full scan; no scan with a reset), and the
  // same with every third test cut to one cycle (tests of two lengths are simulated as one
  // sequence).
  ASSERT_EQ(faultcov(dir, {"--netlist", "n.json", "--scan-all", "--capture", "2", "--tests", "700", "--write-patterns",
                           "two.pat"}).status, 0);
  ASSERT_EQ(faultcov(dir, {"--netlist", "n.json", "--reset", "rst=1", "--capture", "2", "--tests", "700",
                           "--write-patterns", "noscan.pat"}).status, 0);
  for (const std::string name : {"two", "noscan"}) {
    std::string cut;
    int test = 0, cycle = 0;
    for (const std::string& line : testsupport::splitLines(readFile(dir.file(name + ".pat")))) {
      // A T line starts the next test and sets the cycle count back, before any of its C lines is
      // looked at.
      if (line[0] == 'T') ++test, cycle = 0;
      if (line[0] == 'C' && ++cycle == 2 && test % 3 == 0) continue;
      cut += line + "\n";
    }
    writeFile(dir.file(name + "-cut.pat"), cut);
  }
  // Each case has far more tests than the small batches hold, so state has to be carried over many
  // batch borders: registers without scan, possibly detected faults, and the tests that the
  // compaction draws again.
  const std::vector<std::vector<std::string>> cases = {
      {"--scan-all", "--tests", "3000"},
      {"--scan-all", "--capture", "2", "--reset", "rst=1", "--tests", "2000"},
      {"--scan", "held", "--tests", "1000"},
      {"--tests", "1500"},  // no reset: possibly detected faults, detected later on
      {"--scan-all", "--atpg", "--tests", "3000"},
      {"--scan-all", "--atpg", "--capture", "2", "--reset", "rst=1", "--tests", "1000"},
      {"--scan", "held", "--atpg", "--depth", "2", "--tests", "1000"},
      {"--atpg", "--reset", "rst=1", "--tests", "1000"},
      {"--scan-all", "--patterns", "two.pat"},
      {"--scan-all", "--patterns", "two-cut.pat"},
      {"--patterns", "noscan-cut.pat"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c) joined += a + " ";
    SCOPED_TRACE(joined);
    // Joins the output and the three files of a run into one string, so a single comparison covers
    // them all. It uses EXPECT rather than ASSERT because ASSERT returns without a value, which a
    // lambda that returns a string does not allow.
    auto run = [&](const std::string& name, const std::string& batch, const std::string& threads) {
      std::vector<std::string> args = {"FAULTCOV_BATCH=" + batch, FAULTCOV_PATH, "--threads", threads, "--netlist", "n.json",
                                       "--write-patterns", name + ".pat", "--write-faults", name + ".txt", "--json",
                                       name + ".json"};
      args.insert(args.end(), c.begin(), c.end());
      RunResult r = runProgram("/usr/bin/env", args, dir.path());
      EXPECT_EQ(r.status, 0) << r.err;
      return withoutTimes(r.out) + readFile(dir.file(name + ".pat")) + readFile(dir.file(name + ".txt")) +
             withoutTimes(readFile(dir.file(name + ".json")));
    };
    // A batch size of 100000 is larger than any case here, at most 3000 tests, so this run is the
    // reference in one batch.
    const std::string whole = run("one", "100000", "1");
    // With 64, 3000 tests make 46 full batches and a last one of 56, so an incomplete last batch
    // is covered too. The size of 100 in the next run puts the borders at other tests.
    EXPECT_EQ(run("small", "64", "3"), whole);
    EXPECT_EQ(run("odd", "100", "1"), whole);
  }
  // A pattern file from a pipe, which can be read only once, is copied aside and then read in
  // batches as a file is.
  const std::string text = readFile(dir.file("two-cut.pat"));
  // input is the text for standard input, or null for none. Only the pipe run passes it, together
  // with /dev/stdin as the pattern file.
  auto replay = [&](const std::string& patterns, const std::string& faults, const std::string* input) {
    RunResult r = runProgram("/usr/bin/env",
                             {"FAULTCOV_BATCH=64", FAULTCOV_PATH, "--netlist", "n.json", "--scan-all", "--patterns",
                              patterns, "--write-faults", faults},
                             dir.path(), input);
    EXPECT_EQ(r.status, 0) << r.err;
    return withoutTimes(r.out) + readFile(dir.file(faults));
  };
  // The order in which the two calls run is not fixed by the language, so they write to different
  // fault files.
  EXPECT_EQ(replay("/dev/stdin", "piped.txt", &text), replay("two-cut.pat", "file.txt", nullptr));
}

// Looks at the names that tie three things together: the scan line of the pattern file, the nets
// in the netlist and the flip-flops that drive them. Bits are listed by register, lowest bit
// first.
TEST_F(Faultcov, FullScanNamesEveryFlipFlopInTheNetlist) {
  // held drives an output port through its asynchronous reset, so its flip-flops' net is
  // held$ff; count's own net keeps its name.
  RunResult r = faultcov(dir, {"--tests", "4", "--scan-all", "--write-patterns", "p.txt", "--write-netlist", "n.json", "pair.v"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = testsupport::splitLines(readFile(dir.file("p.txt")));
  // Guards the access to lines[1], the scan line that follows the inputs line.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "scan held[0] held[1] count[0] count[1]");
  nlohmann::json netlist = nlohmann::json::parse(readFile(dir.file("n.json")));
  const auto& nets = netlist["modules"]["pair"]["netnames"];
  EXPECT_TRUE(nets.contains("held$ff"));
  EXPECT_TRUE(nets.contains("count$async"));
  std::string text = readFile(dir.file("n.json"));
  // expectScanBitsInNetlist looks a bit up by the word before its bracket; for held[0] that is
  // held, the port's net, while the flip-flops drive held$ff. So the names are changed in the text
  // before it is parsed. The quotes in the pattern keep the change to whole names.
  std::string renamed = std::regex_replace(text, std::regex("\"held\\$ff\""), "\"held_ff\"");
  expectScanBitsInNetlist(std::regex_replace(renamed, std::regex("\"held\""), "\"held_port\""), {"count[0]", "count[1]"});
  expectScanBitsInNetlist(std::regex_replace(renamed, std::regex("\"held_ff\""), "\"held\""), {"held[0]", "held[1]"});
}

TEST_F(Faultcov, ScansTheChainsOfAnEngineResultFile) {
  const char* layout = R"({"format_version": 1, "circuit": "pair",
    "layout": {"scan_type": "ordered", "chains": [
      {"scan_in": "SCAN_IN0", "scan_out": "SCAN_OUT0", "registers": ["count"]},
      {"scan_in": "SCAN_IN1", "scan_out": "SCAN_OUT1", "registers": ["held"]}]}})";
  writeFile(dir.file("pair.json"), layout);
  RunResult fromLayout = faultcov(dir, {"--tests", "20", "--scan-from", "pair.json", "--write-faults", "a.txt", "pair.v"});
  // Names the registers in the order in which the layout's chains list them, so that both runs
  // load the same random values into the same bits.
  RunResult byName = faultcov(dir, {"--tests", "20", "--scan", "count,held", "--write-faults", "b.txt", "pair.v"});
  ASSERT_EQ(fromLayout.status, 0) << fromLayout.err;
  ASSERT_EQ(byName.status, 0) << byName.err;
  EXPECT_EQ(withoutTimes(fromLayout.out), withoutTimes(byName.out));
  EXPECT_EQ(readFile(dir.file("a.txt")), readFile(dir.file("b.txt")));
  // The comparisons above would also hold if both runs scanned nothing; this pins the count to two
  // registers of two bits each.
  EXPECT_NE(fromLayout.out.find("flip-flops: 4 scanned of 4\n"), std::string::npos) << fromLayout.out;
}

// Each case is a command line with the exact text expected on standard error. The test also checks
// status 1, an empty standard output and an unchanged folder, so a run that fails late must not
// leave any of its output files behind.
TEST(FaultcovErrors, EachGetsAClearMessageAndWritesNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
    bool late = false;  // found after Yosys ran: the run also asks for every output file
  };
  // Expected word for word after the message of many command line errors, so a change to the
  // program's options has to be made here too. Errors found in files or in the design come without
  // it.
  const std::string usage =
      "Usage: faultcov [--top MODULE] [--sv] [--scan REG,REG... | --scan-all | --scan-from C.json]\n"
      "                [--tests N] [--capture L] [--seed S] [--hold INPUT=0|1]... [--reset INPUT=0|1]\n"
      "                [--threads N] [--atpg [--depth D] [--atpg-limit C]]\n"
      "                [--json OUT.json] [--write-netlist OUT.json] [--write-patterns OUT.txt]\n"
      "                [--patterns IN.txt] [--write-faults OUT.txt] FILE.v... | --netlist IN.json\n";
  const std::vector<std::string> outputs = {"--json", "out.json", "--write-faults", "out.txt", "--write-patterns", "outp.txt",
                                            "--write-netlist", "outn.json"};
  const Case cases[] = {
      {{"--tests", "0", "pair.v"}, "faultcov: --tests needs a whole number from 1 to 100000000, not '0'\n" + usage},
      {{"--tests", "-3", "pair.v"}, "faultcov: --tests needs a whole number from 1 to 100000000, not '-3'\n" + usage},
      {{"--capture", "two", "pair.v"}, "faultcov: --capture needs a whole number from 1 to 10000, not 'two'\n" + usage},
      {{"--threads", "0", "pair.v"}, "faultcov: --threads needs a whole number from 1 to 1024, not '0'\n" + usage},
      {{"--seed", "-1", "pair.v"}, "faultcov: --seed needs a whole number from 0 to 18446744073709551615, not '-1'\n" + usage},
      {{"--hold", "en", "pair.v"}, "faultcov: --hold needs INPUT=0 or INPUT=1, not 'en'\n" + usage},
      {{"--scan-all", "--scan", "count", "pair.v"}, "faultcov: choose one of --scan, --scan-all and --scan-from\n" + usage},
      {{"--scan"}, "faultcov: --scan needs a value\n" + usage},
      {{"--frobnicate", "pair.v"}, "faultcov: unknown option '--frobnicate'\n" + usage},
      {{}, "faultcov: no Verilog file given\n" + usage},
      {{"missing.v"}, "faultcov: cannot read 'missing.v': No such file or directory\n"},
      {{"--json", "nowhere/out.json", "pair.v"}, "faultcov: cannot write 'nowhere/out.json': No such file or directory\n"},
      {{"--write-faults", "pair.v", "pair.v"}, "faultcov: the output 'pair.v' would overwrite the input 'pair.v'\n"},
      {{"--json", "x.out", "--write-faults", "./x.out", "pair.v"},
       "faultcov: './x.out' is given for two outputs ('x.out' names the same file)\n"},
      {{"--atpg", "--depth", "0", "pair.v"}, "faultcov: --depth needs a whole number from 1 to 64, not '0'\n" + usage},
      {{"--atpg", "--depth", "65", "pair.v"}, "faultcov: --depth needs a whole number from 1 to 64, not '65'\n" + usage},
      {{"--atpg", "--atpg-limit", "1e5", "pair.v"},
       "faultcov: --atpg-limit needs a whole number from 1 to 1000000000, not '1e5'\n" + usage},
      {{"--depth", "3", "pair.v"}, "faultcov: --depth and --atpg-limit need --atpg\n" + usage},
      {{"--atpg", "--patterns", "p.txt", "pair.v"}, "faultcov: --atpg generates the tests: --patterns cannot be used with it\n" + usage},
      {{"--netlist", "n.json", "pair.v"}, "faultcov: --netlist gives the design: Verilog files, --top and --sv cannot be used with it\n" + usage},
      {{"--netlist", "yosys.json"},
       "faultcov: 'yosys.json': not a netlist that faultcov --write-netlist wrote (it needs the section \"faultcov\" with the "
       "design, its top module and its registers)\n", true},
      {{"--netlist", "unnamed.json"},
       "faultcov: 'unnamed.json': not a netlist that faultcov --write-netlist wrote (it needs the section \"faultcov\" with the "
       "design, its top module and its registers)\n", true},
      {{"--netlist", "other.json"}, "faultcov: 'other.json': the netlist's top module is 'pair', not 'other' as its section \"faultcov\" says\n", true},
      {{"--netlist", "broken.json"},
       "faultcov: 'broken.json': cannot read the gate-level netlist: [json.exception.parse_error.101] parse error at line 1, "
       "column 2: syntax error while parsing object key - unexpected end of input; expected string literal\n", true},
      {{"--patterns", "p.txt", "--tests", "5", "pair.v"},
       "faultcov: --patterns gives the tests: --tests, --capture, --seed, --hold and --reset cannot be used with it\n"},
      {{"--scan", "cuont", "pair.v"}, "faultcov: unknown register 'cuont'; close names: count\n", true},
      {{"--scan", "zzz", "pair.v"}, "faultcov: unknown register 'zzz'; the design has: held, count\n", true},
      {{"--hold", "enn=1", "pair.v"}, "faultcov: --hold: unknown input 'enn'; close names: en\n", true},
      {{"--reset", "clk=1", "pair.v"}, "faultcov: --reset: 'clk' is the clock; it cannot be set\n", true},
      {{"--scan-from", "bad.json", "pair.v"},
       "faultcov: the layout 'bad.json' is not an engine JSON result file (it needs format_version and layout.chains)\n",
       true},
      {{"--patterns", "p.txt", "pair.v"}, "faultcov: 'p.txt': line 3: expected 'T' and 0 characters 0 or 1\n", true},
      {{"--patterns", "names.txt", "pair.v"},
       "faultcov: 'names.txt': line 1: the input names do not match the design: name 2 is 'load', the design has 'en'\n", true},
      {{"--top", "nothing", "pair.v"}, "ERROR: Module `nothing' not found!\nfaultcov: Yosys could not synthesize the design\n", true},
      {{"broken.v"}, "broken.v:3: ERROR: syntax error, unexpected ';'\nfaultcov: Yosys could not read the Verilog files\n", true},
      {{"falling.v"},
       "faultcov: the gate-level netlist holds cells other than simple gates and positive-edge D flip-flops: $_DFF_N_ "
       "(1 cell); latches, negative-edge and other flip-flops are not supported\n", true},
      {{"two_clocks.v"}, "faultcov: the design has 2 clocks ('clka', 'clkb'); only one clock is supported\n", true},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so that nothing left by one case can change the result or the
    // listing of the next.
    TempDir dir;
    for (const char* f : {"pair.v", "broken.v", "falling.v", "two_clocks.v"}) writeFile(dir.file(f), fixture(f));
    // Valid JSON with the right version, but chains is an object where a list is expected.
    writeFile(dir.file("bad.json"), R"({"format_version": 1, "layout": {"chains": {}}})");
    writeFile(dir.file("p.txt"), "inputs rst en load\nscan\nT 01\nC 010\n");
    writeFile(dir.file("names.txt"), "inputs rst load en\nscan\nT\nC 010\n");
    // The common end of the three netlists below. Its last brace closes the object that each of
    // them opens, so it must come last in the text.
    const std::string module = R"("modules": {"pair": {"attributes": {"top": 1}, "ports": {}, "cells": {}, "netnames": {}}}})";
    writeFile(dir.file("yosys.json"), std::string(R"({"creator": "Yosys", )") + module);
    // Has the section faultcov, but its one register gives a net and no name.
    writeFile(dir.file("unnamed.json"),
              std::string(R"({"faultcov": {"design": "pair", "top_module": "pair", "registers": [{"net": "count"}]}, )") + module);
    // The section is complete but names the top module other, while the only module present is
    // pair.
    writeFile(dir.file("other.json"),
              std::string(R"({"faultcov": {"design": "other", "top_module": "other", "registers": []}, )") + module);
    writeFile(dir.file("broken.json"), "{");
    // Taken after the inputs are written and before the run, so the later comparison shows exactly
    // what the run added or removed.
    std::vector<std::string> before = listFiles(dir.path());
    std::vector<std::string> args = c.args;
    // Only late cases get these options. The early ones fail on the command line itself, and some
    // of them test an output option of their own, which these would disturb.
    if (c.late) args.insert(args.end(), outputs.begin(), outputs.end());
    RunResult r = faultcov(dir, args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(listFiles(dir.path()), before) << c.err;
  }
}

TEST(FaultcovErrors, YosysMissingNamesTheDebianPackage) {
  TempDir dir;
  writeFile(dir.file("pair.v"), fixture("pair.v"));
  // env itself is given by its full path; the PATH it sets applies to faultcov and so to
  // faultcov's search for yosys. The design file is there and readable, so the missing program is
  // the only cause of failure.
  RunResult r = runProgram("/usr/bin/env", {"PATH=/nonexistent", FAULTCOV_PATH, "pair.v"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "faultcov: cannot run 'yosys': not found; install Yosys, the Debian package yosys (sudo apt-get install yosys)\n");
}

}  // namespace
