// Every ".dot" the engine writes renders: the graphs of a few hundred random valid descriptions
// from the project's design generator (bench/gen_design "mixed": every item kind, mixed widths,
// loops, fan-out stems, primary ports wired to primary ports, unreached items) are laid out and
// rendered by Graphviz's dot. Without the graph attribute newrank, dot 2.43 refuses about one
// in twenty of them with "trouble in init_rank".
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine_support.h"
#include "model.h"
#include "spawn_support.h"
#include "test_support.h"

using enginetest::readCircuitText;
using testsupport::DiscardedStdout;
using testsupport::findProgram;
using testsupport::readFile;
using testsupport::startProgram;
using testsupport::waitProgram;
using testsupport::TempDir;
using testsupport::WorkingDirectory;

namespace {

constexpr int kDesigns = 300;
constexpr int kMaxItems = 45;
constexpr size_t kInFlight = 3;  // dot processes at a time

struct Render {
  std::string label;
  std::string dotFile;
  pid_t pid = -1;
};

}  // namespace

TEST(GraphvizRendering, GraphsOfRandomDescriptionsRender) {
  const std::string dot = findProgram("dot");
  ASSERT_FALSE(dot.empty()) << "Graphviz's dot is needed (scripts/setup installs it)";
  TempDir dir;
  std::deque<Render> running;
  int rendered = 0;
  auto finishOldest = [&] {
    Render r = running.front();
    running.pop_front();
    const int status = waitProgram(r.pid);
    const std::string err = readFile(r.dotFile + ".err");
    EXPECT_TRUE(status == 0 && err.empty()) << r.label << ": dot exit status " << status << "\n"
                                            << err;
    EXPECT_GT(std::filesystem::file_size(r.dotFile + ".svg"), 0u) << r.label;
    ++rendered;
  };
  for (int seed = 1; seed <= kDesigns; ++seed) {
    const std::string items = std::to_string(seed % kMaxItems + 1);
    const std::string label = "gen_design mixed " + items + " " + std::to_string(seed);
    const std::string design = dir.file("d" + std::to_string(seed) + ".cir");
    ASSERT_EQ(waitProgram(startProgram(GEN_DESIGN_PATH, {"gen_design", "mixed", items, std::to_string(seed)},
                                       "", design, dir.file("gen.err"))),
              0)
        << label;
    auto c = readCircuitText(readFile(design));
    ASSERT_NE(c, nullptr) << label;
    const std::string dotFile = dir.file("g" + std::to_string(seed) + ".dot");
    {
      WorkingDirectory cwd(dir.path());
      DiscardedStdout quiet;
      c->export_graphviz();
    }
    std::filesystem::rename(dir.file("mx.dot"), dotFile);
    if (running.size() == kInFlight) finishOldest();
    Render r{label, dotFile};
    r.pid = startProgram(dot, {"dot", "-Tsvg", "-o", dotFile + ".svg", dotFile}, "", "/dev/null",
                         dotFile + ".err");
    ASSERT_GT(r.pid, 0) << "cannot start " << dot;
    running.push_back(r);
  }
  while (!running.empty()) finishOldest();
  EXPECT_EQ(rendered, kDesigns);
}
