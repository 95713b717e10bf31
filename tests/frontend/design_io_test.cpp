// The design reader and writer: the reader's state machine and token rules, its lines in the
// details log, refused designs, the writer's layout, and round trips through the engine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core_test_support.h"
#include "design_io.h"
#include "fake_window.h"
#include "test_support.h"

using testsupport::readFile;
using testsupport::runProgram;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

using Rows = std::vector<std::vector<std::string>>;
using Lines = std::vector<std::string>;

// Copies the table into plain vectors, which compare with brace lists and print in full on a
// failure. A row without tokens becomes an empty vector.
Rows rowsOf(const DesignTable& table) {
  Rows rows;
  for (int r = 0; r < table.rowCount(); ++r) rows.push_back(table.row(r));
  return rows;
}

// The lines of a successful read, with the reader's notes in between.
Lines readLines(const std::string& file, const std::string& circuit, const Lines& notes = {}) {
  // The notes belong between the filling line and the circuit name, because the reader reports
  // dropped tokens while it reads and the name once it has finished.
  Lines lines = {"Design successfully opened from '" + file + "' file", "Filling rows from the file..."};
  lines.insert(lines.end(), notes.begin(), notes.end());
  lines.insert(lines.end(), {"Circuit name: " + circuit, "Done", ""});
  return lines;
}

struct ReadCase {
  // Becomes part of the test's name, so it must be unique within the suite and made of letters and
  // digits, without blanks.
  const char* title;
  std::string text;
  Rows rows;
  std::string circuitName;  // "prev" when the file sets none
  // Index of the last row filled, not a count: 1 for two rows, -1 for an empty file.
  int lastRow;
  Lines notes = {};
};

// A design file in a fresh directory, read into a state that holds an earlier circuit "prev".
template <typename Case>
class DesignFileTest : public ::testing::TestWithParam<Case> {
 protected:
  // The design is on disk before the test body runs. The name "prev" tells a circuit name the
  // reader left alone from one it set, and inputFileName equals the path so that the log shows the
  // same text as the expected lines.
  DesignFileTest() {
    writeFile(file, this->GetParam().text);
    st.circuitName = "prev";
    st.inputFileName = file;
  }

  // Must stay ahead of file, whose initializer asks this directory for a path; members are
  // initialized in the order of declaration.
  TempDir dir;
  const std::string file = dir.file("design.cir");
  VardexState st;
  FakeWindow w;
};

class ReadDesignTest : public DesignFileTest<ReadCase> {};

TEST_P(ReadDesignTest, FillsTheTable) {
  const ReadCase& c = GetParam();
  EXPECT_TRUE(readDesign(st, w, file));
  EXPECT_EQ(rowsOf(st.designTable), c.rows);
  EXPECT_EQ(st.circuitName, c.circuitName);
  EXPECT_EQ(st.lastRow, c.lastRow);
  EXPECT_EQ(w.lines(Control::Memo1), readLines(file, c.circuitName, c.notes));
  // Dropped tokens are notes, not errors, so they appear in Memo1 alone.
  EXPECT_TRUE(w.lines(Control::Memo2).empty());
}

// Used on both sides of the limit: 255 characters are still a token, 256 refuse the design.
const std::string longToken(std::size_t n) { return std::string(n, 'x'); }

