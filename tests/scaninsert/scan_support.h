// Helpers of the scaninsert tests: the fixtures, running scaninsert, what a design's ports and
// registers are (through the importer's own reading), and simulating with Icarus Verilog.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace scantest {

// A fixture's text: the importer's fixtures ("counter.v", ...) and our own ("controls.v", ...).
std::string fixturePath(const std::string& name);
std::string fixture(const std::string& name);

testsupport::RunResult scaninsert(const std::string& dir, const std::vector<std::string>& args);

// The Yosys version line is replaced by "YOSYS" in both places the output names it.
std::string withYosysPlaceholder(std::string text);

struct PortInfo {
  std::string name;
  int width = 1;
  bool clock = false;
};

// The top module's ports (as Verilog names them) and its registers (as verilog2cir names them).
struct DesignInfo {
  std::string top;
  std::vector<PortInfo> inputs, outputs;
  std::map<std::string, int> registerWidths;
};
DesignInfo describe(const std::string& verilogFile);

// The path of iverilog and vvp, or "" when Icarus Verilog is not installed.
bool haveIverilog();

// Compiles the files with iverilog in dir and runs the simulation; its standard output, or a
// text beginning with "FAILED" that says why.
std::string simulate(const std::string& dir, const std::vector<std::string>& files);

// Yosys proves the scanned design, with SCAN_MODE tied to 0 and the scan ports dropped,
// equivalent to the original; the log on failure, "" on success.
std::string proveEquivalent(const std::string& dir, const std::string& original, const std::string& scanned,
                            const std::string& top);

}  // namespace scantest
