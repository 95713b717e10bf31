// The structure exports: the Graphviz graph (".dot") and the native description (".mod"),
// compared as whole files; every graph is rendered by Graphviz, every ".mod" read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine_support.h"
#include "error.h"
#include "model.h"
#include "test_support.h"

namespace fs = std::filesystem;
using enginetest::captureConsoleIn;
using enginetest::Console;
using enginetest::readCircuitFile;
using enginetest::readCircuitText;
using testsupport::findProgram;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Graphviz's dot must lay out and render the graph without an error.
void expectRenders(const std::string& dotFile) {
  const std::string dot = findProgram("dot");
  ASSERT_FALSE(dot.empty()) << "Graphviz's dot is needed (scripts/setup installs it)";
  TempDir out;
  const auto r = testsupport::runProgram(dot, {"-Tsvg", "-o", out.file("g.svg"), dotFile}, out.path());
  EXPECT_EQ(r.status, 0) << dotFile << "\n" << r.err;
  EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
  EXPECT_GT(fs::file_size(out.file("g.svg")), 0u);
}

const char* const kDotHead =
    "\n\t//size=\"60,35\";\n\tratio=fill;\n\trankdir=LR;\n\t//fontsize=40;\n\n";

std::string dotFile(const std::string& graph, const std::string& cluster, const std::string& body,
                    const std::string& label) {
  return "digraph " + graph + " {\n" + kDotHead + "//\tsubgraph " + cluster + " {\n" + body +
         "\n//\t\tratio=2.0; label=\"" + label + " i path graph\";\n//\t}\n}\n";
}

std::string cluster(const std::string& id, const std::string& entries, const std::string& label) {
  return "\t\tsubgraph " + id + " {style=filled; color=lightgrey; node [style=filled, color=white]; " +
         entries + " label=\"" + label + "\";}\n";
}

// The circuit's shape as the reader would rebuild it: items and ports in list order, links as a set.
struct Shape {
  std::vector<std::string> items;                         // "name KIND", UUA item left out
  std::map<std::string, std::vector<std::string>> ports;  // item name -> "full name type width"
  std::set<std::string> links;                            // "source -> destination"
};

Shape shapeOf(const Circuit& c) {
  Shape s;
  for (const Item* i = c.getIList(); i != nullptr; i = i->getNext()) {
    if (i->getType() != UUA) s.items.push_back(std::string(i->getName()) + " " + std::to_string(i->getType()));
    for (const Port* p = i->getPList(); p != nullptr; p = p->getNext()) {
      s.ports[i->getName()].push_back(std::string(p->getName()) + " " + std::to_string(p->getType()) +
                                      " " + std::to_string(p->getNBits()));
      for (const LinkToPort* l = p->getLinkToPortPtr(); l != nullptr; l = l->getNext())
        s.links.insert(std::string(p->getName()) + " -> " + l->getPort()->getName());
    }
  }
  return s;
}

const char* const kExampleDot =
    "\t\tsubgraph cluster_m1 {style=filled; color=lightgrey; node [style=filled, color=white]; "
    "m1_o;  m1_s; m1_y -> m1_o [style=bold, label=\"8\"]; m1_x -> m1_o [style=bold, label=\"8\"]; "
    "label=\"m1\";}\n"
    "\t\tsubgraph cluster_r1 {style=filled; color=lightgrey; node [style=filled, color=white]; "
    "r1_q;  r1_c; r1_d -> r1_q [style=bold, label=\"8\"]; label=\"r1\";}\n"
    "\t\tsubgraph cluster_add1 {style=filled; color=lightgrey; node [style=filled, color=white]; "
    "add1_o;  add1_i2 -> add1_o [style=bold, label=\"8\"]; add1_i1 -> add1_o [style=bold, "
    "label=\"8\"]; label=\"add1\";}\n"
    "\t\tm1_o -> c1_z [style=bold, xlabel=\"8\"];\n"
    "\t\tr1_q -> m1_x [style=bold, xlabel=\"8\"];\n"
    "\t\tadd1_o -> r1_d [style=bold, xlabel=\"8\"];\n"
    // The 1-bit select and clock links run on into the next edge.
    "\t\tc1_s -> m1_s \t\tc1_clk -> r1_c \t\tc1_b -> add1_i2 [style=bold, xlabel=\"8\"];\n"
    "\t\tc1_a -> m1_y [style=bold, xlabel=\"8\"];\n"
    "\t\tc1_a -> add1_i1 [style=bold, xlabel=\"8\"];\n";

}  // namespace

