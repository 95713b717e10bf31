// Inputs that once made an engine fuzz target fail (tests/fixtures/fuzz/reader and .../cli),
// run again through the same code paths as the targets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../../fuzz/engine_drivers.h"
#include "fuzz_regression_support.h"
#include "engine_support.h"
#include "test_support.h"

using fuzzregression::runSavedInputs;
using fuzzregression::savedInputs;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::runProgram;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

TEST(FuzzRegressions, ReaderAnalysisAndWriters) {
  // With an empty or missing fixture folder the replay below would have nothing to run and would
  // still pass, so the list must hold something first.
  ASSERT_FALSE(savedInputs("reader").empty()) << "no saved inputs under " FIXTURES_DIR "/fuzz/reader";
  runSavedInputs("reader", fuzzdrivers::readAndAnalyse);
}

TEST(FuzzRegressions, CommandLines) {
  setenv("MORVEL_SEED", "1", 1);
  for (const std::string& file : savedInputs("cli")) {
    SCOPED_TRACE(file);
    const std::string bytes = readFile(file);
    const fuzzdrivers::CliInput input =
        fuzzdrivers::splitCliInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // A saved file that the target's own filter refuses fails the test instead of being skipped,
    // because the command line stored in it would then go untested.
    ASSERT_TRUE(fuzzdrivers::acceptCliInput(input));
    TempDir dir;
    if (input.hasFile) writeFile(dir.file("d.cir"), input.file);
    const RunResult r = enginetest::runEngine(input.args, dir.path(), nullptr, "morvel");
    // The engine may reject the input with an ordinary error status, so success is not demanded.
    // UndefinedBehaviorSanitizer by default prints "runtime error" and lets the program continue,
    // which is why the error text is searched as well as the status.
    EXPECT_NE(r.status, -1) << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  }
  unsetenv("MORVEL_SEED");
}

}  // namespace
