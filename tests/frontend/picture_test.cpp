// The circuit view's picture without widgets: items, ports and links read from the design
// table, the values of the last analysis from the engine's JSON or text report, the colour
// scale, the reduced selection of large designs, the DOT text and the reading of Graphviz's
// layout; and the search plot's data.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "circuit_picture.h"
#include "explore_test_support.h"
#include "picture_graphviz.h"
#include "picture_values.h"
#include "search_plot_data.h"
#include "test_support.h"

using exploretest::tableOf;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// The example design as the table holds it.
DesignTable exampleTable() {
  // The tests address this design by fixed positions: nodes 0 to 4 are the primary ports, 5 is
  // add1, 6 is r1 and 7 is m1. Reordering the example's ports or items shifts what those numbers
  // reach.
  return tableOf(testsupport::splitLines(testsupport::kExampleCircuit));
}

// The example's text report, as the engine writes it.
const char* const kExampleReport =
    "------------------------------------------------------------\n"
    "\t'c1' testability results\n"
    "------------------------------------------------------------\n"
    "Port_name(bit_width) Con Obs Tst\n"
    "m1.o(8) 0.976744 1.000000 0.988372\n"
    "m1.y(8) 1.000000 0.976744 0.988372\n"
    "m1.x(8) 0.395349 0.976744 0.686047\n"
    "r1.q(8) 0.395349 0.976744 0.686047\n"
    "r1.d(8) 0.813953 0.476744 0.645349\n"
    "add1.o(8) 0.813953 0.476744 0.645349\n"
    "add1.i2(8) 1.000000 0.383721 0.691860\n"
    "add1.i1(8) 1.000000 0.383721 0.691860\n"
    "c1.z(8) 0.976744 1.000000 0.988372\n"
    "c1.b(8) 1.000000 0.383721 0.691860\n"
    "c1.a(8) 1.000000 0.976744 0.988372\n"
    "#Nodes(Total=92) C(92/100.0%) O(88/95.7%) T(88/95.7%)\n"
    "GlobalMeasures 0.926004 0.826593 0.765428\n";

// A JSON result file in the engine's shape, with a clock port the text report leaves out and a
// record without numbers.
const char* const kExampleJson = R"({
  "format_version": 1, "circuit": "c1",
  "task": {"number": 0, "notation": "-1"},
  "ports": [
    {"name": "r1.d", "item": "r1", "item_kind": "REG", "port_kind": "in", "width": 8,
     "con": 0.5, "obs": 0.25, "tst": 0.125, "con_source": null, "obs_source": null},
    {"name": "r1.c", "item": "r1", "item_kind": "REG", "port_kind": "clk", "width": 1,
     "con": 1.0, "obs": 0.0, "tst": 0.0, "con_source": null, "obs_source": null},
    {"name": "m1.o", "item": "m1", "item_kind": "MUX", "port_kind": "out", "width": 8,
     "con": "high", "obs": 1.0, "tst": 1.0}
  ],
  "summary": {"GT": 0.5},
  "layout": {"scan_type": "none", "chains": []}
})";

// Keeps the order of the given indexes, so a comparison with its result checks the order of a
// selection as well as its members.
std::vector<std::string> nodeNames(const CircuitPicture& picture, const std::vector<int>& nodes) {
  std::vector<std::string> names;
  for (int n : nodes) names.push_back(picture.nodes[n].name);
  return names;
}

// A path in quotes, as the messages name files.
std::string quoted(const std::string& path) { return std::string("'").append(path).append("'"); }

// The values a reader takes from a result file of the given name and text.
PictureValues valuesOf(const char* name, const char* text,
                       bool (*reader)(const std::string&, PictureValues&)) {
  // The folder lives only until this helper returns, so callers work on the returned values alone.
  // A failed read is reported with the reader's own message but does not stop the test, which goes
  // on with whatever the values hold.
  TempDir dir;
  writeFile(dir.file(name), text);
  PictureValues values;
  EXPECT_TRUE(reader(dir.file(name), values)) << values.problem;
  return values;
}

// Gives port "item.port" of the picture the same value in every measure.
void setValue(CircuitPicture& picture, const std::string& port, double v) {
  // A name that matches no port gives a negative node. The assertion then leaves this helper
  // before the index is used, but not the calling test, which runs on with the value unset.
  const PortRef ref = picture.findPort(port);
  ASSERT_GE(ref.node, 0) << port;
  picture.nodes[ref.node].ports[ref.port].values = PortValues{v, v, v};
}

}  // namespace

