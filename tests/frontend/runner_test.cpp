// The engine runner and the ".par" reader: number conversion, the field rules of the reader,
// and runs of the real engine and of stand-in engines in a temporary working directory.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cleanup.h"
#include "core_test_support.h"
#include "engine_runner.h"
#include "search.h"
#include "fake_window.h"
#include "test_support.h"

using coretest::EnvironmentVariable;
using coretest::writeFakeEngine;
using testsupport::fileExists;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::WorkingDirectory;
using testsupport::writeFile;

namespace {

using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// Leading blanks are skipped, then the longest decimal prefix counts and the rest is ignored: "1e"
// gives 1 because its exponent has no digits, while "2E+1z" gives 20. Text with no such prefix
// gives 0. Unlike strtod, "inf" and "nan" are not numbers here, and "0x10" stops after its first
// 0.
TEST(TextToNumber, LongestDecimalPrefix) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"0.625", 0.625}, {"  42x", 42},     {"\t\n-1.5e2 ", -150}, {"+3", 3},      {".5", 0.5},
      {"5.", 5},        {"1e", 1},         {"2E+1z", 20},         {"1,5", 1},     {"7.25.3", 7.25},
      {"", 0},          {"abc", 0},        {"-", 0},              {".", 0},       {"-.e5", 0},
      {"inf", 0},       {"nan", 0},        {"0x10", 0},           {"1e-999", 0},  {"x1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(textToNumber(c.text), c.value) << "'" << c.text << "'";
  // A value too large for a double becomes infinity with the sign kept; the table's "1e-999" shows
  // the other end, where a value too small becomes 0.
  EXPECT_EQ(textToNumber("1e999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(textToNumber("-1e999"), -std::numeric_limits<double>::infinity());
}

TEST(TextToNumber, PointWhateverTheLocale) {
  // With a null second argument setlocale only asks for the current name. The name is copied into
  // a string because later setlocale calls may overwrite the buffer it points to.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = previous ? previous : "C";
  bool commaLocale = false;
  // Which locales are installed, and how they are spelled, differs between systems. A failed
  // setlocale returns null and leaves the current locale as it was, so the loop can simply try the
  // next name.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      commaLocale = true;
      break;
    }
  }
  EXPECT_EQ(textToNumber("0.625"), 0.625);
  // A conversion that followed the locale would read 0.625 here; the expected prefix is just "0",
  // ended by the comma.
  EXPECT_EQ(textToNumber("0,625"), 0.0);
  double value = 0;
  EXPECT_TRUE(parseNumber("1.5", value));
  EXPECT_EQ(value, 1.5);
  // The locale belongs to the whole process, so it is put back before the skip below, which
  // returns from the test. The checks above use EXPECT, not ASSERT, so a failure cannot jump over
  // this line.
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!commaLocale) GTEST_SKIP() << "no locale with a decimal comma installed";
}

// Blanks around the number are allowed, but other text left over fails the whole conversion:
// "1.5x" gives false here, where textToNumber would take its prefix. Blank or empty text fails
// too.
TEST(ParseNumber, WholeTextMustBeANumber) {
  const struct {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"0.000000", true, 0}, {" 2 ", true, 2}, {"-0.5e1", true, -5}, {"1.5x", false, 0},
      {"abc", false, 0},     {"", false, 0},   {"  ", false, 0},     {"1 2", false, 0},
  };
  for (const auto& c : cases) {
    // No row expects -99, so finding it afterwards proves that a failed parse leaves the caller's
    // variable untouched.
    double value = -99;
    EXPECT_EQ(parseNumber(c.text, value), c.ok) << "'" << c.text << "'";
    EXPECT_EQ(value, c.ok ? c.value : -99) << "'" << c.text << "'";
  }
}

// Marker values that no test file contains, so each field shows whether the reader replaced it or
// left it alone.
ParResult oldValues() {
  ParResult r;
  r.nnodes = "old";
  r.tst = 9.5;
  r.conRatio = "oldC";
  r.obsRatio = "oldO";
  r.pOver = "oldP";
  r.aOver = "oldA";
  r.fit = 8.5;
  return r;
}

