// How verilog2cir writes its description: every kind of output, and runs interrupted while
// Yosys runs and when the output's temporary file is whole.
#include <gtest/gtest.h>

#include "test_support.h"
#include "verilog_tool_outputs.h"

namespace {

outputcases::VerilogTool importer() {
  return {VERILOG2CIR_PATH, "verilog2cir", {}, "counter.v", testsupport::readFile(IMPORTER_FIXTURES_DIR "/counter.v"),
          "out.cir"};
}

class ImporterOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testsupport::findProgram("yosys").empty()) GTEST_SKIP() << "yosys is not installed";
  }
};

TEST_F(ImporterOutputs, EveryKindOfOutput) { outputcases::checkEveryKindOfOutput(importer()); }

TEST_F(ImporterOutputs, AnInterruptedRunLeavesNothingBehind) {
  outputcases::checkInterruptions(importer(), SIGINT, SIGTERM);
}

}  // namespace
