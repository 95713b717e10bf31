// verilog2cir end to end: real Yosys runs on small Verilog designs, the files written, the
// engine and the front end's design reader on them, and every way an import can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "design_io.h"
#include "fake_window.h"
#include "import_api.h"
#include "state.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::listFiles;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::runProgram;
using testsupport::TempDir;
using testsupport::writeFile;

// What the fixtures must give. The Yosys version line is compared as "// Yosys: YOSYS".
const char* const kAccumulatorCir = R"cir(// Imported from Verilog by verilog2cir
// Source files: accumulator.v
// Top module: accumulator
// Yosys: YOSYS
// Items by kind: ADD 1, SUB 0, MUL 0, DIV 0, COMP 0, REG 1, MUX 0
CIR accumulator clk(clk,1) rst(in,1) en(in,1) in(in,8) acc(out,8)
ITM add_1(ADD) a(in,8) b(in,8) y(out,8)
ITM acc(REG) d(in,8) clk(clk,1) q(out,8) arst(sel,1) en(sel,1)
LINK accumulator.clk -> acc.clk
LINK accumulator.rst -> acc.arst
LINK accumulator.en -> acc.en
LINK accumulator.in -> add_1.b
LINK add_1.y -> acc.d
LINK acc.q -> accumulator.acc add_1.a
)cir";

// Reset and enable reach the register as its srst and en pins instead of through multiplexers, so
// the MUX count is 0. In the accumulator the reset pin is arst, for an asynchronous reset. The
// counting loop shows as two links: count.q to add_1.a and add_1.y to count.d.
const char* const kCounterCir = R"cir(// Imported from Verilog by verilog2cir
// Source files: counter.v
// Top module: counter
// Yosys: YOSYS
// Items by kind: ADD 1, SUB 0, MUL 0, DIV 0, COMP 0, REG 1, MUX 0
CIR counter clk(clk,1) rst(in,1) en(in,1) count(out,8)
ITM add_1(ADD) a(in,8) y(out,8)
ITM count(REG) d(in,8) clk(clk,1) q(out,8) en(sel,1) srst(sel,1)
LINK counter.clk -> count.clk
LINK counter.rst -> count.srst
LINK counter.en -> count.en
LINK add_1.y -> count.d
LINK count.q -> counter.count add_1.a
)cir";

// The kinds are broad classes: the inverter not_1 is counted under ADD, and logic_not_1 under COMP
// with the two equality tests. The three one-bit results together drive the 3-bit select of
// pmux_1, whose words b0 to b2 come from c, b and a, with d on the a pin as the remaining choice.
const char* const kMuxTreeCir = R"cir(// Imported from Verilog by verilog2cir
// Source files: mux_tree.v
// Top module: mux_tree
// Yosys: YOSYS
// Items by kind: ADD 1, SUB 0, MUL 0, DIV 0, COMP 3, REG 0, MUX 2
CIR mux_tree sel(in,2) swap(in,1) a(in,4) b(in,4) c(in,4) d(in,4) y(out,4)
ITM not_1(ADD) a(in,4) y(out,4)
ITM pmux_1(MUX) a(in,4) b0(in,4) b1(in,4) b2(in,4) s(sel,3) y(out,4)
ITM eq_1(COMP) a(in,2) y(out,1)
ITM eq_2(COMP) a(in,2) y(out,1)
ITM logic_not_1(COMP) a(in,2) y(out,1)
ITM mux_1(MUX) a(in,4) b(in,4) s(sel,1) y(out,4)
LINK mux_tree.sel -> eq_1.a eq_2.a logic_not_1.a
LINK mux_tree.swap -> mux_1.s
LINK mux_tree.a -> pmux_1.b2
LINK mux_tree.b -> pmux_1.b1
LINK mux_tree.c -> pmux_1.b0
LINK mux_tree.d -> pmux_1.a
LINK not_1.y -> mux_1.b
LINK pmux_1.y -> not_1.a mux_1.a
LINK eq_1.y -> pmux_1.s
LINK eq_2.y -> pmux_1.s
LINK logic_not_1.y -> pmux_1.s
LINK mux_1.y -> mux_tree.y
)cir";

