// The importer's own logic, without Yosys: names, reading Yosys' JSON, the mapping to items,
// ports and links, and the writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mapping.h"
#include "names.h"
#include "native_writer.h"
#include "whole_file.h"
#include "netlist.h"
#include "test_support.h"

namespace {

using namespace v2c;

// Each row isolates one rule of the clean-up. Runs of characters outside letters, digits and '_'
// shrink to a single '_', and a '_' at either end is dropped, so "mem[3]" first gives "mem_3_" and
// then "mem_3". A leading digit gets an 'n' in front, and every SCAN becomes Scan. The two bytes
// of the accented letter together give one '_', not two.
TEST(ImporterNames, SanitizeGivesValidNames) {
  struct Case {
    const char* raw;
    const char* name;
  } cases[] = {
      {"count", "count"},
      {"first.sum", "first_sum"},
      {"mem[3]", "mem_3"},
      {"count[7:4]", "count_7_4"},
      {"_tmp__x_", "tmp_x"},
      {"7seg", "n7seg"},
      {"$add", "add"},
      {"SCAN_IN", "Scan_IN"},
      {"my SCANSCAN", "my_ScanScan"},
      {"a\xc3\xa9z", "a_z"},
      {"$$$", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitizeName(c.raw), c.name) << c.raw;
    // A raw name with nothing usable in it, such as "$$$", sanitizes to the empty string. That is
    // not a valid name, so the validity check covers only rows that expect some text. Callers have
    // to supply a name of their own in the empty case.
    if (*c.name) {
      EXPECT_TRUE(isValidName(sanitizeName(c.raw))) << c.raw;
    }
  }
  // The cut to 64 characters can itself leave a '_' at the end. Here 63 letters are followed by a
  // '.', which becomes the 64th character '_', so that '_' has to go as well and 63 letters
  // remain.
  std::string longName(100, 'x');
  longName[63] = '.';
  EXPECT_EQ(sanitizeName(longName), std::string(63, 'x'));
  // Without a separator near the limit the cut is plain: 70 letters become 64.
  EXPECT_EQ(sanitizeName(std::string(70, 'y')), std::string(64, 'y'));
}

TEST(ImporterNames, ValidNames) {
  EXPECT_TRUE(isValidName("a"));
  EXPECT_TRUE(isValidName("Ab_9"));
  EXPECT_TRUE(isValidName(std::string(64, 'z')));
  // 64 characters is the last length accepted and 65 the first refused, the same limit that
  // sanitizeName cuts to.
  EXPECT_FALSE(isValidName(std::string(65, 'z')));
  // The refused forms are the empty name, a digit or '_' at the start, and a character other than
  // a letter, digit or '_' further on. A '_' inside a name is fine, as "Ab_9" shows.
  for (const char* bad : {"", "9a", "_a", "a.b", "a-b", "a b"}) EXPECT_FALSE(isValidName(bad)) << bad;
}

// A scope remembers what it has handed out and adds _2, _3 and so on to repeats. A reserved name
// counts as already taken, so the very first claim of "top" gives "top_2".
TEST(ImporterNames, ScopeHandsOutUniqueNamesWithinTheLimit) {
  NameScope scope;
  scope.reserve("top");
  // A reserved pattern blocks the prefix followed by a number, not everything that begins with it:
  // "dft_mux7" has to become "dft_mux7_2", while "dft_muxer" passes unchanged.
  scope.reservePattern("dft_mux");
  EXPECT_EQ(scope.claim("r"), "r");
  EXPECT_EQ(scope.claim("r"), "r_2");
  EXPECT_EQ(scope.claim("r"), "r_3");
  EXPECT_EQ(scope.claim("top"), "top_2");
  EXPECT_EQ(scope.claim("dft_mux7"), "dft_mux7_2");
  EXPECT_EQ(scope.claim("dft_muxer"), "dft_muxer");
  // A suffix must not push a name over the limit. For the second claim the 64 letters are cut to
  // 62 before "_2" is added, which makes 64 characters again.
  std::string l(64, 'q');
  EXPECT_EQ(scope.claim(l), l);
  EXPECT_EQ(scope.claim(l), std::string(62, 'q') + "_2");
}

// A module in Yosys' JSON layout. Signal bits are numbered as Yosys numbers them.
const char* const kModuleJson = R"json({
  "creator": "Yosys 0.23 (git sha1 7ce5011c24b)",
  "modules": {
    "lib": { "attributes": { "blackbox": "00000000000000000000000000000001" },
             "ports": {}, "cells": {}, "netnames": {} },
    "top": {
      "attributes": { "top": "00000000000000000000000000000001" },
      "ports": {
        "clk": { "direction": "input", "bits": [ 2 ] },
        "d": { "direction": "input", "bits": [ 3, 4, 5, 6 ] },
        "g": { "direction": "input", "bits": [ 13 ] },
        "7seg": { "direction": "output", "bits": [ 7, 8, 9, 10 ] },
        "io": { "direction": "inout", "bits": [ 16 ] },
        "thru": { "direction": "output", "bits": [ 3 ] },
        "dft_in1": { "direction": "output", "bits": [ 17, "0" ] },
        "pick": { "direction": "output", "bits": [ 18, 19, 15 ] }
      },
      "cells": {
        "$auto$ff$1": { "hide_name": 1, "type": "$dff",
          "port_directions": { "CLK": "input", "D": "input", "Q": "output" },
          "connections": { "CLK": [ 2 ], "D": [ 3, 4 ], "Q": [ 7, 8 ] } },
        "$auto$ff$2": { "hide_name": 1, "type": "$dff",
          "port_directions": { "CLK": "input", "D": "input", "Q": "output" },
          "connections": { "CLK": [ 2 ], "D": [ 5, 6 ], "Q": [ 9, 10 ] } },
        "$auto$ff$3": { "hide_name": 1, "type": "$adffe",
          "port_directions": { "ARST": "input", "CLK": "input", "D": "input", "EN": "input", "Q": "output" },
          "connections": { "ARST": [ "0" ], "CLK": [ 2 ], "D": [ 11 ], "EN": [ 4 ], "Q": [ 11 ] } },
        "$auto$ff$4": { "hide_name": 1, "type": "$dff",
          "port_directions": { "CLK": "input", "D": "input", "Q": "output" },
          "connections": { "CLK": [ 2 ], "D": [ "1" ], "Q": [ 12 ] } },
        "$auto$latch$5": { "hide_name": 1, "type": "$dlatch",
          "port_directions": { "D": "input", "EN": "input", "Q": "output" },
          "connections": { "D": [ 3 ], "EN": [ 13 ], "Q": [ 14 ] } },
        "u1": { "hide_name": 0, "type": "$and",
          "port_directions": { "A": "input", "B": "input", "Y": "output" },
          "connections": { "A": [ 3 ], "B": [ 5 ], "Y": [ 16 ] } },
        "$not$2": { "hide_name": 1, "type": "$not",
          "port_directions": { "A": "input", "Y": "output" },
          "connections": { "A": [ 16 ], "Y": [ 17 ] } },
        "$procmux$3": { "hide_name": 1, "type": "$pmux",
          "port_directions": { "A": "input", "B": "input", "S": "input", "Y": "output" },
          "connections": { "A": [ "0", "0" ], "B": [ 3, 4, "1", "0" ], "S": [ 5, 6 ], "Y": [ 18, 19 ] } },
        "$procmux$4": { "hide_name": 1, "type": "$mux",
          "port_directions": { "A": "input", "B": "input", "S": "input", "Y": "output" },
          "connections": { "A": [ "0" ], "B": [ "1" ], "S": [ 5 ], "Y": [ 15 ] } }
      },
      "netnames": {
        "7seg": { "hide_name": 0, "bits": [ 7, 8, 9, 10 ], "attributes": {} },
        "sub.r": { "hide_name": 0, "bits": [ 7, 8 ], "attributes": {} },
        "top": { "hide_name": 0, "bits": [ 12 ], "attributes": {} },
        "$hidden": { "hide_name": 1, "bits": [ 11 ], "attributes": {} },
        "SCAN_flag": { "hide_name": 0, "bits": [ 14 ], "attributes": {} },
        "clk": { "hide_name": 0, "bits": [ 2 ], "attributes": {} }
      }
    }
  }
})json";