TEST(CircuitPicture, ItemsPortsAndLinksOfTheTable) {
  const CircuitPicture picture = buildPicture(exampleTable());
  EXPECT_EQ(picture.circuit, "c1");
  // Items are counted apart from nodes: the five primary ports are nodes too and come first, so
  // three items make 5 + 3 = 8 nodes.
  EXPECT_EQ(picture.itemCount, 3);
  std::vector<std::string> nodes;
  for (const PictureNode& n : picture.nodes)
    nodes.push_back(n.name + "(" + n.kind + (n.primary ? ",primary" : "") + ")");
  EXPECT_EQ(nodes, (std::vector<std::string>{"a(in,primary)", "b(in,primary)", "clk(clk,primary)",
                                             "s(sel,primary)", "z(out,primary)", "add1(ADD)",
                                             "r1(REG)", "m1(MUX)"}));
  const PictureNode& m1 = picture.nodes[7];
  ASSERT_EQ(m1.ports.size(), 4u);
  EXPECT_EQ(m1.ports[2].name, "s");
  EXPECT_EQ(m1.ports[2].kind, "sel");
  EXPECT_EQ(m1.ports[2].width, 1);
  // A primary port's node bears the bare name "a" and has itself as its single port 0. Its full
  // name takes the circuit's name in front, just as an item's port takes the item's name.
  EXPECT_EQ(picture.fullPortName(0, 0), "c1.a");
  EXPECT_EQ(picture.fullPortName(7, 3), "m1.o");

  std::vector<std::string> links;
  for (const PictureLink& l : picture.links)
    links.push_back(picture.fullPortName(l.fromNode, l.fromPort) + "->" +
                    picture.fullPortName(l.toNode, l.toPort) +
                    (drawnLink(picture, l) ? "" : " (not drawn)"));
  // Clock and select links stay in the list and are only marked as not drawn. The order matters
  // here because selections refer to links by their position in it.
  EXPECT_EQ(links, (std::vector<std::string>{"c1.a->add1.i1", "c1.a->m1.y", "c1.b->add1.i2",
                                             "add1.o->r1.d", "c1.clk->r1.c (not drawn)",
                                             "r1.q->m1.x", "c1.s->m1.s (not drawn)",
                                             "m1.o->c1.z"}));
  const PictureSelection whole = selectWhole(picture);
  EXPECT_EQ(whole.nodes.size(), 8u);
  // These are positions in picture.links, not a renumbered list: 4 is the clock link and 6 the
  // select link, and both are left out because they are not drawn.
  EXPECT_EQ(whole.links, (std::vector<int>{0, 1, 2, 3, 5, 7}));
  EXPECT_FALSE(whole.reduced);
  EXPECT_EQ(selectionSummary(picture, whole), "Whole design: 3 items and 5 primary ports.");
}

// Rows the engine would refuse are read as far as they make sense; nothing is made up.
TEST(CircuitPicture, OddRowsArePassedOver) {
  // Each row spoils one thing, so the counts below tell which parts survive. The first circuit's
  // port x must vanish with the second CIR row, and the bare LINK and ITM rows must add nothing.
  const CircuitPicture picture = buildPicture(tableOf({
      "CIR old x(in,1)",
      "CIR c a(in,4) junk b(in,x) z(out,4)",  // a second CIR starts anew; "junk" is no port
      "ITM noparen a(in,1)",                   // no item token
      "ITM f(ADD) i(in,4) bad o(out,4) i(in,4)",
      "LINK c.a -> f.i nosuch.p f.o",
      "LINK nosuch.q -> f.i",
      "LINK",
      "ITM",
  }));
  EXPECT_EQ(picture.circuit, "c");
  EXPECT_EQ(picture.itemCount, 1);
  ASSERT_EQ(picture.nodes.size(), 4u);  // a, b, z, f
  // A bad width does not cost the port its place: b is kept with width 0, so links could still
  // reach it.
  EXPECT_EQ(picture.nodes[1].ports[0].width, 0);  // "b(in,x)": width not a number
  // The word "bad" is dropped, while both ports named i are kept, which gives i, o, i.
  EXPECT_EQ(picture.nodes[3].ports.size(), 3u);
  // The first of two ports of one name is the one links reach.
  ASSERT_EQ(picture.links.size(), 2u);
  EXPECT_EQ(picture.links[0].toPort, 0);
  // The unknown target nosuch.p is skipped without ending its row, so f.o after it is still
  // linked, although it is an output. The row whose source is unknown gives no link at all.
  EXPECT_EQ(picture.fullPortName(picture.links[1].toNode, picture.links[1].toPort), "f.o");
}

TEST(PictureValues, TextReportRows) {
  // Eleven rows carry a port name and three numbers. The title, the rules, the column heads and
  // the two closing summary lines must not turn into ports.
  const PictureValues values = valuesOf("c1.txt", kExampleReport, readTextValues);
  EXPECT_EQ(values.source, PictureValues::Source::Text);
  EXPECT_EQ(values.ports.size(), 11u);
  // The bit width is cut from the key: the row "r1.d(8)" is found under "r1.d". The three columns
  // fill con, obs and tst in that order, and three different numbers show up a swap.
  EXPECT_DOUBLE_EQ(values.ports.at("r1.d").con, 0.813953);
  EXPECT_DOUBLE_EQ(values.ports.at("r1.d").obs, 0.476744);
  EXPECT_DOUBLE_EQ(values.ports.at("r1.d").tst, 0.645349);
  EXPECT_EQ(values.problem, "");
}

