// The one register naming: every register with its name as verilog2cir gives it, its width,
// its kind and the Yosys cell behind it, taken together from one netlist.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "netlist.h"
#include "registers.h"

namespace {

using v2c::Register;

TEST(Registers, NamedWithWidthKindAndCell) {
  // A flip-flop named after the net it drives (before the adder of the same public name), a
  // latch and a register without a clock.
  const char* json = R"({"modules": {"m": {
    "ports": { "clk": { "direction": "input", "bits": [ 2 ] }, "d": { "direction": "input", "bits": [ 3, 4 ] },
               "g": { "direction": "input", "bits": [ 5 ] } },
    "cells": {
      "$procdff$1": { "hide_name": 1, "type": "$dff", "connections": { "CLK": [ 2 ], "D": [ 6, 7 ], "Q": [ 8, 9 ] },
                      "port_directions": { "CLK": "input", "D": "input", "Q": "output" } },
      "count": { "hide_name": 0, "type": "$add", "connections": { "A": [ 8, 9 ], "B": [ 3, 4 ], "Y": [ 6, 7 ] },
                 "port_directions": { "A": "input", "B": "input", "Y": "output" } },
      "$latch$2": { "hide_name": 1, "type": "$dlatch", "connections": { "EN": [ 5 ], "D": [ 3 ], "Q": [ 10 ] },
                    "port_directions": { "EN": "input", "D": "input", "Q": "output" } },
      "$sr$3": { "hide_name": 1, "type": "$sr", "connections": { "SET": [ 5 ], "CLR": [ 2 ], "Q": [ 11 ] },
                 "port_directions": { "SET": "input", "CLR": "input", "Q": "output" } } },
    "netnames": { "count": { "hide_name": 0, "bits": [ 8, 9 ] }, "held": { "hide_name": 0, "bits": [ 10 ] },
                  "flag": { "hide_name": 0, "bits": [ 11 ] } } }}})";
  v2c::Netlist netlist;
  std::string error;
  ASSERT_TRUE(v2c::readYosysJson(json, "m", netlist, error)) << error;
  std::vector<Register> registers;
  std::vector<std::string> errors;
  ASSERT_TRUE(v2c::nameRegisters(netlist.top, "m", registers, errors));
  using Row = std::tuple<std::string, int, Register::Kind, std::string, std::string>;
  std::vector<Row> rows;
  for (const auto& r : registers) rows.emplace_back(r.name, r.width, r.kind, r.cell, r.cellType);
  EXPECT_EQ(rows, (std::vector<Row>{{"count", 2, Register::Kind::FlipFlop, "$procdff$1", "$dff"},
                                    {"held", 1, Register::Kind::Latch, "$latch$2", "$dlatch"},
                                    {"flag", 1, Register::Kind::Unclocked, "$sr$3", "$sr"}}));
  EXPECT_TRUE(errors.empty());

  // A cell the mapping does not know: no registers, and the mapping's message.
  ASSERT_TRUE(v2c::readYosysJson(R"({"modules": {"m": {"ports": {}, "cells": {
      "x": { "hide_name": 0, "type": "BUFG", "connections": { "I": [ 2 ], "O": [ 3 ] } } }, "netnames": {} }}})",
                                 "m", netlist, error))
      << error;
  EXPECT_FALSE(v2c::nameRegisters(netlist.top, "m", registers, errors));
  EXPECT_EQ(errors, std::vector<std::string>{"unknown cell type 'BUFG' (1 cell)"});
}

}  // namespace
