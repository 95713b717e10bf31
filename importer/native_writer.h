// Writes a mapped design as a native description: a header of comment lines, the CIR line, one
// ITM line per item and one LINK line per driving port.
#pragma once

#include <string>
#include <vector>

#include "mapping.h"

namespace v2c {

// First line of every file the importer writes; it marks a file the importer may replace.
constexpr const char* kImportedHeaderLine = "// Imported from Verilog by verilog2cir";

struct Header {
  std::vector<std::string> sources;  // the Verilog files as given
  std::string topModule;
  std::string yosysVersion;
};

std::string nativeText(const Design& design, const Header& header);

}  // namespace v2c