TEST(PictureValues, JsonPortRecords) {
  const PictureValues values = valuesOf("c1.json", kExampleJson, readJsonValues);
  EXPECT_EQ(values.source, PictureValues::Source::Json);
  // One unusable record costs only itself: the two good records before it are kept and the read
  // still succeeds.
  ASSERT_EQ(values.ports.size(), 2u);  // m1.o has no number for con
  EXPECT_DOUBLE_EQ(values.ports.at("r1.d").tst, 0.125);
  EXPECT_DOUBLE_EQ(values.ports.at("r1.c").con, 1.0);
  EXPECT_EQ(values.analysis, "");  // the file does not say
  // The new member goes in front of "ports" and brings its own trailing comma, so the text stays
  // valid JSON and differs from the first case in this member alone.
  std::string sequential = kExampleJson;
  sequential.insert(sequential.find("\"ports\""), "\"analysis\": \"sequential\", ");
  EXPECT_EQ(valuesOf("c1.json", sequential.c_str(), readJsonValues).analysis, "sequential");
}

TEST(PictureValues, FilesThatAreNotResults) {
  TempDir dir;
  // The JSON cases fail for different reasons but share one message: a.json has no format_version,
  // b.json has an object where the port records should form an array, and c.json breaks off in the
  // middle. The text cases cover a file without any report row and an empty one.
  const struct {
    const char* name;
    const char* text;
    bool json;
    const char* problem;
  } cases[] = {
      {"a.json", "{\"ports\": []}", true, "is not an engine JSON"},
      {"b.json", "{\"format_version\": 1, \"ports\": {}}", true, "is not an engine JSON"},
      {"c.json", "[1, 2", true, "is not an engine JSON"},
      {"d.txt", "hello\nworld\n", false, "is not a testability report"},
      {"e.txt", "", false, "is not a testability report"},
  };
  for (const auto& c : cases) {
    writeFile(dir.file(c.name), c.text);
    PictureValues values;
    const bool read = c.json ? readJsonValues(dir.file(c.name), values)
                             : readTextValues(dir.file(c.name), values);
    EXPECT_FALSE(read) << c.name;
    // The reader puts the quoted full path in front of the reason, so the message can be shown as
    // it is.
    EXPECT_EQ(values.problem, quoted(dir.file(c.name)) + " " + c.problem) << c.name;
    EXPECT_TRUE(values.ports.empty()) << c.name;
  }
  // A file that does not exist gets a message of its own, distinct from that for a file with the
  // wrong content.
  PictureValues missing;
  EXPECT_FALSE(readTextValues(dir.file("none.txt"), missing));
  EXPECT_EQ(missing.problem, quoted(dir.file("none.txt")) + " is not there");
}

// The JSON file when there is a good one, else the text report; nothing without ".par".
TEST(PictureValues, LastAnalysisOfTheFolder) {
  TempDir dir;
  writeFile(dir.file("c1.txt"), kExampleReport);
  writeFile(dir.file("c1.json"), kExampleJson);
  // Both result files are already good at this point, so the missing "c1.par" alone decides. The
  // steps below share the folder and build on each other: the marker is added, then the JSON is
  // spoiled, then the text report is removed.
  PictureValues none = readAnalysisValues(dir.path(), "c1");
  EXPECT_EQ(none.source, PictureValues::Source::None);
  EXPECT_EQ(none.problem,
            "the design has no analysis results ('c1.par' is missing: the engine did not "
            "analyse it)");

  writeFile(dir.file("c1.par"), "'' 92 0.765 100.0 95.7 0.000 0.000 0.000 ");
  EXPECT_EQ(readAnalysisValues(dir.path(), "c1").source, PictureValues::Source::Json);
  // An empty object parses as JSON but lacks what a result needs, so this checks that the fallback
  // depends on the content and not just on the file being there.
  writeFile(dir.file("c1.json"), "{}");
  PictureValues fallback = readAnalysisValues(dir.path(), "c1");
  EXPECT_EQ(fallback.source, PictureValues::Source::Text);
  EXPECT_EQ(fallback.file, dir.path() + "/c1.txt");
  std::filesystem::remove(dir.file("c1.txt"));
  PictureValues neither = readAnalysisValues(dir.path(), "c1");
  EXPECT_EQ(neither.source, PictureValues::Source::None);
  // When both files fail, neither reason is lost: they are joined by a semicolon in the order in
  // which the files were tried.
  EXPECT_EQ(neither.problem, quoted(dir.file("c1.json")) + " is not an engine JSON; " +
                                 quoted(dir.file("c1.txt")) + " is not there");
}

