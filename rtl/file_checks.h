// Checks the Verilog tools make before Yosys runs, so that a run that could not write its
// result fails at once with a clear message: inputs that cannot be read, outputs that cannot be
// written or would replace an input, and default outputs that a user wrote by hand.
#pragma once

#include <string>
#include <vector>

namespace v2c {

// Why file cannot be read as an input ("cannot read 'x.v': it is a folder"), or "" when it can.
std::string unreadableReason(const std::string& file);

// Why the output path surely cannot be written (a folder, a folder that is missing or not
// writable), or why it must not be (it is one of the inputs); "" when it can.
std::string outputProblem(const std::string& path, const std::vector<std::string>& inputs);

// Why folder cannot take new files ("cannot write <what>: ..."); "" when it can. what names the
// file or folder in the message ("'out.cir'", "into the folder 'x'").
std::string folderProblem(const std::string& folder, const std::string& what);

// A default output is named after the design, so it may meet a file a user wrote: it is replaced
// only when its first line is header, the line the tool itself writes first. Why not, or "".
std::string defaultOutputProblem(const std::string& path, const std::string& header, const std::string& tool);

// "$paramod\sub\W=8" (a parameterised copy of sub) -> "sub"; any other name as it is.
std::string baseModuleName(const std::string& name);

}  // namespace v2c
