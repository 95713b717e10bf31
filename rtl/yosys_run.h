// Runs Yosys as a child process (an argument vector, never a shell) on the Verilog files with
// the importer's synthesis script, in a private temporary folder that is removed afterwards.
// A caller may add passes after the importer's word-level ones (gate-level synthesis, say) and
// gets the netlist both before and after them, or read back a netlist Yosys wrote before.
#pragma once

#include <string>
#include <vector>

namespace v2c {

struct YosysJob {
  std::string program = "yosys";  // looked up in PATH unless it holds a '/'
  std::vector<std::string> files;
  bool systemVerilog = false;
  std::string top;  // empty: Yosys picks the top module (-auto-top)
  // The files are Yosys JSON netlists (read_json) that already went through the word-level
  // passes: those passes are left out, and only the extra passes run.
  bool jsonInput = false;
  // Passes run after the word-level ones, one per entry ("techmap", "abc -g AND,OR"); when
  // there are any, the netlist after them is YosysOutcome::finalNetlist.
  std::vector<std::string> extraPasses;
};

struct YosysOutcome {
  enum class Status { Ok, NotFound, Failed };
  Status status = Status::Failed;
  std::string netlist;                   // the JSON text after the word-level passes (not with jsonInput)
  std::string finalNetlist;              // the JSON text after the extra passes (when there are any)
  std::vector<std::string> output;       // everything Yosys printed, line by line
  std::vector<std::string> modulesRead;  // modules in the files, before the hierarchy is built
  std::vector<std::string> modulesKept;  // modules under the chosen top (only when Yosys picks it)
  std::string failure;                   // why, when Yosys could not be run or did not end normally
  double seconds = 0;                    // wall time of the Yosys process
};

YosysOutcome runYosys(const YosysJob& job);

// The script for the given top module (empty: Yosys picks it); outputs go into folder.
std::string yosysScript(const std::string& top, const std::string& folder);
// The script for the job: the one above, with the job's extra passes after the word-level ones.
std::string yosysScript(const YosysJob& job, const std::string& folder);

// The file name as Yosys must see it so that it takes it as a plain file name.
std::string yosysFileArgument(const std::string& file);

}  // namespace v2c
