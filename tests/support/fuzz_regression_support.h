// Helpers for the tests that run the fuzz targets' saved inputs (tests/fixtures/fuzz/<target>)
// again through the same code paths as the targets.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace fuzzregression {

// The saved inputs of a fuzz target, sorted.
inline std::vector<std::string> savedInputs(const std::string& target) {
  return testsupport::listFilePaths(FIXTURES_DIR "/fuzz/" + target);
}

// A fuzz driver: runs one input and returns a broken invariant, or an empty text.
using Driver = std::string (*)(const uint8_t*, size_t);

// Runs every saved input of target through driver, each in a fresh working directory with
// standard output discarded (the engine prints its progress); none may break an invariant.
inline void runSavedInputs(const std::string& target, Driver driver) {
  for (const std::string& file : savedInputs(target)) {
    SCOPED_TRACE(file);
    const std::string bytes = testsupport::readFile(file);
    testsupport::TempDir dir;
    std::string problem;
    {
      testsupport::WorkingDirectory cwd(dir.path());
      testsupport::DiscardedStdout quiet;
      problem = driver(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    EXPECT_EQ(problem, "");
  }
}

}  // namespace fuzzregression