TEST(PictureValues, AppliedToPortsWithToolTips) {
  const PictureValues values = valuesOf("c1.txt", kExampleReport, readTextValues);
  CircuitPicture picture = buildPicture(exampleTable());
  // The result counts the ports that received values. The picture has 5 + 3 + 3 + 4 = 15 ports,
  // and the four left over are the clock and select ports: c1.clk, c1.s, r1.c and m1.s.
  EXPECT_EQ(applyValues(picture, values), 11);
  const PictureNode& r1 = picture.nodes[6];
  EXPECT_FALSE(r1.ports[1].values.has_value());  // r1.c: the report has no clock ports
  // The weakest rated port colours the box: r1.d in tst, r1.q in con.
  EXPECT_DOUBLE_EQ(*nodeValue(r1, Measure::Tst), 0.645349);
  // Each measure takes its own minimum over the ports that have values: con is the smaller of
  // 0.813953 and 0.395349. The clock port r1.c has none and must not count as zero.
  EXPECT_DOUBLE_EQ(*nodeValue(r1, Measure::Con), 0.395349);
  EXPECT_DOUBLE_EQ(*nodeValue(r1, Measure::Obs), 0.476744);
  // Values are rounded to three places, so 0.813953 reads 0.814. A port without values keeps its
  // line and says so, and the last line has no line break after it.
  EXPECT_EQ(nodeToolTip(picture, 6),
            "r1 (REG)\n"
            "r1.d (in, 8): con 0.814, obs 0.477, tst 0.645\n"
            "r1.c (clk, 1): no values\n"
            "r1.q (out, 8): con 0.395, obs 0.977, tst 0.686");
  // A primary port's heading uses the full name instead of a name with a kind, because such a node
  // has no item kind to show.
  EXPECT_EQ(nodeToolTip(picture, 0), "primary port c1.a\nc1.a (in, 8): con 1.000, obs 0.977, tst 0.988");

  // Applying again replaces every value: ports the new values lack have none.
  PictureValues fewer;
  fewer.ports["r1.q"] = PortValues{0.1, 0.2, 0.3};
  EXPECT_EQ(applyValues(picture, fewer), 1);
  // The earlier tst of r1.d, 0.645349, would not lower this minimum but would still count as
  // rated. With r1.q alone left, the node takes 0.3, and add1 below falls back to having no value.
  EXPECT_DOUBLE_EQ(*nodeValue(picture.nodes[6], Measure::Tst), 0.3);
  EXPECT_FALSE(nodeValue(picture.nodes[5], Measure::Tst).has_value());
}

TEST(PictureColours, ScaleFromRedToGreen) {
  // The scale has two straight halves that meet in yellow at 0.5. At 0.25 each channel lies midway
  // between red and yellow: (215+254)/2 = 234.5 gives 235, (48+224)/2 = 136 and (39+99)/2 = 69. At
  // 0.75 the blue channel (99+80)/2 = 89.5 gives 90, so halves round up. Values outside 0 to 1
  // take the nearer end, and a NaN takes red.
  const Rgb red{215, 48, 39};
  const Rgb yellow{254, 224, 99};
  const Rgb green{26, 152, 80};
  const struct {
    double value;
    Rgb colour;
  } cases[] = {
      {0.0, red},
      {-3.0, red},
      {std::numeric_limits<double>::quiet_NaN(), red},
      {0.25, Rgb{235, 136, 69}},
      {0.5, yellow},
      {0.75, Rgb{140, 188, 90}},
      {1.0, green},
      {7.0, green},
  };
  for (const auto& c : cases) EXPECT_EQ(valueColour(c.value), c.colour) << c.value;
  // Two lower-case hexadecimal digits for each channel: 215 is d7, 48 is 30 and 39 is 27. The DOT
  // text compared further down relies on this exact form.
  EXPECT_EQ(hexColour(red), "#d73027");
  EXPECT_EQ(hexColour(unknownColour()), "#d3d3d3");

  CircuitPicture picture = buildPicture(exampleTable());
  // Clock and select ports and inputs are drawn unrated whatever their values; a rated port
  // without values is grey.
  setValue(picture, "r1.c", 0.0);
  // Zero would come out red if it were rated, so getting the unrated colour shows that the value
  // is ignored and not merely absent.
  setValue(picture, "c1.clk", 0.0);
  EXPECT_EQ(portColour(picture.nodes[6].ports[1], Measure::Tst), unratedColour());
  EXPECT_EQ(nodeColour(picture.nodes[2], Measure::Tst), unratedColour());
  EXPECT_EQ(portColour(picture.nodes[6].ports[0], Measure::Tst), unknownColour());
  // r1.c does have a value by now, but a clock port does not count towards its item. Neither rated
  // port has one, so the box stays grey instead of turning red.
  EXPECT_EQ(nodeColour(picture.nodes[6], Measure::Tst), unknownColour());
  setValue(picture, "r1.q", 1.0);
  // One rated port with a value is enough: r1.d still has none, yet the box takes the 1.0 of r1.q.
  EXPECT_EQ(nodeColour(picture.nodes[6], Measure::Tst), green);
}

