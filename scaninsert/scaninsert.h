// The whole scan insertion: read the layout, run Yosys with the importer's word-level script,
// find the layout's registers under the names verilog2cir gives them, stitch the chains into
// Yosys' JSON netlist, have Yosys write it back as Verilog, and write that with a header, or
// report why not (and then write nothing).
#pragma once

#include <string>
#include <vector>

#include "message.h"

namespace scan {

struct Options {
  std::vector<std::string> files;
  std::string top;         // empty: the only module that no other module uses
  bool systemVerilog = false;
  std::string layoutFile;  // an engine JSON result file, or
  std::string chainList;   // chains as "R1,R2;R3" (used when layoutFile is empty)
  std::string output;      // empty: <top>_scan.v in the working folder
  std::string yosys = "yosys";
};

using Message = v2c::Message;

struct ChainSummary {
  std::vector<std::string> registers;
  int bits = 0;
};

struct Report {
  bool ok = false;
  std::string outputPath;
  std::string topModule;
  std::string circuit;  // the circuit name the register names were made under
  std::vector<ChainSummary> chains;
  int cellsAdded = 0;
  int areaBefore = 0, areaAfter = 0;  // in the engine's area units
  int pinsBefore = 0, pinsAfter = 0;  // primary port bits
  std::vector<Message> messages;
};

bool insertScan(const Options& options, Report& report);

// The header comment of the written file (every line starts with "//").
std::string headerText(const Options& options, const Report& report, const std::string& yosysVersion,
                       const std::vector<std::string>& ports);

// First line of every file scaninsert writes; it marks a file scaninsert may replace.
inline constexpr const char* kScanHeaderLine = "// Scan-inserted by scaninsert";

}  // namespace scan
