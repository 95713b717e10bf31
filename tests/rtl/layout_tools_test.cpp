// One layout file, one answer: scaninsert (--layout) and faultcov (--scan-from) read the
// engine's layout file through the same reader, so every rule gives both tools the same
// message, and neither writes anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testsupport::listFiles;
using testsupport::readFile;
using testsupport::runProgram;
using testsupport::TempDir;
using testsupport::writeFile;

// Wraps the chains in the least envelope the reader accepts. The argument is pasted in unescaped,
// so it must be JSON text for the whole array, brackets included; a caller can therefore pass
// malformed chains on purpose.
std::string engineJson(const std::string& chains) {
  return R"({"format_version": 1, "circuit": "counter", "layout": {"scan_type": "ordered", "chains": )" + chains + "}}";
}

// Each row runs through both tools, and one expected text serves for both apart from the tool's
// name in front. A change to the reader's wording therefore needs one edit here, and a tool that
// words an error itself fails.
TEST(LayoutFile, BothToolsGiveTheSameMessage) {
  const std::string counter = readFile(std::string(IMPORTER_FIXTURES_DIR) + "/counter.v");
  const std::string notEngine =
      "the layout 'c.json' is not an engine JSON result file (it needs format_version and layout.chains)";
  // Says what stands at c.json: nothing, a directory, or a file with the row's text. The text is
  // used for the last kind only.
  enum class File { Missing, Folder, Text };
  struct Case {
    File file;
    std::string text;
    std::string message;
    bool againstDesign = false;  // found against the design's registers: scaninsert adds that it wrote nothing
  } cases[] = {
      {File::Missing, "", "cannot read the layout 'c.json': No such file or directory"},
      {File::Folder, "", "cannot read the layout 'c.json': it is a folder"},
      {File::Text, "CIR c1 a(in,8)\n", "the layout 'c.json' is not JSON"},
      {File::Text, R"({"chains": [["count"]]})", notEngine},
      {File::Text, R"({"format_version": 1, "layout": {"chains": {}}})", notEngine},
      {File::Text, R"({"format_version": 1, "layout": {"scan_type": "none"}})",
       "the layout 'c.json' has no scan chains (no layout.chains)"},
      {File::Text, engineJson(R"([{"scan_in": "SCAN_IN0"}])"), "the layout 'c.json' has a chain 0 without a register list"},
      {File::Text, engineJson(R"([{"registers": ["count"]}, {"registers": []}])"), "the layout 'c.json' has an empty chain 1"},
      {File::Text, engineJson(R"([{"registers": [7]}])"),
       "the layout 'c.json' has a register name in chain 0 that is not a name: 7"},
      {File::Text, engineJson(R"([{"registers": [""]}])"),
       "the layout 'c.json' has a register name in chain 0 that is not a name: \"\""},
      {File::Text, engineJson(R"([{"registers": ["count", "count"]}])"),
       "the layout 'c.json' names register 'count' twice (in chain 0)"},
      {File::Text, engineJson(R"([{"registers": ["count"]}, {"registers": ["count"]}])"),
       "the layout 'c.json' names register 'count' twice (in chains 0 and 1)"},
      {File::Text, engineJson(R"([{"registers": ["cuont"]}])"), "unknown register 'cuont'; close names: count", true},
  };
  for (const auto& c : cases) {
    for (const std::string tool : {"scaninsert", "faultcov"}) {
      // A new directory for each tool, so that a file left by the first run cannot hide in the
      // second run's starting list.
      TempDir dir;
      writeFile(dir.file("counter.v"), counter);
      if (c.file == File::Folder) std::filesystem::create_directory(dir.file("c.json"));
      if (c.file == File::Text) writeFile(dir.file("c.json"), c.text);
      // Taken once the inputs are in place and before the tool starts, so a file that appears in
      // the later list came from the run.
      const std::vector<std::string> before = listFiles(dir.path());
      const bool scan = tool == "scaninsert";
      testsupport::RunResult r = runProgram(scan ? SCANINSERT_PATH : FAULTCOV_PATH,
                                            {scan ? "--layout" : "--scan-from", "c.json", "counter.v"}, dir.path(),
                                            nullptr, tool);
      // For the register 'cuont', faultcov prints one line and scaninsert follows the same line
      // with "scaninsert: nothing written". Errors found while reading the layout file get the
      // single line from both.
      std::string expected = tool + ": " + c.message + "\n";
      if (scan && c.againstDesign) expected += "scaninsert: nothing written\n";
      EXPECT_EQ(r.status, 1) << tool << ": " << c.message;
      EXPECT_EQ(r.out, "") << tool << ": " << c.message;
      // The whole of standard error is compared, so an extra warning or a second report of the
      // same error fails too.
      EXPECT_EQ(r.err, expected);
      EXPECT_EQ(listFiles(dir.path()), before) << tool << ": " << c.message;
    }
  }
}

// The three tools read their command lines the same way: --version and --help answer at once,
// unless an argument before them is wrong.
TEST(CommandLine, VersionAndHelpOnEveryTool) {
  // One empty directory serves all the runs, since none of them may create a file; the check after
  // the loop covers them together.
  TempDir dir;
  for (const std::string tool : {"verilog2cir", "scaninsert", "faultcov"}) {
    const std::string program = tool == "verilog2cir" ? VERILOG2CIR_PATH : tool == "scaninsert" ? SCANINSERT_PATH : FAULTCOV_PATH;
    testsupport::RunResult r = runProgram(program, {"--version"}, dir.path(), nullptr, tool);
    EXPECT_EQ(r.status, 0) << tool;
    EXPECT_EQ(r.out, tool + " 1.0\n");
    EXPECT_EQ(r.err, "") << tool;
    // The unknown option comes after --help and must not be reached: arguments are handled from
    // left to right, and help ends the run with status 0.
    r = runProgram(program, {"--help", "--frob"}, dir.path(), nullptr, tool);
    EXPECT_EQ(r.status, 0) << tool;
    // "Usage: " is 7 characters long, so for faultcov the first 7 + 8 = 15 characters are compared
    // and the rest of the line is left free.
    EXPECT_EQ(r.out.substr(0, 7 + tool.size()), "Usage: " + tool) << r.out;
    EXPECT_NE(r.out.find("  --version"), std::string::npos) << r.out;
    // The same rule in the other order: the bad option comes first, so it is reported and
    // --version does not turn the run into a success.
    r = runProgram(program, {"--frob", "--version"}, dir.path(), nullptr, tool);
    EXPECT_NE(r.status, 0) << tool;
    // Only the first line is compared, so more text may follow it. If there is no newline, npos +
    // 1 wraps to 0 and the empty result fails the comparison.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), tool + ": unknown option '--frob'\n");
  }
  EXPECT_TRUE(listFiles(dir.path()).empty());
}

}  // namespace
