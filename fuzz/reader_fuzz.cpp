// Fuzz target: the engine's description reader, then, for a description read without errors,
// the analysis and every writer of task 0 and the native export (read back once more).
#include <cstddef>
#include <cstdint>

#include "engine_drivers.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::startTarget("reader");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzsupport::runInput(fuzzdrivers::readAndAnalyse, data, size);
}