// A row of four items feeding one output: the least testable come first, with the nodes they
// are linked to; the node limit leaves neighbours out and says how many.
TEST(PictureSelection, LeastTestableItemsWithNeighbours) {
  CircuitPicture picture = buildPicture(tableOf({
      "CIR c a(in,8) clk(clk,1) z(out,8)",
      "ITM r0(REG) d(in,8) c(clk,1) q(out,8)",
      "ITM r1(REG) d(in,8) c(clk,1) q(out,8)",
      "ITM r2(REG) d(in,8) c(clk,1) q(out,8)",
      "ITM r3(REG) d(in,8) c(clk,1) q(out,8)",
      "ITM lone(ADD) x(in,8) o(out,8)",
      "LINK c.a -> r0.d",
      "LINK r0.q -> r1.d",
      "LINK r1.q -> r2.d",
      "LINK r2.q -> r3.d",
      "LINK r3.q -> c.z",
      "LINK c.clk -> r0.c r1.c r2.c r3.c",
  }));
  // Only the outputs get values, so each item is rated by its q port, and "lone" stays without any
  // value.
  setValue(picture, "r0.q", 0.9);
  setValue(picture, "r1.q", 0.2);
  setValue(picture, "r2.q", 0.5);
  setValue(picture, "r3.q", 0.2);  // ties keep design order: r1 before r3

  // The arguments are the number of items to choose and the limit on nodes. r1 is chosen with 0.2
  // and brings r0 and r2, its partners in the two drawn links. The result is in picture order, so
  // the chosen item is not first.
  PictureSelection one = selectLeastTestable(picture, 1, 100);
  EXPECT_EQ(nodeNames(picture, one.nodes), (std::vector<std::string>{"r0", "r1", "r2"}));
  EXPECT_EQ(one.links.size(), 2u);
  EXPECT_TRUE(one.reduced);
  EXPECT_EQ(selectionSummary(picture, one),
            "Reduced picture: the 1 least testable of 5 items, with 2 direct neighbours.");

  // r1 and r3 are chosen. r2 is linked to both but counts once, so the neighbours are r0, r2 and
  // z. The output z leads the list because primary ports come before items in the picture.
  PictureSelection two = selectLeastTestable(picture, 2, 100);
  // The clock input is no neighbour: its links are not drawn.
  EXPECT_EQ(nodeNames(picture, two.nodes), (std::vector<std::string>{"z", "r0", "r1", "r2", "r3"}));
  EXPECT_EQ(two.neighbours, 3);

  // The limit covers chosen items and neighbours together: with r1 and r3 chosen, 3 - 2 = 1 place
  // is left. r0 gets it although z comes earlier in the picture, and r2 and z are counted as left
  // out.
  PictureSelection limited = selectLeastTestable(picture, 2, 3);
  EXPECT_EQ(nodeNames(picture, limited.nodes), (std::vector<std::string>{"r0", "r1", "r3"}));
  EXPECT_EQ(limited.neighboursLeftOut, 2);
  EXPECT_EQ(selectionSummary(picture, limited),
            "Reduced picture: the 2 least testable of 5 items, with 1 direct neighbour (2 more "
            "not shown).");

  // Items without values come last.
  PictureSelection all = selectLeastTestable(picture, 5, 100);
  EXPECT_EQ(all.chosenItems, 5);
  // 5 items + 2 ports = 7. An item without links, such as "lone", is still shown once it is
  // chosen, while the clock input stays out as its links are not drawn.
  EXPECT_EQ(all.nodes.size(), 7u);  // every item, a and z
  // Asking for no items gives an empty selection, without neighbours, and a negative count is
  // treated like zero.
  EXPECT_EQ(selectLeastTestable(picture, 0, 100).nodes.size(), 0u);
  EXPECT_EQ(selectLeastTestable(picture, -4, 100).chosenItems, 0);
}

TEST(PictureSelection, ThresholdAndLimits) {
  // The limit itself still belongs to the whole picture; only one item more switches to the
  // reduced one.
  EXPECT_FALSE(showsReduced(kFullPictureItemLimit, kFullPictureItemLimit));
  EXPECT_TRUE(showsReduced(kFullPictureItemLimit + 1, kFullPictureItemLimit));
  EXPECT_EQ(reducedNodeLimit(200), 620);
  // Here too the limit is inclusive. Beyond it the layered layout of dot gives way to sfdp,
  // Graphviz's force-directed program for large graphs.
  EXPECT_STREQ(layoutProgram(kDotNodeLimit), "dot");
  EXPECT_STREQ(layoutProgram(kDotNodeLimit + 1), "sfdp");
}