// One file content with the result expected after reading it over oldValues(). The title becomes
// part of the test's name, so it must be unique and made of letters, digits or underscores.
struct ParCase {
  const char* title;
  std::string text;
  ParResult expected;
};

// The arguments go to ParResult by position, so their order must follow the order in which it
// takes its fields.
ParResult withFields(const std::string& nnodes, double tst, const std::string& conRatio,
                     const std::string& obsRatio, const std::string& pOver, const std::string& aOver,
                     double fit) {
  return ParResult{nnodes, tst, conRatio, obsRatio, pOver, aOver, fit};
}

class ParReaderTest : public ::testing::TestWithParam<ParCase> {};

// The first field is skipped and the next seven fill the result in order, from nnodes to fit. A
// field counts only once a blank follows it; fields that never arrive keep their old value.
TEST_P(ParReaderTest, ReadsFieldsEndedByBlanks) {
  const ParCase& c = GetParam();
  TempDir dir;
  // The reader forms the file name from circuitName relative to the working directory, so this
  // must come before the file is written and read.
  WorkingDirectory cwd(dir.path());
  writeFile("c1.par", c.text);
  VardexState st;
  st.circuitName = "c1";
  st.parResult = oldValues();
  // True means that the file could be read, not that it held results: the EmptyFile case also
  // returns true, with all the old values kept.
  ASSERT_TRUE(readParResults(st));
  const ParResult& r = st.parResult;
  const ParResult& e = c.expected;
  EXPECT_EQ(r.nnodes, e.nnodes);
  EXPECT_EQ(r.tst, e.tst);
  EXPECT_EQ(r.conRatio, e.conRatio);
  EXPECT_EQ(r.obsRatio, e.obsRatio);
  EXPECT_EQ(r.pOver, e.pOver);
  EXPECT_EQ(r.aOver, e.aOver);
  EXPECT_EQ(r.fit, e.fit);
}

// In LastFieldWithoutBlank the final 0.750 has no blank after it, so fit stays 8.5. In
// OnlyBlanksEndFields tabs and newlines do not split: the skipped field is "''\t9", nnodes keeps
// its newline as "42\n", and "0.5\t1" converts to 0.5 by its prefix. A complete field that is no
// number, such as "x0.5", sets 0 instead of keeping the old value.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParReaderTest,
    ::testing::Values(
        ParCase{"AnalysisOnlyRun", "'' 42 0.625 75.0 60.0 0.000 0.000 0.000 ",
                withFields("42", 0.625, "75.0", "60.0", "0.000", "0.000", 0)},
        ParCase{"LastFieldWithoutBlank", "'01.2' 42 0.625 75.0 60.0 1.500 2.500 0.750",
                withFields("42", 0.625, "75.0", "60.0", "1.500", "2.500", 8.5)},
        ParCase{"FewerFields", "'' 17 0.250 ", withFields("17", 0.25, "oldC", "oldO", "oldP", "oldA", 8.5)},
        ParCase{"EmptyFile", "", oldValues()},
        ParCase{"NotANumber", "'' 42 x0.5 75.0 60.0 0.000 0.000 abc ",
                withFields("42", 0, "75.0", "60.0", "0.000", "0.000", 0)},
        ParCase{"OnlyBlanksEndFields", "''\t9 42\n 0.5\t1 75.0 60.0 0.000 0.000 0.250 ",
                withFields("42\n", 0.5, "75.0", "60.0", "0.000", "0.000", 0.25)},
        ParCase{"MoreThanEightFields", "'' 1 0.5 2 3 4 5 0.25 extra more ",
                withFields("1", 0.5, "2", "3", "4", "5", 0.25)}),
    [](const ::testing::TestParamInfo<ParCase>& info) { return std::string(info.param.title); });

