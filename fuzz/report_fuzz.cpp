// Fuzz target: the front end's reader of the uncontrollable functional-unit ports in the
// engine's ".txt" report. The input's first line lists the functional units.
#include <cstddef>
#include <cstdint>

#include "frontend_drivers.h"
#include "fuzz_support.h"

namespace {
const fuzzsupport::ScratchDirectory* scratch = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::silenceConsole();
  static const fuzzsupport::ScratchDirectory dir("report");
  scratch = &dir;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::InScratch in(*scratch);
  fuzzsupport::check(fuzzdrivers::readReport(data, size));
  return 0;
}
