// Fuzz target: the front end's reader of the uncontrollable functional-unit ports in the
// engine's ".txt" report. The input's first line lists the functional units.
#include <cstddef>
#include <cstdint>

#include "frontend_drivers.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::startTarget("report");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzsupport::runInput(fuzzdrivers::readReport, data, size);
}
