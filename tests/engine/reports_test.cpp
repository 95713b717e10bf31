// The text, LaTeX and HTML testability reports, compared as whole files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "error.h"
#include "model.h"
#include "test_support.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Runs the writers inside a directory: result files go to the working directory.
class InDir {
 public:
  // The old directory is saved in the initialiser, before the body changes it. The working
  // directory belongs to the whole process, so code that uses relative paths is affected while an
  // object of this class lives.
  explicit InDir(const std::string& dir) : old(fs::current_path()) { fs::current_path(dir); }
  // Restoring in the destructor also covers a scope that is left early, so later tests do not run
  // inside the temporary directory.
  ~InDir() { fs::current_path(old); }
  // A copy would restore the directory a second time, possibly after something else had changed
  // it, so copying is ruled out.
  InDir(const InDir&) = delete;
  InDir& operator=(const InDir&) = delete;

 private:
  fs::path old;
};

// Writes the description to a file in the test's directory and reads it back through the real
// reader. Returns null if the file cannot be opened or the reader gives no circuit, so callers
// check before using the result.
std::unique_ptr<Circuit> readCircuit(const TempDir& dir, const std::string& text) {
  const std::string path = dir.file("input.cir");
  writeFile(path, text);
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return nullptr;
  // The counter is compared with its earlier value and not with zero, because errors counted by
  // previous tests may still be in it.
  const int before = nerrors;
  // Captured and dropped to keep the reader's progress line out of the test log. Standard error is
  // left alone, so an unexpected reader message stays visible.
  testing::internal::CaptureStdout();
  std::unique_ptr<Circuit> c(readCirData(f));
  testing::internal::GetCapturedStdout();
  std::fclose(f);
  EXPECT_EQ(nerrors, before) << "the description should read without errors";
  return c;
}

void setMeasures(Circuit& c, const char* portName, double con, double obs, double tst) {
  // The fatal check ends this helper and not the calling test, which carries on after the failure
  // is recorded.
  Port* p = c.getPortPtr(portName);
  ASSERT_NE(p, nullptr) << portName;
  p->setCon(con);
  p->setObs(obs);
  // Testability is stored as given and not computed from the other two, which lets a test set
  // combinations such as con 0.6, obs 0 and tst 0.3.
  p->setTst(tst);
}

struct Console {
  std::string out, err;
};

// Writes the three reports and returns what they printed.
Console writeReports(Circuit& c) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The order of the three calls is the order of the progress and error lines that the tests
  // compare, so swapping them would break those expectations.
  c.dumpTAresultsTxt();
  c.dumpTAresultsTex();
  c.dumpTAresultsHtml();
  // Pushes buffered text into the captures before they are read and closed.
  std::fflush(stdout);
  std::fflush(stderr);
  Console r;
  r.err = testing::internal::GetCapturedStderr();
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

// Searches the PATH directories in order and returns the first regular file of that name, or an
// empty string. For "/usr/bin:/bin" the pieces start at 0 and 9; the next start, 14, is past the
// length of 13 and ends the loop.
std::string findProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    // The last entry has no colon after it, so it runs to the end of the string.
    if (end == std::string::npos) end = dirs.size();
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    // The overload with an error code reports an unreadable directory as "not found" where the
    // other one would throw.
    std::error_code ec;
    // Empty entries are skipped; otherwise the bare program name would be looked up in the working
    // directory.
    if (!dirs.substr(start, end - start).empty() && fs::is_regular_file(candidate, ec))
      return candidate.string();
    start = end + 1;
  }
  return "";
}

// Compiles a LaTeX report with pdflatex; the copy has a plain name because pdflatex reads its
// argument as TeX text.
void expectCompiles(const std::string& texText) {
  const std::string pdflatex = findProgram("pdflatex");
  // The skip returns from this helper and marks the running test as skipped. Callers therefore use
  // it as their last statement, when the comparisons that need no LaTeX have already been made.
  if (pdflatex.empty()) GTEST_SKIP() << "pdflatex is not installed";
  TempDir build;
  writeFile(build.file("report.tex"), texText);
  // Nonstop mode keeps pdflatex from waiting for input, halting on error turns the first LaTeX
  // error into a failing exit status, and disabling shell escape stops the document from running
  // commands.
  const auto r = testsupport::runProgram(
      pdflatex, {"-interaction=nonstopmode", "-halt-on-error", "-no-shell-escape", "report.tex"},
      build.path());
  EXPECT_EQ(r.status, 0) << r.out;
  // Checked in addition to the exit status, so a run that ends normally without producing a
  // document also fails.
  EXPECT_TRUE(fs::exists(build.file("report.pdf")));
}

