// Inputs that once made a front-end fuzz target fail (tests/fixtures/fuzz/design, .../par and
// .../report), run again through the same code paths as the targets.
#include <gtest/gtest.h>

#include "../../fuzz/frontend_drivers.h"
#include "fuzz_regression_support.h"

using fuzzregression::runSavedInputs;

namespace {

TEST(FuzzRegressions, DesignReadWriteAndModifications) {
  runSavedInputs("design", fuzzdrivers::readAndModifyDesign);
}

TEST(FuzzRegressions, ParFiles) { runSavedInputs("par", fuzzdrivers::readPar); }

TEST(FuzzRegressions, TextReports) { runSavedInputs("report", fuzzdrivers::readReport); }

}  // namespace
