// Every ".dot" the engine writes renders: the graphs of a few hundred random valid descriptions
// from the project's design generator (bench/gen_design "mixed", 1 to 60 items: every item
// kind, mixed widths, loops, fan-out stems, primary ports wired to primary ports, unreached
// items; and the pipelines, multiplexer trees and data paths of the other kinds) and of the
// example designs are laid out and rendered by Graphviz's dot. With a label on the edges that
// leave a cluster, dot 2.43 refuses about one in fifteen of the mixed ones ("trouble in
// init_rank"); with the global ranking (newrank) it takes minutes on some larger graphs, so a
// render that runs past kRenderLimit is stopped and counts as failed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine_support.h"
#include "model.h"
#include "spawn_support.h"
#include "test_support.h"

namespace fs = std::filesystem;
using enginetest::readCircuitFile;
using enginetest::readCircuitText;
using testsupport::DiscardedStdout;
using testsupport::findProgram;
using testsupport::readFile;
using testsupport::startProgram;
using testsupport::waitProgram;
using testsupport::TempDir;
using testsupport::WorkingDirectory;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMixedDesigns = 300;
constexpr int kOtherDesigns = 20;  // of each other kind
constexpr int kMaxItems = 60;
constexpr size_t kInFlight = 3;  // dot processes at a time
constexpr auto kRenderLimit = std::chrono::seconds(30);

struct Render {
  std::string label;
  std::string dotFile;
  pid_t pid = -1;
  Clock::time_point started;
};

// Renders graphs with dot, a few at a time, each checked as it finishes.
class Renderer {
 public:
  explicit Renderer(std::string dot) : dot(std::move(dot)) {}
  ~Renderer() { finishAll(); }

  void start(const std::string& label, const std::string& dotFile) {
    if (running.size() == kInFlight) finishOldest();
    Render r{label, dotFile, -1, Clock::now()};
    r.pid = startProgram(dot, {"dot", "-Tsvg", "-o", dotFile + ".svg", dotFile}, "", "/dev/null",
                         dotFile + ".err");
    ASSERT_GT(r.pid, 0) << "cannot start " << dot;
    running.push_back(r);
  }

  void finishAll() {
    while (!running.empty()) finishOldest();
  }

  int rendered = 0;

 private:
  void finishOldest() {
    Render r = running.front();
    running.pop_front();
    int wstatus = 0;
    bool stopped = false;
    while (waitpid(r.pid, &wstatus, WNOHANG) == 0) {
      if (Clock::now() - r.started > kRenderLimit) {
        kill(r.pid, SIGKILL);
        waitProgram(r.pid);
        stopped = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ++rendered;
    if (stopped) {
      ADD_FAILURE() << r.label << ": dot did not finish within " << kRenderLimit.count() << " s";
      return;
    }
    const int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    const std::string err = readFile(r.dotFile + ".err");
    EXPECT_TRUE(status == 0 && err.empty()) << r.label << ": dot exit status " << status << "\n"
                                            << err;
    EXPECT_GT(fs::file_size(r.dotFile + ".svg"), 0u) << r.label;
  }

  std::string dot;
  std::deque<Render> running;
};

// Writes the circuit's graph in its own folder under dir and returns the file's path.
std::string writeGraph(Circuit& c, const TempDir& dir, const std::string& name) {
  const fs::path folder = fs::path(dir.path()) / name;
  fs::create_directory(folder);
  {
    WorkingDirectory cwd(folder.string());
    DiscardedStdout quiet;
    c.export_graphviz();
  }
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".dot") return entry.path().string();
  return "";
}

}  // namespace

TEST(GraphvizRendering, GraphsOfRandomDescriptionsRender) {
  const std::string dot = findProgram("dot");
  ASSERT_FALSE(dot.empty()) << "Graphviz's dot is needed (scripts/setup installs it)";
  TempDir dir;
  struct Design {
    const char* kind;
    int items;
    int seed;
  };
  std::vector<Design> designs;
  for (int seed = 1; seed <= kMixedDesigns; ++seed) designs.push_back({"mixed", seed % kMaxItems + 1, seed});
  for (const char* kind : {"pipeline", "muxtree", "datapath"})
    for (int i = 1; i <= kOtherDesigns; ++i) designs.push_back({kind, i * kMaxItems / kOtherDesigns, i});

  Renderer renderer(dot);
  for (const Design& d : designs) {
    const std::string items = std::to_string(d.items), seed = std::to_string(d.seed);
    const std::string label = std::string("gen_design ") + d.kind + " " + items + " " + seed;
    const std::string name = std::string(d.kind) + "_" + items + "_" + seed;
    const std::string design = dir.file(name + ".cir");
    ASSERT_EQ(waitProgram(startProgram(GEN_DESIGN_PATH, {"gen_design", d.kind, items, seed}, "",
                                       design, dir.file("gen.err"))),
              0)
        << label;
    auto c = readCircuitText(readFile(design));
    ASSERT_NE(c, nullptr) << label;
    const std::string dotFile = writeGraph(*c, dir, name);
    ASSERT_FALSE(dotFile.empty()) << label;
    renderer.start(label, dotFile);
  }
  renderer.finishAll();
  EXPECT_EQ(renderer.rendered, static_cast<int>(designs.size()));
}

TEST(GraphvizRendering, GraphsOfTheExampleDesignsRender) {
  const std::string dot = findProgram("dot");
  ASSERT_FALSE(dot.empty()) << "Graphviz's dot is needed (scripts/setup installs it)";
  TempDir dir;
  Renderer renderer(dot);
  int designs = 0;
  for (const auto& entry : fs::directory_iterator(EXAMPLES_DIR)) {
    if (entry.path().extension() != ".cir") continue;
    auto c = readCircuitFile(entry.path().string());
    ASSERT_NE(c, nullptr) << entry.path();
    const std::string dotFile = writeGraph(*c, dir, entry.path().stem().string());
    ASSERT_FALSE(dotFile.empty()) << entry.path();
    renderer.start(entry.path().filename().string(), dotFile);
    ++designs;
  }
  renderer.finishAll();
  EXPECT_GT(designs, 0);
  EXPECT_EQ(renderer.rendered, designs);
}
