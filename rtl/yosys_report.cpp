#include "yosys_report.h"

namespace v2c {

std::string yosysNotFound(const std::string& program) {
  return "cannot run '" + program + "': not found; install Yosys, the Debian package yosys (sudo apt-get install yosys)";
}

std::string yosysFailure(const YosysOutcome& outcome) {
  if (!outcome.failure.empty()) return outcome.failure;
  if (outcome.modulesRead.empty()) return "Yosys could not read the Verilog files";
  return "Yosys could not synthesize the design";
}

}  // namespace v2c