// Register names come from the nets on their Q bits. Bits 7 and 8 are exactly sub.r, which wins
// over the wider 7seg. Bits 9 and 10 are only a part of 7seg, hence n7seg_3_2. Bit 11 has just a
// hidden net, so the cell type gives adffe_1. The net top collides with the circuit name and
// becomes top_2. Control and data pins tied to constants vanish, such as ARST and the second pmux
// word, but d stays on top_2 without a link.
const char* const kModuleCir = R"cir(// Imported from Verilog by verilog2cir
// Source files: top.v lib.v
// Top module: top
// Yosys: Yosys 0.23 (git sha1 7ce5011c24b)
// Items by kind: ADD 3, SUB 0, MUL 0, DIV 0, COMP 0, REG 5, MUX 1
CIR top clk(clk,1) d(in,4) g(clk,1) n7seg(out,4) io(inout,1) thru(out,1) dft_in1_2(out,2) pick(out,3)
ITM sub_r(REG) d(in,2) clk(clk,1) q(out,2)
ITM n7seg_3_2(REG) d(in,2) clk(clk,1) q(out,2)
ITM adffe_1(REG) d(in,1) clk(clk,1) q(out,1) en(sel,1)
ITM top_2(REG) d(in,1) clk(clk,1) q(out,1)
ITM Scan_flag(REG) d(in,1) clk(clk,1) q(out,1)
ITM u1(ADD) a(in,1) b(in,1) y(out,1)
ITM not_1(ADD) a(in,1) y(out,1)
ITM pmux_1(MUX) b0(in,2) s(sel,2) y(out,2)
ITM select_1(ADD) s(in,1) y(out,1)
LINK top.clk -> sub_r.clk n7seg_3_2.clk adffe_1.clk top_2.clk
LINK top.d -> top.thru sub_r.d n7seg_3_2.d adffe_1.en Scan_flag.d u1.a u1.b pmux_1.b0 pmux_1.s select_1.s
LINK top.g -> Scan_flag.clk
LINK top.io -> not_1.a
LINK sub_r.q -> top.n7seg
LINK n7seg_3_2.q -> top.n7seg
LINK adffe_1.q -> adffe_1.d
LINK u1.y -> top.io not_1.a
LINK not_1.y -> top.dft_in1_2
LINK pmux_1.y -> top.pick
LINK select_1.y -> top.pick
)cir";