TEST(PictureDot, ExampleAsGraphvizText) {
  const PictureValues values = valuesOf("c1.txt", kExampleReport, readTextValues);
  CircuitPicture picture = buildPicture(exampleTable());
  applyValues(picture, values);
  // The whole text is compared, so the order of nodes, attributes and edges counts too. The colour
  // of r1 follows from con 0.395349, which is 0.790698 of the way from red to yellow: 215 + 39 *
  // 0.790698 = 245.8, 48 + 176 * 0.790698 = 187.2 and 39 + 60 * 0.790698 = 86.4, giving #f6bb56.
  // In the tables p0, p1 and so on are port positions, with inputs on the left and outputs on the
  // right. Edges use these names to meet the right cell.
  const std::string dot = pictureDot(picture, selectWhole(picture), Measure::Con, DotPurpose::Layout);
  // Colours by con: the inputs are green, r1 takes r1.q's 0.395, the clock and select ports
  // are white, and their links are left out.
  EXPECT_EQ(dot,
      "digraph picture {\n"
      "\tgraph [rankdir=LR, nodesep=0.15, ranksep=0.5, nslimit=1, nslimit1=1, mclimit=0.1, overlap=prism, fontname=\"Helvetica\"];\n"
      "\tnode [shape=plain, fontname=\"Helvetica\", fontsize=10];\n"
      "\tedge [arrowsize=0.6];\n"
      "\tn0 [shape=box, style=\"rounded,filled\", fillcolor=\"#1a9850\", label=<a>];\n"
      "\tn1 [shape=box, style=\"rounded,filled\", fillcolor=\"#1a9850\", label=<b>];\n"
      "\tn2 [shape=box, style=\"rounded,filled\", fillcolor=\"#ffffff\", label=<clk>];\n"
      "\tn3 [shape=box, style=\"rounded,filled\", fillcolor=\"#ffffff\", label=<s>];\n"
      "\tn4 [shape=box, style=\"rounded,filled\", fillcolor=\"#259b51\", label=<z>];\n"
      "\tn5 [label=<<TABLE BORDER=\"1\" CELLBORDER=\"1\" CELLSPACING=\"0\" CELLPADDING=\"2\"><TR><TD COLSPAN=\"2\" BGCOLOR=\"#6fb357\"><B>add1</B> ADD</TD></TR><TR><TD PORT=\"p0\" BGCOLOR=\"#1a9850\">i1</TD><TD PORT=\"p2\" BGCOLOR=\"#6fb357\">o</TD></TR><TR><TD PORT=\"p1\" BGCOLOR=\"#1a9850\">i2</TD><TD BGCOLOR=\"#ffffff\"></TD></TR></TABLE>>];\n"
      "\tn6 [label=<<TABLE BORDER=\"1\" CELLBORDER=\"1\" CELLSPACING=\"0\" CELLPADDING=\"2\"><TR><TD COLSPAN=\"2\" BGCOLOR=\"#f6bb56\"><B>r1</B> REG</TD></TR><TR><TD PORT=\"p0\" BGCOLOR=\"#6fb357\">d</TD><TD PORT=\"p2\" BGCOLOR=\"#f6bb56\">q</TD></TR><TR><TD PORT=\"p1\" BGCOLOR=\"#ffffff\">c</TD><TD BGCOLOR=\"#ffffff\"></TD></TR></TABLE>>];\n"
      "\tn7 [label=<<TABLE BORDER=\"1\" CELLBORDER=\"1\" CELLSPACING=\"0\" CELLPADDING=\"2\"><TR><TD COLSPAN=\"2\" BGCOLOR=\"#f6bb56\"><B>m1</B> MUX</TD></TR><TR><TD PORT=\"p0\" BGCOLOR=\"#f6bb56\">x</TD><TD PORT=\"p3\" BGCOLOR=\"#259b51\">o</TD></TR><TR><TD PORT=\"p1\" BGCOLOR=\"#1a9850\">y</TD><TD BGCOLOR=\"#ffffff\"></TD></TR><TR><TD PORT=\"p2\" BGCOLOR=\"#ffffff\">s</TD><TD BGCOLOR=\"#ffffff\"></TD></TR></TABLE>>];\n"
      "\tn0 -> n5:p0:w;\n"
      "\tn0 -> n7:p1:w;\n"
      "\tn1 -> n5:p1:w;\n"
      "\tn5:p2:e -> n6:p0:w;\n"
      "\tn6:p2:e -> n7:p0:w;\n"
      "\tn7:p3:e -> n4;\n"
      "}\n");
}

TEST(PictureDot, ExportCarriesTitleAndLegend) {
  // The names hold the characters that would end or break an HTML-like label: angle brackets, an
  // ampersand and a quotation mark. No values are applied, so both nodes show the grey of missing
  // ones.
  CircuitPicture picture = buildPicture(tableOf({"CIR c<1> a(in,1)", "ITM f&g(ADD) x\"(in,1)"}));
  // Export adds the title, which includes the selection summary, and a legend node. The scale in
  // it is two gradient cells, red to yellow and yellow to green, with 0.5 centred below the seam,
  // matching the two halves of the colour scale. The first row spans nine columns because the
  // second has nine cells.
  const std::string dot = pictureDot(picture, selectWhole(picture), Measure::Obs, DotPurpose::Export);
  // Names are escaped for the HTML-like labels; nodes without values are grey, empty cells
  // white as on the screen; the legend is the view's: the continuous scale and both keys.
  EXPECT_EQ(dot,
      "digraph picture {\n"
      "\tgraph [rankdir=LR, nodesep=0.15, ranksep=0.5, nslimit=1, nslimit1=1, mclimit=0.1, overlap=prism, fontname=\"Helvetica\", labelloc=t, fontsize=14, label=<c&lt;1&gt;: obs of every port (Whole design: 1 item and 1 primary port.)>];\n"
      "\tnode [shape=plain, fontname=\"Helvetica\", fontsize=10];\n"
      "\tedge [arrowsize=0.6];\n"
      "\tlegend [shape=plain, label=<<TABLE BORDER=\"0\" CELLBORDER=\"1\" CELLSPACING=\"0\" CELLPADDING=\"3\"><TR><TD BORDER=\"0\" COLSPAN=\"9\">obs</TD></TR><TR><TD BORDER=\"0\">0</TD><TD BGCOLOR=\"#d73027:#fee063\" WIDTH=\"100\" HEIGHT=\"14\"></TD><TD BGCOLOR=\"#fee063:#1a9850\" WIDTH=\"100\" HEIGHT=\"14\"></TD><TD BORDER=\"0\">1</TD><TD BORDER=\"0\"></TD><TD BGCOLOR=\"#d3d3d3\" WIDTH=\"14\" HEIGHT=\"14\"></TD><TD BORDER=\"0\">no values</TD><TD BGCOLOR=\"#ffffff\" WIDTH=\"14\" HEIGHT=\"14\"></TD><TD BORDER=\"0\">clock, select</TD></TR><TR><TD BORDER=\"0\"></TD><TD BORDER=\"0\" COLSPAN=\"2\">0.5</TD></TR></TABLE>>];\n"
      "\tn0 [shape=box, style=\"rounded,filled\", fillcolor=\"#d3d3d3\", label=<a>];\n"
      "\tn1 [label=<<TABLE BORDER=\"1\" CELLBORDER=\"1\" CELLSPACING=\"0\" CELLPADDING=\"2\"><TR><TD COLSPAN=\"2\" BGCOLOR=\"#d3d3d3\"><B>f&amp;g</B> ADD</TD></TR><TR><TD PORT=\"p0\" BGCOLOR=\"#d3d3d3\">x&quot;</TD><TD BGCOLOR=\"#ffffff\"></TD></TR></TABLE>>];\n"
      "}\n");
}

