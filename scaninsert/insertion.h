// Stitches scan chains into the top module of a Yosys JSON netlist, word level: every scanned
// register gets a multiplexer in front of its data input that SCAN_MODE switches to the
// previous bit of its chain, and multiplexers that hold its enable active and its synchronous
// reset inactive while SCAN_MODE is 1. Nothing else of the module changes.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace scan {

// One register of a chain: its name in the layout and the key of its cell in the module.
struct ScanRegister {
  std::string name;
  std::string cell;
};

struct ChainResult {
  int bits = 0;
  bool mixedClocks = false;  // its registers have different clock signals or clock edges
};

struct InsertResult {
  std::vector<ChainResult> chains;
  int cellsAdded = 0;
  std::vector<std::string> ports;  // the ports added, in order ("input SCAN_MODE", ...)
};

// Empty when a register of this cell type can be scanned; else why it cannot.
std::string unscannableReason(const std::string& cellType);

// Adds SCAN_MODE and, per chain c in the given order, SCAN_IN<c> and SCAN_OUT<c>, and wires each
// chain from SCAN_IN<c> through its registers in order, each from its most significant bit to
// its least significant bit, to SCAN_OUT<c> (which shows the last bit while SCAN_MODE is 1, and
// 0 otherwise). The registers must be scannable cells of the
// module. False with a message (and the module possibly half changed) when a port name is taken.
bool insertChains(nlohmann::ordered_json& module, const std::vector<std::vector<ScanRegister>>& chains,
                  InsertResult& result, std::string& error);

}  // namespace scan