TEST(NameFunctions, MangleAndStrip) {
  Circuit c("n");
  struct Case {
    const char* in;
    const char* graphviz;
    const char* native;
  };
  const Case cases[] = {
      {"x.y.z", "x_y_z", "y.z"}, {"abc", "abc", ""}, {"", "", ""}, {".a", "_a", "a"}, {"a.", "a_", ""},
  };
  for (const Case& k : cases) {
    EXPECT_STREQ(c.name4Graphviz(k.in), k.graphviz) << k.in;
    EXPECT_STREQ(c.name4Native(k.in), k.native) << k.in;
  }
  // One shared buffer, refilled by every call.
  char* first = c.name4Graphviz("a.b");
  EXPECT_EQ(c.name4Native("c.d"), first);
  EXPECT_STREQ(first, "d");
}

TEST(NameFunctions, LongNamesAreCutToTheBuffer) {
  Circuit c("n");
  const std::string longName = std::string(300, 'a') + "." + std::string(300, 'b');
  EXPECT_EQ(std::string(c.name4Graphviz(longName.c_str())), std::string(MAX_STR_LEN - 1, 'a'));
  EXPECT_EQ(std::string(c.name4Native(longName.c_str())), std::string(MAX_STR_LEN - 1, 'b'));
  EXPECT_STREQ(c.name4Native("x.y"), "y");  // the rest of the buffer was cleared
}

// The description example: clusters with the multiplexer's entries in list order, inner paths
// labelled with their 8-bit width, wiring edges with it as an external label (xlabel) and run-on
// 1-bit edges; primary ports only as edge ends.
TEST(GraphvizExport, ExampleCircuit) {
  TempDir dir;
  auto c = readCircuitFile(std::string(EXAMPLES_DIR) + "/example.cir");
  ASSERT_NE(c, nullptr);
  const Console console = captureConsoleIn(dir.path(), [&] { c->export_graphviz(); });
  EXPECT_EQ(console.out, "Exporting circuit structure to file 'c1.dot' in Graphviz format\n");
  EXPECT_EQ(console.err, "");
  EXPECT_EQ(readFile(dir.file("c1.dot")), dotFile("c1", "cluster_c1", kExampleDot, "c1"));
  expectRenders(dir.file("c1.dot"));
}

// Links from an IN port to another item are edges, not cluster entries; a primary input wired
// straight to a primary output appears nowhere.
TEST(GraphvizExport, LinksBesideTheInnerPaths) {
  TempDir dir;
  auto c = readCircuitText("CIR p a(in,4) z(out,4) w(out,1)\n"
                           "ITM f(ADD) i(in,4) o(out,4)\n"
                           "LINK p.a -> f.i p.z\n"
                           "LINK f.i -> p.w\n"
                           "LINK f.o -> p.z\n");
  ASSERT_NE(c, nullptr);
  captureConsoleIn(dir.path(), [&] {
    c->export_graphviz();
    c->export_native();
  });
  EXPECT_EQ(readFile(dir.file("p.dot")),
            dotFile("p", "cluster_p",
                    cluster("cluster_f", "f_o;  f_i -> f_o [style=bold, label=\"4\"];", "f") +
                        "\t\tf_o -> p_z [style=bold, xlabel=\"4\"];\n"
                        "\t\tf_i -> p_w [style=bold, xlabel=\"4\"];\n"
                        "\t\tp_a -> f_i [style=bold, xlabel=\"4\"];\n",
                    "p"));
  expectRenders(dir.file("p.dot"));
  EXPECT_EQ(readFile(dir.file("p.mod")),
            "CIR p w(out,1) z(out,4) a(in,4) \n\n"
            "ITM f(ADD) o(out,4) i(in,4) \n\n"
            "LINK f.o -> p.z\n"
            "LINK f.i -> p.w\n"
            "LINK p.a -> f.i\n");
}

