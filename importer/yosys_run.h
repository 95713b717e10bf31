// Runs Yosys as a child process (an argument vector, never a shell) on the Verilog files with
// the importer's synthesis script, in a private temporary folder that is removed afterwards.
#pragma once

#include <string>
#include <vector>

namespace v2c {

struct YosysJob {
  std::string program = "yosys";  // looked up in PATH unless it holds a '/'
  std::vector<std::string> files;
  bool systemVerilog = false;
  std::string top;  // empty: Yosys picks the top module (-auto-top)
};

struct YosysOutcome {
  enum class Status { Ok, NotFound, Failed };
  Status status = Status::Failed;
  std::string netlist;                   // the JSON text Yosys wrote
  std::vector<std::string> output;       // everything Yosys printed, line by line
  std::vector<std::string> modulesRead;  // modules in the files, before the hierarchy is built
  std::vector<std::string> modulesKept;  // modules under the chosen top (only when Yosys picks it)
  std::string failure;                   // why, when Yosys could not be run or did not end normally
  double seconds = 0;                    // wall time of the Yosys process
};

YosysOutcome runYosys(const YosysJob& job);

// The script for the given top module (empty: Yosys picks it); outputs go into folder.
std::string yosysScript(const std::string& top, const std::string& folder);

// The file name as Yosys must see it so that it takes it as a plain file name.
std::string yosysFileArgument(const std::string& file);

}  // namespace v2c
