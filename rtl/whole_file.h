// Writing a tool's output whole, as the Verilog tools do it (on top of safeout/output_file.h).
#pragma once

#include <string>

namespace v2c {

// Writes text to path through a temporary file in the same folder and a rename, so the path
// holds either its old content or the whole new text; a device or a FIFO is written to
// directly, never replaced (see output_file.h). False with a message on failure.
// The temporary file's name begins with tempPrefix.
bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error,
                         const std::string& tempPrefix = ".verilog2cir");

}  // namespace v2c
