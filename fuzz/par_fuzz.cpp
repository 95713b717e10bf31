// Fuzz target: the front end's reader of the engine's ".par" file.
#include <cstddef>
#include <cstdint>

#include "frontend_drivers.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::startTarget("par");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzsupport::runInput(fuzzdrivers::readPar, data, size);
}