// A multiplexer between primary ports: clock and select ports on both levels.
const char* const kSmallCircuit =
    "CIR t a(in,8) clk(clk,1) s(sel,1) z(out,4)\n"
    "ITM m(MUX) x(in,8) y(in,8) s(sel,1) o(out,8)\n"
    "LINK t.a -> m.x\n"
    "LINK t.s -> m.s\n"
    "LINK m.o -> t.z\n";

// Values set by hand: m.o has con 0.6 and obs 0, m.y nothing, m.x an observability just below
// 1.0, t.a everything at 1.0. The control ports count in the node totals only.
void setSmallCircuitMeasures(Circuit& c) {
  // Close enough to 1.0 to print as 1.000000 with six decimals, yet unequal to it. This separates
  // cells that are classified by value from cells classified by their printed text.
  const double nearlyOne = 1.0 - 1e-12;
  setMeasures(c, "m.o", 0.6, 0.0, 0.3);
  setMeasures(c, "m.s", 1.0, 0.5, 0.75);
  setMeasures(c, "m.y", 0.0, 0.0, 0.0);
  setMeasures(c, "m.x", 1.0, nearlyOne, (1.0 + nearlyOne) * 0.5);
  setMeasures(c, "t.z", 0.25, 1.0, 0.625);
  setMeasures(c, "t.s", 1.0, 0.0, 0.5);
  setMeasures(c, "t.clk", 1.0, 0.0, 0.5);
  setMeasures(c, "t.a", 1.0, 1.0, 1.0);
}

// Must match the writer's style sheet byte for byte, blank lines included, because the tests
// compare whole pages.
const char* const kHtmlStyle =
    ".TABLE\n{\nfont-family: verdana, sans-serif;\nfont-size: 8pt;\n}\n\n"
    ".TITLE\n{\npadding: 10pt;\nfont-family: verdana, sans-serif;\ncolor: black;\n"
    "font-weight: normal;\nfont-size: 12pt;\ntext-align: center;\nbackground: lightblue;\n}\n"
    ".HEADER\n{\nfont-family: verdana, sans-serif;\ncolor: black;\nfont-weight: bold;\n"
    "font-size: 10pt;\ntext-align: center;\nbackground: #DDDDDD;\n}\n\n"
    ".PORTNAME\n{\nfont-family: verdana, sans-serif;\ncolor: black;\nfont-weight: bold;\n"
    "font-size: 8pt;\ntext-align: center;\n}\n\n"
    ".NONTESTPORT\n{\nfont-family: verdana, sans-serif;\ncolor: red;\nfont-size: 8pt;\n"
    "text-align: center;\n}\n\n"
    ".TESTPORT\n{\nfont-family: verdana, sans-serif;\ncolor: black;\nfont-size: 8pt;\n"
    "text-align: center;\nbackground: #BBFF77;\n}\n\n"
    ".COMMENT\n{\nfont-family: verdana, sans-serif;\ncolor: black;\nfont-size: 6pt;\n"
    "text-align: center;\n}\n\n";

// Builds the expected page around the parts that vary. The title and rows must arrive already
// escaped. The nodes text begins with the total itself, as in "39)", and leaves its last cell open
// for the template to close, while the global text brings complete cells.
std::string htmlPage(const std::string& title, const std::string& rows, const std::string& nodes,
                     const std::string& global) {
  return "<HTML>\n<HEAD>\n<TITLE>'" + title + "' testability results</TITLE>\n\n<STYLE>\n\n" +
         kHtmlStyle +
         "</STYLE>\n</HEAD>\n\n\n<BODY>\n\n<TABLE frame=border border=1 rules=all>\n"
         "<TR><TD class=title colspan=4>'" +
         title +
         "' testability results</TD></TR>\n\n"
         "<TR class=header align=center valign=middle>\n<TD>Port name (bit width)</TD>\n"
         "<TD>Con.</TD>\n<TD>Obs.</TD>\n<TD>Tst.</TD\n</TR>\n\n"
         "<TBODY class=table align=center valign=middle>\n" +
         rows + "<TR><TR><TD class=header>#Nodes(Total=" + nodes + "</TD></TR>\n" +
         "<TR><TR><TD class=header>Global measures</TD>" + global + "</TR>\n" +
         "<TR><TD class=comment colspan=4>This table was automatically generated by Morvel "
         "system</TD></TR>\n\n</TBODY>\n</TABLE>\n</BODY>\n</HTML>\n";
}