// The summary's GT of a JSON result file; anything else leaves the value alone.
TEST(JsonTestability, SummaryGtAtFullPrecision) {
  TempDir dir;
  WorkingDirectory cwd(dir.path());
  // The rows pin where GT may stand: the 0.5 inside "ports" and the 0.7 beside "summary" must not
  // be taken. An object cut off right after 0.7 is refused as well, since the number itself may be
  // incomplete.
  const struct {
    const char* text;
    bool found;
    double value;
  } cases[] = {
      {"{\"ports\": [{\"name\":\"GT\",\"tst\":0.5}],\n  \"summary\": {\"N\":98,\"GT\":0.6898368744601941},\n"
       "  \"layout\": {}}",
       true, 0.6898368744601941},
      {"{\"summary\" : { \"GT\" : 1e-3 }}", true, 0.001},
      {"{\"summary\": {\"GT\":null}}", false, 0},
      {"{\"summary\": {\"GC\":0.5}, \"GT\": 0.7}", false, 0},
      {"{\"summary\": 5}", false, 0},
      {"{\"summary\": {\"GT\":0.7", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    writeFile("c1.json", c.text);
    // No row holds -1, so it shows that the output is written only when a value was found.
    double tst = -1;
    EXPECT_EQ(readJsonTestability("c1", tst), c.found) << c.text;
    EXPECT_EQ(tst, c.found ? c.value : -1) << c.text;
  }
  double tst = -1;
  std::filesystem::remove("c1.json");
  EXPECT_FALSE(readJsonTestability("c1", tst));
  // On Linux a directory can be opened for reading although reads from it fail, so a successful
  // open alone must not count as a result file.
  std::filesystem::create_directory("c1.json");
  EXPECT_FALSE(readJsonTestability("c1", tst));
  EXPECT_EQ(tst, -1);
}

TEST(ParReader, MissingFileKeepsOldValues) {
  TempDir dir;
  WorkingDirectory cwd(dir.path());
  VardexState st;
  st.circuitName = "c1";
  st.parResult = oldValues();
  EXPECT_FALSE(readParResults(st));
  // A directory under the expected name must count as a missing file, not as an empty one, which
  // would return true.
  std::filesystem::create_directory("c1.par");
  EXPECT_FALSE(readParResults(st));
  EXPECT_EQ(st.parResult.nnodes, "old");
  EXPECT_EQ(st.parResult.fit, 8.5);
}

TEST(EnginePath, EnvironmentFirstThenBesideTheProgramThenPath) {
  {
    // The inner block ends this setting before the next one is made. A value that is set comes
    // back unchanged.
    EnvironmentVariable env("MORVEL", "/opt/tools/morvel-2");
    EXPECT_EQ(enginePath(), "/opt/tools/morvel-2");
  }
  EnvironmentVariable env("MORVEL", std::nullopt);
  // On Linux this link names the running test binary. Whether an engine lies beside it depends on
  // the build, so the expected path is worked out here rather than fixed.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  std::filesystem::path beside = self.parent_path() / "morvel";
  EXPECT_EQ(enginePath(), std::filesystem::exists(beside) ? beside.string() : std::string("morvel"));
  // An empty variable counts as unset; otherwise the runner would try to start a program with no
  // name.
  EnvironmentVariable empty("MORVEL", "");
  EXPECT_EQ(enginePath(), std::filesystem::exists(beside) ? beside.string() : std::string("morvel"));
}

// A run in a fresh working directory with the window and state a test inspects.
struct EngineRun {
  // Members are built in the order of declaration, so dir must stand before cwd, which takes its
  // path. They are destroyed in reverse, cwd first.
  TempDir dir;
  WorkingDirectory cwd{dir.path()};
  VardexState st;
  FakeWindow w;
  // Wall time of the latest engine() call; the tests bound it to notice a runner that waits too
  // long.
  double seconds = 0;

  // The members are already built here, so the relative name lands in the temporary directory and
  // the shipped example is only copied.
  EngineRun() {
    st.circuitName = "c1";
    st.inputFileName = "example.cir";
    writeFile("example.cir", readFile(EXAMPLES_DIR "/example.cir"));
  }
  bool engine() {
    Clock::time_point start = Clock::now();
    bool ok = runEngine(st, w);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return ok;
  }
  // The line the runner writes on a failure goes to both memos and the status bar.
  void expectFailureLine(const std::string& line) const {
    // Comparing with a one-element list also demands that nothing else was written to the memo.
    EXPECT_EQ(w.lines(Control::Memo1), Lines{line});
    EXPECT_EQ(w.lines(Control::Memo2), Lines{line});
    EXPECT_EQ(w.text(Control::StatusBar1), line);
  }
};

// Splits at any white space and merges runs of it, unlike the reader, which splits at blanks only.
// The two agree as long as no field contains a tab or newline.
std::vector<std::string> splitAtBlanks(const std::string& text) {
  std::vector<std::string> fields;
  std::istringstream in(text);
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

TEST(RunEngine, AnalysesTheOpenedDesignWithTheRealEngine) {
  EngineRun run;
  EnvironmentVariable env("MORVEL", MORVEL_PATH);
  // Results of an earlier run must not be taken for the new ones.
  writeFile("c1.par", "'' 999 0.999 9.9 9.9 9.999 9.999 9.999 ");
  run.st.parResult = oldValues();

  ASSERT_TRUE(run.engine());
  // A successful run records no window calls; showing the results is left to the caller.
  EXPECT_TRUE(run.w.calls.empty());
  const std::string par = readFile("c1.par");
  std::vector<std::string> fields = splitAtBlanks(par);
  // ASSERT, because the checks below index into fields and must not run on a shorter list.
  ASSERT_EQ(fields.size(), 8u) << par;
  EXPECT_EQ(fields[0], "''");
  EXPECT_EQ(run.st.parResult.nnodes, "92");
  EXPECT_EQ(run.st.parResult.nnodes, fields[1]);
  // The testability at full precision from the JSON results; ".par" rounds it.
  EXPECT_DOUBLE_EQ(run.st.parResult.tst, 0.7654281664910207);
  // Half a unit of the third decimal: 0.76542... is written as 0.765, which is about 0.00043 away.
  EXPECT_NEAR(run.st.parResult.tst, textToNumber(fields[2]), 0.0005);
  EXPECT_EQ(run.st.parResult.conRatio, fields[3]);
  EXPECT_EQ(run.st.parResult.obsRatio, fields[4]);
  EXPECT_EQ(run.st.parResult.pOver, "0.000");
  EXPECT_EQ(run.st.parResult.aOver, "0.000");
  EXPECT_EQ(run.st.parResult.fit, 0.0);
  EXPECT_TRUE(fileExists("c1.txt"));
  EXPECT_LT(run.seconds, 30);
}

TEST(RunEngine, DesignTheEngineRejects) {
  EngineRun run;
  EnvironmentVariable env("MORVEL", MORVEL_PATH);
  writeFile("bad.cir", "CIR c1 a(in,8) z(out,8)\nITM add1(add) i1(in,8) o(out,8)\n");
  // A readable result file from before. Were it still there after the engine failed, the runner
  // could take 999 nodes for the result of this design.
  writeFile("c1.par", "'' 999 0.999 9.9 9.9 9.999 9.999 9.999 ");
  run.st.inputFileName = "bad.cir";
  EXPECT_FALSE(run.engine());
  run.expectFailureLine(std::string("ERROR: The engine '") + MORVEL_PATH +
                        "' ended without results for design 'bad.cir'!");
  EXPECT_FALSE(fileExists("c1.par"));
  EXPECT_LT(run.seconds, 30);
}

// A missing design gives the same line as a rejected one: the engine is started and ends without
// results.
TEST(RunEngine, DesignFileMissing) {
  EngineRun run;
  EnvironmentVariable env("MORVEL", MORVEL_PATH);
  run.st.inputFileName = "gone.cir";
  EXPECT_FALSE(run.engine());
  run.expectFailureLine(std::string("ERROR: The engine '") + MORVEL_PATH +
                        "' ended without results for design 'gone.cir'!");
}

// A name with a slash is used as a path, a bare name is looked up on PATH, and both fail with the
// same system text. The third file exists but has no execute permission. These lines give the
// system's reason, unlike those for an engine that started and then failed.
TEST(RunEngine, EngineThatCannotBeStarted) {
  const struct {
    const char* engine;
    const char* reason;
  } cases[] = {
      {"/nonexistent/morvel", "No such file or directory"},
      {"morvel-not-on-any-path", "No such file or directory"},
      {"./not-executable", "Permission denied"},
  };
  for (const auto& c : cases) {
    EngineRun run;
    writeFile("not-executable", "#!/bin/sh\nexit 0\n");
    EnvironmentVariable env("MORVEL", c.engine);
    EXPECT_FALSE(run.engine());
    run.expectFailureLine(std::string("ERROR: Cannot start the engine '") + c.engine +
                          "' on design 'example.cir' (" + c.reason + ")!");
    EXPECT_LT(run.seconds, 5);
  }
}

// A stand-in engine records how it was started and writes a ".par" file.
TEST(RunEngine, StartsTheEngineWithAnArgumentVectorInTheWorkingDirectory) {
  EngineRun run;
  // The script prints a bar after each argument, so the boundaries between them show. Its read
  // succeeds only if a line arrives on standard input, so a missing input.txt means the engine was
  // given none.
  const std::string engine = writeFakeEngine(
      run.dir.file("fake-engine"),
      "printf '%s|' \"$@\" > args.txt\n"
      "pwd > cwd.txt\n"
      "read line && echo got-input > input.txt\n"
      "echo shown-nowhere; echo shown-nowhere >&2\n"
      "printf \"'' 7 0.500 10.0 20.0 0.000 0.000 0.000 \" > c1.par\n");
  EnvironmentVariable env("MORVEL", engine);
  // A shell would split this name at its blanks and semicolon and run the part in $(). It must
  // arrive as one argument, exactly as written.
  run.st.inputFileName = "my design; rm -rf x $(y).cir";
  writeFile(run.st.inputFileName, "CIR c1\n");
  ASSERT_TRUE(run.engine());
  EXPECT_EQ(readFile("args.txt"), "my design; rm -rf x $(y).cir|-n|0|-1|");
  EXPECT_EQ(readFile("cwd.txt"), std::filesystem::current_path().string() + "\n");
  EXPECT_FALSE(fileExists("input.txt"));
  EXPECT_EQ(run.st.parResult.nnodes, "7");
  EXPECT_EQ(run.st.parResult.tst, 0.5);
  EXPECT_TRUE(run.w.calls.empty());
}

// The engine runs in the window's analysis mode, whatever vardex's own environment says; a
// window that names no mode runs the seed's analysis. The rest of the environment reaches it.
TEST(RunEngine, EngineGetsTheAnalysisModeInItsEnvironment) {
  // Each row gives the window's setting, the value vardex itself inherited, and what the engine
  // must see. With an empty setting and "bogus" inherited the engine gets "seed", so the inherited
  // value is not even a fallback.
  const struct {
    const char* setting;
    std::optional<std::string> inherited;
    const char* seen;
  } cases[] = {
      {"sequential", std::nullopt, "sequential"}, {"seed", std::string("sequential"), "seed"},
      {"", std::string("bogus"), "seed"},         {"sequential", std::string("seed"), "sequential"},
  };
  for (const auto& c : cases) {
    EngineRun run;
    // The count guards against adding the variable a second time instead of replacing it: with two
    // entries, which one a program sees depends on how it looks them up.
    const std::string engine = writeFakeEngine(
        run.dir.file("fake-engine"),
        "env | grep -c '^MORVEL_ANALYSIS=' > count.txt\n"
        "printf '%s %s' \"$MORVEL_ANALYSIS\" \"$VARDEX_TEST_MARK\" > mode.txt\n"
        "printf \"'' 7 0.500 10.0 20.0 0.000 0.000 0.000 \" > c1.par\n");
    EnvironmentVariable env("MORVEL", engine);
    EnvironmentVariable inherited("MORVEL_ANALYSIS", c.inherited);
    EnvironmentVariable mark("VARDEX_TEST_MARK", "kept");
    run.w.preset(Control::AnalysisBox).text = c.setting;
    ASSERT_TRUE(run.engine()) << c.setting;
    EXPECT_EQ(readFile("mode.txt"), std::string(c.seen) + " kept") << c.setting;
    EXPECT_EQ(readFile("count.txt"), "1\n") << c.setting;
  }
}

TEST(AnalysisMode, NamesAndSettings) {
  AnalysisMode mode = AnalysisMode::Seed;
  EXPECT_TRUE(parseAnalysisMode("sequential", mode));
  EXPECT_EQ(mode, AnalysisMode::Sequential);
  EXPECT_TRUE(parseAnalysisMode("seed", mode));
  EXPECT_EQ(mode, AnalysisMode::Seed);
  // Names must match exactly; capitals, short forms and leading blanks are refused.
  for (const char* bad : {"", "Sequential", "seq", " seed"}) EXPECT_FALSE(parseAnalysisMode(bad, mode)) << bad;
  const struct {
    std::optional<std::string> value;
    AnalysisMode mode;
  } cases[] = {{std::nullopt, AnalysisMode::Seed},
               {std::string("sequential"), AnalysisMode::Sequential},
               {std::string("seed"), AnalysisMode::Seed},
               {std::string("other"), AnalysisMode::Seed}};
  for (const auto& c : cases) {
    // Here an unset or unknown value falls back to Seed without an error, whereas
    // parseAnalysisMode reports it by returning false.
    EnvironmentVariable env("MORVEL_ANALYSIS", c.value);
    EXPECT_EQ(analysisModeFromEnvironment(), c.mode) << c.value.value_or("(unset)");
  }
}

// A candidate's score comes from the JSON results when the engine wrote them, else from
// ".par"; a JSON file of an earlier run is removed before the engine starts.
TEST(RunEngine, ScoreFromTheJsonResultsElseFromPar) {
  EngineRun run;
  // The marker file with-json switches the JSON output on. The closing exit 0 is needed because
  // without the marker the test in brackets fails and would become the script's exit status.
  const std::string engine = writeFakeEngine(
      run.dir.file("fake-engine"),
      "printf \"'' 7 0.500 10.0 20.0 0.000 0.000 0.000 \" > c1.par\n"
      "[ -e with-json ] && printf '{\"summary\": {\"GT\":0.49876543210987654}}' > c1.json\n"
      "exit 0\n");
  EnvironmentVariable env("MORVEL", engine);
  writeFile("with-json", "");
  ASSERT_TRUE(run.engine());
  EXPECT_EQ(run.st.parResult.tst, 0.49876543210987654);
  std::filesystem::remove("with-json");
  // The first run left its c1.json in this directory. A score of 0.5 instead of 0.4987... shows
  // that it was removed and not read again.
  ASSERT_TRUE(run.engine());
  EXPECT_EQ(run.st.parResult.tst, 0.5);
  EXPECT_FALSE(fileExists("c1.json"));
}

// Browse leaves an absolute path in inputFileName and the file's folder as the working
// directory; the engine refuses file arguments of more than 255 characters.
TEST(RunEngine, DesignDeepInTheFileSystem) {
  TempDir top;
  std::string deep = top.path();
  while (deep.size() < 300) deep += "/folder-of-a-design-deep-down";
  // The path passes 300 characters, above the engine's limit, while each added folder name has
  // only 28 and so stays within what file systems accept.
  std::filesystem::create_directories(deep);
  writeFile(deep + "/example.cir", readFile(EXAMPLES_DIR "/example.cir"));
  WorkingDirectory cwd(deep);
  VardexState st;
  FakeWindow w;
  st.circuitName = "c1";
  // Since the engine would refuse this full path, a successful run shows that it was given a
  // shorter name, which works because the folder is the working directory.
  st.inputFileName = deep + "/example.cir";
  EnvironmentVariable env("MORVEL", MORVEL_PATH);
  ASSERT_TRUE(runEngine(st, w));
  EXPECT_EQ(st.parResult.nnodes, "92");
  EXPECT_TRUE(w.calls.empty());
}

TEST(RunEngine, WindowRepaintsWhileTheEngineRuns) {
  EngineRun run;
  const std::string engine = writeFakeEngine(
      run.dir.file("slow-engine"), "sleep 0.4\nprintf \"'' 7 0.500 10.0 20.0 0.000 0.000 0.000 \" > c1.par\n");
  EnvironmentVariable env("MORVEL", engine);
  ASSERT_TRUE(run.engine());
  // At least one repaint per 50 ms of waiting.
  EXPECT_GE(run.w.repaints, static_cast<int>(run.seconds * 1000 / 50) - 1);
  // The bound above grows with the measured time: 0.41 seconds give 8 - 1 = 7 repaints. If the
  // runner returned at once that bound would be -1 and pass, so this fixed one is needed as well.
  EXPECT_GE(run.w.repaints, 6);
}

// The shell kills itself with a signal before writing anything. Death by signal is reported with
// the same line as a normal end without results.
TEST(RunEngine, EngineThatEndsWithoutResults) {
  EngineRun run;
  const std::string engine = writeFakeEngine(run.dir.file("crashing-engine"), "kill -SEGV $$\n");
  EnvironmentVariable env("MORVEL", engine);
  EXPECT_FALSE(run.engine());
  run.expectFailureLine("ERROR: The engine '" + engine + "' ended without results for design 'example.cir'!");
}

TEST(RunEngine, EngineThatRunsTooLongIsStopped) {
  EngineRun run;
  // With exec the sleep replaces the shell and keeps its process id, so ending that one process
  // leaves no sleep behind.
  const std::string engine = writeFakeEngine(run.dir.file("hanging-engine"), "exec sleep 30\n");
  EnvironmentVariable env("MORVEL", engine);
  // The limit is shared by all later runs in this process, so it is put back straight after the
  // run, before the other checks.
  const double previous = engineTimeLimit();
  setEngineTimeLimit(0.25);
  EXPECT_FALSE(run.engine());
  setEngineTimeLimit(previous);
  run.expectFailureLine("ERROR: The engine '" + engine +
                        "' did not finish design 'example.cir' within 0.25 seconds and was stopped!");
  EXPECT_LT(run.seconds, 5);
}

// Stop (or the window closing) while the engine runs ends the engine at once: no process is
// left behind and no results are read.
TEST(RunEngine, StopEndsTheRunningEngine) {
  // Asks for a stop only after two repaints, so the request comes while the runner is waiting for
  // the engine and not before the start.
  struct StopAfterRepaints : SearchObserver {
    const FakeWindow* w = nullptr;
    void searchStarted(const std::string&) override {}
    void candidateScored(const CandidateResult&) override {}
    void searchEnded(bool) override {}
    StopRequest stopRequested() override {
      return w->repaints >= 2 ? StopRequest::ByUser : StopRequest::None;
    }
  } observer;
  EngineRun run;
  observer.w = &run.w;
  const std::string engine =
      writeFakeEngine(run.dir.file("hanging-engine"), "echo $$ > pid.txt\nexec sleep 30\n");
  EnvironmentVariable env("MORVEL", engine);
  setSearchObserver(&observer);
  const bool ok = run.engine();
  // The observer is a local object, so it must be unregistered before the test returns, or later
  // runs would call into a dead one.
  setSearchObserver(nullptr);
  EXPECT_FALSE(ok);
  EXPECT_LT(run.seconds, 5);
  const std::string line = "Stopped: the engine run on design 'example.cir' was ended";
  EXPECT_EQ(run.w.lines(Control::Memo1), Lines{line});
  // A stop is not an error: the line goes to the first memo and the status bar, and the second
  // memo stays empty, unlike after a failure.
  EXPECT_TRUE(run.w.lines(Control::Memo2).empty());
  EXPECT_EQ(run.w.text(Control::StatusBar1), line);
  const pid_t pid = static_cast<pid_t>(std::stol(readFile("pid.txt")));
  // Signal 0 sends nothing and only asks whether the process exists. A process that has ended but
  // was not waited for still exists, so ESRCH shows that the engine was also reaped.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// vardex interrupted (SIGTERM, as a session's end sends it) while the engine runs: the engine is
// ended with it, not left to run on and write into the folder. The runner runs in a child
// process that installs vardex's signal cleanup, as the program does.
TEST(RunEngine, SignalToVardexEndsTheRunningEngine) {
  EngineRun run;
  // The id is written under another name and then renamed, which happens in one step, so the
  // polling loop below cannot find pid.txt still empty.
  const std::string engine =
      writeFakeEngine(run.dir.file("hanging-engine"), "echo $$ > pid.tmp\nmv pid.tmp pid.txt\nexec sleep 30\n");
  EnvironmentVariable env("MORVEL", engine);
  const pid_t vardex = fork();
  ASSERT_GE(vardex, 0);
  // The child works on its own copy of run and must not return into the test framework, or the
  // remaining tests would run twice; hence the _exit.
  if (vardex == 0) {
    safeout::installSignalCleanup();
    runEngine(run.st, run.w);
    _exit(3);  // not reached: the engine sleeps for longer than the test waits
  }
  // The signal must not be sent before the engine runs, so the parent waits for its id file, for
  // 20 seconds at most.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  while (!fileExists("pid.txt") && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fileExists("pid.txt"));
  const pid_t enginePid = static_cast<pid_t>(std::stol(readFile("pid.txt")));
  ASSERT_EQ(kill(vardex, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(vardex, &status, 0), vardex);
  // The child must die of the signal itself, so that its parent sees SIGTERM; cleaning up and then
  // exiting with a status would fail here.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(kill(enginePid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(RunEngine, ResultsMustNotOverwriteTheDesign) {
  EngineRun run;
  EnvironmentVariable env("MORVEL", MORVEL_PATH);
  // Results are named after the circuit c1, so a design with one of these names would be replaced.
  // The "./" in front shows that comparing the plain text of the names is not enough.
  for (const char* name : {"c1.txt", "c1.par", "c1.dot"}) {
    // A new window for each name, so that its memo holds only the line of this round.
    FakeWindow w;
    run.st.inputFileName = std::string("./") + name;
    writeFile(name, readFile("example.cir"));
    EXPECT_FALSE(runEngine(run.st, w));
    const std::string line = std::string("ERROR: The results of the engine '") + MORVEL_PATH +
                             "' would overwrite design './" + name + "'; the engine was not started!";
    EXPECT_EQ(w.lines(Control::Memo1), Lines{line});
    // The check has to come before old results are removed: for c1.par that removal would already
    // delete the design.
    EXPECT_EQ(readFile(name), readFile("example.cir"));
  }
}

// The result files take their names from the circuit, so without one the runner refuses before
// starting the engine.
TEST(RunEngine, DesignWithoutCircuitName) {
  EngineRun run;
  EnvironmentVariable env("MORVEL", MORVEL_PATH);
  run.st.circuitName = "";
  EXPECT_FALSE(run.engine());
  run.expectFailureLine(std::string("ERROR: Design 'example.cir' has no circuit name; the engine '") +
                        MORVEL_PATH + "' was not started!");
}

TEST(RunEngineOnFile, AnalysesTheNamedFile) {
  EngineRun run;
  EnvironmentVariable env("MORVEL", MORVEL_PATH);
  writeFile("c1.mod", readFile("example.cir"));
  // No file of this name exists, so success proves that the third argument decides which design is
  // analysed, not inputFileName. The results still go by circuitName.
  run.st.inputFileName = "elsewhere.cir";
  EXPECT_TRUE(runEngineOnFile(run.st, run.w, "c1.mod"));
  EXPECT_EQ(run.st.parResult.nnodes, "92");
  EXPECT_TRUE(run.w.calls.empty());
}

}  // namespace
