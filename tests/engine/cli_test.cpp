// The engine's command line end to end: the built morvel runs in a temporary directory and its
// whole standard output, standard error, exit status and files are compared.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_support.h"
#include "test_support.h"

namespace {

using testsupport::listFiles;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::writeFile;
using Args = std::vector<std::string>;
using Files = std::vector<std::string>;

// The two plus signs and 68 dashes make 70 characters before the newline, the width that
// BoxLinesAreSeventyCharacters checks.
const std::string kBorder = "+" + std::string(68, '-') + "+\n";
// Each comparison of a whole standard output starts with this text, so a change to the banner
// shows up in nearly all tests here. It is built from kBorder, which must stay defined above it:
// within one source file such strings are initialised in order of definition.
const std::string kStart = kBorder +
                           "|  Morvel - testability analysis and automated DFT at RT level       |\n" +
                           kBorder + "morvel is running in NORMAL mode\n";
// Expected at the end of the output only when the run stays interactive. Its presence or absence
// is how the tests tell whether "-n" took effect.
const std::string kEnter = "\nPress ENTER to finish the program\n";
// Compared character for character, tabs and spelling included, so a change to the program's help
// text has to be repeated here.
const std::string kHelp =
    "SYNTAX: morvel DC_structure_description_file Other_parameters\n"
    "where Other_parameters are:\n"
    "\t[-n] 0 scan_layout_notation\n"
    "\tor\n"
    "\t[-n] 1 scan_type a_over p_over psize elitism maxruns.\n"
    "Comments:\n"
    "\t-n disables interactive mode\n"
    "\tscan_layout_notation or -1 (perform testability analysis only)\n"
    "\tscan_type equal to 0 means unordered scan, otherwise ordered scan\n"
    "\taover resp. pover represents max allowed area resp. pin overheads in %\n"
    "\tpsize means genetic algorithm population size\n"
    "\telitism=0 switchs off elitism, other value switchs it on\n"
    "\tmaxruns means max number of unenhanced genetic algorithm runs allowed\n";
// The number in parentheses counts errors within one process. Each run is a new process, so the
// first error is always ERROR(1).
const std::string kWrongParameter =
    "ERROR(1): SYNTAX ERROR: Wrong parameter given! Please check the syntax.\n";
const std::string kWrongNumber =
    "ERROR(1): SYNTAX ERROR: Wrong number of parameters! Please check the syntax.\n";

// Labels a failed expectation with the command line of the loop case it came from. The brackets
// keep empty arguments and arguments with spaces recognisable.
std::string argsText(const Args& args) {
  std::string s;
  for (const auto& a : args) s += "[" + a + "] ";
  return s;
}

// GoogleTest builds a new fixture for each test, so each test starts with its own directory. Runs
// inside one test share that directory and see the files left by earlier runs.
class CliTest : public ::testing::Test {
 protected:
  // The child works in the fixture's directory, which lets the tests pass bare file names and find
  // the results there. Only AnalysisRunsWriteTheResultFiles passes input, a single newline to
  // answer the ENTER prompt.
  RunResult run(const Args& args, const std::string* input = nullptr) {
    return enginetest::runEngine(args, dir.path(), input, "morvel");
  }
  // EXAMPLES_DIR must be a string literal macro, because it is joined to "/" at compile time.
  // Working on a copy keeps result files out of the examples directory and lets the bare name
  // appear in the expected messages.
  void copyExample(const std::string& name) {
    writeFile(dir.file(name), readFile(std::string(EXAMPLES_DIR "/") + name));
  }
  TempDir dir;
};

// Cuts kStart at its first three newlines: border, title, border. This checks the expectation
// itself, so a miscounted space in the title fails here with a clear message. The mode line that
// follows is not part of the box.
TEST(BannerTest, BoxLinesAreSeventyCharacters) {
  std::string line;
  for (size_t pos = 0, n = 0; n < 3; ++n) {
    const size_t end = kStart.find('\n', pos);
    line = kStart.substr(pos, end - pos);
    EXPECT_EQ(line.size(), 70u) << line;
    pos = end + 1;
  }
}

TEST_F(CliTest, HelpForms) {
  // The empty list stands for a call without arguments. The help forms are expected to behave
  // exactly like it: the help text on standard output, but also an error for the missing file name
  // and exit status 1.
  for (const Args& args : {Args{}, Args{"-h"}, Args{"--h"}, Args{"-help"}, Args{"--help"},
                           Args{"?"}, Args{"/?"}, Args{"/h"}}) {
    RunResult r = run(args);
    EXPECT_EQ(r.out, kStart + kHelp + "morvel ended with 1 error(s).\n" + kEnter) << argsText(args);
    EXPECT_EQ(r.err, "ERROR(1): Parameter (input file name) missing!\n") << argsText(args);
    EXPECT_EQ(r.status, 1) << argsText(args);
  }
}

TEST_F(CliTest, RejectedFormsReadNothing) {
  copyExample("example.cir");
  // The err member is a reference, which is fine because it binds to strings at namespace scope
  // that outlive the table.
  const struct {
    Args args;
    const std::string& err;
  } cases[] = {
      {{"junk"}, kWrongParameter},
      {{"example.cir"}, kWrongParameter},
      {{"-H"}, kWrongParameter},
      {{"example.cir", "1", "-1"}, kWrongParameter},
      {{"example.cir", "-n", "1", "-1"}, kWrongParameter},
      {{"example.cir", "0", "1", "10", "15", "20", "0", "100"}, kWrongParameter},
      {{"example.cir", "-n", "2", "1", "10", "15", "20", "0", "100"}, kWrongParameter},
      {{"example.cir", "0"}, kWrongNumber},
      {{"example.cir", "-n", "0", "-1", "x"}, kWrongNumber},
      {{"a", "b", "c", "d", "e", "f"}, kWrongNumber},
      {{"a", "b", "c", "d", "e", "f", "g"}, kWrongNumber},
      {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, kWrongNumber},
  };
  for (const auto& tc : cases) {
    RunResult r = run(tc.args);
    // "-n" takes effect in the flag position of the 4- and 9-argument forms only
    const size_t n = tc.args.size();
    // For example, "example.cir -n 1 -1" has 4 arguments and ends without the prompt, while
    // "example.cir -n 0 -1 x" has 5, so its "-n" is not honoured and the prompt is expected.
    const bool waits = !((n == 4 || n == 9) && tc.args[1] == "-n");
    EXPECT_EQ(r.out, kStart + "morvel ended with 1 error(s).\n" + (waits ? kEnter : ""))
        << argsText(tc.args);
    EXPECT_EQ(r.err, tc.err) << argsText(tc.args);
    EXPECT_EQ(r.status, 1) << argsText(tc.args);
  }
  // The input exists in the directory, yet no result file may have appeared beside it after all
  // the rejected calls.
  EXPECT_EQ(listFiles(dir.path()), Files({"example.cir"}));
}

TEST_F(CliTest, UnreadableFileEndsAtOnce) {
  // A directory is a path that exists but cannot be read as a description, and it must give the
  // same message as a missing file.
  mkdir(dir.file("adir").c_str(), 0755);
  for (const Args& args : {Args{"missing.cir", "-n", "0", "-1"}, Args{"missing.cir", "0", "-1"},
                           Args{"adir", "-n", "0", "-1"},
                           Args{"missing.cir", "1", "1", "10", "15", "20", "0", "100"},
                           Args{"adir", "-n", "1", "1", "10", "15", "20", "0", "100"}}) {
    RunResult r = run(args);
    // This exit differs from the others: the wording is "has ended", and no ENTER prompt follows
    // even in the forms without "-n".
    EXPECT_EQ(r.out, kStart + "----------\nOpening input file '" + args[0] +
                         "'...\nmorvel has ended with 1 error(s).\n")
        << argsText(args);
    EXPECT_EQ(r.err, "ERROR(1): Can't open DC description file '" + args[0] + "'!\nExiting...\n")
        << argsText(args);
    EXPECT_EQ(r.status, 1) << argsText(args);
  }
  // The directory adir still exists at this point, so the empty list also relies on listFiles
  // leaving out subdirectories.
  EXPECT_EQ(listFiles(dir.path()), Files({}));
}

TEST_F(CliTest, OverlongArgumentsAreRejected) {
  // 300 characters is well over the limit of 255 named in the message.
  const std::string longName(300, 'f');
  for (const Args& args : {Args{longName, "-n", "0", "-1"}, Args{"c.cir", "0", longName},
                           Args{longName, "1", "1", "10", "15", "20", "0", "100"}}) {
    RunResult r = run(args);
    // Parameters are numbered from 1, so the file name is 1 and the last argument of the
    // three-argument form is 3. None of these files exist, and the expected output has no "Opening
    // input file" line: the length is checked before a file is opened.
    const int index = args[0] == longName ? 1 : 3;
    EXPECT_EQ(r.err, "ERROR(1): SYNTAX ERROR: Parameter " + std::to_string(index) +
                         " is longer than 255 characters! Please check the syntax.\n");
    EXPECT_EQ(r.out, kStart + "morvel ended with 1 error(s).\n" +
                         (args[1] == "-n" ? std::string() : kEnter));
    EXPECT_EQ(r.status, 1);
  }
}

// A description with an error: the reader's messages, no result files, for both tasks.
TEST_F(CliTest, BrokenDescriptionWritesNothing) {
  writeFile(dir.file("bad.cir"),
            "CIR c1 a(in,8) z(out,8)\n"
            "ITM add1(ADD) i(in,8) o(out,8)\n"
            "LINK add1.o -> c1.zz\n");
  const std::string read =
      "----------\nOpening input file 'bad.cir'...\nReading digital circuit data...\n"
      "Closing input file 'bad.cir'.\n";
  const std::string err =
      "ERROR(1): pointer to c1.zz is NULL (Line 3)! Please check the port name.\n";
  // Covers the analysis task and the scan task, each with and without "-n". The "-x" case shows
  // that another flag in that position is accepted but leaves the prompt on.
  const struct {
    Args args;
    bool waits;
  } cases[] = {
      {{"bad.cir", "-n", "0", "-1"}, false},
      {{"bad.cir", "0", "-1"}, true},
      {{"bad.cir", "-x", "0", "01"}, true},
      {{"bad.cir", "-n", "1", "1", "10", "15", "20", "0", "100"}, false},
      {{"bad.cir", "1", "0", "10", "15", "20", "1", "100"}, true},
  };
  for (const auto& tc : cases) {
    RunResult r = run(tc.args);
    EXPECT_EQ(r.out, kStart + read + "morvel ended with 1 error(s).\n" +
                         (tc.waits ? kEnter : std::string()))
        << argsText(tc.args);
    EXPECT_EQ(r.err, err) << argsText(tc.args);
    EXPECT_EQ(r.status, 1) << argsText(tc.args);
  }
  EXPECT_EQ(listFiles(dir.path()), Files({"bad.cir"}));
}

TEST_F(CliTest, ErrorsThatDoNotStopTheReaderStillDiscardTheCircuit) {
  // The register r1 has no output port. The message names the item and carries no line number, and
  // the circuit is still dropped: no result file may be written.
  writeFile(dir.file("noout.cir"),
            "CIR c2 a(in,8) clk(clk,1)\n"
            "ITM r1(REG) d(in,8) c(clk,1)\n"
            "LINK c2.a -> r1.d\n");
  RunResult r = run({"noout.cir", "-n", "0", "-1"});
  EXPECT_EQ(r.out, kStart +
                       "----------\nOpening input file 'noout.cir'...\n"
                       "Reading digital circuit data...\nClosing input file 'noout.cir'.\n"
                       "morvel ended with 1 error(s).\n");
  EXPECT_EQ(r.err, "ERROR(1): makeInnerIpaths(r1): dst points to NULL\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(listFiles(dir.path()), Files({"noout.cir"}));
}

TEST_F(CliTest, UnsafeCircuitNameWritesNothing) {
  mkdir(dir.file("sub").c_str(), 0755);
  // The input lies in a subdirectory, while result files would be named after the circuit and
  // placed relative to the working directory. Both directories are therefore listed afterwards.
  writeFile(dir.file("sub/up.cir"), "CIR ../c1 a(in,8)\n");
  RunResult r = run({"sub/up.cir", "-n", "0", "-1"});
  EXPECT_EQ(r.err,
            "ERROR(1): Circuit name '../c1' would put result files outside the working "
            "directory (line 1)!\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(listFiles(dir.path()), Files({}));
  EXPECT_EQ(listFiles(dir.file("sub")), Files({"up.cir"}));
}

// The front end's call and the interactive forms analyse the circuit and write every file.
TEST_F(CliTest, AnalysisRunsWriteTheResultFiles) {
  copyExample("example.cir");
  // Result files take the circuit's name c1, not the input's name example. The carriage return
  // moves back to the start of the progress line, and the run of spaces overwrites what is left of
  // it. The order of the lines is part of the expectation.
  const std::string analysis =
      "----------\n"
      "Opening input file 'example.cir'...\n"
      "Reading digital circuit data...\n"
      "Closing input file 'example.cir'.\n"
      "Exporting circuit structure to file 'c1.dot' in Graphviz format\n"
      "Running testability analysis (current part: \rTestability analysis done.            "
      "                                       \n"
      "Writing propagation info to 'c1.pro' (ASCII text format)...\n"
      "Writing TA results to 'c1.txt' (ASCII text format)...\n"
      "Writing TA results to 'c1.tex' (TEX format)...\n"
      "Writing TA results to 'c1.html' (HTML format)...\n"
      "Writing circuit parameters to 'c1.par' (ASCII text format)...\n"
      "Writing circuit parameters to 'c1.eva' (ASCII text format)...\n"
      "Writing results to 'c1.json' (JSON format)...\n"
      "morvel has ended with no errors.\n";
  const std::string enter = "\n";
  const struct {
    Args args;
    bool waits;
  } cases[] = {
      {{"example.cir", "-n", "0", "-1"}, false},
      {{"example.cir", "0", "-1"}, true},
      {{"example.cir", "x", "0", "-1"}, true},   // any other flag keeps interactive mode
      {{"example.cir", "-n", "abc", "-1"}, false},  // a task without digits reads as 0
      {{"example.cir", "-n", "0.9", "-1"}, false},
  };
  for (const auto& tc : cases) {
    RunResult r = run(tc.args, &enter);
    EXPECT_EQ(r.out, kStart + analysis + (tc.waits ? kEnter : std::string()))
        << argsText(tc.args);
    EXPECT_EQ(r.err, "") << argsText(tc.args);
    EXPECT_EQ(r.status, 0) << argsText(tc.args);
    // The cases share one directory, so later runs write the same eight names again and the list
    // stays at eight results plus the input. The comparison depends on order, and the names are
    // expected alphabetically.
    EXPECT_EQ(listFiles(dir.path()), Files({"c1.dot", "c1.eva", "c1.html", "c1.json", "c1.par",
                                            "c1.pro", "c1.tex", "c1.txt", "example.cir"}))
        << argsText(tc.args);
  }
}

TEST_F(CliTest, BundledExamplesAnalyseWithoutErrors) {
  // The second circuit is called acc inside its file, which is why its results are looked up below
  // as acc.par and acc.txt. The different circuit names let both sets of results stand side by
  // side.
  for (const char* name : {"alu.cir", "scan_accumulator.cir"}) {
    copyExample(name);
    RunResult r = run({name, "-n", "0", "-1"});
    EXPECT_EQ(r.err, "") << name;
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_NE(r.out.find("morvel has ended with no errors.\n"), std::string::npos) << name;
  }
  const Files files = listFiles(dir.path());
  for (const char* f : {"alu.par", "alu.txt", "acc.par", "acc.txt"})
    EXPECT_NE(std::find(files.begin(), files.end(), f), files.end()) << f;
}

TEST_F(CliTest, CrLfDescriptionReadsLikeTheOriginal) {
  std::string text = readFile(std::string(EXAMPLES_DIR "/example.cir")), crlf;
  // Puts a carriage return before each newline and leaves all other characters alone.
  for (char ch : text) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  writeFile(dir.file("lf.cir"), text);
  writeFile(dir.file("crlf.cir"), crlf);
  RunResult lf = run({"lf.cir", "-n", "0", "-1"});
  // Both descriptions hold circuit c1, so the second run overwrites these files. The first results
  // must be read into memory before it starts.
  const std::string lfTxt = readFile(dir.file("c1.txt"));
  const std::string lfPar = readFile(dir.file("c1.par"));
  RunResult cr = run({"crlf.cir", "-n", "0", "-1"});
  EXPECT_EQ(cr.err, "");
  EXPECT_EQ(cr.status, 0);
  EXPECT_EQ(readFile(dir.file("c1.txt")), lfTxt);
  EXPECT_EQ(readFile(dir.file("c1.par")), lfPar);
}

TEST_F(CliTest, BinaryInputNeverCrashes) {
  std::string junk;
  // Because 131 is odd, the formula runs through all 256 byte values before repeating, so 4096
  // bytes hold each value 16 times. It starts 7, 138, 13 and is the same on each run.
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 131 + 7) % 256);
  // The explicit length 16 is the 14 characters up to the newline plus two null bytes. Without it
  // the string would end at the first null. A valid first line gets the reader past the start
  // before the junk begins.
  writeFile(dir.file("junk.cir"), std::string("CIR j a(in,8)\n\0\0", 16) + junk);
  RunResult r = run({"junk.cir", "-n", "0", "-1"});
  EXPECT_EQ(r.status, 1);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // rest of the message is left open, since only an orderly end with one counted error matters
  // here.
  EXPECT_EQ(r.err.rfind("ERROR(1): ", 0), 0u);
  EXPECT_NE(r.out.find("morvel ended with 1 error(s).\n"), std::string::npos);
}

}  // namespace