// The LaTeX frame is split in three because the title block, which depends on the circuit, stands
// between the document head and the table head, and the rows stand between table head and tail.
const char* const kTexHead =
    "\\documentclass[6pt]{report}\n\\usepackage{longtable}\n\\begin{document}\n";
const char* const kTexTableHead =
    "\\begin{center}\n\\begin{longtable}{|c||c|c|c|}\n\\hline\n"
    "\\bfseries Port name (bit width)&\n\\bfseries Con. &\n\\bfseries Obs. &\n"
    "\\bfseries Tst. \\\\ \n\\hline\n";
const char* const kTexTail = "\\end{longtable}\n\\end{center}\n\n\\end{document}\n";

}  // namespace

// Compares the three files for one set of measures. The total of 39 bits includes the control
// ports: 8 + 1 + 8 + 8 for m and 4 + 1 + 1 + 8 for t. Controllability covers 31 of them, as only
// m.y has con 0, and observability covers 21: m.s, m.x, t.z and t.a.
TEST(Reports, SmallCircuitWholeFiles) {
  TempDir dir;
  auto c = readCircuit(dir, kSmallCircuit);
  ASSERT_NE(c, nullptr);
  // The expected global figures equal the covered share times (1 + row mean) / 2. The five rows
  // have a mean con of 0.57, so 31/39 x 0.785 = 0.623974; their mean obs is 0.6, so 21/39 x 0.8 =
  // 0.430769. Global testability is the product of the two, 0.268789.
  setSmallCircuitMeasures(*c);
  Console console;
  {
    // The inner scope returns to the old directory before the checks, which then open the files by
    // their path in the temporary directory.
    InDir in(dir.path());
    console = writeReports(*c);
  }
  EXPECT_EQ(console.out,
            "Writing TA results to 't.txt' (ASCII text format)...\n"
            "Writing TA results to 't.tex' (TEX format)...\n"
            "Writing TA results to 't.html' (HTML format)...\n");
  EXPECT_EQ(console.err, "");

  // Rows: items newest first, ports newest first, no clock or select ports; testability 0.0
  // where con x obs is 0.
  EXPECT_EQ(readFile(dir.file("t.txt")),
            "------------------------------------------------------------\n"
            "\t't' testability results\n"
            "------------------------------------------------------------\n"
            "Port_name(bit_width) Con Obs Tst\n"
            "m.o(8) 0.600000 0.000000 0.000000\n"
            "m.y(8) 0.000000 0.000000 0.000000\n"
            "m.x(8) 1.000000 1.000000 1.000000\n"
            "t.z(4) 0.250000 1.000000 0.625000\n"
            "t.a(8) 1.000000 1.000000 1.000000\n"
            "#Nodes(Total=39) C(31/79.5%) O(21/53.8%) T(21/53.8%)\n"
            "GlobalMeasures 0.623974 0.430769 0.268789\n");

  // Carries the same rows and figures as the text report, including 0.000000 for m.o although 0.3
  // was stored. Percent signs are escaped, since a bare one would start a LaTeX comment.
  EXPECT_EQ(readFile(dir.file("t.tex")),
            std::string(kTexHead) +
                "\n\\begin{center}\n't' testability results\n\\end{center}\n\n" + kTexTableHead +
                "\\verb( m.o ( (8)& 0.600000 & 0.000000 & 0.000000 \\\\ \n\\hline\n"
                "\\verb( m.y ( (8)& 0.000000 & 0.000000 & 0.000000 \\\\ \n\\hline\n"
                "\\verb( m.x ( (8)& 1.000000 & 1.000000 & 1.000000 \\\\ \n\\hline\n"
                "\\verb( t.z ( (4)& 0.250000 & 1.000000 & 0.625000 \\\\ \n\\hline\n"
                "\\verb( t.a ( (8)& 1.000000 & 1.000000 & 1.000000 \\\\ \n\\hline\n"
                "Nodes(Total=39) & C(31/79.5\\%) & O(21/53.8\\%) & T(21/53.8\\%) \\\\ \n\\hline\n"
                "Global measures & 0.623974 & 0.430769 & 0.268789 \\\\ \n\\hline\n" +
                kTexTail);

  // Cell classes by exact comparison: m.x's observability prints as 1.000000 but is below 1.0;
  // m.o's testability 0.3 is red because its observability is 0. All rows on one line.
  EXPECT_EQ(readFile(dir.file("t.html")),
            htmlPage("t",
                     "<TR><TD class=portname>m.o (8)</TD><TD>0.600000</TD>"
                     "<TD class=nontestport>0.000000</TD><TD class=nontestport>0.300000</TD>"
                     "<TR><TD class=portname>m.y (8)</TD><TD class=nontestport>0.000000</TD>"
                     "<TD class=nontestport>0.000000</TD><TD class=nontestport>0.000000</TD>"
                     "<TR><TD class=portname>m.x (8)</TD><TD class=testport>1.000000</TD>"
                     "<TD>1.000000</TD><TD>1.000000</TD>"
                     "<TR><TD class=portname>t.z (4)</TD><TD>0.250000</TD>"
                     "<TD class=testport>1.000000</TD><TD>0.625000</TD>"
                     "<TR><TD class=portname>t.a (8)</TD><TD class=testport>1.000000</TD>"
                     "<TD class=testport>1.000000</TD><TD class=testport>1.000000</TD>",
                     "39)</TD><TD class=header>C(31/79.5%)</TD><TD class=header>O(21/53.8%)</TD>"
                     "<TD class=header>T(21/53.8%)",
                     "<TD class=header>0.623974</TD><TD class=header>0.430769</TD>"
                     "<TD class=header>0.268789</TD>"));

  // Stands last because it may skip the test when pdflatex is absent.
  expectCompiles(readFile(dir.file("t.tex")));
}