TEST(PlainLayout, NodesAndEdgesInPoints) {
  // Graphviz's plain format gives lengths in inches with y growing upwards. The labels contain
  // spaces, nested brackets and escaped quotes, which must not disturb the numbers in front of
  // them. The second edge carries a label with its position between the points and the style.
  const std::string plain =
      "graph 1 2.5 1\n"
      "node n0 0.5 0.75 0.75 0.5 <a> rounded,filled box black #d3d3d3\n"
      "node n1 2 0.5 1 1 <<TABLE><TR><TD>x &lt; y</TD></TR></TABLE>> solid plain black lightgrey\n"
      "node legend 1 1 1 1 \"a \\\"quoted\\\" label\" solid plain black lightgrey\n"
      "node n9 1 1 1 1 x solid box black white\n"
      "edge n0 n1 4 0.875 0.75 1 0.75 1.25 0.5 1.5 0.5 solid black\n"
      "edge n1 n0 4 1 1 1 1 1 1 1 1 lbl 1 1 dashed #888888\n"
      "stop\n";
  PictureLayout layout;
  std::string problem;
  // The 2 is the number of nodes in the picture, so only n0 and n1 are known names. The assertion
  // stops the test on failure, as the lines below index into the layout.
  ASSERT_TRUE(parsePlainLayout(plain, 2, layout, problem)) << problem;
  // One inch is 72 points: 2.5 * 72 = 180 wide and 1 * 72 = 72 high.
  EXPECT_DOUBLE_EQ(layout.width, 180);
  EXPECT_DOUBLE_EQ(layout.height, 72);
  ASSERT_EQ(layout.nodes.size(), 2u);  // the legend and n9 (no such node) are passed over
  EXPECT_EQ(layout.nodes[1].node, 1);
  EXPECT_DOUBLE_EQ(layout.nodes[0].x, 36);
  // The height is needed to turn the axis round: (1 - 0.75) * 72 = 18. The points of edges are
  // turned the same way, for instance (1 - 0.5) * 72 = 36 for the last point of the first edge.
  EXPECT_DOUBLE_EQ(layout.nodes[0].y, 18);  // y grows downwards
  EXPECT_DOUBLE_EQ(layout.nodes[0].width, 54);
  EXPECT_DOUBLE_EQ(layout.nodes[1].height, 72);
  ASSERT_EQ(layout.edges.size(), 2u);
  EXPECT_EQ(layout.edges[0].points.size(), 4u);
  EXPECT_DOUBLE_EQ(layout.edges[0].points[3].x, 108);
  EXPECT_DOUBLE_EQ(layout.edges[0].points[3].y, 36);
  EXPECT_FALSE(layout.edges[0].dashed);
  EXPECT_EQ(layout.edges[0].colour, "black");
  // Style and colour have to be found behind the optional label "lbl 1 1"; taking the fields right
  // after the last point would give the label instead.
  EXPECT_TRUE(layout.edges[1].dashed);
  EXPECT_EQ(layout.edges[1].colour, "#888888");
}

