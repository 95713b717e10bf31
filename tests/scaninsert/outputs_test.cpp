// How scaninsert writes the scan-inserted design: every kind of output, and runs interrupted
// while Yosys runs and when the output's temporary file is whole.
#include <gtest/gtest.h>

#include "scan_support.h"
#include "test_support.h"
#include "verilog_tool_outputs.h"

namespace {

outputcases::VerilogTool inserter() {
  return {SCANINSERT_PATH, "scaninsert", {"--chains", "count"}, "counter.v", scantest::fixture("counter.v"), "out.v"};
}

class ScanInsertOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testsupport::findProgram("yosys").empty()) GTEST_SKIP() << "yosys is not installed";
  }
};

TEST_F(ScanInsertOutputs, EveryKindOfOutput) { outputcases::checkEveryKindOfOutput(inserter()); }

TEST_F(ScanInsertOutputs, AnInterruptedRunLeavesNothingBehind) {
  outputcases::checkInterruptions(inserter(), SIGHUP, SIGINT);
}

}  // namespace