// Some results need tracing. An arrow inside a token does not split it, so R1.q->ADD_1.a stays
// whole and a separate arrow is added after it. From 8bit(in,8) the digit goes and bit(in,8)
// stays, while 12 vanishes. In the lone slash case the first slash swallows everything up to the
// slash after ITM c, and the rest of that line is dropped as well, which leaves CIR a and ITM e. A
// slash inside a token, as in x/y, is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadDesignTest,
    ::testing::Values(
        ReadCase{"CommentBetweenStatements",
                 "CIR ex a(in,8) y(out,8)\n// adder\nITM ADD_1(ADD) a(in,8) b(in,8) q(out,8)\n",
                 {{"CIR", "ex", "a(in,8)", "y(out,8)"},
                  {"ITM", "ADD_1(ADD)", "a(in,8)", "b(in,8)", "q(out,8)"}},
                 "ex", 1},
        ReadCase{"ArrowWithBlanks", "LINK R1.q -> ADD_1.a MUL_2.b\n",
                 {{"LINK", "R1.q", "->", "ADD_1.a", "MUL_2.b"}}, "prev", 0},
        ReadCase{"ArrowWithoutBlanks", "LINK R1.q->ADD_1.a\n", {{"LINK", "R1.q->ADD_1.a", "->"}}, "prev", 0},
        ReadCase{"ArrowLeftOut", "LINK R1.q ADD_1.a\n", {{"LINK", "R1.q", "->", "ADD_1.a"}}, "prev", 0},
        ReadCase{"KeywordFollowedByStatement", "CIR\nITM r1(REG) d(in,8)\nLINK\n",
                 {{"CIR"}, {"ITM", "r1(REG)", "d(in,8)"}, {"LINK"}}, "prev", 2},
        ReadCase{"LowerCaseKeyword", "CIR c cir x\n", {{"CIR", "c", "cir", "x"}}, "c", 0},
        ReadCase{"LeadingDigitsDropped", "CIR c 8bit(in,8) 12 x\n", {{"CIR", "c", "bit(in,8)", "x"}}, "c", 0},
        ReadCase{"CommentsAnywhereTokensCanStart", "// CIR no\nCIR yes // CIR nope\n x/y\n",
                 {{"CIR", "yes", "x/y"}}, "yes", 0},
        ReadCase{"LoneSlashSwallowsToTheNextSlash",
                 "CIR a / gone ITM b\nITM c / rest of line ITM d\nITM e\n", {{"CIR", "a"}, {"ITM", "e"}}, "a", 1},
        ReadCase{"StatementAcrossLines", "CIR\nc1\n\na(in,8)\n   z(out,8)\n",
                 {{"CIR", "c1", "a(in,8)", "z(out,8)"}}, "c1", 0},
        ReadCase{"TwoStatementsOnALine", "CIR c ITM r(REG) d(in,8)\n",
                 {{"CIR", "c"}, {"ITM", "r(REG)", "d(in,8)"}}, "c", 1},
        ReadCase{"EmptyFile", "", {}, "prev", -1},
        ReadCase{"LastTokenAtTheEndOfTheFile", "CIR c a(in,8)", {{"CIR", "c", "a(in,8)"}}, "c", 0},
        ReadCase{"CarriageReturnsAndTabs", "CIR\tc\r\nITM r(REG)\r\n", {{"CIR", "c"}, {"ITM", "r(REG)"}}, "c", 1},
        ReadCase{"BytesAboveAsciiAreNotLetters", "CIR c \xc3\xa9x \xff\n", {{"CIR", "c", "x"}}, "c", 0},
        ReadCase{"LongestToken", "CIR c " + longToken(255) + "\n", {{"CIR", "c", longToken(255)}}, "c", 0},
        ReadCase{"TokensBeforeTheFirstKeyword", "hello 9world CIR c\n", {{"CIR", "c"}}, "c", 0,
                 {"Token 'hello' before the first statement keyword dropped",
                  "Token 'world' before the first statement keyword dropped"}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.title); });

struct RefusedCase {
  const char* title;
  std::string text;
  std::string line;  // %F stands for the file name
};

class RefusedDesignTest : public DesignFileTest<RefusedCase> {};

// The state must look as if no row had been read. In TokenTooLong the statement CIR good is
// complete before the bad token appears, yet neither its row nor its name may remain.
TEST_P(RefusedDesignTest, LeavesNothingOfTheDesign) {
  const RefusedCase& c = GetParam();
  std::string line = c.line;
  // Replaces the first %F; each case needs one, since std::string::replace throws when find
  // returns npos.
  line.replace(line.find("%F"), 2, file);
  EXPECT_FALSE(readDesign(st, w, file));
  EXPECT_EQ(st.designTable.rowCount(), 0);
  EXPECT_EQ(st.circuitName, "prev");
  EXPECT_EQ(st.lastRow, -1);
  // The two opening lines stay in the log, and the error takes the place of the circuit name and
  // Done.
  EXPECT_EQ(w.lines(Control::Memo1),
            (Lines{"Design successfully opened from '" + file + "' file", "Filling rows from the file...", line, ""}));
  // The error is repeated in Memo2, without the blank line that closes the entry in Memo1.
  EXPECT_EQ(w.lines(Control::Memo2), Lines{line});
}

// The first case goes one character over the limit with text after it; the second ends the file
// inside the long token, so the length must also be checked without a following separator. In the
// last case the C++ literal stands for a single backslash.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedDesignTest,
    ::testing::Values(
        RefusedCase{"TokenTooLong", "CIR good a(in,8)\nITM " + longToken(256) + " x\n",
                    "ERROR: A token in file '%F' is longer than 255 characters; the design is not opened!"},
        RefusedCase{"TokenTooLongAtTheEnd", "CIR c " + longToken(300),
                    "ERROR: A token in file '%F' is longer than 255 characters; the design is not opened!"},
        RefusedCase{"CircuitNameWithSlash", "CIR sub/c a(in,8)\n",
                    "ERROR: The circuit name 'sub/c' in file '%F' is not a plain file name; the design is not opened!"},
        RefusedCase{"CircuitNameWithBackslash", "CIR a\\b\n",
                    "ERROR: The circuit name 'a\\b' in file '%F' is not a plain file name; the design is not opened!"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.title); });