// Each memory word becomes a register of its own, mem_0 to mem_3. The read side is a tree: mux_2
// and mux_3 each choose between two words and mux_1 between those results. On the write side,
// not_1, not_2 and and_1 to and_4 decode the address, and and_5 to and_8 combine it with select_1
// into one enable per word. The two inverters, eight ANDs and select_1 make the 11 items under
// ADD.
const char* const kMemoryCir = R"cir(// Imported from Verilog by verilog2cir
// Source files: memory.v
// Top module: memory
// Yosys: YOSYS
// Items by kind: ADD 11, SUB 0, MUL 0, DIV 0, COMP 0, REG 4, MUX 5
CIR memory clk(clk,1) we(in,1) waddr(in,2) raddr(in,2) wdata(in,8) rdata(out,8)
ITM mem_3(REG) d(in,8) clk(clk,1) q(out,8) en(sel,1)
ITM mem_2(REG) d(in,8) clk(clk,1) q(out,8) en(sel,1)
ITM mem_1(REG) d(in,8) clk(clk,1) q(out,8) en(sel,1)
ITM mem_0(REG) d(in,8) clk(clk,1) q(out,8) en(sel,1)
ITM not_1(ADD) a(in,1) y(out,1)
ITM not_2(ADD) a(in,1) y(out,1)
ITM and_1(ADD) a(in,1) b(in,1) y(out,1)
ITM and_2(ADD) a(in,1) b(in,1) y(out,1)
ITM and_3(ADD) a(in,1) b(in,1) y(out,1)
ITM and_4(ADD) a(in,1) b(in,1) y(out,1)
ITM mux_1(MUX) a(in,8) b(in,8) s(sel,1) y(out,8)
ITM mux_2(MUX) a(in,8) b(in,8) s(sel,1) y(out,8)
ITM mux_3(MUX) a(in,8) b(in,8) s(sel,1) y(out,8)
ITM and_5(ADD) a(in,1) b(in,1) y(out,1)
ITM and_6(ADD) a(in,1) b(in,1) y(out,1)
ITM and_7(ADD) a(in,1) b(in,1) y(out,1)
ITM and_8(ADD) a(in,1) b(in,1) y(out,1)
ITM select_1(ADD) s(in,1) y(out,1)
ITM mux_4(MUX) b(in,8) s(sel,1) y(out,8)
ITM mux_5(MUX) b(in,2) s(sel,1) y(out,2)
LINK memory.clk -> mem_3.clk mem_2.clk mem_1.clk mem_0.clk
LINK memory.we -> select_1.s mux_4.s mux_5.s
LINK memory.waddr -> mux_5.b
LINK memory.raddr -> mux_1.s mux_2.s mux_3.s
LINK memory.wdata -> mux_4.b
LINK mem_3.q -> mux_3.b
LINK mem_2.q -> mux_3.a
LINK mem_1.q -> mux_2.b
LINK mem_0.q -> mux_2.a
LINK not_1.y -> and_1.a and_3.a
LINK not_2.y -> and_1.b and_2.b
LINK and_1.y -> and_5.a
LINK and_2.y -> and_6.a
LINK and_3.y -> and_7.a
LINK and_4.y -> and_8.a
LINK mux_1.y -> memory.rdata
LINK mux_2.y -> mux_1.a
LINK mux_3.y -> mux_1.b
LINK and_5.y -> mem_0.en
LINK and_6.y -> mem_1.en
LINK and_7.y -> mem_2.en
LINK and_8.y -> mem_3.en
LINK select_1.y -> and_5.b and_6.b and_7.b and_8.b
LINK mux_4.y -> mem_3.d mem_2.d mem_1.d mem_0.d
LINK mux_5.y -> not_1.a not_2.a and_2.a and_3.b and_4.a and_4.b
)cir";

