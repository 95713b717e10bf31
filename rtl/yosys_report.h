// What the Verilog tools say when Yosys gave no netlist, in one wording for all of them.
#pragma once

#include <string>

#include "yosys_run.h"

namespace v2c {

// "cannot run 'yosys': not found; install Yosys, ..." for a program that is not there.
std::string yosysNotFound(const std::string& program);

// When Yosys picked the top module, every module it read must be part of that top's hierarchy;
// otherwise the choice was a guess: the message for that ("cannot tell the top module: ..."),
// or "" when the choice is clear.
std::string unclearTop(const YosysOutcome& outcome, const std::string& top);

// Why a run that did not give a netlist failed: the runner's own reason when it has one, else
// that Yosys could not read the files (no module read) or could not synthesize the design.
std::string yosysFailure(const YosysOutcome& outcome);

}  // namespace v2c
