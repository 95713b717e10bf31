// The registers of a design under the names verilog2cir gives them: one function names them,
// so every tool (the importer's REG items, scaninsert's chains, faultcov's scan choice) agrees
// on a register's name.
#pragma once

#include <string>
#include <vector>

#include "mapping.h"
#include "netlist.h"

namespace v2c {

struct Register {
  enum class Kind { FlipFlop, Latch, Unclocked };  // by the cell's clock: an edge, a level, none

  std::string name;      // the REG item's name in the native description
  int width = 0;         // bits it holds
  Kind kind = Kind::FlipFlop;
  std::string cell;      // the Yosys cell behind it: its name (the key in the module's cells)
  std::string cellType;  // and its type ("$dff", "$adffe", "$dlatch", ...)
};

// The registers of a module mapped as mapModule maps it, in the module's cell order.
std::vector<Register> registersOf(const Module& module, const Design& design);

// Maps the module under the given circuit name and gives its registers; false with mapModule's
// messages when a cell has no mapping.
bool nameRegisters(const Module& module, const std::string& circuit, std::vector<Register>& out,
                   std::vector<std::string>& errors);

}  // namespace v2c