// The modules below the top are flattened, so their items stand directly in the circuit and the
// registers carry the names of the top's nets, partial and total. An item may share its name with
// a port, because links write a port with the circuit name in front: total.q drives
// pipeline.total.
const char* const kHierarchyCir = R"cir(// Imported from Verilog by verilog2cir
// Source files: hierarchy.v
// Top module: pipeline
// Yosys: YOSYS
// Items by kind: ADD 2, SUB 0, MUL 0, DIV 0, COMP 0, REG 2, MUX 0
CIR pipeline clk(clk,1) x(in,8) y(in,8) z(in,8) total(out,8)
ITM add_1(ADD) a(in,8) b(in,8) y(out,8)
ITM partial(REG) d(in,8) clk(clk,1) q(out,8)
ITM add_2(ADD) a(in,8) b(in,8) y(out,8)
ITM total(REG) d(in,8) clk(clk,1) q(out,8)
LINK pipeline.clk -> partial.clk total.clk
LINK pipeline.x -> add_1.a
LINK pipeline.y -> add_1.b
LINK pipeline.z -> add_2.b
LINK add_1.y -> partial.d
LINK partial.q -> add_2.a
LINK add_2.y -> total.d
LINK total.q -> pipeline.total
)cir";

// One import to check: the Verilog file, the file it must produce and that file's text.
struct Fixture {
  const char* file;
  // The default output is named after the circuit, not after the input file, so hierarchy.v gives
  // pipeline.cir.
  const char* output;
  // Compared after withYosysPlaceholder has replaced the version line, so the text does not depend
  // on the installed Yosys.
  const char* expected;
};

const Fixture kFixtures[] = {
    {"accumulator.v", "accumulator.cir", kAccumulatorCir},
    {"counter.v", "counter.cir", kCounterCir},
    {"mux_tree.v", "mux_tree.cir", kMuxTreeCir},
    {"memory.v", "memory.cir", kMemoryCir},
    {"hierarchy.v", "pipeline.cir", kHierarchyCir},
};

const char* const kUsage = "Usage: verilog2cir [--top MODULE] [--name NAME] [--sv] [-o OUT.cir] FILE.v...\n";

// Only the rest of the version line is replaced, since [^\n]* stops at its end, and the multiline
// flag lets ^ match there in the middle of the text. A line without "Yosys " after the label stays
// as it is and makes the comparison fail, so a missing version is still noticed.
std::string withYosysPlaceholder(const std::string& text) {
  return std::regex_replace(text, std::regex("^// Yosys: Yosys [^\n]*", std::regex::multiline), "// Yosys: YOSYS");
}

std::string fixture(const std::string& name) { return readFile(std::string(IMPORTER_FIXTURES_DIR) + "/" + name); }

// The program runs inside the test's folder, so relative file names and default outputs end up
// there.
RunResult importer(const TempDir& dir, const std::vector<std::string>& args) {
  return runProgram(VERILOG2CIR_PATH, args, dir.path(), nullptr, "verilog2cir");
}

// Runs the importer with extra environment settings (NAME=value) through env.
RunResult importerWithEnv(const TempDir& dir, std::vector<std::string> env, const std::vector<std::string>& args) {
  // env takes leading NAME=value arguments as settings and the first other argument as the
  // program. The settings therefore have to come before the importer's path, and the importer's
  // own arguments after it. The rest of the environment is passed on unchanged.
  env.push_back(VERILOG2CIR_PATH);
  env.insert(env.end(), args.begin(), args.end());
  return runProgram("/usr/bin/env", env, dir.path());
}

// Each design gets a new folder, so the final listing proves that a run adds its one output and
// nothing else. Standard error must stay empty on success.
TEST(Verilog2Cir, FixturesGiveTheirItemsWidthsAndLinks) {
  for (const auto& f : kFixtures) {
    TempDir dir;
    writeFile(dir.file(f.file), fixture(f.file));
    RunResult r = importer(dir, {f.file});
    EXPECT_EQ(r.status, 0) << f.file << "\n" << r.err;
    EXPECT_EQ(r.err, "") << f.file;
    EXPECT_EQ(withYosysPlaceholder(readFile(dir.file(f.output))), f.expected) << f.file;
    std::vector<std::string> expectedFiles{f.file, f.output};
    // The listing is compared in sorted order, where accumulator.cir comes before accumulator.v
    // although the input is named first here.
    std::sort(expectedFiles.begin(), expectedFiles.end());
    EXPECT_EQ(listFiles(dir.path()), expectedFiles) << f.file;
  }
}