// Names that are not DOT identifiers after mangling become quoted strings (a keyword, a leading
// digit, "-", a quote, a backslash); valid ones stay as they are. The graph renders.
TEST(GraphvizExport, QuotesNamesThatAreNotIdentifiers) {
  TempDir dir;
  auto c = readCircuitText("CIR graph a(in,1) z(out,2)\n"
                           "ITM 1st(ADD) i(in,1) o(out,2)\n"
                           "ITM a-b(REG) d\"q(in,2) c\\(clk,1) o(out,2)\n"
                           "LINK graph.a -> 1st.i\n"
                           "LINK 1st.o -> a-b.d\"q\n"
                           "LINK a-b.o -> graph.z\n");
  ASSERT_NE(c, nullptr);
  captureConsoleIn(dir.path(), [&] { c->export_graphviz(); });
  EXPECT_EQ(readFile(dir.file("graph.dot")),
            dotFile("\"graph\"", "cluster_graph",
                    cluster("\"cluster_a-b\"",
                            "\"a-b_o\";  \"a-b_c\\\\\"; \"a-b_d\\\"q\" -> \"a-b_o\" "
                            "[style=bold, label=\"2\"];",
                            "a-b") +
                        cluster("cluster_1st", "\"1st_o\";  \"1st_i\" -> \"1st_o\" ", "1st") +
                        "\t\t\"a-b_o\" -> graph_z [style=bold, xlabel=\"2\"];\n"
                        "\t\t\"1st_o\" -> \"a-b_d\\\"q\" [style=bold, xlabel=\"2\"];\n"
                        "\t\tgraph_a -> \"1st_i\" ",
                    "graph"));
  expectRenders(dir.file("graph.dot"));
}

// Names built in memory may hold line feeds and run past the name buffer: the file keeps them
// whole, with the line feed escaped inside the quotes, and still renders.
TEST(GraphvizExport, LongNamesAndLineFeeds) {
  TempDir dir;
  Circuit c("g");
  const std::string longItem(300, 'x');
  Item* big = c.addItem(longItem.c_str(), ADD);
  Item* odd = c.addItem("p\nq", MUX);
  ASSERT_NE(big, nullptr);
  ASSERT_NE(odd, nullptr);
  Port* bigOut = big->addPort("o", 2, OUT);
  Port* oddIn = odd->addPort("i", 2, IN);
  ASSERT_NE(bigOut->addToPort(oddIn), nullptr);
  captureConsoleIn(dir.path(), [&] { c.export_graphviz(); });
  EXPECT_EQ(readFile(dir.file("g.dot")),
            dotFile("g", "cluster_g",
                    cluster("\"cluster_p\\nq\"", "\"p\\nq_i\"; ", "p\\nq") +
                        cluster("cluster_" + longItem, longItem + "_o; ", longItem) + "\t\t" +
                        longItem + "_o -> \"p\\nq_i\" [style=bold, xlabel=\"2\"];\n",
                    "g"));
  expectRenders(dir.file("g.dot"));
}

