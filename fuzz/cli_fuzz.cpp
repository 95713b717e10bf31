// Fuzz target: the engine's whole run from its command line. The input holds the arguments,
// one per line, then an empty line and the description file "d.cir" (see splitCliInput).
// engine/main.cpp is compiled into this target with its entry renamed to morvel_main.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "defs.h"
#include "engine_drivers.h"
#include "fuzz_support.h"

int morvel_main(int argc, char** argv);

namespace {
// The run parameters as the program starts with them; a GA run overwrites them.
void resetRunParameters() {
  nerrors = 0;
  MAX_AREA_OVERHEAD = 10.0;
  MAX_PIN_OVERHEAD = 15.0;
  ELITISM = false;
  MAX_UNENHANCED_RUNS = 100;
  POPULATION_SIZE = 20;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::startTarget("cli");
  setenv("MORVEL_SEED", "1", 1);  // GA runs repeat exactly
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzdrivers::CliInput input = fuzzdrivers::splitCliInput(data, size);
  if (!fuzzdrivers::acceptCliInput(input)) return -1;
  fuzzsupport::InScratch in(*fuzzsupport::targetScratch);
  if (input.hasFile)
    fuzzdrivers::writeBytes("d.cir", reinterpret_cast<const uint8_t*>(input.file.data()),
                            input.file.size());
  std::string program = "morvel";
  std::vector<char*> argv{program.data()};
  for (std::string& a : input.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  resetRunParameters();
  morvel_main(static_cast<int>(argv.size()) - 1, argv.data());
  resetRunParameters();
  return 0;
}
