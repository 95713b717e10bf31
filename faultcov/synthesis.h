// From Verilog to the gate-level netlist faultcov simulates, through Yosys (two runs).
//
// The first run is the importer's word-level script, so that the registers get verilog2cir's
// names, followed by async2sync. Every register cell keeps its name through async2sync, and its
// Q pin is then the flip-flops' output (async2sync puts the reset's multiplexer after it). The
// netlist after async2sync gets a public net per register carrying those bits, and the second
// run reads it back and maps it to simple gates and D flip-flops; the register nets survive it,
// so every register's flip-flops can be found by their Q bits.
#pragma once

#include <string>
#include <vector>

#include "message.h"

namespace fc {

struct SynthesisRequest {
  std::vector<std::string> files;
  std::string top;  // empty: Yosys picks the top module
  bool systemVerilog = false;
  std::string yosys = "yosys";
};

struct RegisterNet {
  std::string name;     // the register's name, as verilog2cir names its REG item
  std::string netname;  // the net in the gate-level netlist that carries its flip-flops' Q bits
};

struct Synthesis {
  std::string design;     // the circuit name verilog2cir gives the design
  std::string topModule;
  std::string netlist;    // the gate-level Yosys JSON text
  std::vector<RegisterNet> registers;  // in the importer's item order
};

// The gate-level passes after async2sync (their order keeps resets and enables from coming
// back as flip-flops with reset or enable pins).
const std::vector<std::string>& gateLevelPasses();

// False with the messages to show (Yosys' own lines first) when the design cannot be
// synthesized.
bool synthesize(const SynthesisRequest& request, Synthesis& out, std::vector<v2c::Message>& messages);

// Adds to Yosys JSON text (the module top) a public net <register> per register carrying the
// bits of the register cell's Q pin. A different net of that name (the register's value after
// an asynchronous reset) becomes <register>$async; when it is a port, which keeps its name, or
// a cell has the name, the register's net is <register>$ff instead.
// Then gives the private cells names that the second run cannot make again.
// cells: per register, its cell's name. False with a message when the text is not such a netlist.
bool prepareGateLevelRun(std::string& text, const std::string& top, const std::vector<std::string>& cells,
                         std::vector<RegisterNet>& registers, std::string& error);

}  // namespace fc