TEST(GraphvizExport, DottedCircuitNameIsMangledInFileAndGraph) {
  TempDir dir;
  auto c = readCircuitText("CIR v.2 a(in,1)\n");
  ASSERT_NE(c, nullptr);
  const Console console = captureConsoleIn(dir.path(), [&] {
    c->export_graphviz();
    c->export_native();
  });
  EXPECT_EQ(console.out,
            "Exporting circuit structure to file 'v_2.dot' in Graphviz format\n"
            "Exporting modified circuit structure to file 'v_2.mod' in native file-format\n");
  EXPECT_EQ(readFile(dir.file("v_2.dot")), dotFile("v_2", "cluster_v_2", "", "v_2"));
  expectRenders(dir.file("v_2.dot"));
  // The primary port keeps its own name, the circuit its dotted name.
  EXPECT_EQ(readFile(dir.file("v_2.mod")), "CIR v.2 a(in,1) \n\n\n");
  auto back = readCircuitFile(dir.file("v_2.mod"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(shapeOf(*back).ports, shapeOf(*c).ports);
}

TEST(GraphvizExport, FailuresAreReported) {
  TempDir dir;
  auto c = readCircuitFile(std::string(EXAMPLES_DIR) + "/example.cir");
  ASSERT_NE(c, nullptr);
  fs::create_directory(dir.file("c1.dot"));
  const int before = nerrors;
  Console console = captureConsoleIn(dir.path(), [&] { c->export_graphviz(); });
  EXPECT_EQ(console.out, "Exporting circuit structure to file 'c1.dot' in Graphviz format\n");
  EXPECT_EQ(console.err, "ERROR(" + std::to_string(before + 1) +
                             "): Circuit::export_graphviz - can't open output file c1.dot!\n");

  // A link without a destination is reported and left out.
  TempDir other;
  Circuit g("h");
  Item* f = g.addItem("f", ADD);
  Port* o = f->addPort("o", 1, OUT);
  o->addToPort(nullptr);
  console = captureConsoleIn(other.path(), [&] { g.export_graphviz(); });
  EXPECT_EQ(console.err, "ERROR(" + std::to_string(before + 2) +
                             "): Circuit::exportGraphviz(): lptr->getPort() is NULL");
  EXPECT_EQ(readFile(other.file("h.dot")),
            dotFile("h", "cluster_h", cluster("cluster_f", "f_o; ", "f"), "h"));
  expectRenders(other.file("h.dot"));
}

TEST(NativeExport, ExampleCircuit) {
  TempDir dir;
  auto c = readCircuitFile(std::string(EXAMPLES_DIR) + "/example.cir");
  ASSERT_NE(c, nullptr);
  const Console console = captureConsoleIn(dir.path(), [&] { c->export_native(); });
  EXPECT_EQ(console.out, "Exporting modified circuit structure to file 'c1.mod' in native file-format\n");
  EXPECT_EQ(readFile(dir.file("c1.mod")),
            "CIR c1 z(out,8) s(sel,1) clk(clk,1) b(in,8) a(in,8) \n\n"
            "ITM m1(MUX) o(out,8) s(sel,1) y(in,8) x(in,8) \n"
            "ITM r1(REG) q(out,8) c(clk,1) d(in,8) \n"
            "ITM add1(ADD) o(out,8) i2(in,8) i1(in,8) \n\n"
            "LINK m1.o -> c1.z\n"
            "LINK r1.q -> m1.x\n"
            "LINK add1.o -> r1.d\n"
            "LINK c1.s -> m1.s\n"
            "LINK c1.clk -> r1.c\n"
            "LINK c1.b -> add1.i2\n"
            "LINK c1.a -> m1.y\n"
            "LINK c1.a -> add1.i1\n");
}

// A circuit with a divider, an inout port, a scan chain built in memory and a primary input wired
// to a primary output reads back with the same items, ports, kinds, widths and links, except for
// the reversed lists, the scan registers' inner paths and the primary-to-primary link.
TEST(NativeExport, ReadsBackWithTheReader) {
  TempDir dir;
  auto c = readCircuitText("CIR top a(in,8) b(in,8) io(inout,4) clk(clk,1) s(sel,1) z(out,8) y(out,8)\n"
                           "ITM d1(DIV) i1(in,8) i2(in,8) o(out,8)\n"
                           "ITM r1(REG) d(in,8) c(clk,1) q(out,8)\n"
                           "ITM r2(REG) d(in,8) c(clk,1) q(out,8)\n"
                           "ITM m1(MUX) x(in,8) y(in,8) s(sel,1) o(out,8) b(inout,4)\n"
                           "LINK top.a -> d1.i1 top.y\n"
                           "LINK top.b -> d1.i2\n"
                           "LINK d1.o -> r1.d\n"
                           "LINK r1.q -> r2.d\n"
                           "LINK r2.q -> m1.x\n"
                           "LINK top.clk -> r1.c r2.c\n"
                           "LINK top.s -> m1.s\n"
                           "LINK top.io -> m1.b\n"
                           "LINK m1.o -> top.z\n");
  ASSERT_NE(c, nullptr);
  Item* r1 = c->getItemPtr("r1");
  Item* r2 = c->getItemPtr("r2");
  r1->toSreg();
  r2->toSreg();
  ASSERT_TRUE(c->connectSREGs(r1, r2));
  c->addPrimaryPort("SCAN_IN", 1, IN)->addToPort(c->getPortPtr("r1.SCAN_IN"));
  c->getPortPtr("r2.SCAN_OUT")->addToPort(c->addPrimaryPort("SCAN_OUT", 1, OUT));
  Port* mode = c->addPrimaryPort("SCAN_MODE", 1, CIN_SEL);
  mode->addToPort(c->getPortPtr("r1.SCAN_MODE"));
  mode->addToPort(c->getPortPtr("r2.SCAN_MODE"));

  captureConsoleIn(dir.path(), [&] {
    c->export_native();
    c->export_graphviz();
  });
  expectRenders(dir.file("top.dot"));
  auto back = readCircuitFile(dir.file("top.mod"));
  ASSERT_NE(back, nullptr);

  const Shape written = shapeOf(*c), read = shapeOf(*back);
  std::vector<std::string> items = written.items;
  std::reverse(items.begin(), items.end());
  EXPECT_EQ(read.items, items);
  ASSERT_EQ(read.ports.size(), written.ports.size());
  for (const auto& [item, ports] : written.ports) {
    std::vector<std::string> reversed = ports;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(read.ports.at(item), reversed) << item;
  }
  std::set<std::string> links = written.links;
  for (const char* gone : {"r1.d -> r1.q", "r2.d -> r2.q", "top.a -> top.y"}) EXPECT_EQ(links.erase(gone), 1u) << gone;
  EXPECT_EQ(read.links, links);
  // Scan registers come back as SREG items of their own area, not counted as registers.
  EXPECT_EQ(c->getNREGs(), 2);
  EXPECT_EQ(back->getNREGs(), 0);
  EXPECT_EQ(back->getArea(), 298 + 30 + 88 + 88);
  EXPECT_EQ(c->getArea(), 298 + 30 + 56 + 56 + 80);
}

// The analysis task writes the graph first and every file of the analysis after it.
TEST(AnalysisTask, WritesAllEightFilesInOrder) {
  TempDir dir;
  writeFile(dir.file("example.cir"), readFile(std::string(EXAMPLES_DIR) + "/example.cir"));
  const auto r = enginetest::runEngine({"example.cir", "-n", "0", "-1"}, dir.path(),
                                         nullptr, "morvel");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(testsupport::listFiles(dir.path()),
            (std::vector<std::string>{"c1.dot", "c1.eva", "c1.html", "c1.json", "c1.par", "c1.pro",
                                      "c1.tex", "c1.txt", "example.cir"}));
  std::string announced;
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(start, end - start);
    if (line.rfind("Exporting", 0) == 0 || line.rfind("Writing", 0) == 0) announced += line + "\n";
    start = end + 1;
  }
  EXPECT_EQ(announced,
            "Exporting circuit structure to file 'c1.dot' in Graphviz format\n"
            "Writing propagation info to 'c1.pro' (ASCII text format)...\n"
            "Writing TA results to 'c1.txt' (ASCII text format)...\n"
            "Writing TA results to 'c1.tex' (TEX format)...\n"
            "Writing TA results to 'c1.html' (HTML format)...\n"
            "Writing circuit parameters to 'c1.par' (ASCII text format)...\n"
            "Writing circuit parameters to 'c1.eva' (ASCII text format)...\n"
            "Writing results to 'c1.json' (JSON format)...\n");
  EXPECT_EQ(readFile(dir.file("c1.dot")), dotFile("c1", "cluster_c1", kExampleDot, "c1"));
  expectRenders(dir.file("c1.dot"));
}
