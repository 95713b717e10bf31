// Fuzz target: the front end's reader of the engine's ".par" file.
#include <cstddef>
#include <cstdint>

#include "frontend_drivers.h"
#include "fuzz_support.h"

namespace {
const fuzzsupport::ScratchDirectory* scratch = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::silenceConsole();
  static const fuzzsupport::ScratchDirectory dir("par");
  scratch = &dir;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::InScratch in(*scratch);
  fuzzsupport::check(fuzzdrivers::readPar(data, size));
  return 0;
}
