// Inputs that once made a front-end fuzz target fail (tests/fixtures/fuzz/design, .../par and
// .../report), run again through the same code paths as the targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/frontend_drivers.h"
#include "core_test_support.h"
#include "test_support.h"

using coretest::WorkingDirectory;
using testsupport::readFile;
using testsupport::TempDir;

namespace {

std::vector<std::string> savedInputs(const std::string& target) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(FIXTURES_DIR "/fuzz/" + target, ec))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

using Driver = std::string (*)(const uint8_t*, size_t);

void runSavedInputs(const std::string& target, Driver driver) {
  for (const std::string& file : savedInputs(target)) {
    SCOPED_TRACE(file);
    const std::string bytes = readFile(file);
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    EXPECT_EQ(driver(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "");
  }
}

TEST(FuzzRegressions, DesignReadWriteAndModifications) {
  runSavedInputs("design", fuzzdrivers::readAndModifyDesign);
}

TEST(FuzzRegressions, ParFiles) { runSavedInputs("par", fuzzdrivers::readPar); }

TEST(FuzzRegressions, TextReports) { runSavedInputs("report", fuzzdrivers::readReport); }

}  // namespace