TEST(Verilog2Cir, ReportsWhatItWroteAndTheYosysVersion) {
  TempDir dir;
  writeFile(dir.file("memory.v"), fixture("memory.v"));
  RunResult r = importer(dir, {"memory.v"});
  EXPECT_EQ(r.status, 0);
  // The summary leaves out kinds with no items, while the file's header lists them all with 0. 11,
  // 4 and 5 make the 20 items. Links are counted per target, not per line: the 25 LINK lines of
  // this file name 45 targets.
  EXPECT_EQ(r.out,
            "verilog2cir: wrote memory.cir: circuit memory, 20 items (ADD 11, REG 4, MUX 5), 6 primary ports, 45 links\n");
  std::string text = readFile(dir.file("memory.cir"));
  // The other comparisons hide the version behind a placeholder, so this is where its real form is
  // checked: digits, a dot and digits after the name.
  EXPECT_TRUE(std::regex_search(text, std::regex("\n// Yosys: Yosys [0-9]+\\.[0-9]+[^\n]*\n"))) << text;
}

// Every file written must be analysed by the engine without a single error.
TEST(Verilog2Cir, EngineReadsAndAnalysesEveryImport) {
  std::vector<std::string> designs;
  for (const auto& f : kFixtures) designs.push_back(std::string(IMPORTER_FIXTURES_DIR) + "/" + f.file);
  designs.push_back(std::string(EXAMPLES_DIR) + "/accumulator.v");
  for (const auto& design : designs) {
    TempDir dir;
    RunResult imported = importer(dir, {design, "-o", "design.cir"});
    ASSERT_EQ(imported.status, 0) << design << "\n" << imported.err;
    std::string circuit = readFile(dir.file("design.cir"));
    std::smatch m;
    // The engine names its result files after the circuit, not after design.cir, so the name has
    // to be taken from the CIR line before those files can be looked for.
    ASSERT_TRUE(std::regex_search(circuit, m, std::regex("\nCIR ([A-Za-z0-9_]+) "))) << design;
    RunResult r = runProgram(MORVEL_PATH, {"design.cir", "-n", "0", "-1"}, dir.path(), nullptr, "morvel");
    EXPECT_EQ(r.status, 0) << design;
    EXPECT_EQ(r.err, "") << design;
    // The exit status alone is not trusted: the closing line must also say that there were no
    // errors, and each result file below must have content.
    EXPECT_NE(r.out.find("\nmorvel has ended with no errors.\n"), std::string::npos) << design << "\n" << r.out;
    for (const char* ext : {".txt", ".par", ".eva", ".pro", ".dot"})
      EXPECT_FALSE(readFile(dir.file(m[1].str() + ext)).empty()) << design << " " << ext;
  }
}

// The front end reads a design as rows of tokens and writes it back one statement per line:
// for an import that must give back exactly its statements.
TEST(Verilog2Cir, FrontEndReadsEveryImport) {
  for (const auto& f : kFixtures) {
    TempDir dir;
    writeFile(dir.file(f.file), fixture(f.file));
    ASSERT_EQ(importer(dir, {f.file}).status, 0) << f.file;
    VardexState st;
    FakeWindow w;
    ASSERT_TRUE(readDesign(st, w, dir.file(f.output))) << f.file;
    // The reader takes the circuit name from the CIR line, and the default output file is named
    // after the same circuit, so the two must agree.
    EXPECT_EQ(st.circuitName + ".cir", f.output);
    ASSERT_TRUE(writeDesign(st, w, dir.file("back.mod"))) << f.file;
    std::istringstream in(readFile(dir.file(f.output)));
    // writeDesign puts out statements only, so the header comments are removed from the import
    // before the two texts are compared. What remains must match to the byte, including blanks and
    // order.
    std::string statements;
    for (std::string line; std::getline(in, line);)
      if (line.compare(0, 2, "//") != 0) statements += line + "\n";
    EXPECT_EQ(readFile(dir.file("back.mod")), statements) << f.file;
  }
}

