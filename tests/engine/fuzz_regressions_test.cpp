// Inputs that once made an engine fuzz target fail (tests/fixtures/fuzz/reader and .../cli),
// run again through the same code paths as the targets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/engine_drivers.h"
#include "test_support.h"

using testsupport::readFile;
using testsupport::RunResult;
using testsupport::runProgram;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

std::vector<std::string> savedInputs(const std::string& target) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(FIXTURES_DIR "/fuzz/" + target, ec))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// Runs in dir with standard output discarded (the engine prints its progress) until the end of
// the scope.
class QuietRunIn {
 public:
  explicit QuietRunIn(const std::string& dir) : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
    std::fflush(stdout);
    savedStdout = dup(STDOUT_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    close(devNull);
  }
  ~QuietRunIn() {
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    std::error_code ec;
    std::filesystem::current_path(previous, ec);
  }
  QuietRunIn(const QuietRunIn&) = delete;
  QuietRunIn& operator=(const QuietRunIn&) = delete;

 private:
  std::filesystem::path previous;
  int savedStdout = -1;
};

TEST(FuzzRegressions, ReaderAnalysisAndWriters) {
  const std::vector<std::string> inputs = savedInputs("reader");
  ASSERT_FALSE(inputs.empty()) << "no saved inputs under " FIXTURES_DIR "/fuzz/reader";
  for (const std::string& file : inputs) {
    SCOPED_TRACE(file);
    const std::string bytes = readFile(file);
    TempDir dir;
    std::string problem;
    {
      QuietRunIn quiet(dir.path());
      problem = fuzzdrivers::readAndAnalyse(reinterpret_cast<const uint8_t*>(bytes.data()),
                                            bytes.size());
    }
    EXPECT_EQ(problem, "");
  }
}

TEST(FuzzRegressions, CommandLines) {
  setenv("MORVEL_SEED", "1", 1);
  for (const std::string& file : savedInputs("cli")) {
    SCOPED_TRACE(file);
    const std::string bytes = readFile(file);
    const fuzzdrivers::CliInput input =
        fuzzdrivers::splitCliInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(fuzzdrivers::acceptCliInput(input));
    TempDir dir;
    if (input.hasFile) writeFile(dir.file("d.cir"), input.file);
    const RunResult r = runProgram(MORVEL_PATH, input.args, dir.path(), nullptr, "morvel");
    EXPECT_NE(r.status, -1) << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  }
  unsetenv("MORVEL_SEED");
}

}  // namespace
