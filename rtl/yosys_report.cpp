/*
 * Words the failures of a Yosys run from its outcome: the module lists and the runner's own
 * reason.
 */
#include "yosys_report.h"

#include <set>

#include "file_checks.h"

namespace v2c {

std::string yosysNotFound(const std::string& program) {
  return "cannot run '" + program + "': not found; install Yosys, the Debian package yosys (sudo apt-get install yosys)";
}

std::string unclearTop(const YosysOutcome& outcome, const std::string& top) {
  // Kept names are reduced by baseModuleName before they are compared with the names as read.
  std::set<std::string> kept;
  for (const auto& m : outcome.modulesKept) kept.insert(baseModuleName(m));
  std::string others;
  // With a, b and c read and only a kept, others becomes "'b', 'c'".
  for (const auto& m : outcome.modulesRead)
    if (!kept.count(m)) others += (others.empty() ? "'" : ", '") + m + "'";
  if (others.empty()) return {};
  return "cannot tell the top module: Yosys would take '" + top + "', which does not use " + others +
         "; choose one with --top MODULE";
}

std::string yosysFailure(const YosysOutcome& outcome) {
  if (!outcome.failure.empty()) return outcome.failure;
  if (outcome.modulesRead.empty()) return "Yosys could not read the Verilog files";
  return "Yosys could not synthesize the design";
}

}  // namespace v2c