TEST(Verilog2Cir, OptionsChooseTopNameOutputAndLanguage) {
  TempDir dir;
  writeFile(dir.file("hierarchy.v"), fixture("hierarchy.v"));
  // The folder is made beforehand because the importer does not create missing folders; an output
  // in one that is absent is an error.
  fs::create_directory(dir.file("out"));
  // --top picks a module that is not the top of this file, and --name changes only the circuit's
  // name. The header therefore still says stage, while the CIR line and the port side of the links
  // say one_stage.
  RunResult r = importer(dir, {"--top", "stage", "--name", "one_stage", "-o", "out/s.cir", "hierarchy.v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "verilog2cir: wrote out/s.cir: circuit one_stage, 2 items (ADD 1, REG 1), 4 primary ports, 5 links\n");
  EXPECT_EQ(withYosysPlaceholder(readFile(dir.file("out/s.cir"))),
            "// Imported from Verilog by verilog2cir\n"
            "// Source files: hierarchy.v\n"
            "// Top module: stage\n"
            "// Yosys: YOSYS\n"
            "// Items by kind: ADD 1, SUB 0, MUL 0, DIV 0, COMP 0, REG 1, MUX 0\n"
            "CIR one_stage clk(clk,1) a(in,8) b(in,8) sum(out,8)\n"
            "ITM add_1(ADD) a(in,8) b(in,8) y(out,8)\n"
            "ITM sum(REG) d(in,8) clk(clk,1) q(out,8)\n"
            "LINK one_stage.clk -> sum.clk\n"
            "LINK one_stage.a -> add_1.a\n"
            "LINK one_stage.b -> add_1.b\n"
            "LINK add_1.y -> sum.d\n"
            "LINK sum.q -> one_stage.sum\n");

  // SystemVerilog only with --sv; several files make one design.
  writeFile(dir.file("flop.sv"), "module flop(input logic c, input logic [1:0] d, output logic [1:0] q);\n"
                                 "  always_ff @(posedge c) q <= d;\nendmodule\n");
  writeFile(dir.file("top.sv"), "module top(input logic clk, input logic [1:0] x, output logic [1:0] y);\n"
                                "  flop f(.c(clk), .d(x), .q(y));\nendmodule\n");
  // top.sv is given first although it uses the module in flop.sv, so the order of the files does
  // not matter for finding modules. After flattening, the register is named after the top's net y
  // and not after q inside the flop.
  r = importer(dir, {"--sv", "top.sv", "flop.sv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(withYosysPlaceholder(readFile(dir.file("top.cir"))),
            "// Imported from Verilog by verilog2cir\n"
            "// Source files: top.sv flop.sv\n"
            "// Top module: top\n"
            "// Yosys: YOSYS\n"
            "// Items by kind: ADD 0, SUB 0, MUL 0, DIV 0, COMP 0, REG 1, MUX 0\n"
            "CIR top clk(clk,1) x(in,2) y(out,2)\n"
            "ITM y(REG) d(in,2) clk(clk,1) q(out,2)\n"
            "LINK top.clk -> y.clk\n"
            "LINK top.x -> y.d\n"
            "LINK y.q -> top.y\n");
  // The .sv ending alone does not switch the language: without --sv the same file is refused, and
  // no output may appear.
  r = importer(dir, {"-o", "plain.cir", "flop.sv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(dir.file("plain.cir")));
}

TEST(Verilog2Cir, HelpAndCommandLineErrors) {
  TempDir dir;
  RunResult r = importer(dir, {"--help"});
  EXPECT_EQ(r.status, 0);
  // Help that was asked for goes to standard output with status 0. With a wrong command line the
  // usage line follows the message on standard error instead.
  EXPECT_EQ(r.out, std::string(kUsage) +
                       "Reads a Verilog design through Yosys and writes it as a native circuit description\n"
                       "(CIR, ITM and LINK lines) that morvel and vardex read.\n"
                       "\n"
                       "  --top MODULE  the top module (default: the only module no other module uses)\n"
                       "  --name NAME   the circuit name (default: the top module's name)\n"
                       "  --sv          read the files as SystemVerilog\n"
                       "  -o OUT.cir    the output file (default: <circuit>.cir in the working folder)\n"
                       "  --time        also print how long Yosys and the import took\n"
                       "  --help        print this text\n"
                       "  --version     print the version\n"
                       "\n"
                       "Yosys (Debian package yosys) must be installed. On any error nothing is written.\n");
  struct Case {
    std::vector<std::string> args;
    // Holds the message only; the loop adds the usage line that must follow it.
    std::string err;
  } cases[] = {
      {{}, "verilog2cir: no Verilog file given\n"},
      {{"--frob", "a.v"}, "verilog2cir: unknown option '--frob'\n"},
      {{"a.v", "-o"}, "verilog2cir: -o needs a file name\n"},
      {{"a.v", "--top"}, "verilog2cir: --top needs a module name\n"},
      {{"a.v", "--name"}, "verilog2cir: --name needs a circuit name\n"},
  };
  // A wrong command line ends with status 2, which sets it apart from the status 1 of an import
  // that failed. The folder has no a.v, so these messages also show that the arguments are checked
  // before any file is opened.
  for (const auto& c : cases) {
    r = importer(dir, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err + kUsage);
  }
  EXPECT_TRUE(listFiles(dir.path()).empty());
}

// Each failure gets a clear message and a non-zero exit, and leaves the folder as it was.
TEST(Verilog2Cir, FailuresWriteNothing) {
  struct Case {
    const char* what;
    // Pairs of file name and content, put into the folder before the run. An empty list leaves the
    // folder empty.
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    // The complete standard error. Where Yosys itself fails, its own message comes first and the
    // importer's closing line after it. In the ambiguous case Yosys would choose a module, but the
    // importer stops rather than accept a guess. The blackbox cells get through Yosys and are
    // refused only when they are mapped to items.
    std::string err;
  } cases[] = {
      {"missing file", {}, {"nope.v"}, "verilog2cir: cannot read 'nope.v': No such file or directory\n"},
      {"syntax error",
       {{"bad.v", "module m(input a, output y);\n  assign y = a +;\nendmodule\n"}},
       {"bad.v"},
       "bad.v:2: ERROR: syntax error, unexpected ';'\n"
       "verilog2cir: Yosys could not read the Verilog files; nothing written\n"},
      {"no module", {{"empty.v", "// nothing here\n"}}, {"empty.v"}, "verilog2cir: no module in the Verilog files; nothing written\n"},
      {"ambiguous top",
       {{"two.v", "module a(input x, output y); assign y = ~x; endmodule\nmodule b(input x, output y); assign y = x; endmodule\n"}},
       {"two.v"},
       "verilog2cir: cannot tell the top module: Yosys would take 'b', which does not use 'a'; choose one with --top "
       "MODULE; nothing written\n"},
      {"unknown top",
       {{"two.v", "module a(input x, output y); assign y = ~x; endmodule\nmodule b(input x, output y); assign y = x; endmodule\n"}},
       {"--top", "c", "two.v"},
       "ERROR: Module `c' not found!\n"
       "verilog2cir: no module 'c' in the Verilog files (modules: 'a', 'b'); nothing written\n"},
      {"undefined module",
       {{"undef.v", "module t(input a, output y);\n  missing u1(.a(a), .y(y));\nendmodule\n"}},
       {"undef.v"},
       "ERROR: Module `\\missing' referenced in module `\\t' in cell `\\u1' is not part of the design.\n"
       "verilog2cir: Yosys could not synthesize the design; nothing written\n"},
      {"top not a module name", {{"a.v", "module a; endmodule\n"}}, {"--top", "a;b", "a.v"},
       "verilog2cir: 'a;b' is not a Verilog module name\n"},
      {"invalid circuit name", {{"a.v", "module a; endmodule\n"}}, {"--name", "9a", "a.v"},
       "verilog2cir: '9a' is not a valid circuit name: use letters, digits and '_', beginning with a letter, at most 64 "
       "characters\n"},
      {"output folder missing", {{"a.v", "module a; endmodule\n"}}, {"-o", "no/such/a.cir", "a.v"},
       "verilog2cir: cannot write 'no/such/a.cir': No such file or directory\n"},
      {"output under a file", {{"a.v", "module a; endmodule\n"}}, {"-o", "a.v/a.cir", "a.v"},
       "verilog2cir: cannot write 'a.v/a.cir': Not a directory\n"},
      {"output is the input", {{"a.v", "module a; endmodule\n"}}, {"-o", "./a.v", "a.v"},
       "verilog2cir: the output './a.v' would overwrite the input 'a.v'\n"},
      {"unknown cells",
       {{"bb.v", "(* blackbox *) module cell(input a, output y); endmodule\n"
                 "module t(input a, b, output y, z); cell u1(.a(a), .y(y)); cell u2(.a(b), .y(z)); endmodule\n"}},
       {"--top", "t", "bb.v"},
       "verilog2cir: unknown cell type 'cell' (2 cells)\nverilog2cir: nothing written\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // The names present before the run are kept for the comparison at the end, so a leftover
    // output or temporary file shows up whatever it is called.
    const std::vector<std::string> before = testsupport::writeFiles(dir.path(), c.files);
    RunResult r = importer(dir, c.args);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(listFiles(dir.path()), before) << c.what;
  }
}

// The listing alone could not show that an old output was emptied or rewritten, so its content is
// compared here. The failing run names this very file with -o.
TEST(Verilog2Cir, FailureKeepsAnExistingOutput) {
  TempDir dir;
  writeFile(dir.file("bad.v"), "module m(input a, output y);\n  assign y = a +;\nendmodule\n");
  writeFile(dir.file("m.cir"), "CIR old \n");
  RunResult r = importer(dir, {"-o", "m.cir", "bad.v"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(dir.file("m.cir")), "CIR old \n");
  EXPECT_EQ(listFiles(dir.path()), (std::vector<std::string>{"bad.v", "m.cir"}));
}

TEST(Verilog2Cir, DefaultOutputReplacesOnlyItsOwnFiles) {
  TempDir dir;
  // The input is called acc.v but its module is accumulator, so the default output is
  // accumulator.cir, the name of the file that is put in the way next.
  writeFile(dir.file("acc.v"), readFile(std::string(EXAMPLES_DIR) + "/accumulator.v"));
  // A hand-written design under the circuit's name stays as it is.
  writeFile(dir.file("accumulator.cir"), "CIR accumulator a(in,1)\n");
  // The file in the way has no header comment such as the importer writes. Without -o the user
  // never named the output, so a foreign file is protected and the message points to -o.
  RunResult r = importer(dir, {"acc.v"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "verilog2cir: 'accumulator.cir' exists and was not written by verilog2cir; it is not "
                   "replaced (choose another output with -o)\n");
  EXPECT_EQ(readFile(dir.file("accumulator.cir")), "CIR accumulator a(in,1)\n");
  // An earlier import is replaced.
  fs::remove(dir.file("accumulator.cir"));
  ASSERT_EQ(importer(dir, {"acc.v"}).status, 0);
  const std::string first = readFile(dir.file("accumulator.cir"));
  // This run finds the output of the run before and may replace it. Both files must be equal, so
  // nothing that changes from run to run, such as a time, may go into the text.
  EXPECT_EQ(importer(dir, {"acc.v"}).status, 0);
  EXPECT_EQ(readFile(dir.file("accumulator.cir")), first);
}

TEST(Verilog2Cir, MissingOrBrokenYosysIsReported) {
  TempDir dir, bin;
  writeFile(dir.file("counter.v"), fixture("counter.v"));
  // PATH holds just an empty folder, so yosys cannot be found even where it is installed. env
  // itself is started by its full path and does not need the search.
  RunResult r = importerWithEnv(dir, {"PATH=" + bin.path()}, {"counter.v"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "verilog2cir: cannot run 'yosys': not found; install Yosys, the Debian package yosys (sudo apt-get install "
            "yosys)\n");

  // A Yosys that dies, and one that ends well without writing a netlist.
  writeFile(bin.file("yosys"), "#!/bin/sh\nkill -9 $$\n");
  fs::permissions(bin.file("yosys"), fs::perms::owner_all);
  // The script kills its own shell, so the importer sees an end by signal and not an exit status,
  // and must report it as such.
  r = importerWithEnv(dir, {"PATH=" + bin.path()}, {"counter.v"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "verilog2cir: Yosys was stopped by signal 9\n");
  writeFile(bin.file("yosys"), "#!/bin/sh\necho 'Warning: pretending'\nexit 0\n");
  // Status 0 from Yosys is not enough: with no netlist written, the import must still fail. The
  // warning that Yosys printed is passed on ahead of the importer's own message.
  r = importerWithEnv(dir, {"PATH=" + bin.path()}, {"counter.v"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Warning: pretending\n"
            "verilog2cir: no module in the Verilog files; nothing written\n");
  EXPECT_EQ(listFiles(dir.path()), std::vector<std::string>{"counter.v"});
}

// Yosys' script and netlist live in a private temporary folder that is gone afterwards.
TEST(Verilog2Cir, LeavesNoTemporaryFiles) {
  // TMPDIR points to a folder used for nothing else, so anything the importer forgets there is
  // visible. It has to be empty after a run that succeeds and after one that Yosys refuses, as the
  // clean-up must happen on both paths.
  TempDir dir, tmp;
  writeFile(dir.file("counter.v"), fixture("counter.v"));
  writeFile(dir.file("bad.v"), "module m(;\n");
  EXPECT_EQ(importerWithEnv(dir, {"TMPDIR=" + tmp.path()}, {"counter.v"}).status, 0);
  EXPECT_EQ(importerWithEnv(dir, {"TMPDIR=" + tmp.path()}, {"bad.v"}).status, 1);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// File names that Yosys would otherwise take for options or here documents.
TEST(Verilog2Cir, OddFileNamesReachYosysAsFileNames) {
  TempDir dir;
  // In a Yosys script a name starting with '-' reads as an option, one starting with "<<" as a
  // here document, a blank splits an argument and ';' ends a command. Each name must arrive whole.
  for (const char* name : {"-x.v", "<<EOF.v", "a b;c.v"}) {
    writeFile(dir.file(name), fixture("counter.v"));
    // The "--" ends the importer's own options; without it, "-x.v" would be taken for an unknown
    // option. All three runs write to the same c.cir, so each one also replaces the import before
    // it.
    RunResult r = importer(dir, {"-o", "c.cir", "--", name});
    EXPECT_EQ(r.status, 0) << name << "\n" << r.err;
    EXPECT_NE(readFile(dir.file("c.cir")).find("\nCIR counter "), std::string::npos) << name;
  }
}

TEST(ImportApi, ImportsIntoTheDesignsFolder) {
  TempDir dir;
  fs::create_directory(dir.file("designs"));
  writeFile(dir.file("designs/acc.v"), readFile(std::string(EXAMPLES_DIR) + "/accumulator.v"));
  std::string cirPath;
  std::vector<std::string> messages;
  // On success the call gives back the path of the new file and the messages that the command line
  // tool would print, one per entry and without line ends.
  ASSERT_TRUE(importVerilog(dir.file("designs/acc.v"), cirPath, messages));
  // The output goes next to the input file and not into the working folder, which is the default
  // on the command line.
  EXPECT_EQ(cirPath, dir.file("designs/accumulator.cir"));
  EXPECT_EQ(messages, std::vector<std::string>{"verilog2cir: wrote " + cirPath +
                                               ": circuit accumulator, 4 items (ADD 1, COMP 1, REG 1, MUX 1), 6 "
                                               "primary ports, 11 links"});
  EXPECT_NE(readFile(cirPath).find("\nCIR accumulator clk(clk,1) clear(in,1) "), std::string::npos);

  writeFile(dir.file("designs/bad.sv"), "module m(;\n");
  // Both results are cleared first, so what is found afterwards comes from the failing call and
  // not from the one before.
  cirPath.clear();
  messages.clear();
  EXPECT_FALSE(importVerilog(dir.file("designs/bad.sv"), cirPath, messages));
  EXPECT_EQ(cirPath, "");
  ASSERT_FALSE(messages.empty());
  // Only the last message is compared, since messages from Yosys may come before it. The path must
  // stay empty and the earlier import must still be in the folder.
  EXPECT_EQ(messages.back(), "verilog2cir: Yosys could not read the Verilog files; nothing written");
  EXPECT_EQ(listFiles(dir.file("designs")), (std::vector<std::string>{"acc.v", "accumulator.cir", "bad.sv"}));
}

}  // namespace