// Links follow shared bit numbers, not names. Output thru carries bit 3, which is also d's lowest
// bit, so top.d links straight to top.thru. The inout io is both a source and a target: it feeds
// not_1.a and is driven by u1.y. Several shared bits between the same two pins still give one
// link, as with top.d and sub_r.d.
TEST(ImporterMapping, MapsCellsPortsNamesAndLinks) {
  Netlist netlist;
  std::string error;
  // An empty top name leaves the choice to the reader. It must settle on top although lib stands
  // first in the JSON; top carries the top attribute and lib the blackbox attribute.
  ASSERT_TRUE(readYosysJson(kModuleJson, "", netlist, error)) << error;
  EXPECT_EQ(netlist.top.name, "top");
  Design design;
  std::vector<std::string> errors;
  // The second argument is the circuit name. It takes part in the naming of items, which is why
  // the net called top cannot keep its name here.
  ASSERT_TRUE(mapModule(netlist.top, "top", design, errors));
  EXPECT_TRUE(errors.empty());
  // The whole text is compared, so the order counts too: items follow the cells, link sources run
  // through the ports and then the items, and each source lists its targets in that same order. A
  // source without a target, such as top_2.q, gets no LINK line.
  EXPECT_EQ(nativeText(design, Header{{"top.v", "lib.v"}, netlist.top.name, netlist.creator}), kModuleCir);
}

