// Reads a gate-level Yosys JSON netlist (the top module) into a Circuit.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

#include "circuit.h"
#include "synthesis.h"

namespace fc {

// Parses Yosys JSON text as nlohmann::ordered_json::parse does (members in the order written),
// in time linear in the text: every member is appended where the parser would look it up
// first. Yosys writes every key of an object once. False with the parser's message.
bool parseYosysJson(const std::string& text, nlohmann::ordered_json& doc, std::string& error);

// registers: the word-level registers and the nets that carry their flip-flops' Q bits. False
// with a message when the text is no netlist, holds cells other than simple gates and
// positive-edge D flip-flops, has more than one clock, a clock that is no primary input, an
// inout port, or a combinational loop.
bool readGateNetlist(const std::string& text, const std::vector<RegisterNet>& registers, Circuit& out,
                     std::string& error);

// The netlist as --write-netlist writes it: Yosys' JSON text with a "faultcov" section first
// that names the design, its top module and every register's net.
std::string netlistFileText(const Synthesis& synthesis);

// Reads such a file back: the synthesis it stands for (its text as it is) and the circuit.
// False with a message when the text is no such netlist or does not match its section.
bool readNetlistFile(const std::string& text, Synthesis& synthesis, Circuit& out, std::string& error);

}  // namespace fc
