// Fuzz target: the front end's design reader and writer, scan insertion and removal with
// several layouts, and test-point insertion.
#include <cstddef>
#include <cstdint>

#include "frontend_drivers.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::startTarget("design");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzsupport::runInput(fuzzdrivers::readAndModifyDesign, data, size);
}