// $bmux words, gate-level registers (one without data and clock pins), slices of a net
// declared with ascending indices from 4, and a bit with two drivers.
TEST(ImporterMapping, WordSelectsGateLevelRegistersAndSharedBits) {
  // The $bmux has 8 data bits and 2 select bits, so its A input splits into four words of 2 bits,
  // a0 to a3. All four lie in port w, which therefore links to each of them.
  const char* json = R"json({"modules": {"m": {
    "ports": {
      "c": { "direction": "input", "bits": [ 2 ] },
      "s": { "direction": "input", "bits": [ 3, 4 ] },
      "w": { "direction": "input", "bits": [ 5, 6, 7, 8, 9, 10, 11, 12 ] },
      "y": { "direction": "output", "bits": [ 13, 14 ] },
      "set": { "direction": "input", "bits": [ 15 ] },
      "z": { "direction": "output", "bits": [ 19 ] } },
    "cells": {
      "$bm": { "hide_name": 1, "type": "$bmux", "port_directions": { "A": "input", "S": "input", "Y": "output" },
               "connections": { "A": [ 5, 6, 7, 8, 9, 10, 11, 12 ], "S": [ 3, 4 ], "Y": [ 13, 14 ] } },
      "$ff": { "hide_name": 1, "type": "$_DFFE_PP_",
               "port_directions": { "C": "input", "D": "input", "E": "input", "Q": "output" },
               "connections": { "C": [ 2 ], "D": [ 13 ], "E": [ 3 ], "Q": [ 16 ] } },
      "$sr": { "hide_name": 1, "type": "$_SR_PP_", "port_directions": { "Q": "output", "R": "input", "S": "input" },
               "connections": { "Q": [ 17 ], "R": [ 3 ], "S": [ 15 ] } },
      "$b1": { "hide_name": 1, "type": "$_BUF_", "port_directions": { "A": "input", "Y": "output" },
               "connections": { "A": [ 2 ], "Y": [ 18 ] } },
      "$b2": { "hide_name": 1, "type": "$_BUF_", "port_directions": { "A": "input", "Y": "output" },
               "connections": { "A": [ 15 ], "Y": [ 18 ] } },
      "$n": { "hide_name": 1, "type": "$_NOT_", "port_directions": { "A": "input", "Y": "output" },
              "connections": { "A": [ 18 ], "Y": [ 19 ] } } },
    "netnames": { "bus": { "hide_name": 0, "bits": [ 16, 17 ], "offset": 4, "upto": 1 } } }}})json";
  Netlist netlist;
  std::string error;
  ASSERT_TRUE(readYosysJson(json, "", netlist, error)) << error;
  Design design;
  std::vector<std::string> errors;
  // The net bus has offset 4 and counts upwards, so its first listed bit, 16, is the highest
  // index. The register on bit 16 becomes bus_5 and the one on bit 17 bus_4. The latter comes from
  // a cell with only S, R and Q, yet still gets the d and clk pins that the other registers have;
  // they simply stay without links.
  ASSERT_TRUE(mapModule(netlist.top, "m", design, errors));
  std::string text = nativeText(design, Header{{"m.v"}, "m", "Y"});
  // Bit 18 is driven by both buffers, and each must keep its own link to not_1.a; a map with one
  // driver per bit would lose one of them. The comparison starts at the CIR line because the
  // header has tests of its own.
  EXPECT_EQ(text.substr(text.find("CIR ")),
            "CIR m c(clk,1) s(in,2) w(in,8) y(out,2) set(in,1) z(out,1)\n"
            "ITM bmux_1(MUX) a0(in,2) a1(in,2) a2(in,2) a3(in,2) s(sel,2) y(out,2)\n"
            "ITM bus_5(REG) d(in,1) clk(clk,1) q(out,1) e(sel,1)\n"
            "ITM bus_4(REG) d(in,1) clk(clk,1) q(out,1) r(sel,1) s(sel,1)\n"
            "ITM buf_1(ADD) a(in,1) y(out,1)\n"
            "ITM buf_2(ADD) a(in,1) y(out,1)\n"
            "ITM not_1(ADD) a(in,1) y(out,1)\n"
            "LINK m.c -> bus_5.clk buf_1.a\n"
            "LINK m.s -> bmux_1.s bus_5.e bus_4.r\n"
            "LINK m.w -> bmux_1.a0 bmux_1.a1 bmux_1.a2 bmux_1.a3\n"
            "LINK m.set -> bus_4.s buf_2.a\n"
            "LINK bmux_1.y -> m.y bus_5.d\n"
            "LINK buf_1.y -> not_1.a\n"
            "LINK buf_2.y -> not_1.a\n"
            "LINK not_1.y -> m.z\n");
}