TEST(ReadDesign, FileThatCannotBeOpened) {
  TempDir dir;
  // A named pipe without a writer would block an open for reading for ever.
  ASSERT_EQ(mkfifo(dir.file("pipe.cir").c_str(), 0600), 0);
  // A directory belongs here because on Linux it can be opened for reading and fails later, at the
  // first read, so a successful open alone does not prove that there is a file to read.
  for (const std::string& file : {dir.file("missing.cir"), dir.path(), dir.file("pipe.cir")}) {
    VardexState st;
    st.circuitName = "prev";
    FakeWindow w;
    EXPECT_FALSE(readDesign(st, w, file));
    EXPECT_EQ(st.designTable.rowCount(), 0);
    EXPECT_EQ(st.circuitName, "prev");
    // The opening line must be missing, and unlike a refused design this error does not reach
    // Memo2.
    EXPECT_EQ(w.lines(Control::Memo1), (Lines{"ERROR: Cannot open file '" + file + "' for reading!", ""}));
    EXPECT_TRUE(w.lines(Control::Memo2).empty());
  }
}

TEST(ReadDesign, OpeningLineShowsTheNameTheUserGave) {
  TempDir dir;
  writeFile(dir.file("d.cir"), "CIR c\n");
  // Makes the relative name d.cir point to the same file as the full path passed to readDesign.
  testsupport::WorkingDirectory cwd(dir.path());
  VardexState st;
  st.inputFileName = "d.cir";
  FakeWindow w;
  // The file is opened by the argument, while the log shows st.inputFileName; the two differ here,
  // so mixing them up would change the first line.
  EXPECT_TRUE(readDesign(st, w, dir.file("d.cir")));
  EXPECT_EQ(w.lines(Control::Memo1), readLines("d.cir", "c"));
}

TEST(WriteDesign, OneLinePerRowTokensJoinedByOneBlank) {
  TempDir dir;
  VardexState st;
  DesignTable& t = st.designTable;
  t.addRow();
  t.addToken(0, "CIR");
  t.addToken(0, "c");
  t.addToken(0, "a(in,8)");
  // This row gets no tokens and must come out as an empty line, so that the rows after it keep
  // their places.
  t.addRow();
  t.addRow();
  t.addToken(2, "LINK");
  t.addToken(2, "c.a");
  t.addToken(2, "->");
  t.addToken(2, "x.i");
  FakeWindow w;
  // If the writer did not truncate the file, the tail of this longer text would remain after the
  // new rows.
  writeFile(dir.file("out.cir"), "old contents that are longer than the new ones\n");
  EXPECT_TRUE(writeDesign(st, w, dir.file("out.cir")));
  EXPECT_EQ(readFile(dir.file("out.cir")), "CIR c a(in,8)\n\nLINK c.a -> x.i\n");
  // A successful write leaves the window untouched, with no message in the log.
  EXPECT_TRUE(w.calls.empty());

  // A table without rows still creates the file, with no line break in it.
  VardexState empty;
  EXPECT_TRUE(writeDesign(empty, w, dir.file("empty.cir")));
  EXPECT_EQ(readFile(dir.file("empty.cir")), "");
}

TEST(WriteDesign, FileThatCannotBeWritten) {
  TempDir dir;
  VardexState st;
  st.designTable.addRow();
  st.designTable.addToken(0, "CIR");
  FakeWindow w;
  // The parent folder does not exist, so the open itself fails.
  const std::string file = dir.file("no-such-folder/out.cir");
  EXPECT_FALSE(writeDesign(st, w, file));
  EXPECT_EQ(w.lines(Control::Memo1), (Lines{"ERROR: Cannot open file '" + file + "' for writing!", ""}));
  // This Linux device opens normally but refuses the data for lack of space. With one short row a
  // buffered stream may notice that only when it is flushed or closed, so the result has to be
  // checked after that point.
  EXPECT_FALSE(writeDesign(st, w, "/dev/full"));
}