TEST(PlainLayout, BrokenOutputIsRefused) {
  // Without the closing "stop" a layout counts as cut off, however good its lines are. Otherwise
  // the message names the first bad line, counted from 1. A node before the graph line is refused,
  // as is "nan", which number parsers commonly accept. The edge cases announce 3 points but give
  // coordinates for two, a negative count, and a count too large for a 32-bit integer.
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"", "Graphviz's layout is incomplete"},
      {"graph 1 2 2\nnode n0 1 1 1 1 a solid box black white\n", "Graphviz's layout is incomplete"},
      {"node n0 1 1 1 1 a solid box black white\nstop\n", "Graphviz's layout cannot be read (line 1)"},
      {"graph 1 x 2\nstop\n", "Graphviz's layout cannot be read (line 1)"},
      {"graph 1 2 2\nnode n0 1 nan 1 1 a\nstop\n", "Graphviz's layout cannot be read (line 2)"},
      {"graph 1 2 2\nedge n0 n0 3 1 1 1 1\nstop\n", "Graphviz's layout cannot be read (line 2)"},
      {"graph 1 2 2\nedge n0 n0 -1 solid black\nstop\n", "Graphviz's layout cannot be read (line 2)"},
      {"graph 1 2 2\nedge n0 n0 99999999999 1 1\nstop\n", "Graphviz's layout cannot be read (line 2)"},
  };
  for (const auto& c : cases) {
    // A new layout and message for each case keep one failure from hiding behind the result of the
    // one before.
    PictureLayout layout;
    std::string problem;
    EXPECT_FALSE(parsePlainLayout(c.text, 1, layout, problem)) << c.text;
    EXPECT_EQ(problem, c.problem) << c.text;
  }
}

TEST(SearchPlotData, ScoresBestSoFarAndSettings) {
  SearchSeries series;
  // Before any search there are no points to scale the axis by, so its top falls back to 1.
  EXPECT_EQ(series.title(), "No search yet");
  EXPECT_DOUBLE_EQ(series.top(), 1.0);
  series.start("c1");
  const struct {
    // The targets change at the third candidate, which must open a second group of settings. The
    // third score is also lower than the second, so the best so far has to hold at 0.5 while the
    // score drops.
    double fitness, ao, po;
  } candidates[] = {{0.3, 10, 4.8}, {0.5, 10, 4.8}, {0.4, 5, 5}, {0.6, 5, 5}};
  for (const auto& c : candidates) {
    CandidateResult r;
    r.fitness = c.fitness;
    r.areaTarget = c.ao;
    r.pinTarget = c.po;
    series.add(r);
  }
  std::vector<double> scores, bests;
  for (const PlotPoint& p : series.points()) {
    scores.push_back(p.score);
    bests.push_back(p.best);
  }
  EXPECT_EQ(scores, (std::vector<double>{0.3, 0.5, 0.4, 0.6}));
  EXPECT_EQ(bests, (std::vector<double>{0.3, 0.5, 0.5, 0.6}));
  // Candidates are numbered from 1, so the last of four has index 4 and the second group of
  // settings begins at 3.
  EXPECT_EQ(series.points().back().index, 4);
  ASSERT_EQ(series.settings().size(), 2u);
  EXPECT_EQ(series.settings()[1].firstIndex, 3);
  EXPECT_EQ(series.settings()[0].name, "targets: area 10 %, pin 4.8 %");
  // The title names the settings in force for the latest candidate, and the search counts as
  // running until finish is called.
  EXPECT_EQ(series.title(), "Search over c1: 4 candidates, best 0.6 (targets: area 5 %, pin 5 %), running");
  // The axis leaves a tenth above the best score: 0.6 * 1.1 = 0.66. The product is not exact in
  // binary, hence the tolerance, while the scores above are stored unchanged and compared exactly.
  EXPECT_NEAR(series.top(), 0.66, 1e-12);
  series.finish(true);
  EXPECT_FALSE(series.running());
  EXPECT_EQ(series.title(), "Search over c1: 4 candidates, best 0.6 (targets: area 5 %, pin 5 %), finished");
  // A new start clears the points of the previous search. Without candidates the title leaves out
  // both the best score and the settings.
  series.start("c2");
  EXPECT_TRUE(series.points().empty());
  EXPECT_EQ(series.title(), "Search over c2: 0 candidates, running");
  // The argument tells a search that ran to its end from one that was broken off, which the title
  // shows as "finished" or "stopped".
  series.finish(false);
  EXPECT_EQ(series.title(), "Search over c2: 0 candidates, stopped");
}

TEST(SearchPlotData, AxisTicks) {
  // The expected steps are 1, 2 or 5 times a power of ten, the smallest that keeps to the allowed
  // number of ticks. From 1 to 90 with at most 8, a step of 10 would give nine ticks, so 20 is
  // used, and the ticks are its multiples inside the range, not counted from 1. An empty or
  // infinite range gives the low end alone.
  const struct {
    double low, high;
    int most;
    std::vector<double> ticks;
  } cases[] = {
      {0, 1, 6, {0, 0.2, 0.4, 0.6, 0.8, 1}},
      {0, 0.66, 6, {0, 0.2, 0.4, 0.6}},
      {1, 4, 8, {1, 1.5, 2, 2.5, 3, 3.5, 4}},
      {1, 4, 4, {1, 2, 3, 4}},
      {1, 90, 8, {20, 40, 60, 80}},
      {1, 1, 8, {1}},
      {0, std::numeric_limits<double>::infinity(), 8, {0}},
  };
  // The comparison is exact, so the way a tick is computed matters: in doubles 3 * 0.2 is slightly
  // more than 0.6 and would not match.
  for (const auto& c : cases) EXPECT_EQ(axisTicks(c.low, c.high, c.most), c.ticks) << c.high;
}