// The testability cell's rules in order: 0.0, then 1.0, then con x obs = 0.
TEST(Reports, HtmlTestabilityCellRules) {
  struct Case {
    double con, obs, tst;
    const char* cells;
  };
  // The third row shows that the order matters: tst 1.0 gets the testable class although con x obs
  // is 0, because the comparison with 1.0 comes first. In the fourth, tst 0.0 is marked although
  // the product is 0.25, and the last row meets no rule and stays plain.
  const Case cases[] = {
      {0.6, 0.0, 0.3,
       "<TD>0.600000</TD><TD class=nontestport>0.000000</TD><TD class=nontestport>0.300000</TD>"},
      {0.0, 0.4, 0.2,
       "<TD class=nontestport>0.000000</TD><TD>0.400000</TD><TD class=nontestport>0.200000</TD>"},
      {1.0, 0.0, 1.0,
       "<TD class=testport>1.000000</TD><TD class=nontestport>0.000000</TD>"
       "<TD class=testport>1.000000</TD>"},
      {0.5, 0.5, 0.0,
       "<TD>0.500000</TD><TD>0.500000</TD><TD class=nontestport>0.000000</TD>"},
      {0.5, 0.25, 0.375, "<TD>0.500000</TD><TD>0.250000</TD><TD>0.375000</TD>"},
  };
  for (const Case& k : cases) {
    // A fresh directory for each case means that a page left by the previous one cannot satisfy
    // the search.
    TempDir dir;
    auto c = readCircuit(dir, "CIR h a(in,2)\n");
    ASSERT_NE(c, nullptr);
    setMeasures(*c, "h.a", k.con, k.obs, k.tst);
    {
      InDir in(dir.path());
      writeReports(*c);
    }
    const std::string html = readFile(dir.file("h.html"));
    // The circuit has a single port, so the start of the node total row follows its cells
    // directly. Including that start proves that the testability cell ends the row.
    const std::string row = std::string("<TR><TD class=portname>h.a (2)</TD>") + k.cells + "<TR><TR>";
    EXPECT_NE(html.find(row), std::string::npos) << k.con << " " << k.obs << "\n" << html;
  }
}

// Names are HTML-escaped in the title and the rows.
TEST(Reports, HtmlEscapesNames) {
  TempDir dir;
  // The name holds the four characters that need escaping. It contains no blank, because a blank
  // would end the circuit name.
  auto c = readCircuit(dir, "CIR a<b>&\"c\" x(in,1)\n");
  ASSERT_NE(c, nullptr);
  {
    InDir in(dir.path());
    writeReports(*c);
  }
  // The file name uses the raw name while the page shows the escaped one, so escaping belongs to
  // the output text alone. No measures were set, and the port's values are expected to be 0.
  EXPECT_EQ(readFile(dir.file("a<b>&\"c\".html")),
            htmlPage("a&lt;b&gt;&amp;&quot;c&quot;",
                     "<TR><TD class=portname>a&lt;b&gt;&amp;&quot;c&quot;.x (1)</TD>"
                     "<TD class=nontestport>0.000000</TD><TD class=nontestport>0.000000</TD>"
                     "<TD class=nontestport>0.000000</TD>",
                     "1)</TD><TD class=header>C(0/0.0%)</TD><TD class=header>O(0/0.0%)</TD>"
                     "<TD class=header>T(0/0.0%)",
                     "<TD class=header>0.000000</TD><TD class=header>0.000000</TD>"
                     "<TD class=header>0.000000</TD>"));
  // The plain text report shows names as they are.
  EXPECT_NE(readFile(dir.file("a<b>&\"c\".txt")).find("\t'a<b>&\"c\"' testability results\n"),
            std::string::npos);
}