// Unknown types are collected over the whole module and reported once each with a count, so a user
// sees all of them in one run. The messages are sorted by type name: '$assert' comes before 'BUFG'
// although the BUFG cells stand first in the JSON. The $not cell is known and adds nothing.
TEST(ImporterMapping, UnknownCellTypesAreNamedWithTheirCounts) {
  const char* json = R"({"modules": {"m": {
    "ports": { "a": { "direction": "input", "bits": [ 2 ] } },
    "cells": {
      "x1": { "hide_name": 0, "type": "BUFG", "connections": { "I": [ 2 ], "O": [ 3 ] } },
      "x2": { "hide_name": 0, "type": "BUFG", "connections": { "I": [ 3 ], "O": [ 4 ] } },
      "$a": { "hide_name": 1, "type": "$assert", "connections": { "A": [ 2 ], "EN": [ 2 ] } },
      "$n": { "hide_name": 1, "type": "$not", "connections": { "A": [ 2 ], "Y": [ 5 ] },
              "port_directions": { "A": "input", "Y": "output" } } },
    "netnames": {} }}})";
  Netlist netlist;
  std::string error;
  // Reading must succeed even though the unknown cells have no port_directions. Refusing them is
  // the task of mapModule, which can then name their types.
  ASSERT_TRUE(readYosysJson(json, "m", netlist, error)) << error;
  Design design;
  std::vector<std::string> errors;
  EXPECT_FALSE(mapModule(netlist.top, "m", design, errors));
  EXPECT_EQ(errors, (std::vector<std::string>{"unknown cell type '$assert' (1 cell)", "unknown cell type 'BUFG' (2 cells)"}));
}

TEST(ImporterMapping, DesignWithoutPortsOrItems) {
  Netlist netlist;
  std::string error;
  // With no name given and no top attribute, a module that is the only one is taken as the top.
  ASSERT_TRUE(readYosysJson(R"({"creator": "Yosys X", "modules": {"e": {"ports": {}, "cells": {}, "netnames": {}}}})", "",
                            netlist, error))
      << error;
  Design design;
  std::vector<std::string> errors;
  ASSERT_TRUE(mapModule(netlist.top, "e", design, errors));
  // The CIR line keeps a blank after the name, which the engine's reader needs.
  EXPECT_EQ(nativeText(design, Header{{"e.v"}, "e", "Yosys X"}),
            "// Imported from Verilog by verilog2cir\n"
            "// Source files: e.v\n"
            "// Top module: e\n"
            "// Yosys: Yosys X\n"
            "// Items by kind: ADD 0, SUB 0, MUL 0, DIV 0, COMP 0, REG 0, MUX 0\n"
            "CIR e \n");
}