// The same design written with comments, blank lines, statements over several lines and
// without arrows: reading it and writing it back gives the native syntax.
const char* const kMessyExample =
    "// example, laid out freely\n"
    "CIR c1 a(in,8) b(in,8)\n"
    "    clk(clk,1) s(sel,1) z(out,8)\n"
    "\n"
    "ITM add1(ADD) i1(in,8) i2(in,8) o(out,8) ITM r1(REG) d(in,8) c(clk,1) q(out,8)\n"
    "ITM m1(MUX)\tx(in,8) y(in,8) s(sel,1) o(out,8)\r\n"
    "LINK c1.a -> add1.i1 m1.y\n"
    "LINK c1.b add1.i2\n"
    "LINK add1.o -> r1.d LINK c1.clk -> r1.c\n"
    "LINK r1.q -> m1.x\n"
    "LINK c1.s -> m1.s\n"
    "LINK m1.o ->\n"
    "  c1.z";

// Serves both as an input and as the expected output of the round trip.
const char* const kNativeExample = testsupport::kExampleCircuit;

TEST(WriteDesign, RoundTripGivesTheNativeSyntax) {
  TempDir dir;
  // The messy text must turn into the native one, and the native one must come back byte for byte,
  // so writing a design again changes nothing. The messy text also ends without a line break,
  // which tests that the last token is not lost.
  for (const char* text : {kMessyExample, kNativeExample}) {
    writeFile(dir.file("in.cir"), text);
    VardexState st;
    FakeWindow w;
    ASSERT_TRUE(readDesign(st, w, dir.file("in.cir")));
    ASSERT_TRUE(writeDesign(st, w, dir.file("out.cir")));
    EXPECT_EQ(readFile(dir.file("out.cir")), kNativeExample);
  }
}

// The engine reads the written file without errors and finds the same circuit as in the
// bundled example: every result file is the same.
TEST(WriteDesign, EngineReadsTheWrittenDesign) {
  // Both runs write results under the same names, so in one directory the second would overwrite
  // the first and the comparison would prove nothing.
  TempDir original, written;
  writeFile(original.file("example.cir"), readFile(EXAMPLES_DIR "/example.cir"));
  writeFile(written.file("messy.cir"), kMessyExample);
  VardexState st;
  FakeWindow w;
  ASSERT_TRUE(readDesign(st, w, written.file("messy.cir")));
  // The results are named after the circuit c1, not after the input file: example.cir gives c1.txt
  // as well. That is why the two inputs may have different names.
  ASSERT_TRUE(writeDesign(st, w, written.file("c1.mod")));

  auto a = runProgram(MORVEL_PATH, {"example.cir", "-n", "0", "-1"}, original.path());
  auto b = runProgram(MORVEL_PATH, {"c1.mod", "-n", "0", "-1"}, written.path());
  // An empty error stream is required besides status 0, so that a complaint which does not stop
  // the engine still fails the test.
  EXPECT_EQ(b.err, "");
  EXPECT_EQ(b.status, 0);
  for (const char* result : {"c1.txt", "c1.par", "c1.eva", "c1.pro", "c1.dot", "c1.html", "c1.tex"}) {
    // Checked first so that a result the engine did not write is reported by name.
    ASSERT_TRUE(testsupport::fileExists(written.file(result))) << result;
    EXPECT_EQ(readFile(written.file(result)), readFile(original.file(result))) << result;
  }
}

TEST(DesignTable, CopyIsIndependent) {
  DesignTable t;
  t.addRow();
  t.addToken(0, "CIR");
  t.addToken(0, "c");
  t.addRow();
  t.addToken(1, "ITM");
  t.addToken(1, "r1(REG)");
  // One copy stays const as the reference, the other is changed itself, so sharing would show in
  // both directions.
  const DesignTable saved = t;
  DesignTable copy = t;

  t.setToken(1, 1, "r1(SREG)");
  t.addToken(1, "SCAN_IN(in,1)");
  t.dropLastToken(0);
  t.addRow();
  // Comes last because it shifts the rows: the calls above still count CIR as row 0 and ITM as row
  // 1. The result is an empty row, CIR without its dropped c, the changed ITM and the empty row
  // added at the end.
  t.insertRow(0);
  copy.setToken(0, 1, "other");
  EXPECT_EQ(rowsOf(copy), (Rows{{"CIR", "other"}, {"ITM", "r1(REG)"}}));
  EXPECT_EQ(rowsOf(t), (Rows{{}, {"CIR"}, {"ITM", "r1(SREG)", "SCAN_IN(in,1)"}, {}}));

  // Assignment must replace the whole table, including the two extra rows, and must copy too:
  // removing a row from t afterwards may not shorten saved.
  t = saved;
  EXPECT_EQ(t, saved);
  EXPECT_EQ(rowsOf(t), (Rows{{"CIR", "c"}, {"ITM", "r1(REG)"}}));
  t.removeLastRow();
  EXPECT_EQ(rowsOf(saved), (Rows{{"CIR", "c"}, {"ITM", "r1(REG)"}}));
}

}  // namespace