// A circuit name with LaTeX's special characters is escaped in the title; a name with "(" is
// set verbatim between other delimiters; a name \verb cannot hold becomes escaped typewriter
// text. The document compiles.
TEST(Reports, LatexSafeNames) {
  TempDir dir;
  // In the port name i\\n the source literal yields a backslash followed by the letter n, not a
  // line feed. The last item's name ends in the two UTF-8 bytes c3 and a9, which the report must
  // show in printable form.
  auto c = readCircuit(dir,
                       "CIR ex_1(%&#$^~{})<|> a(in,8)\n"
                       "ITM big m(ADD) i\\n(in,4) o(out,4)\n"
                       "ITM caf\xc3\xa9(ADD) o(out,2)\n");
  ASSERT_NE(c, nullptr);
  // The only port with measures has 8 of the 18 bits, hence 44.4 percent. Over four rows the mean
  // con is 0.25 and the mean obs 0.125, so the globals are 8/18 x 0.625 = 0.277778 and 8/18 x
  // 0.5625 = 0.25, with the product 0.069444.
  setMeasures(*c, "ex_1(%&#$^~{})<|>.a", 1.0, 0.5, 0.75);
  {
    InDir in(dir.path());
    writeReports(*c);
  }
  const std::string tex = readFile(dir.file("ex_1(%&#$^~{})<|>.tex"));
  EXPECT_EQ(tex,
            std::string(kTexHead) +
                "\n\\begin{center}\n"
                "'ex\\_1(\\%\\&\\#\\$\\textasciicircum{}\\textasciitilde{}\\{\\})"
                "\\textless{}\\textbar{}\\textgreater{}' testability results\n"
                "\\end{center}\n\n" +
                kTexTableHead +
                "\\texttt{ caf\\textasciicircum{}\\textasciicircum{}c3"
                "\\textasciicircum{}\\textasciicircum{}a9.o } (2)& "
                "0.000000 & 0.000000 & 0.000000 \\\\ \n\\hline\n"
                "\\verb( big m.o ( (4)& 0.000000 & 0.000000 & 0.000000 \\\\ \n\\hline\n"
                "\\verb( big m.i\\n ( (4)& 0.000000 & 0.000000 & 0.000000 \\\\ \n\\hline\n"
                "\\verb! ex_1(%&#$^~{})<|>.a ! (8)& 1.000000 & 0.500000 & 0.750000 \\\\ \n"
                "\\hline\n"
                "Nodes(Total=18) & C(8/44.4\\%) & O(8/44.4\\%) & T(8/44.4\\%) \\\\ \n\\hline\n"
                "Global measures & 0.277778 & 0.250000 & 0.069444 \\\\ \n\\hline\n" +
                kTexTail);
  expectCompiles(tex);
}

// With the file name taken by a directory, each report reports the failure and goes on.
TEST(Reports, UnwritableFilesAreReported) {
  TempDir dir;
  auto c = readCircuit(dir, kSmallCircuit);
  ASSERT_NE(c, nullptr);
  // A directory of the same name makes opening for writing fail for every user, whereas removed
  // write permission would not stop a test run as root.
  for (const char* taken : {"t.txt", "t.tex", "t.html"}) fs::create_directory(dir.file(taken));
  const int before = nerrors;
  Console console;
  {
    InDir in(dir.path());
    console = writeReports(*c);
  }
  // Exactly one error per report, which also shows that a failure in one does not keep the next
  // from being tried.
  EXPECT_EQ(nerrors, before + 3);
  // The progress lines are still expected, so each writer announces its file before it finds out
  // that it cannot be opened.
  EXPECT_EQ(console.out,
            "Writing TA results to 't.txt' (ASCII text format)...\n"
            "Writing TA results to 't.tex' (TEX format)...\n"
            "Writing TA results to 't.html' (HTML format)...\n");
  // Error numbers continue from the count before the writers ran, so the expected text is built
  // from that value and the test does not depend on which tests ran earlier.
  EXPECT_EQ(console.err, "ERROR(" + std::to_string(before + 1) + "): Can't write to 't.txt'!\n" +
                             "ERROR(" + std::to_string(before + 2) + "): Can't write to 't.tex'!\n" +
                             "ERROR(" + std::to_string(before + 3) + "): Can't write to 't.html'!\n");
}