// The header is made of comment lines, so a line break inside a file name would end the comment
// and let "CIR x.v" be read as a statement. Both '\n' and '\r' are written as '?', in the file
// names as well as in the module name.
TEST(ImporterMapping, ControlCharactersInFileNamesCannotEndTheHeaderLine) {
  Design design;
  design.circuit = "c";
  std::string text = nativeText(design, Header{{"a\nCIR x.v"}, "m\r", "Y"});
  EXPECT_NE(text.find("// Source files: a?CIR x.v\n// Top module: m?\n"), std::string::npos) << text;
}

TEST(ImporterNetlist, MalformedJsonIsRefused) {
  struct Case {
    const char* json;
    // Null means that the wording is left open and only some message is required. That is used for
    // text that is not complete JSON; the errors found in well-formed JSON are compared word for
    // word.
    const char* error;
  } cases[] = {
      {"", nullptr},
      {"{\"modules\": ", nullptr},
      {"[1, 2]", "no modules in the netlist"},
      {"{\"modules\": []}", "no modules in the netlist"},
      {"{\"modules\": {}}", "no top module in the netlist"},
      {"{\"modules\": {\"a\": {}, \"b\": {}}}", "no top module in the netlist"},
      {R"({"modules": {"a": {"ports": {"p": {"bits": [1]}}}}})", "port p has no direction"},
      {R"({"modules": {"a": {"ports": {"p": {"direction": "input", "bits": [-4]}}}}})", "unexpected bit -4"},
      {R"({"modules": {"a": {"ports": {"p": {"direction": "input", "bits": ["q"]}}}}})", "unexpected bit \"q\""},
      {R"({"modules": {"a": {"ports": {"p": {"direction": "input", "bits": 3}}}}})", "a bit list is not an array"},
      {R"({"modules": {"a": {"cells": {"c": {"hide_name": 1}}}}})", "cell c has no type"},
      {R"({"modules": {"a": {"cells": {"c": {"type": "$not", "port_directions": {"A": "sideways"},
           "connections": {"A": [2]}}}}}})", "cell c pin A has an unknown direction"},
      {R"({"modules": {"a": {"cells": []}}})", "module a is malformed"},
  };
  // Each row gets a fresh netlist and error string, so a message left by one row cannot satisfy
  // the next.
  for (const auto& c : cases) {
    Netlist netlist;
    std::string error;
    EXPECT_FALSE(readYosysJson(c.json, "", netlist, error)) << c.json;
    if (c.error) {
      EXPECT_EQ(error, c.error) << c.json;
    } else {
      EXPECT_FALSE(error.empty()) << c.json;
    }
  }
}

// The file is written once as a new file and once over an existing one. The listing afterwards
// must show out.cir alone, so no temporary file may stay in the folder.
TEST(ImporterWriter, WritesWholeFilesOrNothing) {
  testsupport::TempDir dir;
  std::string error;
  const std::string path = dir.file("out.cir");
  ASSERT_TRUE(writeFileAtomically(path, "CIR a \n", error)) << error;
  EXPECT_EQ(testsupport::readFile(path), "CIR a \n");
  ASSERT_TRUE(writeFileAtomically(path, "CIR b \n", error)) << error;
  EXPECT_EQ(testsupport::readFile(path), "CIR b \n");
  EXPECT_EQ(testsupport::listFiles(dir.path()), std::vector<std::string>{"out.cir"});

  // Both refusals must name the path and the reason. A folder as target gets its own wording
  // instead of a system error text, and the last listing shows that neither attempt left anything
  // behind.
  EXPECT_FALSE(writeFileAtomically(dir.file("missing/out.cir"), "x", error));
  EXPECT_EQ(error, "cannot write '" + dir.file("missing/out.cir") + "': No such file or directory");
  EXPECT_FALSE(writeFileAtomically(dir.path(), "x", error));
  EXPECT_EQ(error, "cannot write '" + dir.path() + "': it is a folder");
  EXPECT_EQ(testsupport::listFiles(dir.path()), std::vector<std::string>{"out.cir"});
}

}  // namespace
