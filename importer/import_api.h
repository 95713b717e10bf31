// The importer as the front end calls it, without Qt: Verilog in, native description out.
#pragma once

#include <string>
#include <vector>

// Imports the Verilog (or, for a ".sv" file, SystemVerilog) file vfile through Yosys into
// <circuit>.cir in the file's own folder, the circuit named after its top module. On success
// cirPath holds the written file's path. messages receives the lines for the details log:
// Yosys' own lines as they are, the importer's after "verilog2cir: " (on failure the last line
// says why). Returns false on any failure, and then nothing is written.
bool importVerilog(const std::string& vfile, std::string& cirPath, std::vector<std::string>& messages);
