// Reads a gate-level Yosys JSON netlist (the top module) into a Circuit.
#pragma once

#include <string>
#include <vector>

#include "circuit.h"
#include "synthesis.h"

namespace fc {

// registers: the word-level registers and the nets that carry their flip-flops' Q bits. False
// with a message when the text is no netlist, holds cells other than simple gates and
// positive-edge D flip-flops, has more than one clock, a clock that is no primary input, an
// inout port, or a combinational loop.
bool readGateNetlist(const std::string& text, const std::vector<RegisterNet>& registers, Circuit& out,
                     std::string& error);

}  // namespace fc
