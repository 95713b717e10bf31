// The whole import: check the request, run Yosys, read its netlist, map it and write the native
// description, or report why not (and then write nothing).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "mapping.h"
#include "message.h"

namespace v2c {

struct ImportOptions {
  std::vector<std::string> files;
  std::string top;     // empty: the only module that no other module uses
  std::string name;    // circuit name; empty: the top module's name
  std::string output;  // empty: <circuit>.cir in outputFolder
  std::string outputFolder = ".";
  bool systemVerilog = false;
  std::string yosys = "yosys";
};

struct ImportReport {
  bool ok = false;
  std::string outputPath;
  std::string circuit;
  std::string topModule;
  std::array<int, kKindCount> counts{};
  int primaryPorts = 0;
  int links = 0;
  double yosysSeconds = 0, readSeconds = 0, mapSeconds = 0, writeSeconds = 0;
  std::vector<Message> messages;

  // The messages as lines for a log: Yosys' own as they are, the others after "verilog2cir: ".
  std::vector<std::string> lines() const;
};

bool importDesign(const ImportOptions& options, ImportReport& report);

}  // namespace v2c
